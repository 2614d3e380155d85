/*
 * Runs a table of inputs through tools::printable. Valid UTF-8, including a non-breaking space,
 * must come back unchanged. Newlines, tabs, escape and other control bytes, C1 controls,
 * backslashes, and invalid, truncated or overlong UTF-8 must come back escaped.
 */
#include "tools/common/printable.h"

#include <gtest/gtest.h>

namespace {

TEST(Printable, ControlsBackslashAndStrayBytesAreEscaped) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain text 连接 ✓", "plain text 连接 ✓"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"del\x7f", "del\\x7f"},
      {"csi\xc2\x9b", "csi\\xc2\\x9b"},
      {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},
      {"back\\slash", "back\\\\slash"},
      {"bad\xff\xfe", "bad\\xff\\xfe"},
      {"cut\xe8\xbf", "cut\\xe8\\xbf"},
      {"overlong\xc0\xaf", "overlong\\xc0\\xaf"},
      {"", ""},
  };
  // Streaming c.out names the failing case in the failure message, because the input itself may
  // hold raw control bytes.
  for (const auto& c : cases) EXPECT_EQ(tools::printable(c.in), c.out) << c.out;
}

}  // namespace
