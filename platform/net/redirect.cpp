/*
 * Decides whether a response is a redirect and builds the next hop. redirectHop resolves Location
 * against the request URL and rewrites the method. RedirectChain::next wraps it, counting hops per
 * load.
 */
#include "platform/net/redirect.h"

#include "platform/net/errors.h"

namespace net {

bool isRedirectStatus(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

std::optional<RedirectHop> redirectHop(const base::URL& url, std::string_view method,
                                       const HTTPMessage& response) {
  const int code = response.statusCode();
  if (!isRedirectStatus(code)) return std::nullopt;
  auto location = response.headerField("Location");
  if (!location) return std::nullopt;
  auto target = base::URL::resolve(url, *location);
  if (!target) return std::nullopt;
  RedirectHop hop{*target, std::string(method)};
  // A 303 turns any method but HEAD into GET, while 301 and 302 turn only POST into GET; a 302
  // after PUT keeps PUT and its body.
  if ((code == 303 && method != "HEAD") || ((code == 301 || code == 302) && method == "POST")) {
    hop.method = "GET";
    hop.dropsBody = true;
  }
  return hop;
}

std::optional<base::ErrorOr<RedirectHop>> RedirectChain::next(const base::URL& url, std::string_view method,
                                                              const HTTPMessage& response) {
  auto hop = redirectHop(url, method, response);
  if (!hop) return std::nullopt;
  // The hop is counted before the check: with limit 2, the third redirect fails and hops() then
  // reads 3.
  if (++hops_ > limit_) return base::ErrorOr<RedirectHop>(networkError(kURLErrorHTTPTooManyRedirects));
  return base::ErrorOr<RedirectHop>(std::move(*hop));
}

}  // namespace net
