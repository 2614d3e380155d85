#include "platform/base/string_printf.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(StringPrintf, NeverTruncates) {
  EXPECT_EQ(stringPrintf("%s=%d", "a", 1), "a=1");
  EXPECT_EQ(stringPrintf("%s", ""), "");
  // Longer than any fixed buffer the callers once had (256 and 512 bytes).
  std::string long_(5000, 'x');
  std::string text = stringPrintf("<%s|%05d>", long_.c_str(), 42);
  EXPECT_EQ(text.size(), 5000u + 8);
  EXPECT_EQ(text.substr(text.size() - 7), "|00042>");
  EXPECT_EQ(stringPrintf("%s", std::string(255, 'y').c_str()).size(), 255u);
  EXPECT_EQ(stringPrintf("%s", std::string(256, 'y').c_str()).size(), 256u);
}

}  // namespace
}  // namespace base
