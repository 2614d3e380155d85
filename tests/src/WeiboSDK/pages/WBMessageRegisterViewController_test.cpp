// The SMS log-in screen against the hotspot world's Weibo host over TLS: input checks, the countdown on
// the virtual clock, the send answer merged into the submit (checked by the world, signature
// included), every answer branch, a double submit, cancel, and what reaches the log.
#include "src/WeiboSDK/pages/WBMessageRegisterViewController.h"

#include <optional>

#include "platform/base/log.h"
#include "platform/base/user_defaults.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "src/WeiboSDK/core/WBBaseRequest.h"
#include "src/WeiboSDK/core/WBSettingKeys.h"
#include "src/WeiboSDK/pages/WBSDKBasicWebViewController.h"
#include "tests/src/WeiboSDK/weibo_world.h"
#include "tools/hotspot/backend.h"
#include "tools/hotspot/weibo_pages.h"
#include "tools/hotspot/world.h"

namespace {

// Each test starts with the app registered under the loopback key and the SMS log-in screen
// presented; the helpers type into fields, wait on the world's call log, and read the toast and
// the delegate's responses.
class MessageRegisterTest : public WeiboWorldPhoneTest {
 protected:
  void SetUp() override {
    WeiboWorldPhoneTest::SetUp();
    // Runs before registerApp, so a subclass can act before the kit registers.
    beforeRegistering();
    ASSERT_TRUE(WeiboSDK::registerApp(std::string(hotspot::kLoopbackWeiboAppKey)));
    // The screen is presented over root_, so root_ is first shown in a visible key window.
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
    open();
  }
  void TearDown() override {
    window_->setHidden(true);
    WeiboWorldPhoneTest::TearDown();
  }
  // What a test does on the fresh phone before the app registers with the kit.
  virtual void beforeRegistering() {}
  void open() {
    WeiboSDK::messageRegister(std::nullopt);
    // One second of virtual time lets the presentation finish before the navigation controller is
    // looked up.
    driver_.advance(1);
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(root_->presentedViewController());
    // A failed ASSERT here only leaves open(), but the fatal failure it records makes gtest skip
    // the test body after SetUp.
    ASSERT_TRUE(nav);
    screen_ = std::dynamic_pointer_cast<WBMessageRegisterViewController>(nav->topViewController());
    ASSERT_TRUE(screen_);
  }
  void typePhone(const std::string& text) {
    // Emptied first so the typed text replaces what an earlier case left rather than appending to
    // it.
    screen_->phoneNumberTextField()->setText("");
    driver_.type(*screen_->phoneNumberTextField(), text);
  }
  void typeCode(const std::string& text) {
    screen_->verifyCodeTextField()->setText("");
    driver_.type(*screen_->verifyCodeTextField(), text);
  }
  void selectCountry(const char* code) {
    // Calls the selection callback directly with the given code instead of going through a picker.
    screen_->countryCodeDidSelect(WBSDKCountryCode::create("地区", code, {}));
  }
  // calls().back() is taken below as the latest call.
  std::vector<hotspot::WeiboOpen::SmsCall> calls() { return world_->weiboOpen().smsCalls(); }
  // Waits (the clock held) until the world has taken `n` calls and their answers are in.
  void waitForCalls(size_t n) {
    // Up to 20 s for the count to reach n, then a fixed 300 ms (that predicate never holds) so the
    // screen has handled the answer before the test reads it.
    ASSERT_TRUE(
        driver_.runUntil([&] { return calls().size() >= n; }, std::chrono::seconds(20), [] { return true; }));
    driver_.runUntil([] { return false; }, std::chrono::milliseconds(300), [] { return true; });
  }
  std::string message() const {
    auto label = screen_->toastMessageLabel();
    // A hidden toast has zero width, and its stale text is then read as empty.
    return label->frame().width() > 0 ? label->text() : std::string();
  }
  std::string sendAndReadCode(const std::string& phone) {
    typePhone(phone);
    const size_t before = calls().size();
    screen_->getVerifyCode();
    waitForCalls(before + 1);
    // The code the world wrote to its SMS log for that phone, or empty if none was logged.
    return hotspot::latestSmsCode(world_->smsLogPath(), phone).value_or("");
  }
  std::vector<std::shared_ptr<WBAuthorizeResponse>> responses() {
    // Keeps only authorize responses out of everything the delegate received.
    std::vector<std::shared_ptr<WBAuthorizeResponse>> out;
    for (auto& r : app_->delegate->responses)
      if (auto a = std::dynamic_pointer_cast<WBAuthorizeResponse>(r)) out.push_back(a);
    return out;
  }

