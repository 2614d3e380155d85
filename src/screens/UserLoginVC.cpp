/*
 * Builds the log-in form, checks the typed values and runs a two-step log-in over notifications.
 * initData must run before initView, which reads the remember-password flag for the toggle glyph
 * and the password prefill. login sends the first request. receivesMessage hands its reply to
 * onLoginReply, which stores the user and sends synclogin, and the reply to that closes the
 * screen.
 */
#include "src/screens/UserLoginVC.h"

#include "platform/base/strings.h"
#include "platform/ui/navigation_controller.h"
#include "src/Config/UserManager.h"
#include "src/Config/ZQUtil.h"
#include "src/app/request/Request.h"
#include "src/app/widgets/ZQColor.h"
#include "src/app/widgets/ZQFont.h"
#include "src/screens/InputPhoneVC.h"

void UserLoginVC::onCreate() {
  initData();
  PushedScreenVC::onCreate();
  initView();
}

void UserLoginVC::initData() {
  isSavePassword_ = UserManager::sharedManager()->isSavePassword();
  observe({kNotifRequestLogin, kNotifRequestAsyLogin});
}

void UserLoginVC::initView() {
  const double W = ZQUtil::getWidth();
  auto sc = addForm(320, 285);

  struct Row {
    double y, glyphSize;
    const char* glyph;
    const char* placeholder;
    bool secure;
  };
  // One table drives both rows. The secure flag masks the field and also picks the member it is
  // stored in, so the first row fills _accountTf and the second fills _pwdTf.
  const Row rows[] = {{20, 30, kGlyphAccount, "请输入手机号", false},
                      {80, 33, kGlyphPassword, "请输入6-16位密码", true}};
  for (const Row& row : rows) {
    addBox(*sc, ui::Rect(10, row.y, 300, 40));
    auto glyph = ui::Label::create(ui::Rect(10, row.y, 40, 40));
    glyph->setFont(ZQFont::fontByIcon(row.glyphSize));
    glyph->setTextAlignment(ui::TextAlignment::Center);
    glyph->setTextColor(ZQColor::hex("d1d1d1"));
    glyph->setText(row.glyph);
    glyph->setUserInteractionEnabled(false);
    sc->addSubview(glyph);
    (row.secure ? _pwdTf : _accountTf) =
        addField(*sc, ui::Rect(50, row.y, 300, 40), row.placeholder, row.secure);
  }

  _toggleBt = addButton(*sc, ui::Rect(10, 140, 25, 25), kUserLoginToggleTag);
  _toggleBt->titleLabel()->setFont(ZQFont::fontByIcon(20));
  _toggleBt->setTitleColor(ZQColor::hex("696969"), ui::kControlStateNormal);
  _toggleBt->setTitle(isSavePassword_ ? kGlyphRememberOn : kGlyphRememberOff, ui::kControlStateNormal);
  addLabel(*sc, ui::Rect(35, 140, 260, 25), "记住密码", "393939", 14);

  _loginBt = addMainButton(*sc, ui::Rect(10, 180, 300, 40), kUserLoginButtonTag, "登录");

  const char* links[] = {"注册账号", "忘记密码?"};
  const char* colours[] = {"393939", "35cdef"};
  for (int i = 0; i < 2; ++i) {
    // The links split W - 20 into halves, with tags kUserLoginRegisterTag + i, so the second is
    // kUserLoginForgetTag. With W = 320 each is 150 wide, at x 10 and 160.
    auto b =
        addButton(*sc, ui::Rect(10 + i * (W - 20) / 2, 230, (W - 20) / 2, 40), kUserLoginRegisterTag + i);
    b->setTitle(links[i], ui::kControlStateNormal);
    b->titleLabel()->setFont(ZQFont::font(14));
    b->setTitleColor(ZQColor::hex(colours[i]), ui::kControlStateNormal);
    b->setContentHorizontalAlignment(i == 0 ? ui::ControlContentHorizontalAlignment::Left
                                            : ui::ControlContentHorizontalAlignment::Right);
  }

  // The account is prefilled whenever a last user exists, the password only when remembering is
  // on. A missing value leaves the field empty.
  if (auto last = UserManager::sharedManager()->getLastUser()) {
    _accountTf->setText(last->account().value_or(""));
    if (isSavePassword_) _pwdTf->setText(last->pwd().value_or(""));
  }
}

void UserLoginVC::onClick(int tag) {
  switch (tag) {
    case kUserLoginButtonTag:
      login();
      return;
    case kUserLoginToggleTag:
      isSavePassword_ = !isSavePassword_;
      _toggleBt->setTitle(isSavePassword_ ? kGlyphRememberOn : kGlyphRememberOff, ui::kControlStateNormal);
      UserManager::sharedManager()->savePassword(isSavePassword_);
      return;
    case kUserLoginRegisterTag:
    case kUserLoginForgetTag:
      // tag - kUserLoginRegisterTag gives 0 for registration and 1 for the forgotten password, the
      // value InputPhoneVC is built with.
      if (auto nav = navigationController())
        nav->pushViewController(std::make_shared<InputPhoneVC>(tag - kUserLoginRegisterTag), true);
      return;
    default:
      return;
  }
}

bool UserLoginVC::textFieldShouldReturn(ui::TextField& field) {
  // The keyboard is always dismissed first. Return on the account then moves to the password,
  // return on the password acts as the log-in button, and true is always returned.
  field.resignFirstResponder();
  if (&field == _accountTf.get()) {
    _pwdTf->becomeFirstResponder();
  } else if (&field == _pwdTf.get()) {
    onClick(kUserLoginButtonTag);
  }
  return true;
}

void UserLoginVC::login() {
  _accountTf->resignFirstResponder();
  _pwdTf->resignFirstResponder();
  if (_accountTf->text().empty()) return toast("请输入正确的手机号码");
  // The length is counted in UTF-16 units, not bytes: "abc123" is 6 and passes, a password of
  // three Chinese characters is 3 and is refused, and 17 units are refused too.
  const size_t length = base::utf16Length(_pwdTf->text());
  if (length < 6 || length > 16) return toast("密码不能小于6位并且不能大于16位！");
  pushLoadView("登录中...");
  _request->Login(notificationName(kNotifRequestLogin), _accountTf->text(), _pwdTf->text(), 18);
}

void UserLoginVC::onLoginReply(const std::shared_ptr<JsonResult>& reply) {
  popLoadView();
  if (!succeeded(reply)) return toast(serverMessage(reply).value_or("登录失败"));
  auto user = loginRecord(reply, _accountTf->text(), _pwdTf->text());
  // A reply whose session cannot be used logs nobody in.
  if (!user) return toast("登录失败");
  // The user becomes current before synclogin is sent, so the synclogin reply only decides whether
  // the success toast shows.
  UserManager::sharedManager()->setCurrentUser(*user);
  _request->synclogin(notificationName(kNotifRequestAsyLogin));
}

void UserLoginVC::receivesMessage(const base::Notification& n) {
  auto reply = n.object.as<JsonResult>();
  if (n.name == notificationName(kNotifRequestLogin)) return onLoginReply(reply);
  if (n.name == notificationName(kNotifRequestAsyLogin)) {
    popLoadView();
    if (succeeded(reply)) toast("登录成功");
    popToRoot();
  }
}
