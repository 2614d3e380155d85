// Taking the proxy the chooser names: the caller's, the device's, or the one a PAC script (a file,
// or loaded over http(s) by a request of its own) names for the request's URL.

#include "platform/base/strings.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"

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

void HCHTTPRequest::fetchPACFile() {
  auto pac = PACurl();
  std::string scheme = pac ? base::lowercaseString(pac->scheme()) : std::string();
  double budget = HCHTTPProxyChooser::scriptBudget(watchdog_.timeOut());
  if (pac && pac->isFileURL()) {
    startAfterRunningScript([path = pac->path(), target = *url_, budget] {
      return HCHTTPProxyChooser::firstProxyFromScriptFile(path, target, budget);
    });
    return;
  }
  if (scheme != "http" && scheme != "https") {
    startRequest();
    return;
  }
  auto request = HCHTTPRequest::requestWithURL(*pac);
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
  double budget = HCHTTPProxyChooser::scriptBudget(watchdog_.timeOut());
  startAfterRunningScript([script = pacRequest->responseString(), target = *url_, budget] {
    return HCHTTPProxyChooser::firstProxyFromScript(script, target, budget);
  });
}

// The request starts on its own thread after the script ran, through the proxy it named, or without
// one when anything failed.
void HCHTTPRequest::startAfterRunningScript(std::function<std::optional<net::ProxyEntry>()> run) {
  HCHTTPProxyChooser::runScript(std::move(run), [keep = self()](std::optional<net::ProxyEntry> proxy) {
    keep->runOnRequestThread([keep, proxy = std::move(proxy)] {
      std::lock_guard lock(*keep->cancelledLock_);
      if (proxy) keep->useProxy(*proxy);
      keep->startRequest();
    });
  });
}
