// Choosing a request's proxy: the caller's, else the device's settings, and PAC scripts (a file, or
// loaded over http(s) by a request of its own) run for the request's URL.

#include <fstream>
#include <iterator>

#include "platform/base/strings.h"
#include "platform/device/environment.h"
#include "src/Libs/HCHTTP/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/HCHTTPRequestShared.h"
#include "src/Libs/HCHTTP/HCStringEncoding.h"

using hchttp::detail::Shared;

namespace {
// The longest a PAC script may run (or its time-out, when shorter).
constexpr double kMaxPACBudgetSeconds = 10;
}  // namespace

std::optional<std::vector<net::ProxyEntry>> HCHTTPRequest::systemProxiesForURL(const base::URL& /*url*/) {
  auto settings = device::Environment::shared().proxySettings();
  if (!settings) return std::nullopt;
  net::ProxyEntry entry;
  switch (settings->mode) {
    case device::ProxySettings::Mode::None:
      break;
    case device::ProxySettings::Mode::Manual:
      if (!settings->host.empty() && settings->port > 0) {
        entry.type = net::kProxyTypeHTTP;
        entry.host = settings->host;
        entry.port = settings->port;
      }
      break;
    case device::ProxySettings::Mode::Automatic:
      entry.type = net::kProxyTypeAutoConfigurationURL;
      entry.autoConfigurationURL = settings->autoConfigurationURL;
      break;
  }
  return std::vector<net::ProxyEntry>{entry};
}

bool HCHTTPRequest::configureProxies() {
  if (isPACFileRequest_ || !proxyHost().empty() || settings_.proxyPort != 0) return true;
  if (PACurl()) {
    fetchPACFile();
    return false;
  }
  auto list = url_ ? systemProxiesForURL(*url_) : std::nullopt;
  if (list && !list->empty() && list->front().type == net::kProxyTypeAutoConfigurationURL) {
    if (auto pac = base::URL::parse(list->front().autoConfigurationURL)) {
      setPACurl(*pac);
      fetchPACFile();
      return false;
    }
    list->clear();  // an automatic configuration without a usable URL: no proxy
  }
  if (!list) {
    destroyReadStream();
    failWithError(hchttp::makeError(HCInternalErrorWhileBuildingRequestType,
                                    "Unable to obtain information on proxy servers needed for request"));
    return false;
  }
  if (list->empty()) return true;
  const auto& first = list->front();
  setProxyHost(first.host);
  settings_.proxyPort = first.port;
  setProxyType(first.type);
  return true;
}

void HCHTTPRequest::fetchPACFile() {
  auto pac = PACurl();
  std::string scheme = pac ? base::lowercaseString(pac->scheme()) : std::string();
  if (pac && pac->isFileURL()) {
    // A local script is read at once, bounded; one that cannot be read leaves the request direct.
    std::ifstream in(pac->path(), std::ios::binary);
    std::string bytes;
    if (in) {
      bytes.assign(std::istreambuf_iterator<char>(in), {});
      if (bytes.size() > net::kMaxPACScriptSize) bytes.clear();
    }
    if (!bytes.empty()) {
      if (auto text = HCDecodeText(bytes, HCUTF8StringEncoding)) {
        runPACScript(text);
      } else {
        runPACScript(HCDecodeText(bytes, HCISOLatin1StringEncoding));
      }
    }
    startRequest();
    return;
  }
  if (scheme != "http" && scheme != "https") {
    startRequest();
    return;
  }
  auto request = requestWithURL(*pac);
  request->isPACFileRequest_ = true;
  request->setTimeOutSeconds(timeOutSeconds());
  if (isSynchronous_) {
    request->startSynchronous();
    if (!request->error()) runPACScript(request->responseString());
    startRequest();
    return;
  }
  PACFileRequest_ = request;
  request->setQueuePriority(base::OperationQueuePriority::High);
  std::weak_ptr<HCHTTPRequest> weak = self();
  std::weak_ptr<HCHTTPRequest> weakPAC = request;
  auto done = [weak, weakPAC] {
    auto outer = weak.lock();
    auto pacRequest = weakPAC.lock();
    if (outer && pacRequest) outer->finishedDownloadingPACFile(pacRequest);
  };
  request->setCompletionBlock(done);
  request->setFailedBlock(done);
  request->startAsynchronous();
  Shared& s = Shared::get();
  std::lock_guard connections(s.connectionsLock);
  s.queue.setMaxConcurrentOperationCount(s.queue.maxConcurrentOperationCount() + 1);
}

void HCHTTPRequest::runPACScript(const std::optional<std::string>& script) {
  if (!script || !url_) return;
  double budget =
      timeOutSeconds_ > 0 ? std::min<double>(timeOutSeconds_, kMaxPACBudgetSeconds) : kMaxPACBudgetSeconds;
  auto proxies = net::proxiesForAutoConfigurationScript(*script, *url_, budget);
  if (!proxies || proxies->empty()) return;
  const auto& first = proxies->front();
  setProxyHost(first.host);
  settings_.proxyPort = first.port;
  setProxyType(first.type);
}

void HCHTTPRequest::finishedDownloadingPACFile(const std::shared_ptr<HCHTTPRequest>& pacRequest) {
  std::lock_guard lock(*cancelledLock_);
  if (PACFileRequest_ != pacRequest) return;  // dropped meanwhile
  if (!pacRequest->error()) runPACScript(pacRequest->responseString());
  {
    Shared& s = Shared::get();
    std::lock_guard connections(s.connectionsLock);
    s.queue.setMaxConcurrentOperationCount(s.queue.maxConcurrentOperationCount() - 1);
  }
  PACFileRequest_.reset();
  startRequest();
}

void HCHTTPRequest::cancelPACFileRequest() {
  auto pacRequest = std::move(PACFileRequest_);
  if (!pacRequest) return;
  pacRequest->clearDelegatesAndCancel();
  Shared& s = Shared::get();
  std::lock_guard connections(s.connectionsLock);
  s.queue.setMaxConcurrentOperationCount(s.queue.maxConcurrentOperationCount() - 1);
}
