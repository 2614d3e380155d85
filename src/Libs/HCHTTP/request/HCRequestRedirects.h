#pragma once
// HCRequestRedirects: what following a redirect changes on a run, and whether a listener is asked
// first. The rule itself is HCHTTPRedirectPolicy's; this applies its outcome to the parts of the run
// it names (the method, the body and its files, the built headers, the redirect state), and the
// request carries the redirect out (credentials never cross origins: the policy drops them).
//
// Threads. The request's thread, with the request's cancelledLock held.

#include <memory>
#include <string>

#include "src/Libs/HCHTTP/request/HCHTTPRedirectPolicy.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestDelegate.h"
#include "src/Libs/HCHTTP/request/HCRequestBodySource.h"
#include "src/Libs/HCHTTP/request/HCRequestHeaders.h"
#include "src/Libs/HCHTTP/request/HCRequestTemporaryFiles.h"

class HCRequestRedirects {
 public:
  HCRequestRedirects() = delete;

  // The parts of a run a followed redirect changes.
  struct Run {
    std::string& method;
    HCRequestHeaders& headers;
    HCRequestBodySource& body;
    HCRequestTemporaryFiles& files;
    bool& streamBodyFromDisk;
    HCHTTPRedirectPolicy& redirect;
  };
  // Applies `outcome` (decided for this run) to `run`: a body that does not follow goes, with a file
  // made for it, and the method and built headers with it; the header fields are the outcome's, the
  // caller's cookies go, and the redirect waits in the policy for its target.
  static void follow(HCHTTPRedirectPolicy::Outcome&& outcome, Run run);

  // Whether a listener confirms redirects: the delegate through `willRedirect`, or a queue that asks.
  static bool listenerConfirms(const std::shared_ptr<HCHTTPRequestDelegate>& delegate,
                               const std::shared_ptr<HCHTTPRequestDelegate>& queue,
                               const HCSelector<const base::URL&>& willRedirect);
};
