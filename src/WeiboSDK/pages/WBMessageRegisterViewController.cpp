/*
 * Runs the SMS log-in screen: the user picks a country, enters a phone number, asks for a code,
 * types it and submits. viewDidLoad builds the scroll view, fields and buttons. getVerifyCode
 * sends a GET to the send URL and starts a 60-second resend countdown on a repeating timer.
 * SendVerify checks the code and POSTs to the submit URL with the last stored send reply merged
 * in. Both requests report to the finish or fail callback, which tells them apart by address,
 * stores a send reply in user defaults or turns a submit reply into an authorize response sent
 * after dismissal; the object must be owned by a shared_ptr before viewDidLoad, and all of this
 * runs on the main thread.
 */
#include "src/WeiboSDK/pages/WBMessageRegisterViewController.h"

#include <algorithm>
#include <cmath>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/runloop.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/settings.h"
#include "platform/base/strings.h"
#include "platform/base/user_defaults.h"
#include "platform/device/environment.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_measurer.h"
#include "platform/ui/web_view.h"
#include "src/WeiboSDK/core/WBBaseRequest.h"
#include "src/WeiboSDK/core/WBSDKJSONCodec.h"
#include "src/WeiboSDK/core/WBSDKKitState.h"
#include "src/WeiboSDK/core/WBSettingKeys.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/WeiboSDK/core/WeiboSDK3rdApp.h"
#include "src/WeiboSDK/pages/WBSDKBasicWebViewController.h"
#include "src/WeiboSDK/widgets/WBSDKImageHelpers.h"
#include "src/WeiboSDK/widgets/WBSDKNavigationBar.h"
#include "src/WeiboSDK/widgets/WBTSizes.h"

using namespace WBTSizes;

