// Redirects: deciding on a reply (the redirect policy), asking a redirect delegate, and the run to
// the new location.

#include "platform/base/strings.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"
#include "src/Libs/HCHTTP/request/HCRequestRedirects.h"
#include "src/Libs/HCHTTP/request/HCRequestReporting.h"
#include "src/Libs/HCHTTP/request/HCRequestTemporaryFiles.h"

// ---- Redirects

bool HCRequestRedirects::willRedirect(HCHTTPRequest& r) {
  if (!r.settings_.shouldRedirect) return false;
  // A reply without a Location is no redirect: the request's own fields need no copy for it.
  auto location = r.response_.header("Location");
  if (!location) return false;
  HCHTTPRedirectPolicy::Request current{*r.url_, r.requestMethod_, r.requestHeaders(),
                                        r.headers_.cookieHeaderIsOurs(),
                                        r.settings_.shouldUseRFC2616RedirectBehaviour};
  auto outcome = HCHTTPRedirectPolicy::decide({r.response_.statusCode(), std::move(location)}, current);
  if (!outcome) return false;

  HCRequestReporting::requestRedirected(r);
  if (!outcome->keepsBody) {
    r.postBody_.dropForRedirect();
    // A body streamed from a file must not follow a GET either; a file made for it goes now.
    if (r.settings_.shouldStreamPostDataFromDisk && r.postBody_.madeFile()) {
      HCRequestTemporaryFiles::removeTemporaryUploadFile(r);
      HCRequestTemporaryFiles::removeTemporaryCompressedUploadFile(r);
      r.postBody_.setMadeFile(false);
    }
    r.settings_.shouldStreamPostDataFromDisk = false;
    r.requestMethod_ = outcome->method;
    r.headers_.forgetBuilt();
  }
  r.setRequestHeaders(std::move(outcome->headers));
  r.headers_.setCookieHeaderIsOurs(outcome->cookieHeaderIsOurs);
  r.redirect_.setTarget(outcome->target);
  r.redirect_.setPending(true);
  r.setRequestCookies({});
  return true;
}

bool HCRequestRedirects::willAskDelegateToConfirmRedirect(HCHTTPRequest& r) {
  std::lock_guard lock(*r.cancelledLock_);
  auto d = r.delegate();
  auto q = r.queue();
  bool asks = (d && r.settings_.willRedirectSelector.answers(*d)) || (q && [&] {
                auto* r = dynamic_cast<HCHTTPRequestRedirectDelegate*>(q.get());
                return r && r->answersWillRedirect();
              }());
  if (!asks || !r.redirect_.target()) return false;
  base::URL target = *r.redirect_.target();
  r.redirect_.setTarget(std::nullopt);
  HCRequestReporting::requestWillRedirectToURL(r, target);
  return true;
}

// ---- Redirect runs

void HCHTTPRequest::redirectToURL(const base::URL& url) {
  {
    std::lock_guard lock(*cancelledLock_);
    redirect_.setTarget(url);
  }
  runOnRequestThread([this] { HCRequestRedirects::performRedirect(*this); });
}

void HCRequestRedirects::performRedirect(HCHTTPRequest& r) {
  std::lock_guard lock(*r.cancelledLock_);
  if (!r.redirect_.target()) return;
  // Headers still built: the redirect kept method, body and headers.
  bool keptHeaders = r.headers_.isBuilt();
  r.setURL(r.redirect_.target());
  r.complete_ = true;
  r.redirect_.setPending(false);
  if (!r.redirect_.countOne()) {
    r.failWithError(hchttp::tooMuchRedirectionError());
    r.complete_ = true;
    return;
  }
  // Headers kept for the new location: the cookie header must be the new location's, never the
  // old one's (a cross-site redirect would otherwise carry the old site's cookies).
  if (keptHeaders && r.headers_.dropOwnCookieHeader()) r.applyCookieHeader();
  r.main();
}
