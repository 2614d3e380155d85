#include "platform/net/http_message.h"

#include <gtest/gtest.h>

namespace net {
namespace {

TEST(HTTPMessage, HeadersAreCaseInsensitiveKeepSpellingAndOrder) {
  auto m = HTTPMessage::request("GET", *base::URL::parse("http://a.test/"));
  EXPECT_TRUE(m.setHeaderField("X-CLIENT-ID", "1"));
  EXPECT_TRUE(m.setHeaderField("Accept", "*/*"));
  EXPECT_TRUE(m.setHeaderField("x-client-id", "2"));  // replaces in place, first spelling kept
  EXPECT_TRUE(m.addHeaderField("Accept", "text/html"));
  ASSERT_EQ(m.allHeaderFields().size(), 3u);
  EXPECT_EQ(m.allHeaderFields()[0], (HTTPMessage::Field{"X-CLIENT-ID", "2"}));
  EXPECT_EQ(m.headerField("ACCEPT"), "*/*, text/html");
  m.setHeaderField("accept", "x");  // drops the repeat
  EXPECT_EQ(m.allHeaderFields().size(), 2u);
  m.removeHeaderField("X-Client-Id");
  EXPECT_FALSE(m.headerField("x-client-id"));
  EXPECT_EQ(m.version(), kHTTPVersion1_1);
}

TEST(HTTPMessage, MergedFieldsJoinRepeatsInFirstOrderAtAnyCount) {
  // A few lines and many (past the size from which the names are indexed) merge alike.
  for (int distinct : {2, 9, 30}) {
    SCOPED_TRACE(distinct);
    auto m = HTTPMessage::response(200, "OK");
    for (int i = 0; i < distinct; ++i) m.addHeaderField("X-" + std::to_string(i), "a");
    for (int i = 0; i < distinct; ++i) m.addHeaderField("x-" + std::to_string(i), "b");
    auto merged = m.mergedHeaderFields();
    ASSERT_EQ(merged.size(), static_cast<size_t>(distinct));
    for (int i = 0; i < distinct; ++i)
      EXPECT_EQ(merged[static_cast<size_t>(i)], (HTTPMessage::Field{"X-" + std::to_string(i), "a, b"}));
  }
}

TEST(HTTPMessage, RefusesFieldsThatWouldSplitTheHead) {
  auto m = HTTPMessage::request("GET", *base::URL::parse("http://a.test/"));
  EXPECT_FALSE(m.setHeaderField("X", "a\r\nInjected: 1"));
  EXPECT_FALSE(m.setHeaderField("Bad Name", "v"));
  EXPECT_FALSE(m.setHeaderField("", "v"));
  EXPECT_FALSE(m.addHeaderField("X", std::string("a\0b", 3)));
  EXPECT_TRUE(m.setHeaderField("X-Latin1", "caf\xe9"));  // Latin-1 bytes pass untouched
  EXPECT_EQ(m.allHeaderFields().size(), 1u);
}

TEST(HTTPMessage, QuotedHeaderParameterKeepsTheTextInsideItsQuotes) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"plain name.jpg", "plain name.jpg"},
      {"a\"b", "a%22b"},
      {"a\r\nX-Injected: 1", "a%0D%0AX-Injected: 1"},
      // A trailing backslash would escape the closing quote for a reader that takes quoted pairs.
      {"dir\\", "dir%5C"},
      {"%22 stays; \xe4\xb8\xad", "%22 stays; \xe4\xb8\xad"},
  };
  for (const auto& c : cases) EXPECT_EQ(quotedHeaderParameter(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace net
