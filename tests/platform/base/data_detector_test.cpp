#include "platform/base/data_detector.h"

#include <gtest/gtest.h>

namespace base {
namespace {

struct Found {
  TextCheckingMatch::Type type;
  size_t location, length;
  std::string value;  // the URL or the phone number
  bool operator==(const Found&) const = default;
};

std::vector<Found> find(unsigned types, std::string_view text) {
  std::vector<Found> out;
  for (const TextCheckingMatch& m : DataDetector(types).matches(text))
    out.push_back(
        {m.type, m.location, m.length, m.type == TextCheckingMatch::Type::Link ? m.url : m.phoneNumber});
  return out;
}

constexpr auto kLink = TextCheckingMatch::Type::Link;
constexpr auto kPhone = TextCheckingMatch::Type::PhoneNumber;
constexpr unsigned kBoth = kDataDetectorTypeLink | kDataDetectorTypePhoneNumber;

TEST(DataDetectorTest, FindsLinksAndPhoneNumbersInText) {
  struct Case {
    unsigned types;
    const char* text;
    std::vector<Found> expected;
  } cases[] = {
      {kBoth, "see http://a.cn/x?y=1.", {{kLink, 4, 17, "http://a.cn/x?y=1"}}},
      {kBoth, "(HTTPS://A.cn/p)", {{kLink, 1, 14, "HTTPS://A.cn/p"}}},
      {kBoth, "go www.x.cn now", {{kLink, 3, 8, "http://www.x.cn"}}},
      // Ranges count UTF-16 units; CJK text ends a link.
      {kBoth, "打开http://a.cn看看", {{kLink, 2, 11, "http://a.cn"}}},
      {kBoth, "call +86 138-0013-8000!", {{kPhone, 5, 17, "+86 138-0013-8000"}}},
      {kBoth, "电话(010) 6552 9988。", {{kPhone, 2, 15, "(010) 6552 9988"}}},
      {kBoth,
       "tel 13800138000 or http://a.cn/13800138000",
       {{kPhone, 4, 11, "13800138000"}, {kLink, 19, 23, "http://a.cn/13800138000"}}},
      // Too short, too long, glued to letters, a date-like pair of groups with a short total.
      {kBoth, "123456 1234567890123456 ab1234567 12-34", {}},
      {kDataDetectorTypeLink, "13800138000 http://a.cn", {{kLink, 12, 11, "http://a.cn"}}},
      {kDataDetectorTypePhoneNumber, "13800138000 http://a.cn", {{kPhone, 0, 11, "13800138000"}}},
      {kBoth, "http:// nothing", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(find(c.types, c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace base
