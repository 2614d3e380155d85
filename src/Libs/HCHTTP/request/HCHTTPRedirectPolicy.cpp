#include "src/Libs/HCHTTP/request/HCHTTPRedirectPolicy.h"

#include <algorithm>
#include <iterator>

#include "platform/base/strings.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"

bool HCHTTPRedirectPolicy::followsToAnotherOrigin(std::string_view name) {
  // The standard headers that say what the message is and what the client accepts, and nothing
  // about who sends it.
  static constexpr std::string_view kDescribing[] = {
      "user-agent",   "accept",         "accept-charset",   "accept-encoding",  "accept-language",
      "content-type", "content-length", "content-encoding", "content-language", "content-md5",
      "range",        "cache-control",  "pragma",
  };
  std::string lower = base::lowercaseString(name);
  return std::find(std::begin(kDescribing), std::end(kDescribing), lower) != std::end(kDescribing);
}

std::optional<HCHTTPRedirectPolicy::Outcome> HCHTTPRedirectPolicy::decide(const Reply& reply,
                                                                          const Request& request) {
  int status = reply.status;
  if (!reply.location) return std::nullopt;
  if (status != 301 && status != 302 && status != 303 && status != 307) return std::nullopt;
  // A Location that names no URL cannot be followed; the reply is then the answer.
  auto target = base::URL::resolve(request.url, base::trim(*reply.location));
  if (!target) return std::nullopt;

  bool keepsBody = status == 307 || (request.keepMethodFor301And302 && (status == 301 || status == 302));
  Outcome out{*target, keepsBody, {}, {}, false};
  if (out.keepsBody) {
    // The cookie header is made again for the new location when the redirect is carried out.
    out.method = request.method;
    out.headers = request.headers;
    out.cookieHeaderIsOurs = request.cookieHeaderIsOurs;
  } else {
    // A HEAD asks for no body: it stays a HEAD at the new location.
    out.method = request.method == "HEAD" ? "HEAD" : "GET";
    if (auto ua = request.headers.get("User-Agent")) out.headers.set("User-Agent", *ua);
    if (auto accept = request.headers.get("Accept")) out.headers.set("Accept", *accept);
  }
  if (!hchttp::detail::sameOrigin(request.url, *target)) {
    // Credentials, the caller's cookies and every other header a caller added belong to the origin
    // they were set for: the client cannot tell which of them carries an identity (a client id, a
    // token, a network's node), so none of them leaves.
    HCHeaderMap kept;
    for (const auto& [name, value] : out.headers) {
      bool storeCookies = out.cookieHeaderIsOurs && base::lowercaseString(name) == "cookie";
      if (storeCookies || followsToAnotherOrigin(name)) kept.set(name, value);
    }
    out.headers = std::move(kept);
  }
  return out;
}
