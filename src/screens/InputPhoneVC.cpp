#include "src/screens/InputPhoneVC.h"

#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/ui/navigation_controller.h"
#include "src/Config/UserManager.h"
#include "src/Config/ZQUtil.h"
#include "src/app/request/Request.h"
#include "src/app/widgets/ZQColor.h"
#include "src/app/widgets/ZQFont.h"
#include "src/screens/InputCodeVC.h"

namespace {

constexpr const char* kUnknownError = "发生未知错误，请稍候再试！";

}  // namespace

// ---- InputPhoneVC

void InputPhoneVC::onCreate() {
  LW_DCHECK_MAIN_THREAD();
  observe({kNotifRequestCheckRegister});
  PushedScreenVC::onCreate();
  initView();
}

void InputPhoneVC::initView() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth();
  auto sc = addForm(320, 155);
  addLabel(*sc, ui::Rect(10, 10, W - 20, 30), "请填写正确的手机号，以便收到获奖通知！", "b2b2b2", 14);
  addBox(*sc, ui::Rect(10, 40, W - 20, 40));
  _phoneTf = addField(*sc, ui::Rect(20, 40, W - 20, 40), "请输入手机号", false);
  auto clear = addButton(*sc, ui::Rect(W - 46, 47, 26, 26), kInputPhoneClearTag);
  clear->setTitle("", ui::kControlStateNormal);
  clear->setBackgroundImage(ui::Image::imageNamed("icon_delete1"), ui::kControlStateNormal);
  _nextBt = addMainButton(*sc, ui::Rect(10, 100, 300, 40), kInputPhoneNextTag, "下一步");
}

void InputPhoneVC::onClick(int tag) {
  LW_DCHECK_MAIN_THREAD();
  if (tag == kInputPhoneClearTag) {
    _phoneTf->setText("");
  } else if (tag == kInputPhoneNextTag) {
    _phoneTf->resignFirstResponder();
    if (_phoneTf->text().empty()) return toast("请输入正确的手机号码");
    pushLoadView("");
    _request->checkIsRegister(notificationName(kNotifRequestCheckRegister), _phoneTf->text());
  }
}

bool InputPhoneVC::textFieldShouldReturn(ui::TextField& field) {
  LW_DCHECK_MAIN_THREAD();
  field.resignFirstResponder();
  return true;
}

void InputPhoneVC::receivesMessage(const base::Notification& n) {
  LW_DCHECK_MAIN_THREAD();
  if (n.name != notificationName(kNotifRequestCheckRegister)) return;
  popLoadView();
  std::shared_ptr<ui::ViewController> next;
  switch (registration(n.object.as<JsonResult>())) {
    case Registration::Registered:
      if (_type == InputPhoneTypeLogin)
        next = std::make_shared<InputPwdVC>(_phoneTf->text());
      else
        next = std::make_shared<InputCodeVC>(_phoneTf->text(), InputCodeTypeResetPassword);
      break;
    case Registration::NotRegistered:
      next = std::make_shared<InputCodeVC>(_phoneTf->text(), InputCodeTypeRegister);
      break;
    case Registration::Unknown:
      return toast(kUnknownError);
  }
  if (auto nav = navigationController()) nav->pushViewController(next, true);
}

// ---- InputPwdVC

void InputPwdVC::onCreate() {
  LW_DCHECK_MAIN_THREAD();
  observe({kNotifRequestLogin});
  PushedScreenVC::onCreate();
  initView();
}

void InputPwdVC::initView() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth();
  auto sc = addForm(320, 175);
  addLabel(*sc, ui::Rect(10, 10, W - 20, 30), ZQUtil::Connect("您的手机号码为：", _phone), "b2b2b2", 14);
  addBox(*sc, ui::Rect(10, 40, W - 20, 40));
  _secretTf = addField(*sc, ui::Rect(20, 40, W - 20, 40), "请输入6-16位密码", true);
  auto clear = addButton(*sc, ui::Rect(W - 46, 47, 26, 26), kInputPwdClearTag);
  clear->setBackgroundImage(ui::Image::imageNamed("icon_delete1"), ui::kControlStateNormal);
  _forgetBt = addButton(*sc, ui::Rect(W - 130, 80, 120, 40), kInputPwdForgetTag);
  _forgetBt->setTitle("忘记密码?", ui::kControlStateNormal);
  _forgetBt->setContentHorizontalAlignment(ui::ControlContentHorizontalAlignment::Right);
  _forgetBt->setTitleColor(ZQColor::hex("35CDEF"), ui::kControlStateNormal);
  _forgetBt->titleLabel()->setFont(ZQFont::font(14));
  _nextBt = addMainButton(*sc, ui::Rect(10, 120, 300, 40), kInputPwdNextTag, "下一步");
}

void InputPwdVC::onClick(int tag) {
  LW_DCHECK_MAIN_THREAD();
  if (tag == kInputPwdClearTag || tag == kInputPwdForgetTag) {
    _secretTf->setText("");
  } else if (tag == kInputPwdNextTag) {
    _secretTf->resignFirstResponder();
    const std::string& pwd = _secretTf->text();
    if (pwd.empty()) return toast("请输入密码");
    if (base::utf16Length(pwd) < 6) return toast("密码不能小于6位");
    pushLoadView("");
    _request->Login(notificationName(kNotifRequestLogin), _phone, pwd, 18);
  }
}

bool InputPwdVC::textFieldShouldReturn(ui::TextField& field) {
  LW_DCHECK_MAIN_THREAD();
  field.resignFirstResponder();
  return true;
}

void InputPwdVC::receivesMessage(const base::Notification& n) {
  LW_DCHECK_MAIN_THREAD();
  if (n.name != notificationName(kNotifRequestLogin)) return;
  popLoadView();
  auto reply = n.object.as<JsonResult>();
  if (!succeeded(reply)) return toast(serverMessage(reply).value_or(kUnknownError));
  auto user = loginRecord(reply, _phone, _secretTf->text());
  // A reply whose session cannot be used logs nobody in.
  if (!user) return toast(kUnknownError);
  UserManager::sharedManager()->setCurrentUser(*user);
  toast("登录成功");
  popToRoot();
}