namespace {

constexpr const char* kTips = "请确认国家和地区并填写手机号";
constexpr const char* kGetCode = "获取验证码";
constexpr const char* kResend = "重新发送验证码";
constexpr const char* kNotElevenDigits = "你的手机号不是11位数";
constexpr const char* kBadPhone = "手机号格式不正确";
constexpr const char* kEnterPhone = "请输入手机号";
constexpr const char* kEnterCode = "请输入验证码";
constexpr const char* kCodeSixDigits = "验证码应为6位数字";
constexpr const char* kNetworkPoor = "网络不给力，稍后再试试吧";
constexpr const char* kDefaultTermsOrigin = "http://localhost";
constexpr const char* kDefaultPrivacyOrigin = "http://127.0.0.1";
constexpr const char* kDefaultFaqURL = "http://localhost/faq";
constexpr long kWrongCodeError = 21331;

ui::Color grey(int level) {
  return ui::Color::colorWithWhite(level / 255.0, 1);
}
ui::Color rgb(int r, int g, int b) {
  return ui::Color::colorWithRed(r / 255.0, g / 255.0, b / 255.0, 1);
}

// A missing Settings instance, a missing key and an empty value all fall back to `fallback`.
std::string setting(const char* key, const char* fallback) {
  auto settings = base::Settings::shared();
  std::string value = settings ? settings->string(key).value_or("") : "";
  return value.empty() ? fallback : value;
}

std::string openApiBase() {
  std::string base = setting(kWeiboOpenApiURLSetting, "");
  // Adds a trailing slash so a path can be appended: "api" becomes "api/"; an empty base stays
  // empty, leaving the bare path.
  if (!base.empty() && base.back() != '/') base += '/';
  return base;
}

double shorterSide() {
  const ui::Rect s = ui::Screen::bounds();
  return std::min(s.width(), s.height());
}
double longerSide() {
  const ui::Rect s = ui::Screen::bounds();
  return std::max(s.width(), s.height());
}
bool shortScreen() {
  // A screen whose longer side is 480 points or less; on such screens the form scrolls while
  // editing.
  return longerSide() <= 480;
}
int systemMajor() {
  return device::Environment::shared().systemMajorVersion();
}

// Blanks without line ends.
bool isBlank(char32_t c) {
  // Space, tab, no-break space and the Unicode space separators; line ends are left to isLineEnd.
  return c == ' ' || c == '\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}
bool isLineEnd(char16_t c) {
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::string textOf(const base::Value& v) {
  // Strings as they are, nil as empty text, any other value through its description, so a number
  // becomes its printed form.
  return v.isString() ? v.str() : v.isNil() ? std::string() : v.description();
}

}  // namespace

WBMessageRegisterViewController::WBMessageRegisterViewController(std::optional<std::string> title)
    : initialTitle_(std::move(title)) {
  LW_DCHECK_MAIN_THREAD();
  // A title given here is set at once; viewDidLoad sets the default only when the title is still
  // empty.
  if (initialTitle_) setTitle(*initialTitle_);
}

WBMessageRegisterViewController::~WBMessageRegisterViewController() {
  // Stops any timer still held, so the run loop no longer fires it.
  if (_resendCodeTimer) _resendCodeTimer->invalidate();
}

std::string WBMessageRegisterViewController::sendURL() {
  return openApiBase() + kWBSmsSendPath;
}
std::string WBMessageRegisterViewController::submitURL() {
  return openApiBase() + kWBSmsSubmitPath;
}
std::string WBMessageRegisterViewController::termsLinkURL() {
  // The link target; attributedLabelDidSelectLinkWithURL matches a tap against this exact string
  // and then opens a variant with a language value.
  return setting(kWeiboTermsOriginSetting, kDefaultTermsOrigin) +
         std::string("/dpool/ttt/h5/regagreement.php?from=h5&lang=");
}
std::string WBMessageRegisterViewController::privacyLinkURL() {
  return setting(kWeiboPrivacyOriginSetting, kDefaultPrivacyOrigin) +
         std::string("/reg/privacyagreement?from=h5&wm=3349");
}

void WBMessageRegisterViewController::viewDidLoad() {
  LW_DCHECK_MAIN_THREAD();
  auto self = std::static_pointer_cast<WBMessageRegisterViewController>(shared_from_this());
  std::weak_ptr<WBMessageRegisterViewController> weak = self;
  auto& root = *view();
  root.setBackgroundColor(grey(242));
  if (title().empty()) setTitle("验证码登陆");

  const double width = root.bounds().width(), height = root.bounds().height();
  // From system major version 7 the content sits under a 64-point bar, so the scroll view starts
  // at 64 and is 64 shorter; older systems start at 0 and take off 44.
  const double top = systemMajor() >= 7 ? 64 : 0;
  _backgroundScrollView =
      ui::ScrollView::create(ui::Rect(0, top, width, height - (systemMajor() >= 7 ? 64 : 44)));
  _backgroundScrollView->setShowsHorizontalScrollIndicator(false);
  _backgroundScrollView->setShowsVerticalScrollIndicator(false);
  // Scrolling stays off until a field begins editing.
  _backgroundScrollView->setScrollEnabled(false);
  auto tap = ui::TapGestureRecognizer::create();
  // The keyboard-hiding tap still lets touches reach the fields and buttons under it.
  tap->setCancelsTouchesInView(false);
  // Weak capture: the recognizer lives in the view tree, and a strong self here would keep the
  // controller alive.
  tap->addTarget(self, [weak](ui::GestureRecognizer&) {
    if (auto s = weak.lock()) s->keyboardHide();
  });
  _backgroundScrollView->addGestureRecognizer(tap);
  root.addSubview(_backgroundScrollView);
  auto& scroll = *_backgroundScrollView;
  const double scrollWidth = scroll.bounds().width();

  tipsLabel = ui::Label::create(ui::Rect(0, 0, scrollWidth, 44));
  tipsLabel->setText(kTips);
  tipsLabel->setTextAlignment(ui::TextAlignment::Center);
  tipsLabel->setFont(ui::Font::systemFontOfSize(13));
  tipsLabel->setTextColor(grey(130));
  scroll.addSubview(tipsLabel);

  // Each control is placed from the bottom of the one above it, so the order of creation fixes the
  // layout.
  _countryView = WBSDKPhoneCountryView::create(ui::Rect(0, wbsdkBottom(*tipsLabel), scrollWidth, 55));
  _countryView->addTarget(
      self,
      [weak](ui::Control&) {
        if (auto s = weak.lock()) s->countryBtnClick();
      },
      ui::kControlEventTouchUpInside);
  scroll.addSubview(_countryView);

  _textFieldBackgroudImageView =
      ui::ImageView::create(ui::Rect(0, wbsdkBottom(*_countryView) + 10, scrollWidth, 100));
  _textFieldBackgroudImageView->setImage(
      ui::Image::imageNamed("WeiboSDK.bundle/images/login_background.png"));
  scroll.addSubview(_textFieldBackgroudImageView);

  // Shared setup for both fields: number pad, this controller as text delegate, and an
  // editing-changed handler that re-evaluates the login button.
  auto makeField = [&](const char* placeholder) {
    auto field = WBSDKTextField::create(ui::Rect(12, 0, scrollWidth - 24, 50));
    field->setPlaceholder(placeholder);
    field->setFont(ui::Font::systemFontOfSize(16));
    field->setTextColor(grey(51));
    field->setPlaceholderColor(grey(189));
    field->setBackgroundColor(ui::Color::clearColor());
    field->setKeyboardType(ui::KeyboardType::NumberPad);
    field->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self));
    field->addTarget(
        self,
        [weak](ui::Control& c) {
          if (auto s = weak.lock()) s->textFieldValueDidChanged(static_cast<ui::TextField&>(c));
        },
        ui::kControlEventEditingChanged);
    scroll.addSubview(field);
    return field;
  };
  _phoneNumberTextField = makeField("请输入你的手机号");
  // The phone field sits on the top edge of the 100-point background image and the code field on
  // its bottom edge, so the two 50-point fields fill it.
  setWbsdkTop(*_phoneNumberTextField, wbsdkTop(*_textFieldBackgroudImageView));
  _phoneNumberTextField->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
  _phoneNumberTextField->setReturnKeyType(ui::ReturnKeyType::Next);
  _phoneNumberTextField->traits().autocapitalization = false;
  _verifyCodeTextField = makeField(kEnterCode);
  setWbsdkBottom(*_verifyCodeTextField, wbsdkBottom(*_textFieldBackgroudImageView));
  _verifyCodeTextField->setReturnKeyType(ui::ReturnKeyType::Done);

