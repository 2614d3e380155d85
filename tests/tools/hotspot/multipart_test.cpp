/*
 * Checks the multipart reader through its two entry points. multipartBoundary takes a Content-Type
 * value and gives the boundary or nothing. parseMultipart splits a body on that boundary into
 * parts, each with a name, an optional filename, a content type and its bytes. The expectations
 * double as the reader's rules: the media type and parameter names match case-insensitively, a
 * quoted value is one value, and a body that cannot be read whole gives no result rather than a
 * partial list.
 */
#include "tools/hotspot/multipart.h"

#include <gtest/gtest.h>

namespace {

using hotspot::multipartBoundary;
using hotspot::parseMultipart;

TEST(MultipartTest, ReadsTheBoundaryFromTheContentType) {
  struct Case {
    const char* contentType;
    std::optional<std::string> boundary;
  } cases[] = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"Multipart/Form-Data; charset=utf-8; Boundary=\"a b\"", "a b"},
      {"multipart/form-data", std::nullopt},
      {"multipart/form-data; boundary=", std::nullopt},
      {"application/x-www-form-urlencoded; boundary=abc", std::nullopt},
      // A quoted value is one value, whatever it holds.
      {"multipart/form-data; charset=\"x; boundary=inside\"; boundary=outside", "outside"},
  };
  // Each row prints its Content-Type on failure. An empty boundary value counts as none, and so
  // does a boundary parameter on a media type that is not multipart.
  for (const auto& c : cases) EXPECT_EQ(multipartBoundary(c.contentType), c.boundary) << c.contentType;
}

TEST(MultipartTest, SplitsPartsWithTheirNamesFilesAndBytes) {
  const std::string body =
      "--B\r\nContent-Disposition: form-data; name=\"status\"\r\n\r\nhi\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"pic\"; filename=\"file\"\r\nContent-Type: "
      "image/png\r\n\r\n"
      "\x89PNG\r\n--\r\n"
      "--B--\r\n";
  // Only CRLF followed by "--B" ends a part, and that CRLF is not part of the body. So the first
  // body is "hi", not "hi\r\n", while the second keeps its inner CRLF and bare "--".
  auto parts = parseMultipart(body, "B");
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0].name, "status");
  EXPECT_EQ((*parts)[0].filename, std::nullopt);
  EXPECT_EQ((*parts)[0].body, "hi");
  EXPECT_EQ((*parts)[1].name, "pic");
  EXPECT_EQ((*parts)[1].filename, "file");
  EXPECT_EQ((*parts)[1].contentType, "image/png");
  EXPECT_EQ((*parts)[1].body, "\x89PNG\r\n--");
  // Text parts only, ending on an opening delimiter without its closing "--".
  auto textOnly =
      parseMultipart("--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--B\r\n", "B");
  ASSERT_TRUE(textOnly);
  ASSERT_EQ(textOnly->size(), 1u);
  EXPECT_EQ((*textOnly)[0].body, "1");
}

TEST(MultipartTest, AQuotedNameMayHoldSemicolonsAndParameterNames) {
  const struct Case {
    const char* disposition;
    std::string name;
    std::optional<std::string> filename;
  } cases[] = {
      {"form-data; name=\"a; filename=x\"", "a; filename=x", std::nullopt},
      {"form-data; name=\"q; filename=\"; filename=\"f.jpg\"", "q; filename=", "f.jpg"},
      {"form-data; filename=\"f; name=n\"; name=\"real\"", "real", "f; name=n"},
  };
  for (const Case& c : cases) {
    auto parts = parseMultipart(
        std::string("--B\r\nContent-Disposition: ") + c.disposition + "\r\n\r\nv\r\n--B--\r\n", "B");
    ASSERT_TRUE(parts && parts->size() == 1) << c.disposition;
    EXPECT_EQ((*parts)[0].name, c.name) << c.disposition;
    EXPECT_EQ((*parts)[0].filename, c.filename) << c.disposition;
  }
}

TEST(MultipartTest, RefusesBodiesThatDoNotRead) {
  for (const char* body :
       {"", "no delimiter", "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nnever ends",
        "--B\r\nheaders without end", "--Bjunk"})
    EXPECT_FALSE(parseMultipart(body, "B")) << body;
  // An empty boundary gives no parts, even for a body that is nothing but a delimiter.
  EXPECT_FALSE(parseMultipart("--\r\n", ""));
  std::string many;
  // The loop runs kMaxMultipartParts + 1 times, one part past the limit, so the whole body must be
  // refused rather than cut short.
  for (size_t i = 0; i <= hotspot::kMaxMultipartParts; ++i) many += "--B\r\nX: y\r\n\r\nv\r\n";
  many += "--B--";
  EXPECT_FALSE(parseMultipart(many, "B"));
}

}  // namespace
