// Redirects: deciding on a reply (the redirect policy), asking a redirect delegate, and the run to
// the new location.

#include "platform/base/strings.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"
#include "src/Libs/HCHTTP/request/HCRequestRedirects.h"
#include "src/Libs/HCHTTP/request/HCRequestReporting.h"

// ---- Following

void HCRequestRedirects::follow(HCHTTPRedirectPolicy::Outcome&& outcome, Run run) {
  if (!outcome.keepsBody) {
    run.body.dropForRedirect();
    // A body streamed from a file must not follow a GET either; a file made for it goes now.
    if (run.streamBodyFromDisk && run.body.madeFile()) {
      run.files.removeUploadFiles();
      run.body.setMadeFile(false);
    }
    run.streamBodyFromDisk = false;
    run.method = outcome.method;
    run.headers.forgetBuilt();
  }
  run.headers.setFields(std::move(outcome.headers));
  run.headers.setCookieHeaderIsOurs(outcome.cookieHeaderIsOurs);
  run.headers.setCookies({});
  run.redirect.setTarget(std::move(outcome.target));
  run.redirect.setPending(true);
}

bool HCRequestRedirects::listenerConfirms(const std::shared_ptr<HCHTTPRequestDelegate>& delegate,
                                          const std::shared_ptr<HCHTTPRequestDelegate>& queue,
                                          const HCSelector<const base::URL&>& willRedirect) {
  if (delegate && willRedirect.answers(*delegate)) return true;
  auto* asked = dynamic_cast<HCHTTPRequestRedirectDelegate*>(queue.get());
  return asked && asked->answersWillRedirect();
}

// ---- The request's redirect steps

bool HCHTTPRequest::willRedirect() {
  if (!settings_.shouldRedirect) return false;
  // A reply without a Location is no redirect: the request's own fields need no copy for it.
  auto location = response_.header("Location");
  if (!location) return false;
  HCHTTPRedirectPolicy::Request current{*url_, requestMethod_, requestHeaders(),
                                        headers_.cookieHeaderIsOurs(),
                                        settings_.shouldUseRFC2616RedirectBehaviour};
  auto outcome = HCHTTPRedirectPolicy::decide({response_.statusCode(), std::move(location)}, current);
  if (!outcome) return false;

  reporting_.requestRedirected(*this);
  HCRequestRedirects::follow(std::move(*outcome), {requestMethod_, headers_, postBody_, files_,
                                                   settings_.shouldStreamPostDataFromDisk, redirect_});
  return true;
}

bool HCHTTPRequest::willAskDelegateToConfirmRedirect() {
  std::lock_guard lock(*cancelledLock_);
  if (!HCRequestRedirects::listenerConfirms(delegate(), queue(), settings_.willRedirectSelector) ||
      !redirect_.target())
    return false;
  base::URL target = *redirect_.target();
  redirect_.setTarget(std::nullopt);
  reporting_.requestWillRedirectToURL(*this, target);
  return true;
}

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
