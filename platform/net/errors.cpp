#include "platform/net/errors.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>

namespace net {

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
      return 49;
    case EADDRINUSE:
      return 48;
    case ENETDOWN:
      return 50;
    case EHOSTDOWN:
      return 64;
    case EMFILE:
      return 24;
    case ENFILE:
      return 23;
    case ENOBUFS:
      return 55;
    default:
      return e;
  }
}

base::ErrorPtr posixError(int hostErrno) {
  return base::Error::make(base::kPOSIXErrorDomain, bsdErrno(hostErrno), std::strerror(hostErrno));
}

base::ErrorPtr networkError(long code, std::string description) {
  if (description.empty()) {
    switch (code) {
      case kURLErrorNetworkConnectionLost:
        description = "The network connection was lost.";
        break;
      case kURLErrorTimedOut:
        description = "The request timed out.";
        break;
      case kURLErrorUnsupportedURL:
        description = "unsupported URL";
        break;
      case kURLErrorHTTPTooManyRedirects:
        description = "too many HTTP redirects";
        break;
      case kURLErrorDataLengthExceedsMaximum:
        description = "resource exceeds maximum size";
        break;
      case kHTTPParseFailure:
        description = "The response could not be parsed.";
        break;
      case kHTTPProxyConnectionFailure:
        description = "The proxy refused the connection.";
        break;
      default:
        break;
    }
  }
  return base::Error::make(kNetworkErrorDomain, code, std::move(description));
}

base::ErrorPtr tlsError(long code, std::string description) {
  if (description.empty())
    description = "An SSL error has occurred and a secure connection to the server cannot be made.";
  return base::Error::make(kOSStatusErrorDomain, code, std::move(description));
}

base::ErrorPtr hostLookupError(int gaiCode, const std::string& host) {
  long code = (gaiCode == EAI_NONAME
#ifdef EAI_NODATA
               || gaiCode == EAI_NODATA
#endif
               )
                  ? kHostErrorHostNotFound
                  : kHostErrorUnknown;
  auto info = base::Dictionary::create();
  info->setObject(base::Value("A server with the specified hostname could not be found: " + host),
                  base::Value(base::kLocalizedDescriptionKey));
  info->setObject(base::Value(static_cast<long long>(gaiCode)), base::Value(kGetAddrInfoFailureKey));
  return std::make_shared<base::Error>(kNetworkErrorDomain, code, info);
}

}  // namespace net
