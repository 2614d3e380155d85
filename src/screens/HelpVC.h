#pragma once
// HelpVC: the help screen. For now the screen is its title bar ("帮助", back glyph on the left, a tap
// on it pops the screen). Main thread only.

#include "src/screens/PushedScreenVC.h"

class HelpVC : public PushedScreenVC {
 public:
  std::string screenTitle() const override { return "帮助"; }
};
