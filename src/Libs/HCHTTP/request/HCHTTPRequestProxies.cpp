// Taking the proxy the chooser names: the caller's, the device's, or the one a PAC script (a file,
// or loaded over http(s) by a request of its own) names for the request's URL.

#include "platform/base/dispatch.h"
#include "platform/base/log.h"
#include "platform/base/strings.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"
#include "src/Libs/HCHTTP/request/HCRequestProxies.h"

bool HCHTTPRequest::configureProxies() {
  if (proxyChooser_.isScriptRequest()) return true;
  HCProxyChoice choice =
      HCHTTPProxyChooser::choose(!proxyHost().empty() || settings_.proxyPort != 0, PACurl(), url_);
  switch (choice.kind) {
    case HCProxyChoice::Kind::AsSet:
      return true;
    case HCProxyChoice::Kind::Proxy:
      HCRequestProxies::useProxy(*this, choice.proxy);
      return true;
    case HCProxyChoice::Kind::Script:
      setPACurl(choice.script);
      HCRequestProxies::fetchPACFile(*this);
      return false;
    case HCProxyChoice::Kind::Unavailable:
      break;
  }
  destroyReadStream();
  failWithError(hchttp::makeError(HCInternalErrorWhileBuildingRequestType,
                                  "Unable to obtain information on proxy servers needed for request"));
  return false;
}

void HCRequestProxies::useProxy(HCHTTPRequest& r, const net::ProxyEntry& proxy) {
  r.setProxyHost(proxy.host);
  r.settings_.proxyPort = proxy.port;
  r.setProxyType(proxy.type);
}

void HCRequestProxies::fetchPACFile(HCHTTPRequest& r) {
  auto pac = r.PACurl();
  std::string scheme = pac ? base::lowercaseString(pac->scheme()) : std::string();
  double budget = HCHTTPProxyChooser::scriptBudget(r.watchdog_.timeOut());
  if (pac && pac->isFileURL()) {
    std::string path = pac->path();
    base::URL target = *r.url_;
    HCRequestProxies::startAfterRunningScript(r, [path, target, budget]() -> std::optional<net::ProxyEntry> {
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
    r.startRequest();
    return;
  }
  auto request = HCHTTPRequest::requestWithURL(*pac);
  request->proxyChooser_.setScriptRequest();
  request->setTimeOutSeconds(r.timeOutSeconds());
  if (r.isSynchronous_) {
    request->startSynchronous();
    if (!request->error() && r.url_) {
      if (auto proxy = HCHTTPProxyChooser::firstProxyFromScript(request->responseString(), *r.url_, budget))
        HCRequestProxies::useProxy(r, *proxy);
    }
    r.startRequest();
    return;
  }
  r.proxyChooser_.beginDownload(request);
  request->setQueuePriority(base::OperationQueuePriority::High);
  std::weak_ptr<HCHTTPRequest> weak = r.self();
  std::weak_ptr<HCHTTPRequest> weakPAC = request;
  auto done = [weak, weakPAC] {
    auto outer = weak.lock();
    auto pacRequest = weakPAC.lock();
    if (outer && pacRequest) HCRequestProxies::finishedDownloadingPACFile(*outer, pacRequest);
  };
  request->setCompletionBlock(done);
  request->setFailedBlock(done);
  request->startAsynchronous();
}

void HCRequestProxies::finishedDownloadingPACFile(HCHTTPRequest& r,
                                                  const std::shared_ptr<HCHTTPRequest>& pacRequest) {
  std::lock_guard lock(*r.cancelledLock_);
  if (!r.proxyChooser_.endDownload(pacRequest)) return;  // dropped meanwhile
  if (pacRequest->error() || !r.url_) {
    r.startRequest();
    return;
  }
  std::optional<std::string> script = pacRequest->responseString();
  base::URL target = *r.url_;
  double budget = HCHTTPProxyChooser::scriptBudget(r.watchdog_.timeOut());
  HCRequestProxies::startAfterRunningScript(r, [script = std::move(script), target, budget] {
    return HCHTTPProxyChooser::firstProxyFromScript(script, target, budget);
  });
}

// A script (and the file it is read from) runs on a worker, so however long it takes it holds up no
// other request of this thread; the request starts on its own thread after, through the proxy the
// script named, or without one when anything failed.
void HCRequestProxies::startAfterRunningScript(HCHTTPRequest& r,
                                               std::function<std::optional<net::ProxyEntry>()> run) {
  auto keep = r.self();
  base::dispatchGlobal([keep, run = std::move(run)] {
    std::optional<net::ProxyEntry> proxy = run();
    keep->runOnRequestThread([keep, proxy = std::move(proxy)] {
      std::lock_guard lock(*keep->cancelledLock_);
      if (proxy) HCRequestProxies::useProxy(*keep, *proxy);
      keep->startRequest();
    });
  });
}
