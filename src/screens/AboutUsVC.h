#pragma once
// AboutUsVC: the about screen. For now the screen is its title bar ("关于", back glyph on the left, a tap
// on it pops the screen). Main thread only.

#include "src/screens/PushedScreenVC.h"

class AboutUsVC : public PushedScreenVC {
 public:
  std::string screenTitle() const override { return "关于"; }
};
