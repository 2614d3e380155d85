#pragma once
// NetworkSpeedVC: the speed test. For now the screen is its title bar ("网速测试", back glyph on the left, a
// tap on it pops the screen). Main thread only.

#include "src/screens/PushedScreenVC.h"

class NetworkSpeedVC : public PushedScreenVC {
 public:
  std::string screenTitle() const override { return "网速测试"; }
};
