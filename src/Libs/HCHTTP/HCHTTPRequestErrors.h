#pragma once
// The errors of the HTTP client: domain "HCHTTPRequestErrorDomain", codes 1 to 11, and the fixed
// error objects that every request failing for the same reason shares.

#include <string>

#include "platform/base/error.h"

inline constexpr const char* HCHTTPRequestErrorDomain = "HCHTTPRequestErrorDomain";

enum HCNetworkErrorType : long {
  HCConnectionFailureErrorType = 1,
  HCRequestTimedOutErrorType = 2,
  HCAuthenticationErrorType = 3,
  HCRequestCancelledErrorType = 4,
  HCUnableToCreateRequestErrorType = 5,
  HCInternalErrorWhileBuildingRequestType = 6,
  HCInternalErrorWhileApplyingCredentialsType = 7,
  HCFileManagementError = 8,
  HCTooMuchRedirectionErrorType = 9,
  HCUnhandledExceptionError = 10,
  HCCompressionError = 11,
};

namespace hchttp {

// The shared error objects (made once; the same object every time).
const base::ErrorPtr& requestTimedOutError();        // 2 "The request timed out"
const base::ErrorPtr& authenticationError();         // 3 "Authentication needed"
const base::ErrorPtr& requestCancelledError();       // 4 "The request was cancelled"
const base::ErrorPtr& unableToCreateRequestError();  // 5 "Unable to create request (bad url?)"
const base::ErrorPtr&
tooMuchRedirectionError();  // 9 "The request failed because it redirected too many times"

// An error of the client's domain with a description and, when given, an underlying error.
base::ErrorPtr makeError(long code, const std::string& description,
                         const base::ErrorPtr& underlying = nullptr);

}  // namespace hchttp
