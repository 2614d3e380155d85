// Taking the proxy the chooser names: the caller's, the device's, or the one a PAC script (a file,
// or loaded over http(s) by a request of its own) names for the request's URL.

#include "platform/base/dispatch.h"
#include "platform/base/log.h"
#include "platform/base/strings.h"
#include "src/Libs/HCHTTP/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/HCHTTPRequestShared.h"

bool HCHTTPRequest::configureProxies() {
  if (proxyChooser_.isScriptRequest()) return true;
  HCProxyChoice choice =
      HCHTTPProxyChooser::choose(!proxyHost().empty() || settings_.proxyPort != 0, PACurl(), url_);
  switch (choice.kind) {
    case HCProxyChoice::Kind::AsSet:
      return true;
    case HCProxyChoice::Kind::Proxy:
      useProxy(choice.proxy);
      return true;
    case HCProxyChoice::Kind::Script:
      setPACurl(choice.script);
      fetchPACFile();
      return false;
    case HCProxyChoice::Kind::Unavailable:
      break;
  }
  destroyReadStream();
  failWithError(hchttp::makeError(HCInternalErrorWhileBuildingRequestType,
                                  "Unable to obtain information on proxy servers needed for request"));
  return false;
}

void HCHTTPRequest::useProxy(const net::ProxyEntry& proxy) {
  setProxyHost(proxy.host);
  settings_.proxyPort = proxy.port;
  setProxyType(proxy.type);
}

void HCHTTPRequest::fetchPACFile() {
  auto pac = PACurl();
  std::string scheme = pac ? base::lowercaseString(pac->scheme()) : std::string();
  double budget = HCHTTPProxyChooser::scriptBudget(watchdog_.timeOut());
  if (pac && pac->isFileURL()) {
    std::string path = pac->path();
    base::URL target = *url_;
    startAfterRunningScript([path, target, budget]() -> std::optional<net::ProxyEntry> {
      auto proxies = HCHTTPProxyChooser::proxiesFromScriptFile(path, target, budget);
      if (!proxies) {
        base::logf(base::LogLevel::Warning, "PAC file not used, the request goes without a proxy: %@",
                   proxies.error()->localizedDescription());
        return std::nullopt;
      }
      if (proxies->empty()) return std::nullopt;
      return proxies->front();
    });
    return;
  }
  if (scheme != "http" && scheme != "https") {
    startRequest();
    return;
  }
  auto request = requestWithURL(*pac);
  request->proxyChooser_.setScriptRequest();
  request->setTimeOutSeconds(timeOutSeconds());
  if (isSynchronous_) {
    request->startSynchronous();
    if (!request->error() && url_) {
      if (auto proxy = HCHTTPProxyChooser::firstProxyFromScript(request->responseString(), *url_, budget))
        useProxy(*proxy);
    }
    startRequest();
    return;
  }
  proxyChooser_.beginDownload(request);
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
}

void HCHTTPRequest::finishedDownloadingPACFile(const std::shared_ptr<HCHTTPRequest>& pacRequest) {
  std::lock_guard lock(*cancelledLock_);
  if (!proxyChooser_.endDownload(pacRequest)) return;  // dropped meanwhile
  if (pacRequest->error() || !url_) {
    startRequest();
    return;
  }
  std::optional<std::string> script = pacRequest->responseString();
  base::URL target = *url_;
  double budget = HCHTTPProxyChooser::scriptBudget(watchdog_.timeOut());
  startAfterRunningScript([script = std::move(script), target, budget] {
    return HCHTTPProxyChooser::firstProxyFromScript(script, target, budget);
  });
}

// A script (and the file it is read from) runs on a worker, so however long it takes it holds up no
// other request of this thread; the request starts on its own thread after, through the proxy the
// script named, or without one when anything failed.
void HCHTTPRequest::startAfterRunningScript(std::function<std::optional<net::ProxyEntry>()> run) {
  auto keep = self();
  base::dispatchGlobal([keep, run = std::move(run)] {
    std::optional<net::ProxyEntry> proxy = run();
    keep->runOnRequestThread([keep, proxy = std::move(proxy)] {
      std::lock_guard lock(*keep->cancelledLock_);
      if (proxy) keep->useProxy(*proxy);
      keep->startRequest();
    });
  });
}
