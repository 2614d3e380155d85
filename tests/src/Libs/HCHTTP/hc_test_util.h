#pragma once
// Helpers of the HTTP client's tests: the client's error codes print by name when an expectation on
// them fails.

#include <chrono>
#include <memory>
#include <ostream>

#include "platform/base/runloop.h"
#include "src/Libs/HCHTTP/HCHTTPRequest.h"

inline void PrintTo(HCNetworkErrorType code, std::ostream* os) {
  *os << to_string(code);
}

namespace hctest {
// The client's error code of a request's error (0 without one).
inline HCNetworkErrorType errorOf(const HCHTTPRequest& r) {
  return hchttp::errorType(r.error());
}

// Starts the request and spins the main loop until it has ended (finished or failed: true) or the
// time-out passed (false).
inline bool runToEnd(const std::shared_ptr<HCHTTPRequest>& r,
                     std::chrono::duration<double> timeout = std::chrono::seconds(10)) {
  bool done = false;
  r->setCompletionBlock([&] { done = true; });
  r->setFailedBlock([&] { done = true; });
  r->startAsynchronous();
  return base::RunLoop::main()->spinUntil([&] { return done; }, timeout);
}
}  // namespace hctest
