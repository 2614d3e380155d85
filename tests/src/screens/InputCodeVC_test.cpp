// The SMS-code screen against a scripted accounts server: the code request on appearing, the
// countdown on the virtual clock (with a resend), the checks before registering or resetting, the
// replies, the automatic log-in, and a registration or reset whose answer the network cut.

#include "src/screens/InputCodeVC.h"

#include <gtest/gtest.h>

#include "tests/src/screens/account_env.h"

namespace {

using accounttest::AccountTest;
using accounttest::json;
using accounttest::Session;

constexpr const char* kCodeData = R"({"id":"c-1","uid":12345678901})";

class InputCodeTest : public AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    reply(accounttest::kValidPath, json(200, "ok", kCodeData));
  }
  std::shared_ptr<InputCodeVC> open(int type) {
    auto vc = show(std::make_shared<InputCodeVC>("13800138000", type));
    runFor(0.1);
    return vc;
  }
  std::string codeTitle(const std::shared_ptr<InputCodeVC>& vc) {
    return vc->codeButton()->currentTitle().value_or("");
  }
  void fill(const std::shared_ptr<InputCodeVC>& vc, const std::string& code, const std::string& pwd) {
    type(vc->codeField(), code);
    type(vc->passwordField(), pwd);
  }
};

TEST_F(InputCodeTest, AsksForACodeOnAppearingWithTheFlowsType) {
  for (int type : {InputCodeTypeRegister, InputCodeTypeResetPassword}) {
    SCOPED_TRACE(type);
    size_t before = server_.requests().size();
    auto vc = open(type);
    auto requests = server_.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().target, accounttest::kValidPath);
    EXPECT_EQ(requests.back().body, "mobile=13800138000&type=" + std::string(type ? "2" : "1") + "&msg=1");
    EXPECT_EQ(toast(), "验证码发送成功");
    EXPECT_TRUE(vc->codeData().isDictionary());
  }
}

TEST_F(InputCodeTest, CodeReplyFailures) {
  struct Case {
    accounttest::Reply reply;
    const char* toast;
  } cases[] = {
      {json(409, "该手机号已注册"), "该手机号已注册"},
      {json(500), "验证码发送失败"},
      {json(200), "验证码发送失败"},  // no data, no message
      {{503, ""}, "验证码发送失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.body);
    reply(accounttest::kValidPath, c.reply);
    auto vc = open(InputCodeTypeRegister);
    EXPECT_EQ(toast(), c.toast);
    EXPECT_FALSE(vc->isCountingDown());
    EXPECT_EQ(codeTitle(vc), "获取验证码");
  }
}

TEST_F(InputCodeTest, CountdownOnTheVirtualClockWithAResend) {
  auto vc = open(InputCodeTypeRegister);
  ASSERT_TRUE(vc->isCountingDown());
  EXPECT_EQ(vc->count(), 60);
  driver_.advance(1);
  EXPECT_EQ(codeTitle(vc), "59秒");
  EXPECT_FALSE(vc->codeButton()->isEnabled());
  size_t asked = requestsTo(accounttest::kValidPath);
  driver_.tapTag(kInputCodeGetCodeTag);  // disabled: sends nothing
  runFor(0.1);
  EXPECT_EQ(requestsTo(accounttest::kValidPath), asked);

  // A second code reply while the countdown runs starts it again: one tick per second still.
  driver_.advance(8.9);
  EXPECT_EQ(codeTitle(vc), "50秒");
  vc->sendVerifyCode();
  runFor(0.1);
  EXPECT_EQ(vc->count(), 60);
  driver_.advance(1);
  EXPECT_EQ(codeTitle(vc), "59秒");
  driver_.advance(58);
  EXPECT_EQ(codeTitle(vc), "1秒");
  EXPECT_FALSE(vc->codeButton()->isEnabled());
  driver_.advance(1);
  EXPECT_EQ(codeTitle(vc), "获取验证码");
  EXPECT_TRUE(vc->codeButton()->isEnabled());
  EXPECT_FALSE(vc->isCountingDown());

  size_t before = requestsTo(accounttest::kValidPath);
  tap(kInputCodeGetCodeTag);
  EXPECT_EQ(requestsTo(accounttest::kValidPath), before + 1);
  EXPECT_TRUE(vc->isCountingDown());
}

TEST_F(InputCodeTest, ChecksBeforeRegistering) {
  auto vc = open(InputCodeTypeRegister);
  struct Case {
    const char* code;
    const char* password;
    const char* toast;  // null: sent
  } cases[] = {
      {"123", "123456", "请输入正确的验证码"},
      {"", "123456", "请输入正确的验证码"},
      {"1234", "", "请输入密码"},
      {"1234", "12345", "密码必须大于6位"},
      {"1234", "密码密码密", "密码必须大于6位"},  // 5 characters in 15 bytes
      {"验证", "123456", "请输入正确的验证码"},   // 2 characters in 6 bytes
      {"1234", "123456", nullptr},
  };
  reply(accounttest::kSignupPath, json(403, "验证码错误"));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " / " + c.password);
    size_t before = requestsTo(accounttest::kSignupPath);
    fill(vc, c.code, c.password);
    tap(kInputCodeNextTag);
    EXPECT_EQ(requestsTo(accounttest::kSignupPath) - before, c.toast ? 0u : 1u);
    EXPECT_EQ(toast(), c.toast ? c.toast : "验证码错误");
  }
  auto sent = plainTexts(accounttest::kSignupPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "password=123456&id=c-1&code=1234&app=vivaviriro");

  tap(kInputCodeClearCodeTag);
  tap(kInputCodeClearPasswordTag);
  EXPECT_EQ(vc->codeField()->text(), "");
  EXPECT_EQ(vc->passwordField()->text(), "");
}

