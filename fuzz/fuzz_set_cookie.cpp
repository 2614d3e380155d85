// Set-Cookie lines (and the HTTP dates in their Expires attribute) from outside: the input is split
// at line ends into header values for one response. Nothing may crash, no expiry date is NaN, and
// storing the cookies then reading them back for the URL answers only cookies that were given.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/check.h"
#include "platform/base/url.h"
#include "platform/net/cookie_store.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::pair<std::string, std::string>> fields;
  while (!text.empty() && fields.size() < 64) {
    size_t end = text.find('\n');
    fields.emplace_back("Set-Cookie", std::string(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  static const base::URL kURL = *base::URL::parse("http://www.example.com:8080/a/b/page?q=1");
  std::vector<net::Cookie> cookies = net::CookieStore::cookiesWithResponseHeaderFields(fields, kURL);
  for (const net::Cookie& c : cookies) {
    if (c.expiresDate) check(*c.expiresDate == *c.expiresDate);  // never NaN
  }
  net::CookieStore store;
  store.setCookies(cookies);
  for (const net::Cookie& c : store.cookiesForURL(kURL)) {
    bool found = false;
    for (const net::Cookie& kept : cookies) found = found || kept.sameIdentity(c);
    check(found);
  }
  // The date forms of Expires on the bare text.
  std::string line(reinterpret_cast<const char*>(data), std::min<size_t>(size, 256));
  if (auto d = net::CookieStore::expiresDateFromText(line)) check(*d == *d);
  return 0;
}
