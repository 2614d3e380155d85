// Taking the proxy the chooser names: the caller's, the device's, or the one a PAC script names for
// the request's URL (getting and running the script are the chooser's).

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
      proxyChooser_.fetchScript(*this);
      return false;
    case HCProxyChoice::Kind::Unavailable:
      break;
  }
  destroyReadStream();
  failWithError(hchttp::makeError(HCInternalErrorWhileBuildingRequestType,
                                  "Unable to obtain information on proxy servers needed for request"));
  return false;
}