  _sendVerifyCodeButton = ui::Button::create(ui::ButtonType::Custom);
  _sendVerifyCodeButton->setTitle(kGetCode, ui::kControlStateNormal);
  _sendVerifyCodeButton->titleLabel()->setFont(ui::Font::systemFontOfSize(16));
  _sendVerifyCodeButton->setTitleColor(rgb(80, 125, 175), ui::kControlStateNormal);
  _sendVerifyCodeButton->setTitleColor(grey(189), ui::kControlStateDisabled);
  _sendVerifyCodeButton->setBackgroundImage(
      WBSDKStretch::wbsdk_stretchableImageByCenter(
          ui::Image::imageNamed("WeiboSDK.bundle/images/verify_code_button.png")),
      ui::kControlStateNormal);
  _sendVerifyCodeButton->setBackgroundImage(
      WBSDKStretch::wbsdk_stretchableImageByCenter(
          ui::Image::imageNamed("WeiboSDK.bundle/images/verify_code_button_highlighted.png")),
      ui::kControlStateHighlighted);
  // Starts with width 0; resizeSendButton sets the width from the title and pins the right edge 12
  // points in.
  _sendVerifyCodeButton->setFrame(ui::Rect(0, wbsdkTop(*_verifyCodeTextField) + 12, 0, 26));
  resizeSendButton();
  _sendVerifyCodeButton->addTarget(
      self,
      [weak](ui::Control&) {
        if (auto s = weak.lock()) s->getVerifyCode();
      },
      ui::kControlEventTouchUpInside);
  scroll.addSubview(_sendVerifyCodeButton);

  _toastMessageLabel = ui::Label::create();
  _toastMessageLabel->setFont(ui::Font::systemFontOfSize(13));
  _toastMessageLabel->setTextAlignment(ui::TextAlignment::Left);
  _toastMessageLabel->setNumberOfLines(2);
  _toastMessageLabel->setLineBreakMode(ui::LineBreakMode::ByTruncatingTail);
  // Starts at zero width and one line high, and toastDisplayWithMessage sets the real size; the x
  // inset scales with the shorter side: 12 on a 320-point side, 15 on 400.
  _toastMessageLabel->setFrame(ui::Rect(shorterSide() / 320 * 12, wbsdkBottom(*_verifyCodeTextField) + 12, 0,
                                        std::ceil(_toastMessageLabel->font().lineHeight())));
  scroll.addSubview(_toastMessageLabel);

  // Scaled from a 320×568 layout: on a 375×667 screen the button is 375/320×296 = 346.875 wide and
  // 667/568×44 ≈ 51.67 high.
  const double buttonWidth = shorterSide() / 320 * 296, buttonHeight = longerSide() / 568 * 44;
  _loginButton =
      ui::Button::create(ui::ButtonType::Custom, ui::Rect((scrollWidth - buttonWidth) / 2,
                                                          wbsdkBottom(*_textFieldBackgroudImageView) + 36,
                                                          buttonWidth, buttonHeight));
  _loginButton->setTitle("确定", ui::kControlStateNormal);
  _loginButton->titleLabel()->setFont(ui::Font::systemFontOfSize(17));
  _loginButton->setTitleColor(ui::Color::whiteColor(), ui::kControlStateNormal);
  _loginButton->setTitleColor(grey(238), ui::kControlStateHighlighted);
  _loginButton->setTitleColor(ui::Color::whiteColor().withAlpha(0.3), ui::kControlStateDisabled);
  for (auto [name, state] :
       {std::pair{"WeiboSDK.bundle/images/common_button_big_blue.png", ui::kControlStateNormal},
        std::pair{"WeiboSDK.bundle/images/common_button_big_blue_highlighted.png",
                  ui::kControlStateHighlighted},
        std::pair{"WeiboSDK.bundle/images/common_button_big_bule_disable.png", ui::kControlStateDisabled}})
    _loginButton->setBackgroundImage(
        WBSDKStretch::wbsdk_stretchableImageByCenter(ui::Image::imageNamed(name)), state);
  // Disabled until both fields hold text; textFieldValueDidChanged switches it.
  _loginButton->setEnabled(false);
  _loginButton->addTarget(
      self,
      [weak](ui::Control&) {
        if (auto s = weak.lock()) s->SendVerify();
      },
      ui::kControlEventTouchUpInside);
  scroll.addSubview(_loginButton);

