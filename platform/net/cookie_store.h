#pragma once
// net::Cookie and net::CookieStore: HTTP cookies as the phone's shared cookie storage keeps them.
//
// cookiesWithResponseHeaderFields() reads the Set-Cookie lines of a response for the URL it came
// from (Domain, Path, Expires, Max-Age, Secure, HttpOnly; a Domain that does not cover the URL's
// host rejects the cookie). A store keeps cookies keyed by (domain, path, name): setting one with the
// same key replaces it; an expired one deletes it. cookiesForURL() answers the cookies to send to a
// URL (domain and path match, Secure only over https, not expired), longer paths first, then in the
// order they were stored.
//
// Bounded as browsers bound it: a cookie's name and value together take at most 4096 bytes (longer
// ones are rejected), a domain keeps at most 180 cookies and the store 3000; a new cookie past a
// limit pushes out the oldest one of its domain (or of the store).
//
// The shared store is process-wide; every method of a store may be called from any thread.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/url.h"

namespace net {

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;  // lower-case; a leading "." matches sub-domains too
  std::string path = "/";
  std::optional<double> expiresDate;  // seconds since 1970; none: a session cookie
  bool secure = false;
  bool httpOnly = false;

  bool isSessionOnly() const { return !expiresDate.has_value(); }
  // Equal domain, path and name (the identity of a cookie in a store).
  bool sameIdentity(const Cookie& other) const;
};

class CookieStore {
 public:
  // The process-wide store.
  static CookieStore& shared();
  CookieStore() = default;
  CookieStore(const CookieStore&) = delete;
  CookieStore& operator=(const CookieStore&) = delete;

  // The cookies the header lines (name, value pairs; every Set-Cookie line kept) set for `url`.
  // Malformed lines are skipped.
  static std::vector<Cookie> cookiesWithResponseHeaderFields(
      const std::vector<std::pair<std::string, std::string>>& fields, const base::URL& url);

  // The date an Expires attribute's text names, in seconds since 1970; none when no date form
  // reads it.
  static std::optional<double> expiresDateFromText(std::string_view text);

  // Stores the cookies (already checked against their URL by the parser above).
  void setCookies(const std::vector<Cookie>& cookies);
  void setCookie(const Cookie& cookie);
  void deleteCookie(const Cookie& cookie);
  std::vector<Cookie> cookiesForURL(const base::URL& url) const;
  std::vector<Cookie> cookies() const;
  void removeAll();

 private:
  mutable std::mutex mu_;
  std::vector<Cookie> cookies_;
};

}  // namespace net
