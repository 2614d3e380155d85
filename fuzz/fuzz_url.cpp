// URL parsing, resolution and the escaping helpers on arbitrary bytes: nothing may crash, and a
// parsed URL's text must parse again to the same URL with the same components.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/check.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"

using fuzz::check;

namespace {

void roundTrip(const base::URL& u) {
  std::optional<base::URL> again = base::URL::parse(u.absoluteString());
  check(again && *again == u);
  check(again->scheme() == u.scheme() && again->host() == u.host() && again->port() == u.port() &&
        again->user() == u.user() && again->password() == u.password() && again->rawPath() == u.rawPath() &&
        again->query() == u.query() && again->fragment() == u.fragment());
  (void)u.path();
  (void)u.pathExtension();
  (void)u.resourceSpecifier();
  check(base::URL::parse(u.URLByAppendingPathComponent("x y").absoluteString()).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (std::optional<base::URL> u = base::URL::parse(text)) roundTrip(*u);

  static const base::URL kBase = *base::URL::parse("http://a/b/c/d;p?q");
  if (std::optional<base::URL> r = base::URL::resolve(kBase, text)) {
    check(!r->scheme().empty());
    roundTrip(*r);
  }

  // Escaped text is always a URL path, and unescaping gives valid UTF-8 back.
  std::string escaped = base::percentEscapeForQuery(text);
  check(base::URL::parse("http://h/" + escaped).has_value());
  std::optional<std::string> back = base::percentUnescape(escaped);
  check(back.has_value() == base::isValidUTF8(text));
  if (back) check(*back == text);
  check(base::isValidUTF8(base::percentUnescapeLenient(text, true)));
  return 0;
}
