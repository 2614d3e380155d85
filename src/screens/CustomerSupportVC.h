#pragma once
// CustomerSupportVC: customer support. For now the screen is its title bar ("客服支持", back glyph on the
// left, a tap on it pops the screen). Main thread only.

#include "src/screens/PushedScreenVC.h"

class CustomerSupportVC : public PushedScreenVC {
 public:
  std::string screenTitle() const override { return "客服支持"; }
};