  auto service = ui::Label::create(ui::Rect(12, wbsdkBottom(*_loginButton) + 12, scrollWidth - 12, 16));
  service->setText("此服务由微博支持，");
  service->setFont(ui::Font::systemFontOfSize(13));
  service->setTextColor(grey(130));
  service->setTextAlignment(ui::TextAlignment::Left);
  scroll.addSubview(service);

  auto agreement = stipulationLabel();
  const ui::Size one = agreement->sizeThatFits(ui::Size{0, 0});
  agreement->setFrame(ui::Rect(12, wbsdkBottom(*service) + 12, one.width, one.height));
  scroll.addSubview(agreement);
  scroll.setContentSize({width, wbsdkBottom(*_loginButton) + 10});
}

void WBMessageRegisterViewController::viewWillAppear(bool) {
  LW_DCHECK_MAIN_THREAD();
  // The bar shows the items of the controller on top.
  std::weak_ptr<WBMessageRegisterViewController> weak =
      std::static_pointer_cast<WBMessageRegisterViewController>(shared_from_this());
  if (auto nav = navigationController())
    wbsdk_setNavigationBarItems(*nav, title(), "取消", [weak] {
      if (auto s = weak.lock()) s->presentedVCBackButtonClicked();
    });
}

std::shared_ptr<WBSDKLinkAttributedLabel> WBMessageRegisterViewController::stipulationLabel() {
  LW_DCHECK_MAIN_THREAD();
  // Built once and cached, so the links and the delegate are added only on the first call.
  if (stipulationLabel_) return stipulationLabel_;
  const std::string terms = "微博使用协议", privacy = "隐私条款";
  // The sentence is assembled from the two link words so their positions can be looked up in it
  // below.
  const std::string text = base::format("%@%@%@%@%@", "点击“确定”代表你同意", terms, "和", privacy, "。");
  auto label = WBSDKLinkAttributedLabel::create();
  label->setFont(ui::Font::systemFontOfSize(13));
  label->setTextColor(grey(130));
  label->setLineBreakMode(ui::LineBreakMode::ByCharWrapping);
  label->setNumberOfLines(0);
  label->setBackgroundColor(ui::Color::clearColor());
  label->setLinkAttributes({std::nullopt, rgb(80, 125, 175), false, false});
  std::weak_ptr<WBMessageRegisterViewController> weak =
      std::static_pointer_cast<WBMessageRegisterViewController>(shared_from_this());
  // Kept in linkDelegate_ so it lives as long as this controller; it forwards taps through a weak
  // reference.
  linkDelegate_ = std::make_shared<WBSDKLinkAttributedLabelDelegate>();
  linkDelegate_->didSelectLinkWithURL = [weak](WBSDKLinkAttributedLabel&, const std::string& url) {
    if (auto s = weak.lock()) s->attributedLabelDidSelectLinkWithURL(url);
  };
  label->setDelegate(linkDelegate_);
  label->setText(text);
  // Each link starts where rangeOfString finds its word in the full text and is as long as the
  // word in UTF-16 units: the four-character privacy word gives length 4.
  auto place = [&](const std::string& part) {
    size_t at = base::rangeOfString(text, part);
    return std::pair{at, base::utf16Length(part)};
  };
  auto [termsAt, termsLength] = place(terms);
  label->addLinkToURL(termsLinkURL(), termsAt, termsLength);
  auto [privacyAt, privacyLength] = place(privacy);
  label->addLinkToURL(privacyLinkURL(), privacyAt, privacyLength);
  stipulationLabel_ = label;
  return label;
}

// ---- Checks

bool WBMessageRegisterViewController::isEmptyOrWhitespace(const std::string& s) {
  // Empty text counts as blank; otherwise every UTF-16 unit must be a horizontal blank, so "\n"
  // alone is not blank.
  if (s.empty()) return true;
  for (char16_t u : base::utf8ToUTF16(s))
    if (!isBlank(u)) return false;
  return true;
}

bool WBMessageRegisterViewController::isPureInt(const std::string& s) {
  // Accepts optional blanks or line ends, one optional sign, at least one ASCII digit, then
  // optional blanks: " +86 " is true, "-" and "12a" are false; no length limit applies.
  const std::u16string u = base::utf8ToUTF16(s);
  auto skippable = [](char16_t c) { return isBlank(c) || isLineEnd(c); };
  size_t i = 0;
  while (i < u.size() && skippable(u[i])) ++i;
  if (i < u.size() && (u[i] == u'+' || u[i] == u'-')) ++i;
  const size_t digits = i;
  while (i < u.size() && u[i] >= u'0' && u[i] <= u'9') ++i;
  // No digit after the optional sign means the text is not an integer.
  if (i == digits) return false;
  while (i < u.size() && skippable(u[i])) ++i;
  return i == u.size();
}

