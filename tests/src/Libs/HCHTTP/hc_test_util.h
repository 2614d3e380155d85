#pragma once
// Helpers of the HTTP client's tests: the client's error codes print by name when an expectation on
// them fails.

#include <ostream>

#include "src/Libs/HCHTTP/HCHTTPRequest.h"

inline void PrintTo(HCNetworkErrorType code, std::ostream* os) {
  *os << to_string(code);
}

namespace hctest {
// The client's error code of a request's error (0 without one).
inline HCNetworkErrorType errorOf(const HCHTTPRequest& r) {
  return hchttp::errorType(r.error());
}
}  // namespace hctest
