#pragma once
// HCRequestRedirects: a run's redirects: whether a reply redirects it, applying the outcome to the
// parts of the run it changes (the method, the body and its files, the built headers, the redirect
// state), asking a listener to confirm, and taking the redirect that waits for the next run. The rule
// itself is HCHTTPRedirectPolicy's (credentials never cross origins: the policy drops them); the
// request carries the next run out. A request holds one over its own parts.
//
// Threads. The request's thread, with the request's cancelledLock held (willAskListenerToConfirm
// takes it itself).

#include <memory>
#include <optional>
#include <string>

#include "platform/base/thread.h"
#include "platform/base/url.h"
#include "src/Libs/HCHTTP/request/HCHTTPRedirectPolicy.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestDelegate.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestSettings.h"
#include "src/Libs/HCHTTP/request/HCRequestBodySource.h"
#include "src/Libs/HCHTTP/request/HCRequestHeaders.h"
#include "src/Libs/HCHTTP/request/HCRequestReporting.h"
#include "src/Libs/HCHTTP/request/HCRequestTemporaryFiles.h"
#include "src/Libs/HCHTTP/transfer/HCResponseHead.h"

class HCHTTPRequest;

class HCRequestRedirects {
 public:
  // The parts of a run a followed redirect changes.
  struct Run {
    std::string& method;
    HCRequestHeaders& headers;
    HCRequestBodySource& body;
    HCRequestTemporaryFiles& files;
    bool& streamBodyFromDisk;
    HCHTTPRedirectPolicy& redirect;
  };
  // Over a request's run, its settings (whether and by which rule redirects are followed, the
  // listeners' selector), the reply's head, what the listeners are told and the request's lock.
  HCRequestRedirects(Run run, const HCRequestSettings& settings, const HCResponseHead& response,
                     HCRequestReporting& reporting, base::RecursiveLock& lock)
      : run_(run), settings_(settings), response_(response), reporting_(reporting), lock_(lock) {}
  HCRequestRedirects(const HCRequestRedirects&) = delete;
  HCRequestRedirects& operator=(const HCRequestRedirects&) = delete;

  // Whether the reply read redirects the run of `me`'s request for `url`: when it does, the listeners
  // hear that it redirected and the run follows the policy's outcome.
  bool willRedirect(HCHTTPRequest& me, const base::URL& url);
  // Whether a listener confirms the redirect that waits: it is then told the target (which the
  // policy lets go of) and carries on with redirectToURL.
  bool willAskListenerToConfirm(HCHTTPRequest& me);

  // The redirect that waits, taken for the next run: its target; whether the run's built headers go
  // with it (it kept the method and body), so that their cookie header is made again for the target;
  // and whether it is one redirect too many.
  struct Next {
    base::URL target;
    bool keptHeaders = false;
    bool tooMany = false;
  };
  // None when no redirect waits; else it no longer waits and is counted.
  std::optional<Next> takeNext();

  // Applies `outcome` (decided for this run) to `run`: a body that does not follow goes, with a file
  // made for it, and the method and built headers with it; the header fields are the outcome's, the
  // caller's cookies go, and the redirect waits in the policy for its target.
  static void follow(HCHTTPRedirectPolicy::Outcome&& outcome, Run run);

  // Whether a listener confirms redirects: the delegate through `willRedirect`, or a queue that asks.
  static bool listenerConfirms(const std::shared_ptr<HCHTTPRequestDelegate>& delegate,
                               const std::shared_ptr<HCHTTPRequestDelegate>& queue,
                               const HCSelector<const base::URL&>& willRedirect);

 private:
  Run run_;
  const HCRequestSettings& settings_;
  const HCResponseHead& response_;
  HCRequestReporting& reporting_;
  base::RecursiveLock& lock_;
};
