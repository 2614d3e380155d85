// The QQ kits' query helpers: the query URL's escape set, the query read back, the string escapes.
#include "src/QQServices/URLTools.h"

#include <gtest/gtest.h>

namespace {

TEST(URLToolsTest, QueryURLEscapesItsOwnSet) {
  auto params = base::Dictionary::create({{"a", "x y"}, {"b", "it's@home"}, {"c", "’&=/?"}, {"d", ""}});
  EXPECT_EQ(URLTools::GetURLWithParam("http://h/p", params.get()),
            "http://h/p?a=x%20y&b=it's@home&c=%E2%80%99%26%3D%2F%3F&d=");
  // A query already there is not looked for; no URL gives none.
  auto one = base::Dictionary::create({{"k", "v"}});
  EXPECT_EQ(URLTools::GetURLWithParam("http://h/p?q=1", one.get()), "http://h/p?q=1?k=v");
  EXPECT_EQ(URLTools::GetURLWithParam(std::nullopt, one.get()), std::nullopt);
}

TEST(URLToolsTest, QueryReadBackFromTheSeparator) {
  auto d = URLExtend::dictionaryByParseUrlFromSeparator("app://x?a=1&b=%E4%BD%A0&bad&=v&c=1=2&a=3", "?");
  EXPECT_EQ(d->count(), 2u);
  EXPECT_EQ((*d->objectForKey(std::string_view("a"))).str(), "1");  // the first field of a name
  EXPECT_EQ((*d->objectForKey(std::string_view("b"))).str(), "你");
  EXPECT_FALSE(d->isMutable());
  EXPECT_EQ(URLExtend::dictionaryByParseUrlFromSeparator("no separator", "#")->count(), 0u);
}

TEST(URLToolsTest, StringEscapes) {
  const struct {
    const char* in;
    const char* encoded;
  } cases[] = {
      {"a b", "a%20b"},
      {"!*'();:@&=+$,/?%#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
      {"你好", "%E4%BD%A0%E5%A5%BD"},
      {"safe-._~", "safe-._~"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OAURLEncoding::URLEncodedString(c.in), c.encoded) << c.in;
    EXPECT_EQ(OAURLEncoding::URLDecodedString(c.encoded), c.in) << c.encoded;
  }
  // Escaped text is not escaped twice.
  EXPECT_EQ(URLExtend::stringByEncodeUrl("a%20b c"), "a%20b%20c");
  EXPECT_EQ(URLExtend::trim(" \n\tx y\r\n"), "x y");
}

}  // namespace
