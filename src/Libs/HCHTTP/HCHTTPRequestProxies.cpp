// Choosing a request's proxy: the caller's, else the device's settings, and PAC scripts (a file, or
// loaded over http(s) by a request of its own) run for the request's URL.

#include <chrono>

#include "platform/base/dispatch.h"
#include "platform/base/files.h"
#include "platform/base/log.h"
#include "platform/base/strings.h"
#include "platform/device/environment.h"
#include "src/Libs/HCHTTP/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/HCHTTPRequestShared.h"
#include "src/Libs/HCHTTP/HCStringEncoding.h"

using hchttp::detail::Shared;

namespace {
// The longest a PAC script may take to read and run (or the request's time-out, when shorter).
constexpr double kMaxPACBudgetSeconds = 10;

double pacBudget(double timeOutSeconds) {
  return timeOutSeconds > 0 ? std::min<double>(timeOutSeconds, kMaxPACBudgetSeconds) : kMaxPACBudgetSeconds;
}

// Reads the script file (a regular file of at most the script bound; a pipe or a device is refused
// without waiting on it) and runs it for `url`, all within `budgetSeconds`. Blocks the caller.
base::ErrorOr<std::vector<net::ProxyEntry>> proxiesFromPACFile(const std::string& path, const base::URL& url,
                                                               double budgetSeconds) {
  auto started = std::chrono::steady_clock::now();
  auto bytes = base::files::readRegularFile(path, net::kMaxPACScriptSize);
  if (!bytes) return bytes.error();
  if (bytes->empty()) return std::vector<net::ProxyEntry>{};
  double left =
      budgetSeconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (left <= 0) {
    return base::Error::make(net::kPACErrorDomain, net::kPACScriptTimedOut,
                             "reading \"" + path + "\" took longer than the script's time budget");
  }
  auto text = HCDecodeText(bytes->view(), HCUTF8StringEncoding);
  if (!text) text = HCDecodeText(bytes->view(), HCISOLatin1StringEncoding);
  if (!text) return std::vector<net::ProxyEntry>{};
  return net::proxiesForAutoConfigurationScript(*text, url, left);
}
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
    // A local script is read and run on a worker, so neither the file (however slow or odd) nor the
    // script holds up the other requests of this thread; the request starts on its own thread after,
    // through the proxy the script names, or without one when anything failed.
    auto keep = self();
    std::string path = pac->path();
    base::URL target = *url_;
    double budget = pacBudget(timeOutSeconds_);
    base::dispatchGlobal([keep, path, target, budget] {
      auto proxies = proxiesFromPACFile(path, target, budget);
      if (!proxies) {
        base::logf(base::LogLevel::Warning, "PAC file not used, the request goes without a proxy: %@",
                   proxies.error()->localizedDescription());
      }
      keep->runOnRequestThread([keep, proxies = std::move(proxies)] {
        std::lock_guard lock(*keep->cancelledLock_);
        if (proxies) keep->usePACProxies(*proxies);
        keep->startRequest();
      });
    });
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
  auto proxies = net::proxiesForAutoConfigurationScript(*script, *url_, pacBudget(timeOutSeconds_));
  if (proxies) usePACProxies(*proxies);
}

void HCHTTPRequest::usePACProxies(const std::vector<net::ProxyEntry>& proxies) {
  if (proxies.empty()) return;
  const auto& first = proxies.front();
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
