#pragma once
// InputPhoneVC: the phone-number screen of the account road, made with its type: log-in or
// registration of a number not yet known (InputPhoneTypeLogin), or a forgotten password
// (InputPhoneTypeResetPassword). "下一步" asks the accounts server whether the number is registered
// (Request::checkIsRegister); the answer and the type choose the next screen:
//
//   status 200 (registered):     log-in type: InputPwdVC;   reset type: InputCodeVC to reset
//   status 404 (not registered): InputCodeVC to register, on both types
//   anything else:               toast "发生未知错误，请稍候再试！" (never the server's message)
//
// Pushed by the tab shell on "Notif_msg_relogin" and by the log-in screen's two links. The number
// is not checked against a pattern here; the server decides. Main thread only; see AccountFormVC.
//
// InputPwdVC: the password of a registered number (given at creation): at least 6 characters
// (UTF-16 units), no upper limit; a good log-in stores the user and returns to the root screen.
// Its "忘记密码?" button only empties the field.

#include <string>

#include "src/screens/AccountFormVC.h"

enum InputPhoneType { InputPhoneTypeLogin = 0, InputPhoneTypeResetPassword = 1 };

// Tags of the two screens' buttons.
enum InputPhoneTag {
  kInputPhoneClearTag = 1000,
  kInputPhoneNextTag = 1002,
  kInputPwdClearTag = 1000,
  kInputPwdForgetTag = 1002,
  kInputPwdNextTag = 1004,
};

class InputPhoneVC : public AccountFormVC {
 public:
  explicit InputPhoneVC(int type = InputPhoneTypeLogin) : _type(type) {}
  int type() const { return _type; }
  std::string screenTitle() const override { return "手机号验证上网"; }

  void onCreate() override;
  void initView();
  void onClick(int tag) override;
  bool textFieldShouldReturn(ui::TextField& field) override;
  void receivesMessage(const base::Notification& notification) override;

  const std::shared_ptr<ui::TextField>& phoneField() const { return _phoneTf; }

 private:
  int _type;
  std::shared_ptr<ui::TextField> _phoneTf;
  std::shared_ptr<ui::Button> _nextBt;
};

class InputPwdVC : public AccountFormVC {
 public:
  explicit InputPwdVC(std::string phone) : _phone(std::move(phone)) {}
  const std::string& phone() const { return _phone; }
  std::string screenTitle() const override { return "输入密码"; }

  void onCreate() override;
  void initView();
  void onClick(int tag) override;
  bool textFieldShouldReturn(ui::TextField& field) override;
  void receivesMessage(const base::Notification& notification) override;

  const std::shared_ptr<ui::TextField>& passwordField() const { return _secretTf; }

 private:
  std::string _phone;
  std::shared_ptr<ui::TextField> _secretTf;
  std::shared_ptr<ui::Button> _forgetBt, _nextBt;
};
