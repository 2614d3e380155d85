#include "src/screens/InputCodeVC.h"

#include "platform/base/format.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "src/Config/UserManager.h"
#include "src/Config/ZQUtil.h"
#include "src/app/request/Request.h"
#include "src/app/widgets/ZQColor.h"

namespace {

// A registration or reset whose outcome the network hid, and the check that could not tell it either
// (short enough for one line of the toast).
constexpr const char* kSignUpMaybeMade = "网络连接失败，账号可能已注册";
constexpr const char* kResetMaybeMade = "网络连接失败，密码可能已重置";

}  // namespace

InputCodeVC::~InputCodeVC() {
  stopTimer();
}

void InputCodeVC::onCreate() {
  LW_DCHECK_MAIN_THREAD();
  observe({kNotifRequestValid, kNotifRequestRegister, kNotifRequestLogin, kNotifRequestReset,
           kNotifRequestCheckRegister});
  PushedScreenVC::onCreate();
  initView();
}

void InputCodeVC::initView() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth();
  const double C = W - 140;
  auto sc = addForm(320, 233);
  auto free = addLabel(*sc, ui::Rect(10, 10, W - 20, 30), "首次注册即可免费上网30分钟", "a4dd76", 14);
  free->setTextAlignment(ui::TextAlignment::Center);
  addLabel(*sc, ui::Rect(10, 40, W - 20, 30), ZQUtil::Connect("你的手机号码为：", _phone), "b2b2b2", 14);

  addBox(*sc, ui::Rect(10, 70, C, 40));
  _codeTf = addField(*sc, ui::Rect(20, 70, C, 40), "请输入验证码", false);
  auto clearCode = addButton(*sc, ui::Rect(C - 20, 80, 20, 20), kInputCodeClearCodeTag);
  clearCode->setBackgroundImage(ui::Image::imageNamed("icon_delete1"), ui::kControlStateNormal);
  _codeBt = addMainButton(*sc, ui::Rect(C + 16, 70, 114, 40), kInputCodeGetCodeTag, "获取验证码");

  addBox(*sc, ui::Rect(10, 118, W - 20, 40));
  _pwdTf = addField(*sc, ui::Rect(20, 118, W - 20, 40), "请输入6-16位密码", true);
  auto clearPwd = addButton(*sc, ui::Rect(W - 40, 128, 20, 20), kInputCodeClearPasswordTag);
  clearPwd->setBackgroundImage(ui::Image::imageNamed("phone_clear"), ui::kControlStateNormal);
  _nextBt = addMainButton(*sc, ui::Rect(10, 178, 300, 40), kInputCodeNextTag, "下一步");
}

void InputCodeVC::onStart() {
  LW_DCHECK_MAIN_THREAD();
  view();  // the Request is made with the view
  sendVerifyCode();
}

void InputCodeVC::sendVerifyCode() {
  LW_DCHECK_MAIN_THREAD();
  pushLoadView("");
  _request->Valid(notificationName(kNotifRequestValid), _phone, _type != 0 ? 2 : 1, 1);
}

std::string InputCodeVC::codeId() const {
  // Without a code reply there is no id: the server's answer decides.
  const base::Value& id = _data["id"];
  if (id.isString()) return id.str();
  if (id.isNumber() && !id.isBool()) return id.description();
  return "";
}

void InputCodeVC::registerAccount() {
  LW_DCHECK_MAIN_THREAD();
  pushLoadView("");
  _sentPassword = _pwdTf->text();
  _request->MobileSignup(notificationName(kNotifRequestRegister), _sentPassword, codeId(), _codeTf->text());
}

void InputCodeVC::resetPassword() {
  LW_DCHECK_MAIN_THREAD();
  pushLoadView("");
  _sentPassword = _pwdTf->text();
  _request->Reset(notificationName(kNotifRequestReset), _data["uid"].longLongValue(), codeId(),
                  _codeTf->text(), _sentPassword);
}

void InputCodeVC::autoLogin() {
  LW_DCHECK_MAIN_THREAD();
  pushLoadView("");
  _request->Login(notificationName(kNotifRequestLogin), _phone, _sentPassword, 18);
}

void InputCodeVC::checkOutcome(bool goOn) {
  LW_DCHECK_MAIN_THREAD();
  _checkGoesOn = goOn;
  // A reset is proven by the new password logging in.
  if (_type != InputCodeTypeRegister) return autoLogin();
  pushLoadView("");
  _request->checkIsRegister(notificationName(kNotifRequestCheckRegister), _phone);
}

void InputCodeVC::stopTimer() {
  if (_timer && _timer->isValid()) _timer->invalidate();
  _timer.reset();
}

void InputCodeVC::downCount() {
  LW_DCHECK_MAIN_THREAD();
  --count_;
  if (count_ > 0) {
    _codeBt->setEnabled(false);
    _codeBt->setTitle(base::format("%d秒", count_), ui::kControlStateNormal);
    return;
  }
  _codeBt->setTitle("获取验证码", ui::kControlStateNormal);
  stopTimer();
  _codeBt->setEnabled(true);
}