  // Drives taps, typing, alerts and the virtual clock for the whole test.
  ui::TestDriver driver_;
  std::shared_ptr<ui::Window> window_ = ui::Window::create();
  std::shared_ptr<ui::ViewController> root_ = std::make_shared<ui::ViewController>();
  // Set by open(); every helper goes through it.
  std::shared_ptr<WBMessageRegisterViewController> screen_;
};

// Each row picks a country, types a phone, and then expects either a toast with no call or a send
// that the world accepts.
TEST_F(MessageRegisterTest, PhoneChecksDecideWhetherACodeIsAskedFor) {
  struct Case {
    const char* country;
    const char* phone;
    const char* shown;  // empty: sent
  } cases[] = {
      {"0086", "", "你的手机号不是11位数"},
      {"0086", "1380013800", "你的手机号不是11位数"},
      {"0086", "13800138000", ""},
      {"00852", "6123456", ""},                   // any length outside China
      {"00852", "61 23456", "手机号格式不正确"},  // a blank inside stops the integer
      {"00852", " 6123456 ", ""},                 // blanks at the ends are trimmed for the check
  };
  for (const Case& c : cases) {
    selectCountry(c.country);
    typePhone(c.phone);
    // Clears any toast from the previous row so message() reads only this row's result.
    screen_->toastDisplayWithMessage(std::nullopt, false);
    const size_t before = calls().size();
    screen_->getVerifyCode();
    if (*c.shown) {
      // Waits half a second before checking that the call count did not move.
      driver_.advance(0.5);
      EXPECT_EQ(calls().size(), before) << c.phone;
      EXPECT_EQ(message(), c.shown) << c.phone;
      continue;
    }
    // The padded " 6123456 " passes the check trimmed, yet the field check below expects it sent
    // untrimmed.
    waitForCalls(before + 1);
    const auto call = calls().back();
    EXPECT_EQ(call.path, hotspot::kWeiboSmsSendPath);
    EXPECT_EQ(call.problem, "") << "appkey, package, key hash, version and the phone's signature hold";
    EXPECT_EQ(hotspot::field(call.fields, "phone"), c.phone) << "the phone goes as typed";
    EXPECT_EQ(hotspot::field(call.fields, "version"), "003123000");
  }
}

// On the virtual clock the button counts down from 60 once per second and re-enables after the
// sixtieth.
TEST_F(MessageRegisterTest, CountdownRunsSixtySecondsThenAllowsAResend) {
  typePhone("13800138000");
  driver_.tapButton("获取验证码");
  auto& button = *screen_->sendVerifyCodeButton();
  EXPECT_FALSE(button.isEnabled());
  // Disabled at once, with 60 s in the title.
  EXPECT_EQ(button.titleForState(ui::kControlStateDisabled), "重新发送验证码(60s)");
  driver_.advance(1);
  EXPECT_EQ(button.titleForState(ui::kControlStateDisabled), "重新发送验证码(59s)");
  EXPECT_DOUBLE_EQ(button.frame().maxX(), 320 - 12) << "right-aligned as its title changes";
  // At 59.5 s it is still disabled; a further second, reaching 60.5 s, re-enables it.
  driver_.advance(58.5);
  EXPECT_FALSE(button.isEnabled());
  driver_.advance(1);
  EXPECT_TRUE(button.isEnabled());
  EXPECT_FALSE(screen_->isCountingDown());
  // Once enabled, the normal title drops the seconds.
  EXPECT_EQ(button.titleForState(ui::kControlStateNormal), "重新发送验证码");
  const size_t before = calls().size();
  driver_.tap(button);
  waitForCalls(before + 1);
  EXPECT_TRUE(screen_->isCountingDown()) << "a second request starts a new countdown";
  EXPECT_EQ(screen_->resendTime(), 60);
}

TEST_F(MessageRegisterTest, SubmitCarriesTheSendAnswerAndDeliversOneResponse) {
  // A key stored long before survives; the answer's own keys and the screen's override it.
  base::UserDefaults::standardUserDefaults()->setObject(
      base::Value(base::Dictionary::create({{"legacy", "kept"}, {"phone", "old"}})),
      kWBVerifyCodeResponseKey);
  // A successful send stores its answer under kWBVerifyCodeResponseKey.
  const std::string code = sendAndReadCode("13800138000");
  ASSERT_EQ(code.size(), 6u);
  auto stored = base::UserDefaults::standardUserDefaults()->dictionaryForKey(kWBVerifyCodeResponseKey);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->objectForKey("sms_key"));
  EXPECT_FALSE(stored->objectForKey("legacy")) << "a successful send answer replaces the stored one";
  // The legacy key is put back into the stored answer so the test can show that the submit sends
  // every stored field, not only sms_key.
  auto withLegacy = stored->mutableCopy();
  withLegacy->setObject(base::Value("kept"), base::Value("legacy"));
  base::UserDefaults::standardUserDefaults()->setObject(base::Value(withLegacy), kWBVerifyCodeResponseKey);

