// The log-in screen against a scripted accounts server: its input checks, its reply branches
// (good, refused, and replies whose session cannot be used), synclogin, the remember flag across a
// restart, and the escaping of the values of the encrypted body.

#include "src/screens/UserLoginVC.h"

#include <gtest/gtest.h>

#include "platform/base/base64.h"
#include "platform/base/files.h"
#include "platform/base/user_defaults.h"
#include "src/Config/NSDataAES.h"
#include "src/Libs/KSKeychain/KSKeychain.h"
#include "src/screens/InputPhoneVC.h"
#include "tests/src/screens/account_env.h"

namespace {

using accounttest::AccountTest;
using accounttest::json;
using accounttest::Session;

// open() shows a new log-in screen each time. logInWith types into both fields and taps the button
// by its tag, so it goes through the screen's own input checks.
class UserLoginTest : public AccountTest {
 protected:
  std::shared_ptr<UserLoginVC> open() { return show(std::make_shared<UserLoginVC>()); }
  void logInWith(const std::shared_ptr<UserLoginVC>& vc, const std::string& account, const std::string& pwd) {
    type(vc->accountField(), account);
    type(vc->passwordField(), pwd);
    tap(kUserLoginButtonTag);
  }
};

// Lengths count UTF-16 units, not bytes. The five CJK characters are 15 bytes but 5 units and are
// refused. Each emoji lies outside the BMP and counts 2 units, so three make 6 and pass, while
// eight plus "x" make 17 and fail. The accepted range is 6 to 16 inclusive.
TEST_F(UserLoginTest, InputChecksCountUTF16Units) {
  struct Case {
    const char* account;
    const char* password;
    const char* toast;  // null: sent
  } cases[] = {
      {"", "123456", "请输入正确的手机号码"},
      {"any text", "123456", nullptr},  // no pattern test on this screen
      {"13800138000", "12345", "密码不能小于6位并且不能大于16位！"},
      {"13800138000", "1234567890123456", nullptr},
      {"13800138000", "12345678901234567", "密码不能小于6位并且不能大于16位！"},
      {"13800138000", "密码密码密", "密码不能小于6位并且不能大于16位！"},  // 5 units
      {"13800138000", "😀😀😀", nullptr},                                     // 6 units
      {"13800138000", "😀😀😀😀😀😀😀😀x", "密码不能小于6位并且不能大于16位！"},   // 17 units
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.account) + " / " + c.password);
    // Logging out before each case means every case starts with nobody logged in.
    UserManager::sharedManager()->logout();
    auto vc = open();
    size_t before = requestsTo(accounttest::kLoginPath);
    logInWith(vc, c.account, c.password);
    // A refused input sends no request, and an accepted one sends exactly one.
    EXPECT_EQ(requestsTo(accounttest::kLoginPath) - before, c.toast ? 0u : 1u);
    if (c.toast) {
      EXPECT_EQ(toast(), c.toast);
    }
    ZQToast::resetSharedToastForTesting();
  }
}