bool WBMessageRegisterViewController::checkIsPhoneNumber() {
  LW_DCHECK_MAIN_THREAD();
  const std::string phone = base::trim(_phoneNumberTextField->text());
  const auto& selected = _countryView->currentCoutryCode();
  // The 11-unit length rule, on the trimmed text, applies only when the selected code is "0086";
  // other countries go straight to the digit check.
  if (base::utf16Length(phone) != 11 && selected && selected->code == "0086") {
    toastDisplayWithMessage(kNotElevenDigits, true);
    return false;
  }
  if (isPureInt(phone)) return true;
  toastDisplayWithMessage(kBadPhone, true);
  return false;
}

void WBMessageRegisterViewController::textFieldValueDidChanged(ui::TextField& field) {
  LW_DCHECK_MAIN_THREAD();
  if (&field != _phoneNumberTextField.get() && &field != _verifyCodeTextField.get()) return;
  // Login is enabled only while both fields are non-empty; emptying either also hides the toast.
  const bool both = !_phoneNumberTextField->text().empty() && !_verifyCodeTextField->text().empty();
  _loginButton->setEnabled(both);
  // nullopt hides the toast by zeroing its size.
  if (!both) toastDisplayWithMessage(std::nullopt, false);
}

void WBMessageRegisterViewController::toastDisplayWithMessage(const std::optional<std::string>& message,
                                                              bool isError) {
  LW_DCHECK_MAIN_THREAD();
  // The colour is set even when hiding, so it stays until the next call sets it.
  _toastMessageLabel->setTextColor(isError ? rgb(225, 65, 35) : grey(130));
  if (!message || message->empty()) {
    setWbsdkSize(*_toastMessageLabel, ui::Size{0, 0});
    return;
  }
  _toastMessageLabel->setText(*message);
  ui::TextLayoutOptions o;
  // Measured at the login button's width (296 on a 320-point side) with at most two lines; the
  // height is then capped at two line heights and both sides are rounded up.
  o.maxWidth = shorterSide() / 320 * 296;
  o.maxLines = 2;
  o.lineBreakMode = ui::LineBreakMode::ByTruncatingTail;
  ui::Size s = ui::TextMeasurer::current()->measure(*message, _toastMessageLabel->font(), o);
  s.height = std::min(s.height, _toastMessageLabel->font().lineHeight() * 2);
  setWbsdkSize(*_toastMessageLabel, ui::Size{std::ceil(s.width), std::ceil(s.height)});
}

// ---- Code request and countdown

void WBMessageRegisterViewController::resizeSendButton() {
  const auto& b = *_sendVerifyCodeButton;
  // Measures the current state's title, falling back to the normal title and then to empty; width
  // is text width plus 20, rounded up, so a 90.3-point title gives 111.
  const unsigned state = b.isEnabled() ? ui::kControlStateNormal : ui::kControlStateDisabled;
  const std::string title =
      b.titleForState(state).value_or(b.titleForState(ui::kControlStateNormal).value_or(""));
  const double w = ui::TextMeasurer::current()->measure(title, ui::Font::systemFontOfSize(16)).width + 20;
  setWbsdkWidth(*_sendVerifyCodeButton, std::ceil(w));
  // Keeps the right edge 12 points inside the root view, so a longer countdown title grows to the
  // left.
  setWbsdkRight(*_sendVerifyCodeButton, view()->bounds().width() - 12);
}

void WBMessageRegisterViewController::getVerifyCode() {
  LW_DCHECK_MAIN_THREAD();
  // An invalid phone shows a toast and nothing is sent.
  if (!checkIsPhoneNumber()) return;
  auto params = base::Dictionary::create();
  auto app = WeiboSDK3rdApp::currentApp();
  params->setObject(base::Value(app->appKey.value_or("")), base::Value("appkey"));
  params->setObject(base::Value(app->bundleID.value_or("")), base::Value("packagename"));
  // key_hash is added only when it is non-empty.
  if (std::string hash = WBSDKKitState::hashKey(); !hash.empty())
    params->setObject(base::Value(hash), base::Value("key_hash"));
  params->setObject(base::Value(WeiboSDK::getSDKVersion()), base::Value("version"));
  params->setObject(base::Value(_phoneNumberTextField->text()), base::Value("phone"));
  // Expired entries are pruned before adding; isSendRequest uses this list to recognise replies to
  // every send still alive.
  std::erase_if(sendRequests_, [](const std::weak_ptr<WBHttpRequest>& r) { return r.expired(); });
  sendRequests_.push_back(WBHttpRequest::requestWithURL(
      sendURL(), "GET", params,
      std::static_pointer_cast<WBHttpRequestDelegate>(
          std::static_pointer_cast<WBMessageRegisterViewController>(shared_from_this())),
      ""));
  // A countdown already running is not restarted; the code is sent again and the timer and title
  // keep their state.
  if (_resendCodeTimer) return;
  _resendTime = 60;
  // The countdown text goes on the disabled state, which the button shows while disabled: the
  // resend text followed by "(60s)".
  _sendVerifyCodeButton->setTitle(base::format("%@(%lds)", kResend, _resendTime), ui::kControlStateDisabled);
  _sendVerifyCodeButton->setEnabled(false);
  resizeSendButton();
  // The timer holds the screen until the countdown ends, as a target does.
  auto self = std::static_pointer_cast<WBMessageRegisterViewController>(shared_from_this());
  // Fires every second; the strong capture keeps this controller alive until changeTime drops the
  // timer.
  _resendCodeTimer = base::Timer::create(1.0, true, [self](base::Timer&) { self->changeTime(); });
  base::RunLoop::main()->addTimer(_resendCodeTimer, base::kDefaultRunLoopMode);
}