  typeCode(code);
  // Both fields now hold text, which enables the button.
  EXPECT_TRUE(screen_->loginButton()->isEnabled());
  const size_t before = calls().size();
  // Taken before the tap so that the expiry can be checked against the request time.
  const double sentAt = base::now();
  driver_.tap(*screen_->loginButton());
  ASSERT_TRUE(screen_->progressHUD());
  EXPECT_EQ(screen_->progressHUD()->text(), "发送中");
  EXPECT_EQ(screen_->progressHUD()->coverOption(), 1) << "the screen stays usable under the HUD";
  screen_->SendVerify();  // a second tap while the first is in flight
  waitForCalls(before + 1);
  // Two more seconds give a duplicate submit time to reach the world before the count is checked.
  driver_.advance(2);
  ASSERT_EQ(calls().size(), before + 1) << "one submit";
  const auto submit = calls().back();
  EXPECT_EQ(submit.path, hotspot::kWeiboSmsSubmitPath);
  EXPECT_EQ(submit.problem, "") << "key, code and the signature over the phone hold";
  // The re-added legacy entry is forwarded, and phone is the typed number.
  EXPECT_EQ(hotspot::field(submit.fields, "legacy"), "kept");
  EXPECT_EQ(hotspot::field(submit.fields, "phone"), "13800138000");
  EXPECT_EQ(screen_->progressHUD(), nullptr);
  EXPECT_EQ(root_->presentedViewController(), nullptr) << "dismissed";
  auto got = responses();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->statusCode, WBResponseStatusSuccess);
  EXPECT_EQ(got[0]->userInfo->valueForKey("phone").str(), "13800138000");
  EXPECT_TRUE(got[0]->userInfo->objectForKey("oauth_token"));
  EXPECT_EQ(got[0]->accessToken, got[0]->userInfo->valueForKey("oauth_token").str());
  EXPECT_TRUE(got[0]->userID && !got[0]->userID->empty());
  ASSERT_TRUE(got[0]->expirationDate);
  // The expiry lands about 7200 s after the tap, within 5 s either way.
  EXPECT_NEAR(*got[0]->expirationDate - sentAt, 7200, 5);
}