// A case with a reply scripts the log-in response outright. The rest use the scripted good reply
// with the given session variant, and only Session::Good logs the user in.
TEST_F(UserLoginTest, ReplyBranches) {
  struct Case {
    const char* name;
    std::optional<accounttest::Reply> reply;  // none: the scripted good reply, with `session`
    Session session;
    const char* toast;
    bool loggedIn;
  } cases[] = {
      {"refused with a message", json(403, "用户名或密码错误"), Session::Good, "用户名或密码错误", false},
      {"refused without a message", json(500), Session::Good, "登录失败", false},
      {"HTTP 502", accounttest::Reply{502, "bad gateway"}, Session::Good, "登录失败", false},
      {"no session", std::nullopt, Session::Missing, "登录失败", false},
      {"session does not decrypt", std::nullopt, Session::Undecryptable, "登录失败", false},
      {"session too short", std::nullopt, Session::Short, "登录失败", false},
      {"good", std::nullopt, Session::Good, "登录成功", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UserManager::sharedManager()->logout();
    if (c.reply)
      reply(accounttest::kLoginPath, *c.reply);
    else
      setSession(c.session);
    auto vc = open();
    size_t syncs = requestsTo(accounttest::kSyncPath);
    // The password holds "&" and "=", so a reply branch is never reached through a body that was
    // broken by unescaped values.
    logInWith(vc, "13800138000", "p&ss=word");
    EXPECT_EQ(toast(), c.toast);
    EXPECT_EQ(UserManager::sharedManager()->checkUserIsLogin(), c.loggedIn);
    EXPECT_EQ(onRoot(), c.loggedIn);
    // Synclogin is requested exactly once after a successful log-in and never after a failed one.
    EXPECT_EQ(requestsTo(accounttest::kSyncPath) - syncs, c.loggedIn ? 1u : 0u);
    if (c.loggedIn) {
      auto user = UserManager::sharedManager()->getCurrentUser();
      EXPECT_EQ(user->session(), accounttest::kSession);
      EXPECT_EQ(user->sid(), "sid-1");
      EXPECT_EQ(user->account(), "13800138000");
    } else {
      // A failure keeps the typed account and stores no last user.
      EXPECT_EQ(vc->accountField()->text(), "13800138000");  // the user can try again
      EXPECT_FALSE(UserManager::sharedManager()->getLastUser());
    }
    // No branch leaves the loading overlay on screen.
    EXPECT_EQ(vc->loadingOverlay(), nullptr);
    ZQToast::resetSharedToastForTesting();
  }
}

// The record a log-in reply gives, shared by the three screens that log in.
TEST(LoginRecordTest, SessionIsDecryptedAndCutOrTheReplyIsRefused) {
  // The key is the base64 form of a random 128-bit salt. sealed() encrypts with it and yields ""
  // if encryption fails.
  const std::string key = base::base64Encode(AES::generateSalt128().view());
  auto sealed = [&](const std::string& plain) { return AES::AESEncrypt(plain, key).value_or(""); };
  const std::string s32 = accounttest::kSession;
  // cjk(n) repeats one BMP character n times, which gives n UTF-16 units and 3n bytes. With 31
  // characters it is 93 bytes and is still refused, which shows the length is counted in
  // characters.
  auto cjk = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "会";
    return out;
  };
  struct Case {
    const char* name;
    int status;
    // keyText has three states. With none there is no user info, and the session is kept as
    // received. An empty string gives user info without a KEY entry, and a value is the key used
    // to decrypt.
    std::optional<std::string> session;  // none: no "session" in data
    std::optional<std::string> keyText;  // none: the reply has no user info
    std::optional<std::string> stored;   // none: refused
    LoginReplyError error;
  } cases[] = {
      {"no user info: as received", 200, "raw-session", std::nullopt, "raw-session", {}},
      {"exactly 32", 200, sealed(s32), key, s32, {}},
      {"longer: first 32", 200, sealed(s32 + "tail"), key, s32, {}},
      {"31 characters", 200, sealed(s32.substr(1)), key, std::nullopt, LoginReplyError::SessionTooShort},
      // Counted in characters (UTF-16 units), not bytes.
      {"40 CJK characters", 200, sealed(cjk(40)), key, cjk(32), {}},
      {"31 CJK characters", 200, sealed(cjk(31)), key, std::nullopt, LoginReplyError::SessionTooShort},
      {"another key", 200, sealed(s32), base::base64Encode(AES::generateSalt128().view()), std::nullopt,
       LoginReplyError::SessionUndecryptable},
      {"user info without a key", 200, sealed(s32), "", std::nullopt, LoginReplyError::SessionUndecryptable},
      {"no session", 200, std::nullopt, key, std::nullopt, LoginReplyError::NoSession},
      {"empty session", 200, "", std::nullopt, std::nullopt, LoginReplyError::NoSession},
      {"refused", 403, sealed(s32), key, std::nullopt, LoginReplyError::Refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = base::Dictionary::create({{"sid", "sid-1"}, {"uid", 7}});
    if (c.session) data->setObject(base::Value(*c.session), "session");
    auto reply = std::make_shared<JsonResult>();
    // The HTTP status is always 200, so a refusal comes only from the JSON status, as with 403.
    reply->setHttpStatus(200);
    reply->setStatus(c.status);
    reply->setData(base::Value(data));
    if (c.keyText)
      reply->setUserInfo(c.keyText->empty() ? base::Dictionary::create()
                                            : base::Dictionary::create({{"KEY", *c.keyText}}));
    // loginRecord builds the stored record from the reply, the account and the password, or it
    // returns an error whose code is a LoginReplyError.
    auto record = AccountFormVC::loginRecord(reply, "13800138000", "p&ss");
    // When the record's presence differs from the expectation, the error description is printed.
    ASSERT_EQ(static_cast<bool>(record), c.stored.has_value()) << (record ? "" : record.errorDescription());
    if (!record) {
      EXPECT_EQ(static_cast<LoginReplyError>(record.error()->code()), c.error);
      continue;
    }
    // A decrypted session is cut to its first 32 characters. A 36-character plain text such as the
    // session plus "tail" keeps only the session.
    EXPECT_EQ((*record)["session"].str(), *c.stored);
    EXPECT_EQ((*record)["account"].str(), "13800138000");
    EXPECT_EQ((*record)["pwd"].str(), "p&ss");
    EXPECT_EQ((*record)["sid"].str(), "sid-1");  // the rest of data as received
  }
}

// A refused synclogin still ends on the root and keeps the log-in, but it shows no success toast.
TEST_F(UserLoginTest, SyncloginRefusedStillEndsOnTheRootWithoutSuccessToast) {
  reply(accounttest::kSyncPath, json(401, "请先登录"));
  auto vc = open();
  logInWith(vc, "13800138000", "123456");
  EXPECT_TRUE(onRoot());
  EXPECT_NE(toast(), "登录成功");
  EXPECT_TRUE(UserManager::sharedManager()->checkUserIsLogin());  // the log-in itself stays
}

TEST_F(UserLoginTest, ValuesOfTheEncryptedBodyAreEscaped) {
  auto vc = open();
  logInWith(vc, "13800138000", "p&ss=w%rd");
  auto sent = plainTexts(accounttest::kLoginPath);
  ASSERT_EQ(sent.size(), 1u);
  // rfind starting at 0 matches only at the start, so this is a prefix check. It shows "&", "="
  // and "%" sent as %26, %3D and %25, and the field order name, password, device, nonce.
  EXPECT_EQ(sent[0].rfind("name=13800138000&password=p%26ss%3Dw%25rd&device=18&nonce=", 0), 0u) << sent[0];
  auto fields = hotspot::parseForm(sent[0]);
  // Parsing the form gives back the password as typed, so the escaping is undone on the receiving
  // side.
  EXPECT_EQ(hotspot::field(fields, "password"), "p&ss=w%rd");
  EXPECT_EQ(hotspot::field(fields, "app"), "vivaviriro");
}

TEST_F(UserLoginTest, RememberFlagAcrossARestart) {
  // The toggle stores the flag at once, before any log-in.
  auto vc = open();
  EXPECT_FALSE(vc->isSavePassword());
  // The toggle writes the flag to the user manager at once, with no log-in needed.
  tap(kUserLoginToggleTag);
  EXPECT_TRUE(UserManager::sharedManager()->isSavePassword());
  logInWith(vc, "13800138000", "remembered-pw");
  ASSERT_TRUE(onRoot());

  // Flag on: after a restart both fields are filled in; the password lives in the keychain only.
  UserManager::resetSharedManagerForTesting();
  // Resetting both shared objects makes the next screen read what was stored, as after a restart.
  base::UserDefaults::resetStandardUserDefaults();
  vc = open();
  EXPECT_TRUE(vc->isSavePassword());
  EXPECT_EQ(vc->accountField()->text(), "13800138000");
  EXPECT_EQ(vc->passwordField()->text(), "remembered-pw");
  // The defaults file is read raw to show that the password appears nowhere in it.
  auto defaults = base::files::read(base::UserDefaults::standardUserDefaults()->path());
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->str().find("remembered-pw"), std::string::npos);
  EXPECT_NE(
      KSKeychain::passwordForService(kUserSecretsService, "lastUser").value_or("").find("remembered-pw"),
      std::string::npos);

  // Flag off: the password is gone from the stored last user; only the account is filled in.
  tap(kUserLoginToggleTag);
  // Once the flag is off, the keychain's last-user entry no longer contains the password. A
  // missing entry reads as "" and passes too.
  EXPECT_EQ(
      KSKeychain::passwordForService(kUserSecretsService, "lastUser").value_or("").find("remembered-pw"),
      std::string::npos);
  UserManager::resetSharedManagerForTesting();
  base::UserDefaults::resetStandardUserDefaults();
  vc = open();
  EXPECT_FALSE(vc->isSavePassword());
  EXPECT_EQ(vc->accountField()->text(), "13800138000");
  EXPECT_EQ(vc->passwordField()->text(), "");
}