void WBMessageRegisterViewController::changeTime() {
  LW_DCHECK_MAIN_THREAD();
  // After 60 ticks the count reaches 0: the timer is moved out and invalidated, the normal title
  // becomes the resend text and the button is enabled again.
  --_resendTime;
  _sendVerifyCodeButton->setTitle(base::format("%@(%lds)", kResend, _resendTime), ui::kControlStateDisabled);
  resizeSendButton();
  if (_resendTime > 0) return;
  if (_resendCodeTimer) {
    // Moved out first so _resendCodeTimer is empty before invalidation, letting a later
    // getVerifyCode start a new countdown.
    auto timer = std::move(_resendCodeTimer);
    timer->invalidate();
  }
  _sendVerifyCodeButton->setTitle(kResend, ui::kControlStateNormal);
  _sendVerifyCodeButton->setEnabled(true);
  resizeSendButton();
}

// ---- Submit

void WBMessageRegisterViewController::SendVerify() {
  LW_DCHECK_MAIN_THREAD();
  // Ignores taps while a submit is in flight; either callback for that request clears submitting_.
  if (submitting_) return;  // one answer, one response
  const auto& selected = _countryView->currentCoutryCode();
  const std::string countryCode = selected ? selected->code : std::string();
  // The country code is prefixed unless it is exactly "86"; this joined text is only used for the
  // emptiness checks, and the phone parameter sent is the raw field text.
  const std::string candidate = base::trim(countryCode != "86" ? countryCode + _phoneNumberTextField->text()
                                                               : _phoneNumberTextField->text());
  const std::string code = _verifyCodeTextField->text();
  // With both inputs present, the code must pass isPureInt and be exactly 6 UTF-16 units long
  // before anything is sent.
  if (!candidate.empty() && !code.empty() && !isEmptyOrWhitespace(candidate) && !isEmptyOrWhitespace(code)) {
    if (!isPureInt(code) || base::utf16Length(code) != 6) {
      toastDisplayWithMessage(kCodeSixDigits, true);
      return;
    }
    _phoneNumberTextField->resignFirstResponder();
    _verifyCodeTextField->resignFirstResponder();
    // Starts from the dictionary saved from the last send reply, if any, and writes the app,
    // version, phone and code keys over it.
    auto stored = base::UserDefaults::standardUserDefaults()->dictionaryForKey(kWBVerifyCodeResponseKey);
    auto params = stored ? stored->mutableCopy() : base::Dictionary::create();
    auto app = WeiboSDK3rdApp::currentApp();
    params->setObject(base::Value(app->appKey.value_or("")), base::Value("appkey"));
    params->setObject(base::Value(app->bundleID.value_or("")), base::Value("packagename"));
    if (std::string hash = WBSDKKitState::hashKey(); !hash.empty())
      params->setObject(base::Value(hash), base::Value("key_hash"));
    params->setObject(base::Value(WeiboSDK::getSDKVersion()), base::Value("version"));
    params->setObject(base::Value(_phoneNumberTextField->text()), base::Value("phone"));
    params->setObject(base::Value(code), base::Value("code"));
    submitting_ = true;
    submitRequest_ = WBHttpRequest::requestWithURL(
        submitURL(), "POST", params,
        std::static_pointer_cast<WBHttpRequestDelegate>(
            std::static_pointer_cast<WBMessageRegisterViewController>(shared_from_this())),
        "");
    // The progress indicator covers the view until a callback hides it.
    hud = std::make_shared<WBSDKProgressHUD>(view());
    hud->setText("发送中");
    hud->show(true);
    return;
  }
  // Input is missing and neither field is editing: focus the phone field instead of showing a
  // toast.
  if (!_phoneNumberTextField->isEditing() && !_verifyCodeTextField->isEditing()) {
    _phoneNumberTextField->becomeFirstResponder();
    return;
  }
  // Phone present but no code: ask for the code only if the phone passes checkIsPhoneNumber, which
  // toasts its own error otherwise.
  if (!candidate.empty() && !isEmptyOrWhitespace(candidate)) {
    if (checkIsPhoneNumber()) toastDisplayWithMessage(kEnterCode, true);
    return;
  }
  toastDisplayWithMessage(kEnterPhone, true);
}

