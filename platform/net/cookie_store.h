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
// A Domain attribute that is a public suffix ("com", "co.uk", "github.io") is refused, so no site can
// set a cookie for every site under it; only when it names the request's host itself does the cookie
// stay, as a host-only cookie of that host. A host given as an IP address takes no Domain but itself.
//
// Bounded as browsers bound it: a cookie's name and value together take at most 4096 bytes (longer
// ones are rejected), and the cookies are kept in a CookieList (below).
//
// The shared store is process-wide; every method of a store may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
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

// Cookies kept by identity (domain, path, name) in the order they were set, bounded as browsers bound
// a cookie store: at most kMaxCookiesPerDomain cookies of one domain (a leading "." makes no other
// domain) and kMaxCookies in all. Setting a cookie replaces the one of the same identity (the new one
// counts as the newest); a new cookie past a limit pushes out the oldest one of its domain, or of the
// list. Setting, removing and finding the oldest cost O(log n), so a reply carrying thousands of
// cookies never scans the list once per cookie. Not locked: whoever holds a list guards it.
class CookieList {
 public:
  static constexpr size_t kMaxCookiesPerDomain = 180;
  static constexpr size_t kMaxCookies = 3000;

  void set(Cookie cookie);
  // Removes the cookie with this one's identity; false when there is none.
  bool remove(const Cookie& cookie);
  void clear();
  size_t size() const { return bySeq_.size(); }
  // Oldest first.
  std::vector<Cookie> cookies() const;
  template <class Fn>
  void forEach(Fn&& fn) const {
    for (const auto& entry : bySeq_) fn(entry.second);
  }

 private:
  // Name, path, domain: the name first, as it tells a site's cookies apart soonest.
  using Key = std::tuple<std::string, std::string, std::string>;
  using KeyView = std::tuple<std::string_view, std::string_view, std::string_view>;
  static Key keyOf(const Cookie& c) { return {c.name, c.path, c.domain}; }
  static KeyView keyViewOf(const Cookie& c) { return {c.name, c.path, c.domain}; }
  // Orders keys and key views alike, so a cookie is looked up without copying its strings.
  struct KeyLess {
    using is_transparent = void;
    static KeyView view(const KeyView& k) { return k; }
    static KeyView view(const Key& k) { return {std::get<0>(k), std::get<1>(k), std::get<2>(k)}; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return view(a) < view(b);
    }
  };
  void erase(uint64_t seq);

  uint64_t nextSeq_ = 0;
  std::map<uint64_t, Cookie> bySeq_;  // the age order
  std::map<Key, uint64_t, KeyLess> byKey_;
  std::map<std::string, std::set<uint64_t>, std::less<>> byDomain_;  // domains without the leading "."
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
  CookieList cookies_;
};

}  // namespace net
