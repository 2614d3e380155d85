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

namespace net {

inline constexpr const char* kNetworkErrorDomain = "kCFErrorDomainCFNetwork";
inline constexpr const char* kOSStatusErrorDomain = "NSOSStatusErrorDomain";
inline constexpr const char* kGetAddrInfoFailureKey = "kCFGetAddrInfoFailureKey";

// kNetworkErrorDomain codes.
enum NetworkErrorCode : long {
  kHostErrorHostNotFound = 1,
  kHostErrorUnknown = 2,
  kHTTPParseFailure = 303,
  kHTTPProxyConnectionFailure = 306,
  kURLErrorTimedOut = -1001,
  kURLErrorUnsupportedURL = -1002,
  kURLErrorNetworkConnectionLost = -1005,
  kURLErrorHTTPTooManyRedirects = -1007,
  kURLErrorDataLengthExceedsMaximum = -1103,
};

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
enum URLErrorCode : long {
  kURLErrorUnknown = -1,
  kURLErrorCancelled = -999,                     // the load was stopped or refused
  kURLErrorBadURL = -1000,                       // the address is no URL
  kURLErrorLoadTimedOut = -1001,                 // nothing arrived within the time-out
  kURLErrorLoadUnsupportedURL = -1002,           // not an http or https address
  kURLErrorCannotFindHost = -1003,               // the host name did not resolve
  kURLErrorCannotConnectToHost = -1004,          // refused or unreachable
  kURLErrorLoadConnectionLost = -1005,           // the connection dropped mid-way
  kURLErrorLoadTooManyRedirects = -1007,         // a redirect loop
  kURLErrorBadServerResponse = -1011,            // an unparsable reply
  kURLErrorDataTooLarge = -1103,                 // the body passed its bound
  kURLErrorSecureConnectionFailed = -1200,       // the TLS handshake failed
  kURLErrorServerCertificateHasBadDate = -1201,  // expired or not yet valid
  kURLErrorServerCertificateUntrusted = -1202,   // any other certificate failure
};
const char* to_string(URLErrorCode code);
// The URL-loading error for a transport error of this library (the transport error kept as the
// underlying error); null stays null.
base::ErrorPtr urlError(const base::ErrorPtr& transportError);

}  // namespace net
