#pragma once
// The errors of the HTTP client: domain "HCHTTPRequestErrorDomain", codes 1 to 11, and the fixed
// error objects that every request failing for the same reason shares.

#include <string>

#include "platform/base/error.h"
#include "platform/base/error_list.h"

inline constexpr const char* HCHTTPRequestErrorDomain = "HCHTTPRequestErrorDomain";

// The client's codes: enumerator, number, and the text its errors carry when the failure has no more
// particular description.
#define HC_NETWORK_ERRORS(X)                                                                       \
  /* The read stream reported an error (refused, reset, TLS failure...); the stream's error is the \
     underlying error. */                                                                          \
  X(HCConnectionFailureErrorType, 1, "A connection failure occurred")                              \
  /* No byte moved for longer than the time-out and no retry was left. */                          \
  X(HCRequestTimedOutErrorType, 2, "The request timed out")                                        \
  /* A challenge found no usable credentials, or they were refused. */                             \
  X(HCAuthenticationErrorType, 3, "Authentication needed")                                         \
  /* cancel() (or the queue running the request cancelled it). */                                  \
  X(HCRequestCancelledErrorType, 4, "The request was cancelled")                                   \
  /* No URL, or no HTTP message can be made for it. */                                             \
  X(HCUnableToCreateRequestErrorType, 5, "Unable to create request (bad url?)")                    \
  /* The request could not be built or its connection opened (a missing body file, no stream). */  \
  X(HCInternalErrorWhileBuildingRequestType, 6, "Unable to create request")                        \
  /* Credentials could not be applied to the message. */                                           \
  X(HCInternalErrorWhileApplyingCredentialsType, 7, "Failed to apply credentials to request")      \
  /* A file could not be read, written, moved or removed (download, body, temporary files). */     \
  X(HCFileManagementError, 8, "A file operation failed")                                           \
  /* More than 5 redirects in a row. */                                                            \
  X(HCTooMuchRedirectionErrorType, 9, "The request failed because it redirected too many times")   \
  /* An exception escaped the request's run. */                                                    \
  X(HCUnhandledExceptionError, 10, "An unhandled exception occurred")                              \
  /* gzip data could not be made or inflated, was cut short, or inflated past the size limit. */   \
  X(HCCompressionError, 11, "Compression failed")
enum HCNetworkErrorType : long { HC_NETWORK_ERRORS(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(HCNetworkErrorType, kHCNetworkErrorCodes, HC_NETWORK_ERRORS)
LW_ERROR_DOMAIN(kHCNetworkErrorCodes, HCHTTPRequestErrorDomain)

namespace hchttp {

// The shared error objects (made once; the same object every time), with their codes' texts.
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

// A request that would go out again (a redirect, an authentication round) whose body file is gone:
// the body goes again from its start or not at all (HCFileManagementError).
base::ErrorPtr bodyCannotGoAgainError(const std::string& bodyFile);

}  // namespace hchttp