TEST_F(MessageRegisterTest, AnswerErrorsKeepTheScreen) {
  // A wrong code: the description shown without its digits (error 21331).
  const std::string code = sendAndReadCode("13800138000");
  // Any six digits other than the real code: 111111 when the real code is 000000, else 000000.
  typeCode(code == "000000" ? "111111" : "000000");
  size_t before = calls().size();
  screen_->SendVerify();
  waitForCalls(before + 1);
  EXPECT_EQ(message(), "验证码错误，还可以尝试次");
  EXPECT_FALSE(screen_->isSubmitting()) << "another try is possible";
  EXPECT_TRUE(root_->presentedViewController()) << "the screen stays";
  EXPECT_TRUE(responses().empty());

  // A refused send: an alert, the stored answer kept, the countdown going on.
  auto stored = base::UserDefaults::standardUserDefaults()->dictionaryForKey(kWBVerifyCodeResponseKey);
  // From here on the world refuses sends with 10001 and that text.
  world_->weiboOpen().setSmsSendError(std::pair{10001, std::string("系统错误")});
  before = calls().size();
  screen_->getVerifyCode();
  waitForCalls(before + 1);
  ASSERT_EQ(driver_.alerts().size(), 1u);
  EXPECT_EQ(driver_.alerts()[0]->title(), "错误");
  // The alert message starts with the server's text, followed by the help line.
  EXPECT_EQ(driver_.alerts()[0]->message().rfind("系统错误\n如有问题，请到", 0), 0u);
  EXPECT_EQ(driver_.alerts()[0]->buttonTitleAtIndex(0), "确定");
  driver_.answerAlert("确定");
  // The same size as before, since a refused send does not overwrite the stored answer.
  EXPECT_EQ(base::UserDefaults::standardUserDefaults()->dictionaryForKey(kWBVerifyCodeResponseKey)->count(),
            stored->count());
  EXPECT_TRUE(screen_->isCountingDown());

  // The host out of reach: the network alert, the HUD gone, no response.
  auto settings = base::Dictionary::create({{kWeiboOpenApiURLSetting, "https://127.0.0.1:1/"}});
  base::Settings::setShared(std::make_shared<base::Settings>(settings));
  typeCode("123456");
  screen_->SendVerify();
  // Waits up to 20 s for the network alert to appear.
  ASSERT_TRUE(driver_.runUntil([&] { return !driver_.alerts().empty(); }, std::chrono::seconds(20),
                               [] { return true; }));
  EXPECT_EQ(driver_.alerts()[0]->message(), "网络不给力，稍后再试试吧");
  EXPECT_EQ(screen_->progressHUD(), nullptr);
  EXPECT_FALSE(screen_->isSubmitting());
  EXPECT_TRUE(responses().empty());
}

// An answer is the screen's by the request it sent, not by the settings of the moment: settings that
// change while the send is on its way do not make its answer a stranger's.
TEST_F(MessageRegisterTest, TheSendAnswerIsTakenAfterTheSettingsChanged) {
  // Removed first, so any answer found afterwards can only have been stored by this send.
  base::UserDefaults::standardUserDefaults()->removeObjectForKey(kWBVerifyCodeResponseKey);
  typePhone("13800138000");
  const size_t before = calls().size();
  screen_->getVerifyCode();
  // Swapped right after the request leaves, while it is still on its way.
  const auto settings = base::Settings::shared();
  auto moved = settings->dictionary().mutableCopy();
  moved->setObject(base::Value("https://127.0.0.1:1/"), base::Value(kWeiboOpenApiURLSetting));
  base::Settings::setShared(std::make_shared<base::Settings>(moved));
  waitForCalls(before + 1);
  base::Settings::setShared(settings);
  auto stored = base::UserDefaults::standardUserDefaults()->dictionaryForKey(kWBVerifyCodeResponseKey);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->objectForKey("sms_key"));
}

