#pragma once
// The errors of the HTTP client: domain "HCHTTPRequestErrorDomain", codes 1 to 11, and the fixed
// error objects that every request failing for the same reason shares.

#include <string>

#include "platform/base/error.h"

inline constexpr const char* HCHTTPRequestErrorDomain = "HCHTTPRequestErrorDomain";

enum HCNetworkErrorType : long {
  // The read stream reported an error (refused, reset, TLS failure...); the stream's error is the
  // underlying error.
  HCConnectionFailureErrorType = 1,
  // No byte moved for longer than the time-out and no retry was left.
  HCRequestTimedOutErrorType = 2,
  // A challenge found no usable credentials, or they were refused.
  HCAuthenticationErrorType = 3,
  // cancel() (or the queue running the request cancelled it).
  HCRequestCancelledErrorType = 4,
  // No URL, or no HTTP message can be made for it.
  HCUnableToCreateRequestErrorType = 5,
  // The request could not be built or its connection opened (a missing body file, no stream).
  HCInternalErrorWhileBuildingRequestType = 6,
  // Credentials could not be applied to the message.
  HCInternalErrorWhileApplyingCredentialsType = 7,
  // A file could not be read, written, moved or removed (download, body, temporary files).
  HCFileManagementError = 8,
  // More than 5 redirects in a row.
  HCTooMuchRedirectionErrorType = 9,
  // An exception escaped the request's run.
  HCUnhandledExceptionError = 10,
  // gzip data could not be made or inflated, was cut short, or inflated past the size limit.
  HCCompressionError = 11,
};

// The code's name ("HCRequestTimedOutErrorType"); "HCNetworkErrorType(<n>)" for a number outside the
// table. Tests print it on failure.
std::string to_string(HCNetworkErrorType code);

namespace hchttp {

// The shared error objects (made once; the same object every time).
const base::ErrorPtr& requestTimedOutError();        // 2 "The request timed out"
const base::ErrorPtr& authenticationError();         // 3 "Authentication needed"
const base::ErrorPtr& requestCancelledError();       // 4 "The request was cancelled"
const base::ErrorPtr& unableToCreateRequestError();  // 5 "Unable to create request (bad url?)"
const base::ErrorPtr&
tooMuchRedirectionError();  // 9 "The request failed because it redirected too many times"

// An error of the client's domain with a description and, when given, an underlying error.
// The client's code of an error: the code when the error is of "HCHTTPRequestErrorDomain", else 0.
HCNetworkErrorType errorType(const base::ErrorPtr& error);

base::ErrorPtr makeError(long code, const std::string& description,
                         const base::ErrorPtr& underlying = nullptr);

}  // namespace hchttp