TEST_F(InputCodeTest, RegistrationAndResetReplies) {
  struct Case {
    int type;
    const char* path;
    accounttest::Reply reply;
    const char* toast;
    bool logsIn;
  } cases[] = {
      {InputCodeTypeRegister,
       accounttest::kSignupPath,
       {200, R"({"status":200,"data":{}})"},
       "注册失败",
       false},  // no success
      {InputCodeTypeRegister,
       accounttest::kSignupPath,
       {200, R"({"status":200,"success":true})"},
       "注册失败",
       false},  // no data
      {InputCodeTypeRegister, accounttest::kSignupPath, json(403, "验证码错误"), "验证码错误", false},
      {InputCodeTypeResetPassword, accounttest::kResetPath, {502, ""}, "重置密码失败", false},
      {InputCodeTypeRegister,
       accounttest::kSignupPath,
       {200, R"({"status":200,"success":true,"data":{"uid":7}})"},
       "登录成功",
       true},
      {InputCodeTypeResetPassword,
       accounttest::kResetPath,
       {200, R"({"status":200,"success":true,"data":{"uid":7}})"},
       "登录成功",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.reply.body);
    UserManager::sharedManager()->logout();
    reply(c.path, c.reply);
    auto vc = open(c.type);
    fill(vc, "1234", "new&pw=1");
    tap(kInputCodeNextTag);
    EXPECT_EQ(toast(), c.toast);
    EXPECT_EQ(onRoot(), c.logsIn);
    EXPECT_EQ(UserManager::sharedManager()->checkUserIsLogin(), c.logsIn);
    if (c.logsIn) {
      auto login = plainTexts(accounttest::kLoginPath);
      ASSERT_FALSE(login.empty());
      EXPECT_EQ(login.back().rfind("name=13800138000&password=new%26pw%3D1&device=18&", 0), 0u);
    }
  }
  // The reset names the user by the code reply's 64-bit "uid".
  auto resets = plainTexts(accounttest::kResetPath);
  ASSERT_FALSE(resets.empty());
  EXPECT_EQ(resets.back(), "uid=12345678901&id=c-1&code=1234&password=new%26pw%3D1");
}

TEST_F(InputCodeTest, LogInFailureAfterRegistering) {
  reply(accounttest::kSignupPath, {200, R"({"status":200,"success":true,"data":{"uid":7}})"});
  // With a message: shown, and the screen stays.
  reply(accounttest::kLoginPath, json(403, "请求已过期"));
  auto vc = open(InputCodeTypeRegister);
  fill(vc, "1234", "123456");
  tap(kInputCodeNextTag);
  EXPECT_EQ(toast(), "请求已过期");
  EXPECT_EQ(top(), vc);
  // A session that cannot be used: nothing stored, the screen stays.
  setSession(Session::Short);
  tap(kInputCodeNextTag);
  EXPECT_EQ(toast(), "登录失败");
  EXPECT_EQ(top(), vc);
  EXPECT_FALSE(UserManager::sharedManager()->checkUserIsLogin());
  // Without a message: back to the root screen; the registration stays done.
  reply(accounttest::kLoginPath, json(500));
  tap(kInputCodeNextTag);
  EXPECT_EQ(toast(), "登录失败");
  EXPECT_TRUE(onRoot());
  EXPECT_FALSE(UserManager::sharedManager()->checkUserIsLogin());
}