void InputCodeVC::onClick(int tag) {
  LW_DCHECK_MAIN_THREAD();
  switch (tag) {
    case kInputCodeClearCodeTag:
      _codeTf->setText("");
      return;
    case kInputCodeGetCodeTag:
      sendVerifyCode();
      return;
    case kInputCodeClearPasswordTag:
      _pwdTf->setText("");
      return;
    case kInputCodeNextTag:
      next();
      return;
    default:
      return;
  }
}

bool InputCodeVC::textFieldShouldReturn(ui::TextField& field) {
  LW_DCHECK_MAIN_THREAD();
  field.resignFirstResponder();
  if (&field == _codeTf.get()) {
    _pwdTf->becomeFirstResponder();
  } else if (&field == _pwdTf.get()) {
    onClick(kInputCodeNextTag);
  }
  return true;
}

void InputCodeVC::next() {
  _codeTf->resignFirstResponder();
  _pwdTf->resignFirstResponder();
  if (base::utf16Length(_codeTf->text()) <= 3) return toast("请输入正确的验证码");
  if (_pwdTf->text().empty()) return toast("请输入密码");
  if (base::utf16Length(_pwdTf->text()) < 6) return toast("密码必须大于6位");
  // The call before may have been made and its code used: the back end tells first.
  if (_outcomeUnknown) return checkOutcome(true);
  if (_type == InputCodeTypeRegister)
    registerAccount();
  else
    resetPassword();
}

void InputCodeVC::onCodeReply(const std::shared_ptr<JsonResult>& reply) {
  popLoadView();
  if (!succeeded(reply) || reply->data().isNil() || reply->data().isNull())
    return toast(serverMessage(reply).value_or("验证码发送失败"));
  _data = reply->data();
  toast("验证码发送成功");
  // One countdown at a time: a second code reply starts it again instead of adding a second timer.
  stopTimer();
  std::weak_ptr<InputCodeVC> self = std::static_pointer_cast<InputCodeVC>(shared_from_this());
  _timer = base::Timer::scheduled(1.0, true, [self](base::Timer&) {
    if (auto s = self.lock()) s->downCount();
  });
  count_ = 60;
}

void InputCodeVC::onAccountReply(const std::shared_ptr<JsonResult>& reply, bool signUp) {
  popLoadView();
  // No answer: the call may have been made. The back end tells which.
  if (!reply) {
    _outcomeUnknown = true;
    return checkOutcome(false);
  }
  if (succeeded(reply) && reply->success() && !reply->data().isNil() && !reply->data().isNull()) {
    toast(signUp ? "注册成功" : "重置密码成功");
    return autoLogin();
  }
  toast(serverMessage(reply).value_or(signUp ? "注册失败" : "重置密码失败"));
}

void InputCodeVC::onCheckReply(const std::shared_ptr<JsonResult>& reply) {
  popLoadView();
  switch (registration(reply)) {
    case Registration::Registered:
      _outcomeUnknown = false;
      toast("注册成功");
      return autoLogin();
    case Registration::NotRegistered:
      _outcomeUnknown = false;
      if (_checkGoesOn) return registerAccount();
      return toast("注册失败");
    case Registration::Unknown:
      return toast(kSignUpMaybeMade);
  }
}

bool InputCodeVC::resetWasMade(const std::shared_ptr<JsonResult>& reply) {
  // No answer, or none the back end stands by: the reset's outcome is still unknown.
  if (!reply || reply->httpStatus() != 200 || reply->status() >= 500) {
    toast(kResetMaybeMade);
    return false;
  }
  _outcomeUnknown = false;
  if (succeeded(reply)) return true;
  // The new password was refused: the reset was not made.
  if (_checkGoesOn)
    resetPassword();
  else
    toast("重置密码失败");
  return false;
}

void InputCodeVC::onLoginReply(const std::shared_ptr<JsonResult>& reply) {
  popLoadView();
  if (_outcomeUnknown && _type != InputCodeTypeRegister && !resetWasMade(reply)) return;
  if (!succeeded(reply)) {
    if (auto message = serverMessage(reply)) return toast(*message);
    // The registration or reset stays done; the user logs in from the root screen's road.
    toast("登录失败");
    return popToRoot();
  }
  auto user = loginRecord(reply, _phone, _sentPassword);
  // A reply whose session cannot be used logs nobody in; the user may try again from here.
  if (!user) return toast("登录失败");
  UserManager::sharedManager()->setCurrentUser(*user);
  toast("登录成功");
  popToRoot();
}

void InputCodeVC::receivesMessage(const base::Notification& n) {
  LW_DCHECK_MAIN_THREAD();
  auto reply = n.object.as<JsonResult>();
  if (n.name == notificationName(kNotifRequestValid)) return onCodeReply(reply);
  if (n.name == notificationName(kNotifRequestRegister)) return onAccountReply(reply, true);
  if (n.name == notificationName(kNotifRequestReset)) return onAccountReply(reply, false);
  if (n.name == notificationName(kNotifRequestLogin)) return onLoginReply(reply);
  if (n.name == notificationName(kNotifRequestCheckRegister)) return onCheckReply(reply);
}
