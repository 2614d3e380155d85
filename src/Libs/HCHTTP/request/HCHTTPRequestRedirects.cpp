// The request's redirects: a listener's go-ahead and the run to the new location (what a redirect
// changes and whether a listener is asked are HCRequestRedirects').

#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"
#include "src/Libs/HCHTTP/request/HCRequestRedirects.h"

void HCHTTPRequest::redirectToURL(const base::URL& url) {
  {
    std::lock_guard lock(*cancelledLock_);
    redirect_.setTarget(url);
  }
  runOnRequestThread([this] { performRedirect(); });
}

void HCHTTPRequest::performRedirect() {
  std::lock_guard lock(*cancelledLock_);
  auto next = redirects_.takeNext();
  if (!next) return;
  setURL(next->target);
  complete_ = true;
  if (next->tooMany) {
    failWithError(hchttp::tooMuchRedirectionError());
    complete_ = true;
    return;
  }
  if (!mayGoOutAgain(HCRepeatRule::Cause::Redirected)) {
    failWithError(hchttp::bodyCannotGoAgainError(postBodyFilePath()));
    return;
  }
  // Headers kept for the new location: the cookie header must be the new location's, never the
  // old one's (a cross-site redirect would otherwise carry the old site's cookies).
  if (next->keptHeaders && headers_.dropOwnCookieHeader()) applyCookieHeader();
  main();
}
