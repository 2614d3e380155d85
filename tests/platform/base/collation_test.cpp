/*
 * Checks that the localized case-insensitive comparison gives the expected sign for Chinese names
 * in pinyin order and for English words with mixed case.
 */
#include "platform/base/collation.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(CollationTest, LocalizedCaseInsensitiveOrder) {
  struct Case {
    const char* a;
    const char* b;
    const char* language;
    int order;
  } cases[] = {
      {"阿根廷", "安道尔", "zh", -1},  // a before an, whatever the code points say
      {"安道尔", "澳大利亚", "zh", -1}, {"中非", "中国", "zh", -1},  // fei before guo
      {"Brazil", "brazil", "zh", 0},    {"apple", "Banana", "zh", -1}, {"apple", "Banana", "en", -1},
  };
  // Each pair is also compared swapped, so the comparison must be antisymmetric: a result of -1
  // one way must be 1 the other, and 0 both ways.
  for (const Case& c : cases) {
    EXPECT_EQ(compareLocalizedCaseInsensitive(c.a, c.b, c.language), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(compareLocalizedCaseInsensitive(c.b, c.a, c.language), -c.order) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace base
