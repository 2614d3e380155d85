// The phone-entry and password screens against a scripted accounts server: the is-registered reply
// choosing the next screen by type, the escaping of the number in the lookup, the password checks
// and the log-in replies.

#include "src/screens/InputPhoneVC.h"

#include <gtest/gtest.h>

#include "src/screens/InputCodeVC.h"
#include "tests/src/screens/account_env.h"

namespace {

using accounttest::AccountTest;
using accounttest::json;
using accounttest::Session;

// The generic toast shown in place of any server text when a lookup or log-in fails; the Stay
// cases and the password screen's unusable replies are checked against it.
constexpr const char* kUnknown = "发生未知错误，请稍候再试！";

class InputPhoneTest : public AccountTest {};

TEST_F(InputPhoneTest, LookupReplyChoosesTheNextScreen) {
  // Next names the screen expected on top after the tap: Pwd is the password screen, Register and
  // Reset are the code screen in its two types, and Stay is the phone screen itself.
  enum Next { Pwd, Register, Reset, Stay };
  struct Case {
    accounttest::Reply reply;
    int type;
    Next next;
  } cases[] = {
      {json(200, "ok", R"({"uid":7})"), InputPhoneTypeLogin, Pwd},
      {json(200, "ok", R"({"uid":7})"), InputPhoneTypeResetPassword, Reset},
      {json(404, "该手机号未注册"), InputPhoneTypeLogin, Register},
      {json(404, "该手机号未注册"), InputPhoneTypeResetPassword, Register},  // registration even here
      {json(500, "服务器忙"), InputPhoneTypeLogin, Stay},
      {{500, "{\"status\":200}"}, InputPhoneTypeLogin, Stay},
      {{404, ""}, InputPhoneTypeResetPassword, Stay},
  };
  // Each case sets the info reply before it shows a fresh screen, so every tap meets that case's
  // reply alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.body + " type " + std::to_string(c.type));
    reply(accounttest::kInfoPath, c.reply);
    auto vc = show(std::make_shared<InputPhoneVC>(c.type));
    type(vc->phoneField(), "13800138000");
    tap(kInputPhoneNextTag);
    auto t = top();
    switch (c.next) {
      case Pwd: {
        auto pwd = std::dynamic_pointer_cast<InputPwdVC>(t);
        ASSERT_TRUE(pwd);
        EXPECT_EQ(pwd->phone(), "13800138000");
        break;
      }
      case Register:
      case Reset: {
        auto code = std::dynamic_pointer_cast<InputCodeVC>(t);
        ASSERT_TRUE(code);
        EXPECT_EQ(code->phone(), "13800138000");
        // A 404 gives Register under either phone type, so only a 200 under the reset type yields
        // InputCodeTypeResetPassword.
        EXPECT_EQ(code->type(), c.next == Register ? InputCodeTypeRegister : InputCodeTypeResetPassword);
        break;
      }
      case Stay:
        EXPECT_EQ(t, vc);
        // This case covers a 500 with a message, a 500 whose body claims status 200, and an empty
        // 404: none of them moves on or shows the server's text.
        EXPECT_EQ(toast(), kUnknown);  // never the server's message
        break;
    }
  }
}

TEST_F(InputPhoneTest, NumberIsCheckedByTheServerAndEscapedInTheQuery) {
  reply(accounttest::kInfoPath, json(500));
  auto vc = show(std::make_shared<InputPhoneVC>());
  // With the field still empty the tap is refused on the spot; the zero count below shows that no
  // lookup was sent.
  tap(kInputPhoneNextTag);
  EXPECT_EQ(toast(), "请输入正确的手机号码");
  EXPECT_EQ(requestsTo(accounttest::kInfoPath), 0u);

  type(vc->phoneField(), "13800138000");
  tap(kInputPhoneNextTag);
  EXPECT_EQ(lastTarget(accounttest::kInfoPath), "/v2/api/user/info?name=13800138000");
  // Space, '&' and '=' are percent-encoded (%20, %26, %3D), so the typed text cannot add query
  // parameters of its own.
  type(vc->phoneField(), "138 0013&x=1");
  tap(kInputPhoneNextTag);
  EXPECT_EQ(lastTarget(accounttest::kInfoPath), "/v2/api/user/info?name=138%200013%26x%3D1");

  tap(kInputPhoneClearTag);
  EXPECT_EQ(vc->phoneField()->text(), "");
}

TEST_F(InputPhoneTest, PasswordScreenChecksAndLogsIn) {
  auto vc = show(std::make_shared<InputPwdVC>("13800138000"));
  struct Case {
    std::string password;
    const char* toast;  // null: sent
  } cases[] = {
      {"", "请输入密码"},
      {"12345", "密码不能小于6位"},
      {"密码密码密", "密码不能小于6位"},  // 5 characters in 15 bytes
      {"123456", nullptr},
      {"😀😀😀", nullptr},                 // 6 UTF-16 units
      {std::string(40, 'x'), nullptr},  // no upper limit here
  };
  // Every password that passes the checks meets this 403, so for those cases the expected toast is
  // the server's message rather than kUnknown.
  reply(accounttest::kLoginPath, json(403, "用户名或密码错误"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    // The count is taken before and after each tap, so each case is judged only by its own
    // request.
    size_t before = requestsTo(accounttest::kLoginPath);
    type(vc->passwordField(), c.password);
    tap(kInputPwdNextTag);
    EXPECT_EQ(requestsTo(accounttest::kLoginPath) - before, c.toast ? 0u : 1u);
    EXPECT_EQ(toast(), c.toast ? c.toast : "用户名或密码错误");
  }

  // "忘记密码?" only empties the field.
  type(vc->passwordField(), "123456");
  tap(kInputPwdForgetTag);
  EXPECT_EQ(vc->passwordField()->text(), "");
  EXPECT_EQ(top(), vc);

  // Replies: without a message, or with a session that cannot be used, the screen stays.
  for (Session s : {Session::Missing, Session::Short, Session::Undecryptable}) {
    // Each unusable session kind leaves the user logged out and keeps the password screen on top.
    setSession(s);
    type(vc->passwordField(), "123456");
    tap(kInputPwdNextTag);
    EXPECT_EQ(toast(), kUnknown);
    EXPECT_EQ(top(), vc);
    EXPECT_FALSE(UserManager::sharedManager()->checkUserIsLogin());
  }
  // The field still holds "123456" from the loop, so this tap sends again and meets a 500 with no
  // message.
  reply(accounttest::kLoginPath, json(500));
  tap(kInputPwdNextTag);
  EXPECT_EQ(toast(), kUnknown);

  setSession(Session::Good);
  type(vc->passwordField(), "123456");
  tap(kInputPwdNextTag);
  EXPECT_EQ(toast(), "登录成功");
  EXPECT_TRUE(onRoot());
  auto user = UserManager::sharedManager()->getCurrentUser();
  ASSERT_TRUE(user);
  // The account comes from the number given to the screen's constructor, not from anything typed
  // here.
  EXPECT_EQ(user->account(), "13800138000");  // the number given at creation
  EXPECT_EQ(user->session(), accounttest::kSession);
  EXPECT_EQ(requestsTo(accounttest::kSyncPath), 0u);  // no synclogin from this screen
}

}  // namespace
