#pragma once
// HCRequestRedirects: following a redirect reply: whether the request follows it (its settings, the
// redirect policy), asking a redirect delegate first when one answers, and starting the run again
// for the new URL (credentials never cross origins; the policy drops them).
//
// Threads. The request's thread, with the request's cancelledLock held; a delegate is asked on the
// main thread and answers through HCHTTPRequest::redirectToURL.

class HCHTTPRequest;

class HCRequestRedirects {
 public:
  HCRequestRedirects() = delete;

  static void performRedirect(HCHTTPRequest& r);
  static bool willRedirect(HCHTTPRequest& r);
  static bool willAskDelegateToConfirmRedirect(HCHTTPRequest& r);
};
