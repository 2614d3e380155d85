#pragma once
// InviteRegisterVC: the invitation screen ("邀请注册") for an activity. For now the screen is its title
// bar (back glyph on the left, a tap on it pops the screen) and keeps the activity id it was given.
// Main thread only.

#include "src/screens/PushedScreenVC.h"

class InviteRegisterVC : public PushedScreenVC {
 public:
  std::string screenTitle() const override { return "邀请注册"; }
  void setActId(int actId) { actId_ = actId; }
  int actId() const { return actId_; }

 private:
  int actId_ = 0;
};
