#pragma once
// UserLoginVC: the log-in screen. For now the screen is its title bar ("登录", back glyph on the left, a tap
// on it pops the screen). Main thread only.

#include "src/screens/PushedScreenVC.h"

class UserLoginVC : public PushedScreenVC {
 public:
  std::string screenTitle() const override { return "登录"; }
};
