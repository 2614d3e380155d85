/*
 * Builds the errors the transport reports and maps them to URL-loading errors. posixError() turns
 * a host errno into a BSD number through bsdErrno(), while networkError() and tlsError() fill an
 * empty description from their code tables. hostLookupError() files getaddrinfo failures under two
 * codes and keeps the resolver's own code in the user info. urlError() wraps any of these in a
 * kURLErrorDomain error, with a code chosen by urlErrorCode() from the original's domain and code.
 */
#include "platform/net/errors.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>

namespace net {

// Only the listed names are translated: a host's ECONNRESET becomes 54 whatever its own number is,
// and any unlisted number is returned unchanged.
long bsdErrno(int e) {
  switch (e) {
    case EPIPE:
      return kPOSIXBrokenPipe;
    case ENETUNREACH:
      return kPOSIXNetworkUnreachable;
    case ECONNABORTED:
      return kPOSIXConnectionAborted;
    case ECONNRESET:
      return kPOSIXConnectionReset;
    case ENOTCONN:
      return kPOSIXNotConnected;
    case ETIMEDOUT:
      return kPOSIXTimedOut;
    case ECONNREFUSED:
      return kPOSIXConnectionRefused;
    case EHOSTUNREACH:
      return kPOSIXHostUnreachable;
    case EADDRNOTAVAIL:
      return kPOSIXAddressNotAvailable;
    case EADDRINUSE:
      return kPOSIXAddressInUse;
    case ENETDOWN:
      return kPOSIXNetworkDown;
    case EHOSTDOWN:
      return kPOSIXHostDown;
    case EMFILE:
      return kPOSIXTooManyOpenFiles;
    case ENFILE:
      return kPOSIXTooManyOpenFilesInSystem;
    case ENOBUFS:
      return kPOSIXNoBufferSpace;
    default:
      return e;
  }
}

base::ErrorPtr posixError(int hostErrno) {
  // The code is the BSD number, but the text comes from strerror of the host's own number.
  return base::Error::make(base::kPOSIXErrorDomain, bsdErrno(hostErrno), std::strerror(hostErrno));
}

base::ErrorPtr networkError(long code, std::string description) {
  // An empty description takes the table's default text for the code, so the default argument
  // still yields a readable message.
  if (description.empty()) description = base::errorCodeText(kNetworkErrorCodes, code);
  return base::Error::make(kNetworkErrorDomain, code, std::move(description));
}

base::ErrorPtr tlsError(long code, std::string description) {
  if (description.empty()) description = base::errorCodeText(kTLSErrorCodes, code);
  return base::Error::make(kOSStatusErrorDomain, code, std::move(description));
}

base::ErrorPtr hostLookupError(int gaiCode, const std::string& host) {
  // Only EAI_NONAME, and EAI_NODATA where the system defines it, count as host not found; every
  // other resolver failure becomes kHostErrorUnknown.
  long code = (gaiCode == EAI_NONAME
#ifdef EAI_NODATA
               || gaiCode == EAI_NODATA
#endif
               )
                  ? kHostErrorHostNotFound
                  : kHostErrorUnknown;
  // The error is built directly rather than through networkError() so that its description names
  // the host.
  auto info = base::Dictionary::create();
  info->setObject(base::Value("A server with the specified hostname could not be found: " + host),
                  base::Value(base::kLocalizedDescriptionKey));
  info->setObject(base::Value(static_cast<long long>(gaiCode)), base::Value(kGetAddrInfoFailureKey));
  return std::make_shared<base::Error>(kNetworkErrorDomain, code, info);
}

namespace {

// Picks the URL code by the error's domain, then its code. Unlisted codes fall to
// kURLErrorUnknown, except in the TLS domain, where they become untrusted: kSSLHostNameMismatch
// (-9843) gives -1202.
long urlErrorCode(const base::Error& e) {
  if (e.domain() == kURLErrorDomain) return e.code();
  if (e.domain() == base::kPOSIXErrorDomain) {
    switch (e.code()) {
      case kPOSIXTimedOut:
        return kURLErrorLoadTimedOut;
      case kPOSIXConnectionRefused:
      case kPOSIXNetworkUnreachable:
      case kPOSIXHostUnreachable:
        return kURLErrorCannotConnectToHost;
      case kPOSIXBrokenPipe:
      case kPOSIXConnectionAborted:
      case kPOSIXConnectionReset:
      case kPOSIXNotConnected:
        return kURLErrorLoadConnectionLost;
    }
    return kURLErrorUnknown;
  }
  if (e.domain() == kNetworkErrorDomain) {
    switch (e.code()) {
      case kHostErrorHostNotFound:
      case kHostErrorUnknown:
        return kURLErrorCannotFindHost;
      case kHTTPParseFailure:
        return kURLErrorBadServerResponse;
      case kHTTPProxyConnectionFailure:
        return kURLErrorCannotConnectToHost;
      case kURLErrorTimedOut:
        return kURLErrorLoadTimedOut;
      case kURLErrorUnsupportedURL:
        return kURLErrorLoadUnsupportedURL;
      case kURLErrorNetworkConnectionLost:
        return kURLErrorLoadConnectionLost;
      case kURLErrorHTTPTooManyRedirects:
        return kURLErrorLoadTooManyRedirects;
      case kURLErrorRequestBodyStreamExhausted:
        return kURLErrorLoadRequestBodyStreamExhausted;
      case kURLErrorDataLengthExceedsMaximum:
        return kURLErrorDataTooLarge;
    }
    return kURLErrorUnknown;
  }
  if (e.domain() == kOSStatusErrorDomain) {
    switch (e.code()) {
      case kSSLNegotiation:
      case kSSLClosedAbort:
        return kURLErrorSecureConnectionFailed;
      case kSSLCertExpired:
      case kSSLCertNotYetValid:
        return kURLErrorServerCertificateHasBadDate;
    }
    return kURLErrorServerCertificateUntrusted;
  }
  return kURLErrorUnknown;
}

}  // namespace

base::ErrorPtr urlError(const base::ErrorPtr& transportError) {
  // A null error stays null, and an error already in the URL domain is returned as it is rather
  // than wrapped a second time.
  if (!transportError || transportError->domain() == kURLErrorDomain) return transportError;
  // The URL error reuses the transport error's description and holds the transport error itself as
  // its underlying error.
  auto info = base::Dictionary::create({
      {base::kLocalizedDescriptionKey, transportError->localizedDescription()},
      {base::kUnderlyingErrorKey, base::Value(std::static_pointer_cast<base::Object>(transportError))},
  });
  return std::make_shared<base::Error>(kURLErrorDomain, urlErrorCode(*transportError), info);
}

}  // namespace net
