#pragma once
// UserLoginVC: the log-in screen: the account (a phone number) and the password, the
// remember-password toggle, and links to registration and to a forgotten password (both start at
// the phone-entry screen). A log-in sends Request::Login; a good reply stores the user through
// UserManager, tells the portal (synclogin) and, whatever the portal answers, returns to the root
// screen. Pushed by the tab shell, the task screen and the invitation screen.
//
// Checks before anything is sent: a non-empty account, a password of 6 to 16 characters (UTF-16
// units). A failed log-in shows the server's message or "登录失败" and keeps the screen, also when the
// reply's session is missing, does not decrypt or is too short: then nothing is stored. Main
// thread only; see AccountFormVC for ownership and callbacks.

#include "src/screens/AccountFormVC.h"

// Tags of the screen's buttons.
enum UserLoginTag {
  kUserLoginToggleTag = 80,
  kUserLoginButtonTag = 82,
  kUserLoginRegisterTag = 100,
  kUserLoginForgetTag = 101,
};

// The icon font's glyphs the screen shows.
inline constexpr const char* kGlyphAccount = "\xEE\x98\x8F";      // U+E60F
inline constexpr const char* kGlyphPassword = "\xEE\x98\x90";     // U+E610
inline constexpr const char* kGlyphRememberOn = "\xEE\x98\x92";   // U+E612
inline constexpr const char* kGlyphRememberOff = "\xEE\x98\x93";  // U+E613

class UserLoginVC : public AccountFormVC {
 public:
  std::string screenTitle() const override { return "登录"; }

  void onCreate() override;
  void initData();
  void initView();
  void onClick(int tag) override;
  bool textFieldShouldReturn(ui::TextField& field) override;
  void receivesMessage(const base::Notification& notification) override;

  bool isSavePassword() const { return isSavePassword_; }
  const std::shared_ptr<ui::TextField>& accountField() const { return _accountTf; }
  const std::shared_ptr<ui::TextField>& passwordField() const { return _pwdTf; }

 private:
  void login();
  void onLoginReply(const std::shared_ptr<JsonResult>& reply);

  std::shared_ptr<ui::TextField> _accountTf, _pwdTf;
  std::shared_ptr<ui::Button> _loginBt, _toggleBt;
  bool isSavePassword_ = false;
};
