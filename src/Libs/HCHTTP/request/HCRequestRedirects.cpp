// A run's redirects: deciding on a reply (the redirect policy), applying the outcome to the run,
// asking a listener, and taking the redirect for the next run.

#include "src/Libs/HCHTTP/request/HCRequestRedirects.h"

#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"

bool HCRequestRedirects::willRedirect(HCHTTPRequest& me, const base::URL& url) {
  if (!settings_.shouldRedirect) return false;
  // A reply without a Location is no redirect: the run's own fields need no copy for it.
  auto location = response_.header("Location");
  if (!location) return false;
  HCHTTPRedirectPolicy::Request current{url, run_.method, run_.headers.fields(),
                                        run_.headers.cookieHeaderIsOurs(),
                                        settings_.shouldUseRFC2616RedirectBehaviour};
  auto outcome = HCHTTPRedirectPolicy::decide({response_.statusCode(), std::move(location)}, current);
  if (!outcome) return false;

  reporting_.requestRedirected(me);
  follow(std::move(*outcome), run_);
  return true;
}

bool HCRequestRedirects::willAskListenerToConfirm(HCHTTPRequest& me) {
  std::lock_guard lock(lock_);
  if (!listenerConfirms(me.delegate(), me.queue(), settings_.willRedirectSelector) || !run_.redirect.target())
    return false;
  base::URL target = *run_.redirect.target();
  run_.redirect.setTarget(std::nullopt);
  reporting_.requestWillRedirectToURL(me, target);
  return true;
}

std::optional<HCRequestRedirects::Next> HCRequestRedirects::takeNext() {
  if (!run_.redirect.target()) return std::nullopt;
  // Headers still built: the redirect kept method, body and headers.
  Next next{*run_.redirect.target(), run_.headers.isBuilt()};
  run_.redirect.setPending(false);
  next.tooMany = !run_.redirect.countOne();
  return next;
}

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
