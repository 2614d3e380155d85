#include "platform/base/log_mask.h"

#include <gtest/gtest.h>

#include "platform/base/log.h"
#include "platform/base/strings.h"

namespace base {
namespace {

TEST(LogMask, SecretQueryValuesAreMaskedWhateverCarriesTheURL) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      // A URL in a message, with other fields kept readable.
      {"open http://gw:2060/wifidog/auth?token=0123abcd&mac=aa:bb now",
       "open http://gw:2060/wifidog/auth?token=<not shown>&mac=aa:bb now"},
      {"GET /a?x=1&TOKEN=abc&y=2#frag", "GET /a?x=1&TOKEN=<not shown>&y=2#frag"},
      {"http://h/?Session=s1#token=visible-fragment", "http://h/?Session=<not shown>#token=visible-fragment"},
      // A URL that is a JSON string value, slashes escaped or not, "&" escaped too.
      {R"({"data":{"url":"http:\/\/127.0.0.1:2060\/wifidog\/auth?token=0f1e2d3c&mac=AA"}})",
       R"({"data":{"url":"http:\/\/127.0.0.1:2060\/wifidog\/auth?token=<not shown>&mac=AA"}})"},
      {R"({"url":"http://gw/auth?token=ab\/cd\"x"})", R"({"url":"http://gw/auth?token=<not shown>\"x"})"},
      {R"({"url":"http://gw/?a=1\u0026auth=code\u0026b=2"})",
       R"({"url":"http://gw/?a=1\u0026auth=<not shown>\u0026b=2"})"},
      // In a description, an HTML attribute, a form body after another field.
      {"{ url = \"http://gw/?token=t t\"; }", "{ url = \"http://gw/?token=<not shown> t\"; }"},
      {"<a href='/p?x=1&amp;token=tk'>", "<a href='/p?x=1&amp;token=<not shown>'>"},
      {"gw_id=a&session=s&mac=b", "gw_id=a&session=<not shown>&mac=b"},
      // Percent-encoded inside another URL's query; a raw value keeps its own escapes masked.
      {"http://portal/?url=http%3A%2F%2Fx%2F%3Ftoken%3Dq1%26m%3D2&gw=1",
       "http://portal/?url=http%3A%2F%2Fx%2F%3Ftoken%3D<not shown>%26m%3D2&gw=1"},
      {"http://gw/?token=ab%26cd&m=1", "http://gw/?token=<not shown>&m=1"},
      // Not a secret field, not a query field, no value, already masked.
      {"http://h/?tokens=1&xtoken=2&token&auth=", "http://h/?tokens=1&xtoken=2&token&auth="},
      {"http://h/path/token=abc token=abc", "http://h/path/token=abc token=abc"},
      {"?token=<not shown>", "?token=<not shown>"},
      {"", ""},
      {"trailing ?", "trailing ?"},
  };
  for (const Case& c : cases) EXPECT_EQ(maskQuerySecrets(c.in), c.out) << c.in;
}

// Every name of the one list of secret names is masked, in any case, wherever a line carries it (a
// query, a form after another field, a percent-encoded URL inside another); a name added to the list
// joins the table.
TEST(LogMask, EachNameOfTheSecretListIsMasked) {
  for (const SecretField& field : kSecretFields) {
    const std::string name(field.name), upper = uppercaseString(name);
    EXPECT_TRUE(isSecretField(name, SecretScope::Log)) << name;
    EXPECT_TRUE(isSecretField(upper, SecretScope::Log)) << name;
    const std::string cases[][2] = {
        {"GET /p?" + name + "=S3CR3T&x=1", "GET /p?" + name + "=<not shown>&x=1"},
        {"a=1&" + upper + "=S3CR3T", "a=1&" + upper + "=<not shown>"},
        {"u=http%3A%2F%2Fh%2F%3F" + name + "%3DS3CR3T%26y%3D2",
         "u=http%3A%2F%2Fh%2F%3F" + name + "%3D<not shown>%26y%3D2"},
        {"GET /p?x" + name + "=V&" + name + "s=V", "GET /p?x" + name + "=V&" + name + "s=V"},
    };
    for (const auto& c : cases) EXPECT_EQ(maskQuerySecrets(c[0]), c[1]);
  }
  for (const char* plain : {"x", "tokens", "codes", "state", ""})
    EXPECT_FALSE(isSecretField(plain, SecretScope::Log)) << plain;
}

// The log applies the scan to every line, whatever logged it.
TEST(LogMask, TheLogMasksEveryLine) {
  LogCapture capture;
  logf(LogLevel::Info, "reply %@", R"({"url":"http:\/\/gw\/wifidog\/auth?token=5eed5eed"})");
  log(LogLevel::Warning, "load failed: http://gw/?auth=c0de");
  ASSERT_EQ(capture.lines().size(), 2u);
  EXPECT_FALSE(capture.contains("5eed5eed"));
  EXPECT_FALSE(capture.contains("c0de"));
  EXPECT_TRUE(capture.contains(R"(auth?token=<not shown>"})"));
  EXPECT_TRUE(capture.contains("http://gw/?auth=<not shown>"));
}

}  // namespace
}  // namespace base
