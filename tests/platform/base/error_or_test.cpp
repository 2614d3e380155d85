/*
 * Checks ErrorOr, a result that holds either a value or an ErrorPtr. BASE_TRY hands on a failure
 * from the enclosing function at once, and reportTo turns a result into an optional value plus an
 * out-parameter error. It also covers void results, a Value that holds an Error, and move-only
 * values.
 */
#include "platform/base/error_or.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace base {
namespace {

ErrorOr<int> parsePositive(const std::string& text) {
  // Only a non-empty run of digits parses; empty text or any other character gives error code 1.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return Error::make("TestDomain", 1, "not a number: " + text);
  return std::stoi(text);
}

// BASE_TRY returns the first error from the enclosing function and gives the value otherwise.
ErrorOr<int> sum(const std::string& a, const std::string& b, int* reached) {
  int x = BASE_TRY(parsePositive(a));
  // Counts the steps passed, so a caller can see that BASE_TRY returned before the second parse:
  // sum("2", "x") leaves reached at 1.
  ++*reached;
  int y = BASE_TRY(parsePositive(b));
  ++*reached;
  return x + y;
}

ErrorOr<void> check(bool ok) {
  if (!ok) return Error::make("TestDomain", 2, "refused");
  return {};
}

ErrorOr<void> checkBoth(bool a, bool b) {
  BASE_TRY(check(a));
  BASE_TRY(check(b));
  return {};
}

TEST(ErrorOr, ValueOrErrorAndTry) {
  int reached = 0;
  auto ok = sum("2", "40", &reached);
  ASSERT_TRUE(ok) << ok.errorDescription();
  EXPECT_EQ(*ok, 42);
  EXPECT_EQ(reached, 2);
  EXPECT_EQ(ok.error(), nullptr);

  reached = 0;
  auto bad = sum("2", "x", &reached);
  ASSERT_FALSE(bad);
  EXPECT_EQ(reached, 1) << "the error returns at once";
  EXPECT_EQ(bad.error()->code(), 1);
  EXPECT_EQ(bad.errorDescription(), "not a number: x");
  EXPECT_EQ(bad.valueOr(-1), -1);

  ErrorPtr out;
  // On success reportTo gives the value and leaves out null; on failure it gives nullopt and
  // stores the error in out.
  EXPECT_EQ(parsePositive("7").reportTo(&out), 7);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(parsePositive("").reportTo(&out), std::nullopt);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->domain(), "TestDomain");
}

TEST(ErrorOr, VoidResults) {
  EXPECT_TRUE(checkBoth(true, true));
  auto failed = checkBoth(true, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error()->code(), 2);
  ErrorPtr out;
  // check(false) fails first, so the second check never runs and out holds its "refused" error.
  EXPECT_FALSE(checkBoth(false, true).reportTo(&out));
  EXPECT_EQ(out->localizedDescription(), "refused");
}

TEST(ErrorOr, AnErrorPtrIsAlwaysTheError) {
  // A Value can hold any object, an Error included; as a result it still means failure.
  ErrorOr<Value> r = Error::make("TestDomain", 3);
  EXPECT_TRUE(r.isError());
  ErrorOr<std::unique_ptr<int>> moveOnly = std::make_unique<int>(5);
  // releaseValue moves the unique_ptr out, which is why a move-only type works here.
  auto owned = moveOnly.releaseValue();
  EXPECT_EQ(*owned, 5);
}

}  // namespace
}  // namespace base
