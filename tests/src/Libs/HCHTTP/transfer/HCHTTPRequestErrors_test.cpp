/*
 * Checks the HTTP client's error-code tables. The network and web-page codes share one domain and
 * must never repeat a name or number. to_string and errorCodeNamed must map each entry both ways,
 * and the shared error objects must carry their code and text.
 */
#include "src/Libs/HCHTTP/transfer/HCHTTPRequestErrors.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "src/Libs/HCHTTP/cache/HCWebPageRequest.h"
#include "src/Libs/HCHTTP/storage/HCS3Request.h"

namespace {

// The client's codes and the page step's share one domain: no name or number twice across both, each
// name printed by its to_string and found again in its list.
TEST(HCHTTPRequestErrorsTest, CodesOfTheClientsDomainRoundTripAndNeverCollide) {
  // One pair of sets spans both lists, so a clash between the lists fails an insert as well as a
  // clash within one list.
  std::set<std::string> names;
  std::set<long> codes;
  for (const auto& e : kHCNetworkErrorCodes) {
    EXPECT_TRUE(names.insert(e.name).second) << e.name;
    EXPECT_TRUE(codes.insert(e.code).second) << e.code;
    EXPECT_EQ(to_string(HCNetworkErrorType(e.code)), e.name);
    EXPECT_EQ(base::errorCodeNamed(kHCNetworkErrorCodes, e.name), e.code);
  }
  for (const auto& e : kHCWebPageErrorCodes) {
    EXPECT_TRUE(names.insert(e.name).second) << e.name;
    EXPECT_TRUE(codes.insert(e.code).second) << e.code;
    EXPECT_EQ(to_string(HCWebPageErrorType(e.code)), e.name);
    EXPECT_EQ(base::errorCodeNamed(kHCWebPageErrorCodes, e.name), e.code);
  }
  EXPECT_EQ(codes.size(), 13u);
  // The S3 list is only checked for its printed names; its codes are not added to the sets.
  for (const auto& e : kHCS3ErrorCodes) EXPECT_EQ(to_string(HCS3ErrorType(e.code)), e.name);
  // A number with no entry prints as the type name with the number in parentheses.
  EXPECT_EQ(to_string(HCNetworkErrorType(0)), "HCNetworkErrorType(0)");
  EXPECT_EQ(to_string(HCRequestTimedOutErrorType), "HCRequestTimedOutErrorType");
  EXPECT_EQ(to_string(HCWebPageProcessingError), "HCWebPageProcessingError");
}

// The shared error objects carry their codes' texts from the list.
TEST(HCHTTPRequestErrorsTest, SharedErrorsCarryTheirCodesTexts) {
  struct Case {
    const base::ErrorPtr& error;
    HCNetworkErrorType code;
    const char* text;
  } cases[] = {
      {hchttp::requestTimedOutError(), HCRequestTimedOutErrorType, "The request timed out"},
      {hchttp::authenticationError(), HCAuthenticationErrorType, "Authentication needed"},
      {hchttp::requestCancelledError(), HCRequestCancelledErrorType, "The request was cancelled"},
      {hchttp::unableToCreateRequestError(), HCUnableToCreateRequestErrorType,
       "Unable to create request (bad url?)"},
      {hchttp::tooMuchRedirectionError(), HCTooMuchRedirectionErrorType,
       "The request failed because it redirected too many times"},
  };
  for (const auto& c : cases) {
    // errorType reads the code back from the error object, which must match the one the accessor
    // is paired with.
    EXPECT_EQ(hchttp::errorType(c.error), c.code) << to_string(c.code);
    EXPECT_EQ(c.error->localizedDescription(), c.text) << to_string(c.code);
  }
}

}  // namespace
