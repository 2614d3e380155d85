// Text conversion through ICU: GB 18030 both ways, a stop at bytes the source cannot take, unknown
// converter names.
#include "platform/base/text_encoding.h"

#include <gtest/gtest.h>

namespace {

TEST(TextEncodingTest, GB18030RoundTripAndRefusals) {
  const std::string gb = "\xc4\xe3\xba\xc3";  // 你好
  EXPECT_EQ(base::decodeGB18030(gb), "你好");
  EXPECT_EQ(base::convertText("你好", base::kGB18030Encoding, "UTF-8"), gb);
  // A four-byte GB 18030 sequence (U+20000) decodes too.
  EXPECT_EQ(base::decodeGB18030("\x95\x32\x82\x36"), "\xF0\xA0\x80\x80");
  EXPECT_EQ(base::decodeGB18030(""), "");
  EXPECT_EQ(base::decodeGB18030("\xc4"), std::nullopt);      // cut short
  EXPECT_EQ(base::decodeGB18030("\xff\xff"), std::nullopt);  // no such bytes
  EXPECT_EQ(base::convertText("x", "UTF-8", "no-such-encoding"), std::nullopt);
  EXPECT_EQ(base::convertText("x", nullptr, "UTF-8"), std::nullopt);
}

}  // namespace