// Each row sets the fields directly, chooses whether the code field is being edited, and checks
// the toast that SendVerify shows; no row may reach the world.
TEST_F(MessageRegisterTest, SubmitInputChecks) {
  struct Case {
    const char* country;
    const char* phone;
    const char* code;
    bool editing;
    const char* shown;
  } cases[] = {
      // The candidate holds the country code, so it is never empty outside "86".
      {"0086", "", "", true, "你的手机号不是11位数"},
      {"86", "", "", true, "请输入手机号"},
      {"0086", "13800138000", "", true, "请输入验证码"},
      {"0086", "13800138000", "12345", true, "验证码应为6位数字"},
      {"0086", "13800138000", "12a456", true, "验证码应为6位数字"},
      {"0086", "13800138000", "", false, ""},  // nothing shown: the phone field takes the keyboard
  };
  for (const Case& c : cases) {
    selectCountry(c.country);
    screen_->phoneNumberTextField()->setText(c.phone);
    screen_->verifyCodeTextField()->setText(c.code);
    // Cleared both before and after the focus changes so that only SendVerify's own message is
    // read.
    screen_->toastDisplayWithMessage(std::nullopt, false);
    screen_->phoneNumberTextField()->resignFirstResponder();
    screen_->verifyCodeTextField()->resignFirstResponder();
    if (c.editing) screen_->verifyCodeTextField()->becomeFirstResponder();
    screen_->toastDisplayWithMessage(std::nullopt, false);
    const size_t before = calls().size();
    screen_->SendVerify();
    EXPECT_EQ(message(), c.shown) << c.country << " " << c.phone << " " << c.code;
    // With neither field editing and the code empty, SendVerify focuses the phone field instead of
    // showing a message.
    if (!c.editing) {
      EXPECT_TRUE(screen_->phoneNumberTextField()->isFirstResponder());
    }
    EXPECT_EQ(calls().size(), before);
  }
  // Clearing a field disables the button and hides the message.
  typePhone("13800138000");
  typeCode("1");
  EXPECT_TRUE(screen_->loginButton()->isEnabled());
  screen_->toastDisplayWithMessage("x", true);
  driver_.deleteBackward(*screen_->verifyCodeTextField());
  EXPECT_FALSE(screen_->loginButton()->isEnabled());
  EXPECT_EQ(message(), "");
}

// Cancel answers UserCancel only from the first screen of the navigation stack.
TEST_F(MessageRegisterTest, CancelAnswersMinusOneOnlyFromTheRootScreen) {
  auto nav = screen_->navigationController();
  // A second screen pushed on top; its back button must neither dismiss nor answer.
  auto pushed = WBMessageRegisterViewController::create("second");
  nav->pushViewController(pushed, false);
  pushed->presentedVCBackButtonClicked();
  driver_.advance(1);
  EXPECT_TRUE(root_->presentedViewController()) << "not the first controller: ignored";
  nav->popViewController(false);
  // Back on the first screen, tapping 取消 dismisses and answers.
  driver_.tapButton("取消");
  driver_.advance(1);
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  auto got = responses();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->statusCode, WBResponseStatusUserCancel);
  // A cancel carries no userInfo.
  EXPECT_EQ(got[0]->userInfo, nullptr);
}

