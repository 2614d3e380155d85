#include "src/app/widgets/ZQColor.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace {

struct Case {
  std::optional<std::string> text;
  std::optional<std::array<int, 4>> argb;  // none: no colour
};

TEST(ZQColorTest, ParsesSixAndEightDigitTextsAndRefusesTheRest) {
  const Case cases[] = {
      {"35cdef", std::array{255, 0x35, 0xcd, 0xef}},
      {"#35cdef", std::array{255, 0x35, 0xcd, 0xef}},
      {"35CDEF", std::array{255, 0x35, 0xcd, 0xef}},
      {"80ff0000", std::array{128, 255, 0, 0}},  // alpha first
      {"#00000000", std::array{0, 0, 0, 0}},
      {"zz0000", std::array{255, 0, 0, 0}},  // a pair not starting with a hex digit reads as 0
      {"3z0000", std::array{255, 3, 0, 0}},  // only the leading hex digit counts
      {"#fff", std::nullopt},                // shorter than 6 characters
      {"12345", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
      {"#12345", std::nullopt},  // odd number of digits after "#"
      {"1234567", std::nullopt},
      {"1234567890", std::nullopt},  // five pairs
      {"#1234", std::nullopt},
      {"颜色颜色颜色", std::array{255, 0, 0, 0}},  // six characters, none a digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("<none>"));
    auto color = ZQColor::ColorWithString(c.text);
    ASSERT_EQ(color.has_value(), c.argb.has_value());
    if (!color) continue;
    const auto& v = *c.argb;
    EXPECT_FLOAT_EQ(color->alpha, v[0] / 255.0f);
    EXPECT_FLOAT_EQ(color->red, v[1] / 255.0f);
    EXPECT_FLOAT_EQ(color->green, v[2] / 255.0f);
    EXPECT_FLOAT_EQ(color->blue, v[3] / 255.0f);
  }
}

}  // namespace
