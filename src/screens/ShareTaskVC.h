#pragma once
// ShareTaskVC: the task list with its sharing. For now the screen is its title bar ("赚翎豆", back glyph on
// the left, a tap on it pops the screen). Main thread only.

#include "src/screens/PushedScreenVC.h"

class ShareTaskVC : public PushedScreenVC {
 public:
  std::string screenTitle() const override { return "赚翎豆"; }
};
