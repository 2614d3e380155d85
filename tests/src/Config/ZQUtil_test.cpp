/*
 * Checks ZQUtil's static helpers: plain string joining, notification names, null mapping, UUID
 * form and the input validators over fixed cases. It also checks the helpers that read the device
 * through whatever DeviceFacts is installed with setCurrent. FakeDevice reports a fixed screen
 * size and system version and records each URL it is asked to open, so the test can see exactly
 * what dial and openUrl pass on.
 */
#include "src/Config/ZQUtil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/ZqUtils/DeviceFacts.h"

namespace {

TEST(ZQUtilTest, TextsAndNames) {
  EXPECT_EQ(ZQUtil::Connect("wb", "12345"), "wb12345");
  EXPECT_EQ(ZQUtil::Connect("http://h/", "/api"), "http://h//api");  // nothing inserted or removed
  // The number is appended after an underscore, and a negative number keeps its minus sign.
  EXPECT_EQ(ZQUtil::NotificationName("Notif_request_login", 42), "Notif_request_login_42");
  EXPECT_EQ(ZQUtil::NotificationName("n", -3), "n_-3");
  // Both null and an empty Value come back as nil, while 0 comes back as a value.
  EXPECT_TRUE(ZQUtil::isNull(base::Value::null()).isNil());
  EXPECT_TRUE(ZQUtil::isNull(base::Value()).isNil());
  EXPECT_EQ(ZQUtil::isNull(base::Value(0)).intValue(), 0);
  EXPECT_FALSE(ZQUtil::isNull(base::Value(0)).isNil());
  // Thirty-two uppercase hex digits with no hyphens.
  EXPECT_THAT(ZQUtil::UUID(), testing::MatchesRegex("[0-9A-F]{32}"));
  EXPECT_FALSE(ZQUtil::charToUTF8String(nullptr));
  EXPECT_EQ(ZQUtil::charToUTF8String("中文"), "中文");
}

// The cases accept eleven-digit numbers starting 138, 150 and 189, and reject 154, 120, a comma, a
// plus prefix and ten digits. Email rejects a one-letter last label and a space. A car number
// needs a leading non-digit and at least six characters.
TEST(ZQUtilTest, InputChecks) {
  struct Case {
    bool (*check)(std::string_view);
    const char* text;
    bool want;
  } cases[] = {
      {ZQUtil::isValidMobile, "13812345678", true},
      {ZQUtil::isValidMobile, "15012345678", true},
      {ZQUtil::isValidMobile, "18912345678", true},
      {ZQUtil::isValidMobile, "15412345678", false},
      {ZQUtil::isValidMobile, "15,12345678", false},
      {ZQUtil::isValidMobile, "18,12345678", false},  // the comma the old class let through
      {ZQUtil::isValidMobile, "1381234567", false},   // 10 digits
      {ZQUtil::isValidMobile, "+8613812345678", false},
      {ZQUtil::isValidMobile, "12012345678", false},
      {ZQUtil::isValidEmail, "a.b+c@mail.example.com", true},
      {ZQUtil::isValidEmail, "a@b.c", false},
      {ZQUtil::isValidEmail, "x a@b.com", false},
      {ZQUtil::isValidCarNo, "A12345", true},
      {ZQUtil::isValidCarNo, "a_b_c_", true},
      {ZQUtil::isValidCarNo, "112345", false},
      {ZQUtil::isValidCarNo, "A1234", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.check(c.text), c.want) << c.text;

  // The check finds an address inside longer text, and an absent string (nullopt) is false.
  EXPECT_TRUE(ZQUtil::isEmailAddress(std::string("write to li.lei@example.com today")));
  EXPECT_FALSE(ZQUtil::isEmailAddress(std::string("no address here")));
  EXPECT_FALSE(ZQUtil::isEmailAddress(std::nullopt));
}

class FakeDevice : public DeviceFacts {
 public:
  std::string model() override { return model_; }
  std::string systemVersion() override { return "7.1.2"; }
  float screenWidth() override { return 375; }
  float screenHeight() override { return 667; }
  bool openURL(std::string_view url) override {
    opened_.emplace_back(url);
    return true;
  }
  // Left public so the test can switch the model between checks.
  std::string model_ = "iPhone";
  std::vector<std::string> opened_;
};

TEST(ZQUtilTest, DeviceFactsAndOpeningURLs) {
  auto device = std::make_shared<FakeDevice>();
  DeviceFacts::setCurrent(device);
  EXPECT_EQ(ZQUtil::getWidth(), 375.0f);
  EXPECT_EQ(ZQUtil::getHeight(), 667.0f);
  // A system version of "7.1.2" gives 7.1, so only the major and minor parts count.
  EXPECT_DOUBLE_EQ(ZQUtil::versionByCode(), 7.1);
  // Only the plain "iPhone" model can dial; iPod touch, iPad and the simulator cannot.
  EXPECT_TRUE(ZQUtil::isCanDial());
  for (const char* model : {"iPod touch", "iPad", "iPhone Simulator"}) {
    device->model_ = model;
    EXPECT_FALSE(ZQUtil::isCanDial()) << model;
  }
  // dial prefixes "tel:" and goes through openURL, so both calls land in opened_ in order.
  EXPECT_TRUE(ZQUtil::dial("10086"));
  EXPECT_TRUE(ZQUtil::openUrl("http://example.com/"));
  EXPECT_EQ(device->opened_, (std::vector<std::string>{"tel:10086", "http://example.com/"}));
  // Cleared here so later tests do not read the fake device.
  DeviceFacts::setCurrent(nullptr);
}

}  // namespace
