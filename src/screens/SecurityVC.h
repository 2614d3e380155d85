#pragma once
// SecurityVC: the security test. For now the screen is its title bar ("安全测试", back glyph on the left, a
// tap on it pops the screen). Main thread only.

#include "src/screens/PushedScreenVC.h"

class SecurityVC : public PushedScreenVC {
 public:
  std::string screenTitle() const override { return "安全测试"; }
};