TEST_F(UserLoginTest, ReturnKeysAndLinks) {
  auto vc = open();
  type(vc->accountField(), "13800138000");
  driver_.pressReturn(*vc->accountField());
  // Return on the account field moves focus to the password field.
  EXPECT_TRUE(vc->passwordField()->isFirstResponder());
  type(vc->passwordField(), "123456");
  driver_.pressReturn(*vc->passwordField());  // acts as the log-in button
  // The run of half a second lets the reply to the log-in that was started with Return arrive.
  runFor(0.5);
  EXPECT_TRUE(onRoot());

  for (int tag : {kUserLoginRegisterTag, kUserLoginForgetTag}) {
    vc = open();
    tap(tag);
    auto phone = std::dynamic_pointer_cast<InputPhoneVC>(top());
    ASSERT_TRUE(phone);
    // The phone screen's type is the tag's offset from the register tag, so register opens type 0.
    EXPECT_EQ(phone->type(), tag - kUserLoginRegisterTag);
  }
}

// The log-in is started, and then the screen is released and popped before its reply arrives.
TEST_F(UserLoginTest, BackBeforeTheReplyLeavesNoTrace) {
  auto vc = open();
  type(vc->accountField(), "13800138000");
  type(vc->passwordField(), "123456");
  ASSERT_TRUE(driver_.tapTag(kUserLoginButtonTag));
  std::weak_ptr<UserLoginVC> weak = vc;
  vc.reset();
  nav_->popViewController(false);
  runFor(0.5);
  // The screen is freed even with its request pending, and the late reply neither logs the user in
  // nor sends synclogin.
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(UserManager::sharedManager()->checkUserIsLogin());
  EXPECT_EQ(requestsTo(accounttest::kSyncPath), 0u);
}

}  // namespace
