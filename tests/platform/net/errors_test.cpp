#include "platform/net/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/net/auth_challenge.h"
#include "platform/net/pac.h"

namespace net {
namespace {

// The enumerator and its spelling, made by the preprocessor: what to_string must print.
#define NAMED(code) \
  { code, #code }

TEST(NetErrorsTest, URLErrorNamesAreTheirOwnEnumerators) {
  struct Case {
    URLErrorCode code;
    const char* name;
  } cases[] = {NAMED(kURLErrorUnknown),
               NAMED(kURLErrorCancelled),
               NAMED(kURLErrorBadURL),
               NAMED(kURLErrorLoadTimedOut),
               NAMED(kURLErrorLoadUnsupportedURL),
               NAMED(kURLErrorCannotFindHost),
               NAMED(kURLErrorCannotConnectToHost),
               NAMED(kURLErrorLoadConnectionLost),
               NAMED(kURLErrorLoadTooManyRedirects),
               NAMED(kURLErrorLoadRequestBodyStreamExhausted),
               NAMED(kURLErrorBadServerResponse),
               NAMED(kURLErrorDataTooLarge),
               NAMED(kURLErrorSecureConnectionFailed),
               NAMED(kURLErrorServerCertificateHasBadDate),
               NAMED(kURLErrorServerCertificateUntrusted)};
  for (const auto& c : cases) EXPECT_EQ(std::string(to_string(c.code)), c.name);
}

#undef NAMED

// Each domain's list: names and numbers unique, every name printed by to_string and found again,
// every code with a text.
TEST(NetErrorsTest, EveryListedCodeRoundTripsThroughItsName) {
  struct Domain {
    const char* name;
    std::span<const base::ErrorCodeInfo> table;
    std::function<std::string(long)> print;
  } domains[] = {
      {"network", kNetworkErrorCodes, [](long c) { return std::string(to_string(NetworkErrorCode(c))); }},
      {"URL", kURLErrorCodes, [](long c) { return std::string(to_string(URLErrorCode(c))); }},
      {"PAC", kPACErrorCodes, [](long c) { return to_string(PACError(c)); }},
      {"HTTP authentication", kHTTPAuthenticationErrorCodes,
       [](long c) { return to_string(HTTPAuthenticationError(c)); }},
  };
  for (const auto& d : domains) {
    SCOPED_TRACE(d.name);
    std::set<std::string> names;
    std::set<long> codes;
    for (const auto& e : d.table) {
      EXPECT_TRUE(names.insert(e.name).second) << e.name;
      EXPECT_TRUE(codes.insert(e.code).second) << e.code;
      EXPECT_EQ(d.print(e.code), e.name);
      EXPECT_EQ(base::errorCodeNamed(d.table, e.name), e.code) << e.name;
      EXPECT_NE(std::string(e.text), "") << e.name;
    }
    EXPECT_FALSE(base::errorCodeNamed(d.table, "kNoSuchCode"));
  }
  EXPECT_EQ(to_string(URLErrorCode(12345)), "URLErrorCode(12345)");
  EXPECT_EQ(to_string(PACError(99)), "PACError(99)");
  // The default description of a transport error is its code's text.
  EXPECT_EQ(networkError(kURLErrorTimedOut)->localizedDescription(), "The request timed out.");
  EXPECT_EQ(networkError(kHTTPParseFailure, "own words")->localizedDescription(), "own words");
}

}  // namespace
}  // namespace net
