#pragma once
// InputPhoneVC: the phone-number screen of the account road, made with its type: log-in or
// registration of a number not yet known (InputPhoneTypeLogin), or a forgotten password
// (InputPhoneTypeResetPassword). For now the screen is its title bar ("手机号验证上网", back glyph
// on the left, a tap on it pops the screen). Main thread only.

#include "src/screens/PushedScreenVC.h"

enum InputPhoneType { InputPhoneTypeLogin = 0, InputPhoneTypeResetPassword = 1 };

class InputPhoneVC : public PushedScreenVC {
 public:
  explicit InputPhoneVC(int type = InputPhoneTypeLogin) : _type(type) {}
  int type() const { return _type; }
  std::string screenTitle() const override { return "手机号验证上网"; }

 private:
  int _type;
};