// ---- Answers

WBSmsReply WBMessageRegisterViewController::readSmsReply(bool submit,
                                                         const std::optional<std::string>& text) {
  WBSmsReply reply;
  // A missing reply or one that is not a JSON dictionary returns the default-constructed reply.
  base::Value parsed =
      text ? WBSDKJSONCodecDeserializing::weibosdk_objectFromWBSDKJSONString(*text) : base::Value();
  const base::Dictionary* object = parsed.dictionary();
  if (!object) return reply;
  reply.answer = object->mutableCopy();
  // Any "error" key, whatever its value, marks the reply as an error.
  const bool error = object->objectForKey("error") != nullptr;
  if (!submit) {
    reply.kind = error ? WBSmsReply::Kind::SendError : WBSmsReply::Kind::SendStored;
    // A send error adds the FAQ location from settings after the server's description for the
    // alert.
    if (error)
      reply.message = textOf(object->valueForKey("error_description")) + "\n如有问题，请到" +
                      setting(kWeiboFaqURLSetting, kDefaultFaqURL) + "查看";
    return reply;
  }
  if (!error) {
    reply.kind = WBSmsReply::Kind::SubmitSuccess;
    return reply;
  }
  reply.kind = WBSmsReply::Kind::SubmitError;
  reply.message = textOf(object->valueForKey("error_description"));
  // For an error_code equal to kWrongCodeError, every ASCII digit is removed from the message:
  // "code 123 wrong" becomes "code  wrong".
  if (object->valueForKey("error_code").longLongValue() == kWrongCodeError)
    std::erase_if(reply.message, [](char c) { return c >= '0' && c <= '9'; });
  return reply;
}

std::shared_ptr<WBAuthorizeResponse> WBMessageRegisterViewController::authorizeResponse(
    const base::Dictionary& answer, const base::Value& phone, double now) {
  auto response = WBAuthorizeResponse::response();
  response->statusCode = WBResponseStatusSuccess;
  auto userInfo = answer.mutableCopy();
  // userInfo is the whole answer plus the request's phone parameter, when that parameter exists.
  if (!phone.isNil()) userInfo->setObject(phone, base::Value("phone"));
  response->userInfo = userInfo;
  auto text = [&](const char* key) -> WBText {
    const base::Value& v = answer.valueForKey(key);
    return v.isNil() ? WBText() : WBText(textOf(v));
  };
  response->userID = text("uid");
  response->accessToken = text("oauth_token");
  response->refreshToken = text("refresh_token");
  // expires is added as seconds to now: now 1000 and expires 3600 give 4600.
  response->expirationDate = now + answer.valueForKey("expires").doubleValue();
  return response;
}

void WBMessageRegisterViewController::requestDidFinishLoadingWithResult(
    WBHttpRequest& request, const std::optional<std::string>& result) {
  LW_DCHECK_MAIN_THREAD();
  // Hides the progress indicator for any finishing request, send or submit.
  if (hud) {
    hud->hide(true);
    hud.reset();
  }
  // Requests are matched by address: the submit through its weak pointer, sends through
  // sendRequests_; a reply to neither is dropped.
  const bool isSubmit = submitRequest_.lock().get() == &request;
  // Cleared before parsing, so after a submit error the user can submit again.
  if (isSubmit) submitting_ = false;
  if (!isSubmit && !isSendRequest(request)) return;
  const WBSmsReply reply = readSmsReply(isSubmit, result);
  switch (reply.kind) {
    case WBSmsReply::Kind::Ignored:
      return;
    case WBSmsReply::Kind::SendError:
      return showAlert(reply.message);
    case WBSmsReply::Kind::SendStored:
      // A send reply without error is copied into user defaults; SendVerify later merges it into
      // the submit parameters.
      base::UserDefaults::standardUserDefaults()->setObject(base::Value(reply.answer->copy()),
                                                            kWBVerifyCodeResponseKey);
      return;
    case WBSmsReply::Kind::SubmitError:
      return toastDisplayWithMessage(reply.message, true);
    case WBSmsReply::Kind::SubmitSuccess:
      break;
  }
  // Only SubmitSuccess reaches this point; the response is passed to the app in the dismissal's
  // completion, after the screen is gone.
  auto response = authorizeResponse(*reply.answer, request.params().valueForKey("phone"), base::now());
  dismissViewController(true, [response] { WBSDKKitState::directlySendResponseToCurrentApp(response); });
}

void WBMessageRegisterViewController::requestDidFailWithError(WBHttpRequest& request, const base::ErrorPtr&) {
  LW_DCHECK_MAIN_THREAD();
  if (hud) {
    hud->hide(true);
    hud.reset();
  }
  // Only the submit request clears submitting_; any failure, send or submit, shows the network
  // alert.
  if (submitRequest_.lock().get() == &request) submitting_ = false;
  showAlert(kNetworkPoor);
}

