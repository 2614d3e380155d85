#pragma once
// Helpers of the HTTP client's tests (the client's error codes print by name through the PrintTo their
// list makes).

#include <chrono>
#include <memory>
#include <string>

#include "platform/base/runloop.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"

namespace hctest {
// The client's error code of a request's error (0 without one).
inline HCNetworkErrorType errorOf(const HCHTTPRequest& r) {
  return hchttp::errorType(r.error());
}

// "<code name>: <description>" of a request's error, for failure messages.
inline std::string describe(const HCHTTPRequest& r) {
  return r.error() ? to_string(errorOf(r)) + ": " + r.error()->localizedDescription() : "no error";
}

// A request's end, as its blocks see it on the main thread.
struct Ending {
  bool done = false;
  bool failed = false;
};
inline std::shared_ptr<Ending> watch(const std::shared_ptr<HCHTTPRequest>& r) {
  auto e = std::make_shared<Ending>();
  r->setCompletionBlock([e] { e->done = true; });
  r->setFailedBlock([e] { e->done = e->failed = true; });
  return e;
}

// Starts the request on the shared queue and runs the main loop until it ends; true when it
// finished without error.
inline bool run(const std::shared_ptr<HCHTTPRequest>& r) {
  auto e = watch(r);
  r->startAsynchronous();
  return base::RunLoop::main()->spinUntil([&] { return e->done; }) && !e->failed;
}

// Starts the request and spins the main loop until it has ended (finished or failed: true) or the
// time-out passed (false).
inline bool runToEnd(const std::shared_ptr<HCHTTPRequest>& r,
                     std::chrono::duration<double> timeout = std::chrono::seconds(10)) {
  auto e = watch(r);
  r->startAsynchronous();
  return base::RunLoop::main()->spinUntil([&] { return e->done; }, timeout);
}
}  // namespace hctest
