#pragma once
// The errors the HTTP transport reports, in the domains and with the codes the phone's network stack
// uses, since callers decide on retries and messages by them:
//
//  - base::kPOSIXErrorDomain with BSD errno numbers (57 not connected, 32 broken pipe, 61 refused,
//    60 timed out, 54 reset by peer, ...), whatever the host system's numbers are;
//  - kNetworkErrorDomain ("kCFErrorDomainCFNetwork"): -1005 connection lost (also a truncated body),
//    -1001 timed out, -1002 unsupported URL, -1007 too many redirects and -1103 body too large
//    (URL loading only), 303 unparsable response, 306 proxy refused the tunnel,
//    and for name look-ups 1 host not found / 2 look-up failed (user info kGetAddrInfoFailureKey
//    holds the resolver's own code);
//  - kOSStatusErrorDomain ("NSOSStatusErrorDomain") with the TLS codes -98xx.

#include <string>

#include "platform/base/error.h"
#include "platform/base/error_list.h"

namespace net {

inline constexpr const char* kNetworkErrorDomain = "kCFErrorDomainCFNetwork";
inline constexpr const char* kOSStatusErrorDomain = "NSOSStatusErrorDomain";
inline constexpr const char* kGetAddrInfoFailureKey = "kCFGetAddrInfoFailureKey";

// kNetworkErrorDomain codes: enumerator, number, the description networkError() gives by default.
#define LW_NETWORK_ERRORS(X)                                                               \
  /* The resolver knows no such name. */                                                   \
  X(kHostErrorHostNotFound, 1, "A server with the specified hostname could not be found.") \
  /* The look-up failed for another reason (the resolver's code is in the user info). */   \
  X(kHostErrorUnknown, 2, "The host name could not be looked up.")                         \
  /* The reply is not HTTP. */                                                             \
  X(kHTTPParseFailure, 303, "The response could not be parsed.")                           \
  /* The proxy answered the CONNECT (or SOCKS request) with a refusal. */                  \
  X(kHTTPProxyConnectionFailure, 306, "The proxy refused the connection.")                 \
  /* Nothing arrived within the time-out. */                                               \
  X(kURLErrorTimedOut, -1001, "The request timed out.")                                    \
  /* Not an http or https URL. */                                                          \
  X(kURLErrorUnsupportedURL, -1002, "unsupported URL")                                     \
  /* The connection closed before the reply was complete (also a truncated body). */       \
  X(kURLErrorNetworkConnectionLost, -1005, "The network connection was lost.")             \
  /* A redirect loop (URL loading only). */                                                \
  X(kURLErrorHTTPTooManyRedirects, -1007, "too many HTTP redirects")                       \
  /* The body passed its bound (URL loading only). */                                      \
  X(kURLErrorDataLengthExceedsMaximum, -1103, "resource exceeds maximum size")
enum NetworkErrorCode : long { LW_NETWORK_ERRORS(LW_ERROR_ENUMERATOR) };
inline constexpr base::ErrorCodeInfo kNetworkErrorCodes[] = {LW_NETWORK_ERRORS(LW_ERROR_INFO)};
// The code's name ("kURLErrorTimedOut"); "?" for a number outside the list.
const char* to_string(NetworkErrorCode code);

// kOSStatusErrorDomain codes (TLS).
enum TLSErrorCode : long {
  kSSLNegotiation = -9801,        // handshake failed (protocol, alert, no shared cipher)
  kSSLClosedAbort = -9806,        // connection closed during the handshake
  kSSLXCertChainInvalid = -9807,  // certificate chain not valid (any other verify failure)
  kSSLBadCert = -9808,            // bad certificate format
  kSSLUnknownRootCert = -9812,    // chain ends in a self-signed certificate nobody trusts
  kSSLNoRootCert = -9813,         // chain does not lead to a trusted root
  kSSLCertExpired = -9814,
  kSSLCertNotYetValid = -9815,
  kSSLHostNameMismatch = -9843,
};

// BSD errno numbers as the phone reports them in base::kPOSIXErrorDomain.
enum POSIXErrorCode : long {
  kPOSIXBrokenPipe = 32,
  kPOSIXNetworkUnreachable = 51,
  kPOSIXConnectionAborted = 53,
  kPOSIXConnectionReset = 54,
  kPOSIXNotConnected = 57,
  kPOSIXTimedOut = 60,
  kPOSIXConnectionRefused = 61,
  kPOSIXHostUnreachable = 65,
};

// A POSIX-domain error for a host errno (translated to the BSD number where the two differ).
base::ErrorPtr posixError(int hostErrno);
// The BSD number for a host errno; unknown numbers are passed through.
long bsdErrno(int hostErrno);
base::ErrorPtr networkError(long code, std::string description = {});
base::ErrorPtr tlsError(long code, std::string description = {});
// A failed name look-up; `gaiCode` is getaddrinfo's result.
base::ErrorPtr hostLookupError(int gaiCode, const std::string& host);

// The URL-loading domain ("NSURLErrorDomain") that page loads report failures in, and its codes.
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
#define LW_URL_ERRORS(X)                                                                                  \
  /* A transport error that maps to no other code. */                                                     \
  X(kURLErrorUnknown, -1, "An unknown error occurred.")                                                   \
  /* The load was stopped or refused. */                                                                  \
  X(kURLErrorCancelled, -999, "cancelled")                                                                \
  /* The address is no URL. */                                                                            \
  X(kURLErrorBadURL, -1000, "bad URL")                                                                    \
  /* Nothing arrived within the time-out. */                                                              \
  X(kURLErrorLoadTimedOut, -1001, "The request timed out.")                                               \
  /* Not an http or https address. */                                                                     \
  X(kURLErrorLoadUnsupportedURL, -1002, "unsupported URL")                                                \
  /* The host name did not resolve. */                                                                    \
  X(kURLErrorCannotFindHost, -1003, "A server with the specified hostname could not be found.")           \
  /* Refused or unreachable (also a proxy that refused the tunnel). */                                    \
  X(kURLErrorCannotConnectToHost, -1004, "Could not connect to the server.")                              \
  /* The connection dropped mid-way. */                                                                   \
  X(kURLErrorLoadConnectionLost, -1005, "The network connection was lost.")                               \
  /* A redirect loop. */                                                                                  \
  X(kURLErrorLoadTooManyRedirects, -1007, "too many HTTP redirects")                                      \
  /* An unparsable reply. */                                                                              \
  X(kURLErrorBadServerResponse, -1011, "The server returned a bad response.")                             \
  /* The body passed its bound. */                                                                        \
  X(kURLErrorDataTooLarge, -1103, "resource exceeds maximum size")                                        \
  /* The TLS handshake failed. */                                                                         \
  X(kURLErrorSecureConnectionFailed, -1200,                                                               \
    "An SSL error has occurred and a secure connection to the server cannot be made.")                    \
  /* The certificate has expired or is not yet valid. */                                                  \
  X(kURLErrorServerCertificateHasBadDate, -1201, "The certificate for this server is not valid by date.") \
  /* Any other certificate failure. */                                                                    \
  X(kURLErrorServerCertificateUntrusted, -1202, "The certificate for this server is not trusted.")
enum URLErrorCode : long { LW_URL_ERRORS(LW_ERROR_ENUMERATOR) };
inline constexpr base::ErrorCodeInfo kURLErrorCodes[] = {LW_URL_ERRORS(LW_ERROR_INFO)};
// The code's name ("kURLErrorLoadTimedOut"); "?" for a number outside the list.
const char* to_string(URLErrorCode code);
// The URL-loading error for a transport error of this library (the transport error kept as the
// underlying error); null stays null.
base::ErrorPtr urlError(const base::ErrorPtr& transportError);

}  // namespace net
