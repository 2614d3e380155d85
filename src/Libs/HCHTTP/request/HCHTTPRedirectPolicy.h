#pragma once
// HCHTTPRedirectPolicy: what a redirect does to a request. decide() is the rule (pure, any thread):
// which replies are followed, what method and body go to the new location, and which headers survive.
// The object holds a request's redirect state: the location it is going to, whether a redirect is
// pending, and how many it has followed. A request holds one; its members run on the request's
// thread with the request's cancelledLock held (redirectCount() may be read from any thread).
//
// The rule. 301, 302, 303 and 307 with a Location that resolves against the request's URL are
// followed. A 307 (and a 301 or 302 when the old rule of keeping the method is asked for) keeps the
// method, the body and the headers; any other makes the request a GET without a body (a HEAD stays a
// HEAD) that keeps only "User-Agent" and "Accept". To another origin (scheme, host or port) only the
// headers that describe the message and what it accepts go on, and the cookie header made from the
// cookie store (made again for the new location): never credentials or the caller's cookies.

#include <atomic>
#include <optional>
#include <string>

#include "platform/base/url.h"
#include "src/Libs/HCHTTP/transfer/HCHeaderMap.h"

class HCHTTPRedirectPolicy {
 public:
  static constexpr int kMaxRedirects = 5;

  struct Reply {
    int status = 0;
    std::optional<std::string> location;
  };
  struct Request {
    base::URL url;
    std::string method;
    HCHeaderMap headers;
    bool cookieHeaderIsOurs = false;  // the "Cookie" header was made from the cookie store
    bool keepMethodFor301And302 = false;
  };
  struct Outcome {
    base::URL target;
    bool keepsBody = false;  // method, body and headers kept
    std::string method;
    HCHeaderMap headers;
    bool cookieHeaderIsOurs = false;
  };
  // How `request` goes on after `reply`; none when the reply is not followed.
  static std::optional<Outcome> decide(const Reply& reply, const Request& request);
  // Whether a header goes on to another origin.
  static bool followsToAnotherOrigin(std::string_view name);

  // ---- A request's redirect state ----
  const std::optional<base::URL>& target() const { return target_; }
  void setTarget(std::optional<base::URL> target) { target_ = std::move(target); }
  // A redirect was decided and waits to be carried out.
  bool pending() const { return pending_; }
  void setPending(bool pending) { pending_ = pending; }
  int count() const { return count_.load(); }
  // Counts a redirect carried out: false once there were more than kMaxRedirects.
  bool countOne() { return ++count_ <= kMaxRedirects; }

 private:
  std::optional<base::URL> target_;
  bool pending_ = false;
  std::atomic<int> count_{0};
};
