// The reply head on its own: what it takes from a reply, what a new run clears and keeps, the cookies
// and the encoding it reads from the header fields.

#include "src/Libs/HCHTTP/transfer/HCResponseHead.h"

#include <gtest/gtest.h>

namespace {

net::HTTPMessage reply(int status, std::vector<net::HTTPMessage::Field> fields,
                       std::string version = net::kHTTPVersion1_1) {
  auto m =
      net::HTTPMessage::response(status, "HTTP/1.1 " + std::to_string(status) + " X", std::move(version));
  for (auto& [name, value] : fields) m.addHeaderField(name, value);
  return m;
}

// The reply helper builds a status line that always reads "HTTP/1.1 <status> X", so a 1.0 version
// read back here shows the version comes from the message's own argument, not from that text.
TEST(HCResponseHead, TakesStatusLineVersionAndMergedFields) {
  HCResponseHead head;
  EXPECT_FALSE(head.hasHeaders());
  // X-A and x-a differ only in case, so take joins them into one field, "1, 2", in the order they
  // arrived. Lookups also ignore case, as content-type finds Content-Type.
  head.take(reply(404, {{"Content-Type", "text/html"}, {"X-A", "1"}, {"x-a", "2"}}, net::kHTTPVersion1_0));
  EXPECT_EQ(head.statusCode(), 404);
  EXPECT_EQ(head.statusMessage(), "HTTP/1.1 404 X");
  EXPECT_EQ(head.version(), net::kHTTPVersion1_0);
  ASSERT_TRUE(head.hasHeaders());
  EXPECT_EQ(head.headers().get("X-A"), "1, 2");
  EXPECT_EQ(head.headers().get("content-type"), "text/html");
}

TEST(HCResponseHead, NewRunClearsFieldsAndLengthButKeepsStatusAndCookies) {
  HCResponseHead head;
  head.take(reply(200, {{"Set-Cookie", "a=1; Path=/"}, {"Content-Encoding", "gzip"}}));
  // The cookie taken here is the one that has to outlive clearForNewRun below.
  head.takeCookies(reply(200, {{"Set-Cookie", "a=1; Path=/"}}).allHeaderFields(),
                   *base::URL::parse("http://h.example/p"));
  head.setContentLength(42);
  EXPECT_TRUE(head.isCompressed());
  // Clearing drops the fields, the gzip flag and the length of 42, but keeps status 200 and the
  // one cookie.
  head.clearForNewRun();
  EXPECT_FALSE(head.hasHeaders());
  EXPECT_FALSE(head.isCompressed());
  EXPECT_EQ(head.contentLength(), 0u);
  EXPECT_EQ(head.statusCode(), 200);
  EXPECT_EQ(head.cookies().size(), 1u);
  EXPECT_TRUE(head.headers().empty());

  // The next reply's fields replace the last one's: none of those is left.
  head.take(reply(301, {{"Location", "/next"}}));
  // Only Location is left, so take replaces the stored fields rather than adding to them.
  EXPECT_EQ(head.headers().size(), 1u);
  EXPECT_EQ(head.header("Location"), "/next");
  EXPECT_FALSE(head.header("Set-Cookie").has_value());
  EXPECT_FALSE(head.isCompressed());
}

TEST(HCResponseHead, CookiesEveryLineForTheReplysURL) {
  HCResponseHead head;
  // Of the three Set-Cookie lines, "=broken" has no name and yields no cookie, so two remain, in
  // line order.
  auto fields = reply(200, {{"Set-Cookie", "a=1; Path=/"}, {"Set-Cookie", "b=2"}, {"Set-Cookie", "=broken"}})
                    .allHeaderFields();
  auto cookies = head.takeCookies(fields, *base::URL::parse("http://h.example/dir/page"));
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_EQ(cookies[0].name, "a");
  EXPECT_EQ(cookies[1].name, "b");
  // b=2 gives no Domain, so it takes the host of the URL, h.example.
  EXPECT_EQ(cookies[1].domain, "h.example");
  // takeCookies both returns the cookies it parsed and keeps them in the head.
  EXPECT_EQ(head.cookies().size(), 2u);
}

TEST(HCResponseHead, CompressionAndEncodingFromTheFields) {
  struct Case {
    std::vector<net::HTTPMessage::Field> fields;
    bool compressed;
    HCStringEncoding encoding;
  };
  const Case cases[] = {
      {{}, false, HCWindowsCP1252StringEncoding},  // no Content-Type: the fallback
      {{{"Content-Type", "text/plain"}}, false, HCWindowsCP1252StringEncoding},
      {{{"Content-Type", "text/plain; charset=\"ISO-8859-1\""}}, false, HCISOLatin1StringEncoding},
      {{{"Content-Type", "text/plain; charset=no-such"}}, false, HCWindowsCP1252StringEncoding},
      {{{"Content-Encoding", "x-gzip"}, {"Content-Type", "text/html;CHARSET=utf-8"}},
       true,
       HCUTF8StringEncoding},
      {{{"Content-Encoding", "deflate"}}, false, HCWindowsCP1252StringEncoding},
      // A content coding is a token: any case names it.
      {{{"Content-Encoding", "GZIP"}}, true, HCWindowsCP1252StringEncoding},
      {{{"Content-Encoding", " Gzip "}}, true, HCWindowsCP1252StringEncoding},
      {{{"Content-Encoding", "X-Gzip"}}, true, HCWindowsCP1252StringEncoding},
  };
  for (const auto& c : cases) {
    HCResponseHead head;
    head.take(reply(200, c.fields));
    // CP1252 is the fallback. It stands wherever the Content-Type gives no charset, or one that is
    // not known, such as no-such. Only gzip and x-gzip, in any case and with blanks around them,
    // mark the body compressed; deflate does not.
    head.takeEncoding(HCWindowsCP1252StringEncoding);
    EXPECT_EQ(head.isCompressed(), c.compressed);
    EXPECT_EQ(head.encoding(), c.encoding);
  }
}

}  // namespace
