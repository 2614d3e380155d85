// Redirects: deciding on a reply (the redirect policy), asking a redirect delegate, and the run to
// the new location.

#include "platform/base/strings.h"
#include "src/Libs/HCHTTP/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/HCHTTPRequestShared.h"

// ---- Redirects

bool HCHTTPRequest::willRedirect() {
  if (!settings_.shouldRedirect) return false;
  HCHTTPRedirectPolicy::Request current{*url_, requestMethod_, requestHeaders(),
                                        headers_.cookieHeaderIsOurs(),
                                        settings_.shouldUseRFC2616RedirectBehaviour};
  auto outcome =
      HCHTTPRedirectPolicy::decide({response_.statusCode(), responseHeaders().get("Location")}, current);
  if (!outcome) return false;

  requestRedirected();
  if (!outcome->keepsBody) {
    postBody_.dropForRedirect();
    // A body streamed from a file must not follow a GET either; a file made for it goes now.
    if (settings_.shouldStreamPostDataFromDisk && postBody_.madeFile()) {
      removeTemporaryUploadFile();
      removeTemporaryCompressedUploadFile();
      postBody_.setMadeFile(false);
    }
    settings_.shouldStreamPostDataFromDisk = false;
    requestMethod_ = outcome->method;
    headers_.forgetBuilt();
  }
  setRequestHeaders(std::move(outcome->headers));
  headers_.setCookieHeaderIsOurs(outcome->cookieHeaderIsOurs);
  redirect_.setTarget(outcome->target);
  redirect_.setPending(true);
  setRequestCookies({});
  return true;
}

bool HCHTTPRequest::willAskDelegateToConfirmRedirect() {
  std::lock_guard lock(*cancelledLock_);
  auto d = delegate();
  auto q = queue();
  bool asks = (d && settings_.willRedirectSelector.answers(*d)) || (q && [&] {
                auto* r = dynamic_cast<HCHTTPRequestRedirectDelegate*>(q.get());
                return r && r->answersWillRedirect();
              }());
  if (!asks || !redirect_.target()) return false;
  base::URL target = *redirect_.target();
  redirect_.setTarget(std::nullopt);
  requestWillRedirectToURL(target);
  return true;
}

// ---- Redirect runs

void HCHTTPRequest::redirectToURL(const base::URL& url) {
  {
    std::lock_guard lock(*cancelledLock_);
    redirect_.setTarget(url);
  }
  runOnRequestThread([this] { performRedirect(); });
}

void HCHTTPRequest::performRedirect() {
  std::lock_guard lock(*cancelledLock_);
  if (!redirect_.target()) return;
  // Headers still built: the redirect kept method, body and headers.
  bool keptHeaders = headers_.isBuilt();
  setURL(redirect_.target());
  complete_ = true;
  redirect_.setPending(false);
  if (!redirect_.countOne()) {
    failWithError(hchttp::tooMuchRedirectionError());
    complete_ = true;
    return;
  }
  // Headers kept for the new location: the cookie header must be the new location's, never the
  // old one's (a cross-site redirect would otherwise carry the old site's cookies).
  if (keptHeaders && headers_.dropOwnCookieHeader()) applyCookieHeader();
  main();
}