// A sign-up cut once it passed has an unknown outcome: the screen asks the back end whether the number is
// registered now. Registered: it goes on as a sign-up that succeeded, logging in with the password the
// sign-up carried. Not registered: the sign-up failed. The check cut as well: the user is told the
// account may exist, and "下一步" asks again instead of signing up with the code the cut call may have
// used. Neither "注册失败" nor "验证码错误" is ever shown for an account that exists.
TEST_F(InputCodeTest, ASignUpCutOnItsWayIsCheckedBeforeAnythingIsSaid) {
  constexpr const char* kMaybe = "网络连接失败，账号可能已注册";
  const accounttest::Reply registered = json(200, "", R"({"uid":7,"mobile":"13800138000"})");
  const accounttest::Reply unknownNumber = json(404, "该手机号未注册");
  const struct {
    const char* name;
    std::vector<accounttest::Reply> checks;  // what user/info answers at each "下一步"
    const char* toast;                       // the last toast
    size_t signups;                          // sign-up calls in all
    bool logsIn;
  } cases[] = {
      {"registered", {registered}, "登录成功", 1, true},
      {"not registered", {unknownNumber}, "注册失败", 1, false},
      {"the check cut", {accounttest::cut()}, kMaybe, 1, false},
      {"the check cut, then registered at the next tap",
       {accounttest::cut(), registered},
       "登录成功",
       1,
       true},
      {"the check cut twice", {accounttest::cut(), accounttest::cut()}, kMaybe, 1, false},
      {"the check cut, then not registered: the next tap signs up",
       {accounttest::cut(), unknownNumber},
       "验证码错误",
       2,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UserManager::sharedManager()->logout();
    reply(accounttest::kSignupPath, accounttest::cut());
    const size_t signupsBefore = requestsTo(accounttest::kSignupPath);
    const size_t logInsBefore = plainTexts(accounttest::kLoginPath).size();
    auto vc = open(InputCodeTypeRegister);
    fill(vc, "1234", "new&pw=1");
    std::vector<std::string> shown;
    for (size_t i = 0; i < c.checks.size(); ++i) {
      reply(accounttest::kInfoPath, c.checks[i]);
      if (i == 1) reply(accounttest::kSignupPath, json(403, "验证码错误"));  // a second sign-up is refused
      if (i > 0) type(vc->passwordField(), "typed-later");
      const size_t checksBefore = requestsTo(accounttest::kInfoPath);
      tap(kInputCodeNextTag);
      // (A cut check, a GET, may be sent again by the client on its own.)
      EXPECT_GT(requestsTo(accounttest::kInfoPath), checksBefore) << "each tap asks the back end first";
      for (const auto& t : driver_.toasts()) shown.push_back(t);
    }
    EXPECT_EQ(toast(), c.toast);
    EXPECT_EQ(requestsTo(accounttest::kSignupPath) - signupsBefore, c.signups);
    EXPECT_EQ(lastTarget(accounttest::kInfoPath), std::string(accounttest::kInfoPath) + "?name=13800138000");
    EXPECT_EQ(onRoot(), c.logsIn);
    EXPECT_EQ(UserManager::sharedManager()->checkUserIsLogin(), c.logsIn);
    if (c.logsIn) {
      for (const auto& t : shown) EXPECT_TRUE(t != "注册失败" && t != "验证码错误") << t;
      auto login = plainTexts(accounttest::kLoginPath);
      ASSERT_EQ(login.size(), logInsBefore + 1);
      // The password the sign-up carried, whatever the field holds since.
      EXPECT_EQ(login.back().rfind("name=13800138000&password=new%26pw%3D1&device=18&", 0), 0u);
    }
  }
}

// A reset cut once it passed may have changed the password: the screen logs in with the new one. Logged
// in: the reset was made. Refused: it was not ("重置密码失败"). Cut again: the user is told the password
// may be reset, and "下一步" tries the log-in again rather than a reset with a code the cut call used.
TEST_F(InputCodeTest, AResetCutOnItsWayIsCheckedByLoggingInWithTheNewPassword) {
  constexpr const char* kMaybe = "网络连接失败，密码可能已重置";
  const struct {
    const char* name;
    std::vector<std::optional<accounttest::Reply>> logIns;  // none: the good log-in
    const char* toast;
    bool logsIn;
  } cases[] = {
      {"the new password logs in", {std::nullopt}, "登录成功", true},
      {"the new password is refused", {json(403, "密码错误")}, "重置密码失败", false},
      {"the log-in cut", {accounttest::cut()}, kMaybe, false},
      {"the log-in cut, then logged in at the next tap",
       {accounttest::cut(), std::nullopt},
       "登录成功",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UserManager::sharedManager()->logout();
    reply(accounttest::kResetPath, accounttest::cut());
    const size_t resetsBefore = requestsTo(accounttest::kResetPath);
    auto vc = open(InputCodeTypeResetPassword);
    fill(vc, "1234", "new&pw=1");
    for (const auto& logIn : c.logIns) {
      if (logIn)
        reply(accounttest::kLoginPath, *logIn);
      else
        setSession(Session::Good);
      const size_t logInsBefore = plainTexts(accounttest::kLoginPath).size();
      tap(kInputCodeNextTag);
      auto login = plainTexts(accounttest::kLoginPath);
      ASSERT_EQ(login.size(), logInsBefore + 1);
      EXPECT_EQ(login.back().rfind("name=13800138000&password=new%26pw%3D1&device=18&", 0), 0u);
    }
    EXPECT_EQ(toast(), c.toast);
    EXPECT_EQ(requestsTo(accounttest::kResetPath) - resetsBefore, 1u) << "the reset is not sent again";
    EXPECT_EQ(onRoot(), c.logsIn);
    EXPECT_EQ(UserManager::sharedManager()->checkUserIsLogin(), c.logsIn);
  }
}

}  // namespace
