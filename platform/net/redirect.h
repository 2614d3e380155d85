#pragma once
// net::RedirectChain: the one way a loader follows HTTP redirects (net::fetch, net::URLConnection, the
// image downloader).
//
// A response is a redirect when its status is 301, 302, 303, 307 or 308 and its "Location" resolves
// against the URL of the request (relative forms included); anything else is the response itself.
// The next hop's method: after a 303 every method but HEAD becomes GET; after a 301 or 302 a POST
// becomes GET; 307 and 308 keep method and body. A hop made a GET by those rules drops the body (and
// its Content-Type). A chain that would take more hops than its limit (a redirect loop
// does) fails with kNetworkErrorDomain kURLErrorHTTPTooManyRedirects.

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error_or.h"
#include "platform/base/url.h"
#include "platform/net/http_message.h"

namespace net {

bool isRedirectStatus(int code);

struct RedirectHop {
  base::URL url;
  std::string method;
  bool dropsBody = false;  // made a GET: no body, no Content-Type
};

// The hop `response` asks for after a request of `method` to `url`; none when it is no redirect.
std::optional<RedirectHop> redirectHop(const base::URL& url, std::string_view method,
                                       const HTTPMessage& response);

// The hops of one load.
class RedirectChain {
 public:
  explicit RedirectChain(int limit) : limit_(limit) {}

  // None: `response` is no redirect and is delivered. Otherwise the next hop (counted), or the
  // too-many-redirects error when it would pass the limit.
  std::optional<base::ErrorOr<RedirectHop>> next(const base::URL& url, std::string_view method,
                                                 const HTTPMessage& response);
  int hops() const { return hops_; }
  // A new load starts: no hops taken.
  void restart() { hops_ = 0; }

 private:
  int limit_;
  int hops_ = 0;
};

}  // namespace net
