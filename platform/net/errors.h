#pragma once
// The errors the HTTP transport reports, in the domains and with the codes the phone's network stack
// uses, since callers decide on retries and messages by them:
//
//  - base::kPOSIXErrorDomain with BSD errno numbers (57 not connected, 32 broken pipe, 61 refused,
//    60 timed out, 54 reset by peer, ...), whatever the host system's numbers are;
//  - kNetworkErrorDomain ("kCFErrorDomainCFNetwork"): -1005 connection lost (also a truncated body),
//    -1001 timed out, -1002 unsupported URL, -1021 a streamed request body that did not keep to its
//    declared length, -1007 too many redirects and -1103 body too large (URL loading only),
//    303 unparsable response, 306 proxy refused the tunnel, and for name look-ups 1 host not found /
//    2 look-up failed (user info kGetAddrInfoFailureKey holds the resolver's own code);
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
  /* A streamed request body did not keep to its declared length, or could not be read. */ \
  X(kURLErrorRequestBodyStreamExhausted, -1021, "request body stream exhausted")           \
  /* The body passed its bound (URL loading only). */                                      \
  X(kURLErrorDataLengthExceedsMaximum, -1103, "resource exceeds maximum size")
enum NetworkErrorCode : long { LW_NETWORK_ERRORS(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(NetworkErrorCode, kNetworkErrorCodes, LW_NETWORK_ERRORS)
LW_ERROR_DOMAIN(kNetworkErrorCodes, kNetworkErrorDomain)

// kOSStatusErrorDomain codes (TLS): enumerator, number, the description tlsError() gives by default.
#define LW_TLS_ERRORS(X)                                                                                   \
  /* The handshake failed: a protocol error, an alert from the peer, no shared cipher, TLS unavailable. */ \
  X(kSSLNegotiation, -9801, "The TLS handshake failed.")                                                   \
  /* The peer closed the connection during the handshake. */                                               \
  X(kSSLClosedAbort, -9806, "The connection closed during the TLS handshake.")                             \
  /* The certificate chain is not valid for a reason no other code names. */                               \
  X(kSSLXCertChainInvalid, -9807, "The certificate chain is not valid.")                                   \
  /* A certificate could not be read (also a client certificate or CA file that does not load). */         \
  X(kSSLBadCert, -9808, "A certificate is badly formed.")                                                  \
  /* The chain ends in a self-signed certificate nobody trusts. */                                         \
  X(kSSLUnknownRootCert, -9812, "The certificate chain ends in an untrusted root.")                        \
  /* The chain does not lead to a trusted root. */                                                         \
  X(kSSLNoRootCert, -9813, "The certificate chain has no trusted root.")                                   \
  /* A certificate of the chain has expired. */                                                            \
  X(kSSLCertExpired, -9814, "A certificate has expired.")                                                  \
  /* A certificate of the chain is not valid yet. */                                                       \
  X(kSSLCertNotYetValid, -9815, "A certificate is not yet valid.")                                         \
  /* The server's certificate names another host. */                                                       \
  X(kSSLHostNameMismatch, -9843, "The certificate does not match the host name.")
enum TLSErrorCode : long { LW_TLS_ERRORS(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(TLSErrorCode, kTLSErrorCodes, LW_TLS_ERRORS)
LW_ERROR_DOMAIN(kTLSErrorCodes, kOSStatusErrorDomain)

// The BSD errno numbers the transport reports in base::kPOSIXErrorDomain (posixError() translates
// the host's numbers to these); other host numbers pass through unchanged. The domain is not filed
// for printing: file errors carry the host's own numbers in it.
#define LW_POSIX_ERRORS(X)                                               \
  /* ENFILE: the system's table of open files is full. */                \
  X(kPOSIXTooManyOpenFilesInSystem, 23, "Too many open files in system") \
  /* EMFILE: the process has no free descriptor. */                      \
  X(kPOSIXTooManyOpenFiles, 24, "Too many open files")                   \
  /* EPIPE: a write to a connection the peer has closed. */              \
  X(kPOSIXBrokenPipe, 32, "Broken pipe")                                 \
  /* EADDRINUSE: the local address is taken. */                          \
  X(kPOSIXAddressInUse, 48, "Address already in use")                    \
  /* EADDRNOTAVAIL: the local address cannot be assigned. */             \
  X(kPOSIXAddressNotAvailable, 49, "Can't assign requested address")     \
  /* ENETDOWN: the network is down. */                                   \
  X(kPOSIXNetworkDown, 50, "Network is down")                            \
  /* ENETUNREACH: no route to the network. */                            \
  X(kPOSIXNetworkUnreachable, 51, "Network is unreachable")              \
  /* ECONNABORTED: the connection was aborted on this side. */           \
  X(kPOSIXConnectionAborted, 53, "Software caused connection abort")     \
  /* ECONNRESET: the peer reset the connection. */                       \
  X(kPOSIXConnectionReset, 54, "Connection reset by peer")               \
  /* ENOBUFS: the system ran out of buffer space. */                     \
  X(kPOSIXNoBufferSpace, 55, "No buffer space available")                \
  /* ENOTCONN: the socket is not (or no longer) connected. */            \
  X(kPOSIXNotConnected, 57, "Socket is not connected")                   \
  /* ETIMEDOUT: the connect (or the peer) timed out. */                  \
  X(kPOSIXTimedOut, 60, "Operation timed out")                           \
  /* ECONNREFUSED: nothing listens at the address. */                    \
  X(kPOSIXConnectionRefused, 61, "Connection refused")                   \
  /* EHOSTDOWN: the host is down. */                                     \
  X(kPOSIXHostDown, 64, "Host is down")                                  \
  /* EHOSTUNREACH: no route to the host. */                              \
  X(kPOSIXHostUnreachable, 65, "No route to host")
enum POSIXErrorCode : long { LW_POSIX_ERRORS(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(POSIXErrorCode, kPOSIXErrorCodes, LW_POSIX_ERRORS)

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
  /* A streamed request body did not keep to its declared length, or could not be read. */                \
  X(kURLErrorLoadRequestBodyStreamExhausted, -1021, "request body stream exhausted")                      \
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
LW_ERROR_CODES(URLErrorCode, kURLErrorCodes, LW_URL_ERRORS)
LW_ERROR_DOMAIN(kURLErrorCodes, kURLErrorDomain)
// The URL-loading error for a transport error of this library (the transport error kept as the
// underlying error); null stays null.
base::ErrorPtr urlError(const base::ErrorPtr& transportError);

}  // namespace net