bool WBMessageRegisterViewController::isSendRequest(const WBHttpRequest& request) const {
  // Compares the addresses of live requests; an expired entry locks to null and never matches.
  return std::any_of(sendRequests_.begin(), sendRequests_.end(),
                     [&](const std::weak_ptr<WBHttpRequest>& r) { return r.lock().get() == &request; });
}

void WBMessageRegisterViewController::showAlert(const std::string& message) {
  ui::AlertView::create("错误", message, {}, "确定")->show();
}

void WBMessageRegisterViewController::presentedVCBackButtonClicked() {
  LW_DCHECK_MAIN_THREAD();
  auto nav = navigationController();
  auto self = std::static_pointer_cast<ui::ViewController>(shared_from_this());
  // Acts only when this controller is the root of its navigation controller.
  if (!nav || nav->viewControllers().empty() || nav->viewControllers().front() != self) return;
  // The dismissing controller is the parent, else the presenter, else this controller; the cancel
  // response reaches the app after the dismissal.
  std::shared_ptr<ui::ViewController> from = parentViewController();
  if (!from) from = presentingViewController();
  if (!from) from = self;
  auto response = WBAuthorizeResponse::response();
  response->statusCode = WBResponseStatusUserCancel;
  from->dismissViewController(true,
                              [response] { WBSDKKitState::directlySendResponseToCurrentApp(response); });
}

// ---- Country, pages, keyboard

void WBMessageRegisterViewController::countryBtnClick() {
  LW_DCHECK_MAIN_THREAD();
  auto picker = WBCountryCodeViewController::create();
  auto nav = WBSDKPortraitOnlyNavigationControllerWithRoot(picker);
  // configData reads the picker's view bounds and calls shared_from_this, which the make_shared in
  // create allows.
  picker->configData(_countryView->countryArray());
  // This controller becomes the picker's weakly held delegate; countryCodeDidSelect stores the
  // choice in the country view.
  picker->setDelegate(std::static_pointer_cast<WBCountryCodeViewControllerDelegate>(
      std::static_pointer_cast<WBMessageRegisterViewController>(shared_from_this())));
  presentViewController(nav, true);
}

void WBMessageRegisterViewController::countryCodeDidSelect(const std::shared_ptr<WBSDKCountryCode>& code) {
  LW_DCHECK_MAIN_THREAD();
  _countryView->setCurrentCoutryCode(code);
}

void WBMessageRegisterViewController::openPage(const std::string& url, const std::string& title) {
  // The kit's own page: its bar, load bar, failure panel and close button.
  presentViewController(
      ui::NavigationController::create(std::make_shared<WBSDKBasicWebViewController>(url, title)), true);
}

void WBMessageRegisterViewController::attributedLabelDidSelectLinkWithURL(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  // A tap is identified by comparing with the URLs the links were built from; terms opens a
  // variant with lang=zh_CN, privacy opens its link unchanged, and any other URL does nothing.
  if (url == termsLinkURL()) {
    openPage(setting(kWeiboTermsOriginSetting, kDefaultTermsOrigin) +
                 std::string("/dpool/ttt/h5/regagreement.php?from=h5&lang=zh_CN"),
             "用户使用协议");
  } else if (url == privacyLinkURL()) {
    openPage(privacyLinkURL(), "隐私条款");
  }
}

void WBMessageRegisterViewController::textFieldDidBeginEditing(ui::TextField& field) {
  LW_DCHECK_MAIN_THREAD();
  _backgroundScrollView->setScrollEnabled(true);
  // On short screens the form scrolls up to offset 45 (85 before major version 7); keyboardHide
  // scrolls it back.
  if (shortScreen()) _backgroundScrollView->setContentOffset({0, systemMajor() >= 7 ? 45.0 : 85.0}, true);
  if (&field == _verifyCodeTextField.get()) {
    _toastMessageLabel->setHidden(false);
    // Entering the code field checks the phone again, so a phone error shows before the code is
    // typed.
    checkIsPhoneNumber();
  }
}

bool WBMessageRegisterViewController::textFieldShouldReturn(ui::TextField& field) {
  LW_DCHECK_MAIN_THREAD();
  // Return on the phone field moves to the code field; on the code field it submits.
  if (&field == _phoneNumberTextField.get())
    _verifyCodeTextField->becomeFirstResponder();
  else if (&field == _verifyCodeTextField.get())
    SendVerify();
  return true;
}

void WBMessageRegisterViewController::keyboardHide() {
  LW_DCHECK_MAIN_THREAD();
  // Short screens return to offset -65 (0 before major version 7) before both fields give up
  // focus.
  if (shortScreen()) _backgroundScrollView->setContentOffset({0, systemMajor() >= 7 ? -65.0 : 0.0}, true);
  _phoneNumberTextField->resignFirstResponder();
  _verifyCodeTextField->resignFirstResponder();
}
