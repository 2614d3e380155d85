/*
 * Checks LogMask's three maskers and isSecretHeader against fixed inputs. In URLs, form bodies and
 * JSON text, the value of a secret name becomes <not shown> and everything else is kept byte for
 * byte. The second test runs every name in base::kSecretFields through all three maskers.
 */
#include "src/app/request/LogMask.h"

#include <gtest/gtest.h>

#include "platform/base/log_mask.h"

namespace {

TEST(LogMask, SecretsAreMaskedAndTheRestKept) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Only query parameters are masked. The name matches regardless of case (TOKEN) but only in full
  // (tokens is kept), and a name with no value stays. A path segment, the fragment and a
  // percent-encoded URL inside another value are left alone.
  const Case urls[] = {
      {"http://gw:2060/wifidog/auth?token=abc", "http://gw:2060/wifidog/auth?token=<not shown>"},
      {"http://gw/a?x=1&TOKEN=abc&y=2#token=z", "http://gw/a?x=1&TOKEN=<not shown>&y=2#token=z"},
      {"http://portal/?auth=CODE&gw_id=g&url=http%3A%2F%2Fx%2F%3Ftoken%3Dq",
       "http://portal/?auth=<not shown>&gw_id=g&url=http%3A%2F%2Fx%2F%3Ftoken%3Dq"},
      {"http://h/path/token=abc", "http://h/path/token=abc"},
      {"http://h/?tokens=1&token", "http://h/?tokens=1&token"},
  };
  for (const auto& c : urls) EXPECT_EQ(LogMask::maskURL(c.in), c.out) << c.in;
  // A form masks by its own field names only, so a token inside the url field's value stays; empty
  // input gives empty output.
  const Case forms[] = {
      {"auth=CODE", "auth=<not shown>"},
      {"gw_id=a&session=s&mac=b", "gw_id=a&session=<not shown>&mac=b"},
      {"url=http://x/?token=1", "url=http://x/?token=1"},
      {"", ""},
  };
  for (const auto& c : forms) EXPECT_EQ(LogMask::maskForm(c.in), c.out) << c.in;
  // Only string values of secret keys are masked, escaped quotes included; a number or null value,
  // and a secret name used as a value, stay. An unterminated string is masked and closed with a
  // quote, and non-JSON passes through.
  const Case json[] = {
      {R"({"status":200,"data":{"wifiLoginUrl":"http://gw/","netToken":"t\"x"}})",
       R"({"status":200,"data":{"wifiLoginUrl":"http://gw/","netToken":"<not shown>"}})"},
      {R"({"netToken" : "abc", "n": "netToken", "m": ["token", "x"]})",
       R"({"netToken" : "<not shown>", "n": "netToken", "m": ["token", "x"]})"},
      {R"({"token":12,"session":null,"auth":"a"})", R"({"token":12,"session":null,"auth":"<not shown>"})"},
      {R"({"netToken":"unterminated)", R"({"netToken":"<not shown>")"},
      {"not json", "not json"},
  };
  for (const auto& c : json) EXPECT_EQ(LogMask::maskJSON(c.in), c.out) << c.in;
  // Header names match regardless of case but only in full, so Cookies is not secret.
  for (const char* name : {"Authorization", "proxy-authorization", "Cookie", "SET-COOKIE"})
    EXPECT_TRUE(LogMask::isSecretHeader(name)) << name;
  for (const char* name : {"Content-Type", "X-CLIENT-ID", "Cookies"})
    EXPECT_FALSE(LogMask::isSecretHeader(name)) << name;
}

// Each name of the one list of secret names is masked in a URL, a form and a JSON reply alike.
TEST(LogMask, EachNameOfTheSecretListIsMaskedInEveryForm) {
  for (const base::SecretField& field : base::kSecretFields) {
    const std::string name(field.name);
    EXPECT_EQ(LogMask::maskURL("http://h/p?x=1&" + name + "=S#f"),
              "http://h/p?x=1&" + name + "=<not shown>#f");
    EXPECT_EQ(LogMask::maskForm(name + "=S&y=2"), name + "=<not shown>&y=2");
    EXPECT_EQ(LogMask::maskJSON("{\"" + name + "\":\"S\",\"y\":\"2\"}"),
              "{\"" + name + "\":\"<not shown>\",\"y\":\"2\"}");
  }
}

}  // namespace