// The agreement links open the kit's own page on the hosts the settings name, each closed by its
// button.
TEST_F(MessageRegisterTest, AgreementPagesOpenInTheKitsPageOnTheSettingsHosts) {
  struct Case {
    std::string link;
    const char* title;
    const char* path;
    const char* shown;
  } cases[] = {
      {WBMessageRegisterViewController::termsLinkURL(), "用户使用协议", hotspot::kWeiboTermsPath,
       "微博使用协议"},
      {WBMessageRegisterViewController::privacyLinkURL(), "隐私条款", hotspot::kWeiboPrivacyPath, "隐私条款"},
  };
  for (const Case& c : cases) {
    // Each link must start with the world's Weibo origin followed by the page path.
    ASSERT_EQ(c.link.rfind(world_->weiboOpenOrigin() + c.path, 0), 0u) << c.link;
    // Calls the link callback directly.
    screen_->attributedLabelDidSelectLinkWithURL(c.link);
    std::shared_ptr<WBSDKBasicWebViewController> page;
    // Polls for up to 20 s until the presented page has loaded and its HTML shows the expected
    // heading.
    ASSERT_TRUE(driver_.runUntil(
        [&] {
          auto nav = std::dynamic_pointer_cast<ui::NavigationController>(screen_->presentedViewController());
          page = nav ? std::dynamic_pointer_cast<WBSDKBasicWebViewController>(nav->topViewController())
                     : nullptr;
          return page && page->isViewLoaded() && !page->webView()->internalWebView()->isLoading() &&
                 page->webView()->internalWebView()->html().find(c.shown) != std::string::npos;
        },
        std::chrono::seconds(20), [] { return true; }))
        << c.title;
    EXPECT_EQ(page->titleLabel()->text(), c.title);
    EXPECT_FALSE(page->needResponse()) << "an agreement page answers no one";
    driver_.tap(*page->closeButton());
    driver_.advance(1);
    // The close button dismisses the page before the next row opens its own.
    ASSERT_FALSE(screen_->presentedViewController()) << c.title;
  }
  // Neither page sent a response to the app delegate.
  EXPECT_TRUE(app_->delegate->responses.empty());
}

// The log from before the app registers (the install-id fetch of a first launch) to the end of an SMS
// log-in, with the kit's debug output on as the app turns it on.
class MessageRegisterLogTest : public MessageRegisterTest {
 protected:
  // Turned on here rather than in the test body, because SetUp registers the app before the body
  // runs.
  void beforeRegistering() override {
    WeiboSDK::enableDebugMode(true);
    log_.emplace();
  }
  void TearDown() override {
    // Debug mode is switched off again so that later tests start without it.
    WeiboSDK::enableDebugMode(false);
    MessageRegisterTest::TearDown();
  }
  std::optional<base::LogCapture> log_;
};

TEST_F(MessageRegisterLogTest, NoSecretOfALaunchAndAnSmsLogInReachesTheLog) {
  // Waits for the aid fetched at launch, so that its request is in the log.
  ASSERT_TRUE(spinUntil([] { return WeiboSDK::getWeiboAid().has_value(); }));
  const std::string code = sendAndReadCode("13912345678");
  typeCode(code);
  const size_t before = calls().size();
  screen_->SendVerify();
  waitForCalls(before + 1);
  driver_.advance(1);
  auto got = responses();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(got[0]->accessToken);
  auto settings = base::Settings::shared();
  // Pins the key hash that the kit reports to the loopback value.
  ASSERT_EQ(WeiboSDK::hashKey(), hotspot::kLoopbackWeiboKeyHash);
  // Each value the log must never contain, paired with a name for failure messages.
  const std::pair<const char*, std::string> secrets[] = {
      {"key hash", WeiboSDK::hashKey()},
      {"token", *got[0]->accessToken},
      {"aid", hotspot::kLoopbackWeiboAid},
      {"sub", hotspot::kLoopbackWeiboSub},
      {"phone", "13912345678"},
      {"code", code},
      {"sign salt", settings->string(kWeiboSignSaltSetting).value_or(kWeiboDefaultSignSalt)},
      {"statistics salt", hotspot::kLoopbackWeiboStatisticsSalt},
  };
  // Without this, an empty log would pass every check below.
  ASSERT_TRUE(log_->contains("sms_authorize/submit")) << "the requests were logged";
  for (const auto& [what, secret] : secrets) {
    // An empty value would be found at position 0 of every line, so each value must have text.
    ASSERT_FALSE(secret.empty()) << what;
    for (const auto& line : log_->lines())
      EXPECT_EQ(line.find(secret), std::string::npos) << what << ": " << line;
  }
}

}  // namespace
