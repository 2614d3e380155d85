// The phone's script actions on real screens: what each does, and the error it gives when its
// target is not on screen.

#include "tools/phone/player.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "src/screens/UserLoginVC.h"
#include "tests/src/screens/account_env.h"

namespace {

class PlayerTest : public accounttest::AccountTest {
 protected:
  phone::Action action(phone::Action::Kind kind, const std::string& text = "", double seconds = 1) {
    phone::Action a;
    a.kind = kind;
    a.text = text;
    a.seconds = seconds;
    return a;
  }
  // Plays the action; answers the error, empty when it was done.
  std::string play(const phone::Action& a) {
    std::string why;
    return phone::play(a, player_, &why) ? "" : why;
  }
  phone::Player player_{driver_,
                        [](const std::string& mobile) -> std::optional<std::string> {
                          if (mobile == "13900000001") return "654321";
                          return std::nullopt;
                        },
                        [this](const std::function<bool()>& done, double seconds) {
                          const double until = base::now() + seconds;
                          return runUntil([&] { return done() || base::now() >= until; }) && done();
                        }};
};

TEST_F(PlayerTest, ActionsOnTheLogInScreen) {
  using K = phone::Action::Kind;
  auto vc = show(std::make_shared<UserLoginVC>());
  // Nothing being edited yet.
  EXPECT_EQ(play(action(K::Type, "x")), "no text field is being edited");
  EXPECT_EQ(play(action(K::Code, "13900000001")), "no text field is being edited");
  // A field is found by its placeholder, then by its text.
  EXPECT_EQ(play(action(K::TapText, "请输入手机号")), "");
  // Typing takes a little time per character, as a person types.
  const double before = base::now();
  EXPECT_EQ(play(action(K::Type, "13800138000")), "");
  EXPECT_EQ(vc->accountField()->text(), "13800138000");
  const double typing = base::now() - before;
  EXPECT_GE(typing, 11 * phone::kTypingSecondsPerCharacter - 1e-6);
  EXPECT_LE(typing,
            11 * (phone::kTypingSecondsPerCharacter + 0.05) + 1e-6);  // the loop moves 0.05 s at a time
  EXPECT_EQ(play(action(K::TapText, "请输入6-16位密码")), "");
  EXPECT_EQ(play(action(K::Code, "13900000002")), "no SMS code has been sent to 13900000002");
  EXPECT_EQ(play(action(K::Code, "13900000001")), "");
  EXPECT_EQ(vc->passwordField()->text(), "654321");
  EXPECT_EQ(play(action(K::TapText, "没有这段文字")), "nothing on screen shows \"没有这段文字\"");
  EXPECT_EQ(play(action(K::TapTitle, "没有这个按钮")), "no visible button \"没有这个按钮\"");
  EXPECT_EQ(play(action(K::WaitToast, "登录成功", 2)), "no toast \"登录成功\" within 2 s");
  phone::Action login = action(K::TapTag);
  login.tag = 9999;
  EXPECT_EQ(play(login), "no visible view with tag 9999");
  phone::Action typeTag = action(K::TypeTag, "x");
  typeTag.tag = kUserLoginButtonTag;  // a button, not a field
  EXPECT_EQ(play(typeTag), "no visible text field with tag 82");
  login.tag = kUserLoginButtonTag;
  EXPECT_EQ(play(login), "");
  EXPECT_EQ(play(action(K::WaitToast, "登录成功", 5)), "");
  EXPECT_TRUE(onRoot());
}

}  // namespace
