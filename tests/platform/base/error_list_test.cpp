/*
 * Checks the error-list macros, where each X(name, number, text) entry in a list becomes an
 * enumerator and a row of a code table, and the table is filed under a domain string. Codes print
 * as their name, and numbers outside the list print as type and number with empty text. An error
 * prints its domain, every name its number has across all tables filed under that domain, its
 * number and its description. Registering a table that is already filed adds no second copy.
 */
#include "platform/base/error_list.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/error.h"

namespace sample {

inline constexpr const char* kSampleDomain = "SampleErrorDomain";
#define SAMPLE_ERRORS(X)                      \
  /* The first sample. */                     \
  X(kSampleFirst, 7, "The first went wrong.") \
  /* The second sample. */                    \
  X(kSampleSecond, -2, "The second went wrong.")
// Each X entry becomes one enumerator, so kSampleFirst is 7 and kSampleSecond is -2; the comments
// inside the macro are gone before it expands.
enum SampleError : long { SAMPLE_ERRORS(LW_ERROR_ENUMERATOR) };
// Built from the same list, so the table's rows match the enumerators one for one.
LW_ERROR_CODES(SampleError, kSampleErrorCodes, SAMPLE_ERRORS)
LW_ERROR_DOMAIN(kSampleErrorCodes, kSampleDomain)

// A second list in the same domain that shares a number with the first.
#define SAMPLE_EXTRA_ERRORS(X) \
  /* Shares 7. */              \
  X(Overlap, 7, "The extra went wrong.")
enum class SampleExtraError : long { SAMPLE_EXTRA_ERRORS(LW_ERROR_ENUMERATOR) };
// Filed under the same domain as kSampleErrorCodes, so an error numbered 7 in that domain names
// both kSampleFirst and Overlap.
LW_ERROR_CODES(SampleExtraError, kSampleExtraErrorCodes, SAMPLE_EXTRA_ERRORS)
LW_ERROR_DOMAIN(kSampleExtraErrorCodes, kSampleDomain)

}  // namespace sample

namespace {

using sample::SampleError;
using sample::SampleExtraError;

TEST(ErrorListTest, CodesPrintTheirNamesAndTexts) {
  struct Case {
    std::string printed, named, text;
    std::string expectedName, expectedText;
  } cases[] = {
      {testing::PrintToString(sample::kSampleFirst), to_string(sample::kSampleFirst),
       errorCodeText(sample::kSampleFirst), "kSampleFirst", "The first went wrong."},
      {testing::PrintToString(SampleExtraError::Overlap), to_string(SampleExtraError::Overlap),
       errorCodeText(SampleExtraError::Overlap), "Overlap", "The extra went wrong."},
      // A number outside the list keeps its type and number.
      {testing::PrintToString(SampleError(3)), to_string(SampleError(3)), errorCodeText(SampleError(3)),
       "SampleError(3)", ""},
      {testing::PrintToString(SampleExtraError(-2)), to_string(SampleExtraError(-2)),
       errorCodeText(SampleExtraError(-2)), "SampleExtraError(-2)", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.printed, c.expectedName);
    EXPECT_EQ(c.named, c.expectedName);
    EXPECT_EQ(c.text, c.expectedText);
  }
  // Both lookups run at compile time: the table has one row per X entry, and a name maps back to
  // its number.
  static_assert(errorCodeTable(sample::kSampleSecond).size() == 2);
  static_assert(base::errorCodeNamed(sample::kSampleErrorCodes, "kSampleSecond") == -2);
}

// An error prints its domain, its code's name in every list filed under the domain, its number and its
// description.
TEST(ErrorListTest, ErrorsPrintDomainCodeNameAndDescription) {
  struct Case {
    base::ErrorPtr error;
    const char* printed;
  } cases[] = {
      {base::Error::make(sample::kSampleDomain, -2, "own words"),
       "SampleErrorDomain kSampleSecond (-2) \"own words\""},
      {base::Error::make(sample::kSampleDomain, 7, "twice"),
       "SampleErrorDomain kSampleFirst or Overlap (7) \"twice\""},
      {base::Error::make(sample::kSampleDomain, 99, "unlisted"), "SampleErrorDomain (99) \"unlisted\""},
      {base::Error::make("NoListDomain", 7, "no list"), "NoListDomain (7) \"no list\""},
      {nullptr, "(nullptr)"},
  };
  // A pointer prints the same text as the error it points to; a null pointer is only printed as a
  // pointer.
  for (const auto& c : cases) {
    EXPECT_EQ(testing::PrintToString(c.error), c.printed);
    if (c.error) {
      EXPECT_EQ(testing::PrintToString(*c.error), c.printed);
    }
  }
}

TEST(ErrorListTest, ATableIsFiledOnceUnderItsDomain) {
  // Registering the already filed table still succeeds, but the domain keeps two tables, in the
  // order their LW_ERROR_DOMAIN lines appear.
  EXPECT_TRUE(base::registerErrorDomain(sample::kSampleDomain, sample::kSampleErrorCodes));
  auto tables = base::errorDomainTables(sample::kSampleDomain);
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].data(), sample::kSampleErrorCodes);
  EXPECT_EQ(tables[1].data(), sample::kSampleExtraErrorCodes);
  // A domain with no filed table gives an empty list rather than an error.
  EXPECT_TRUE(base::errorDomainTables("NoListDomain").empty());
}

}  // namespace
