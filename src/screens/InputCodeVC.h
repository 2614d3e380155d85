#pragma once
// InputCodeVC: the SMS-code screen that ends registration (InputCodeTypeRegister) and password reset
// (InputCodeTypeResetPassword) for the number given at creation. Each time the screen is about to
// appear, and on "获取验证码", it asks the accounts server to send a code (Request::Valid, type 1 for
// registration, 2 for reset). A good code reply keeps its data ("id", and "uid" for a reset) and
// starts a 60-second countdown on the get-code button, disabled while it runs; a second good reply
// stops the running countdown before it starts the new one. "下一步" checks the code (more than 3
// characters) and the new password (at least 6, UTF-16 units), registers or resets, then logs in
// with the number and the new password and returns to the root screen.
//
// A registration or reset whose answer never came (the connection failed or was cut once the call
// passed) has an unknown outcome, not a failed one: the back end may have made the account or changed
// the password, and used the code. The screen asks: a registration by the back end's "is this number
// registered?" (Request::checkIsRegister), a reset by a log-in with the new password. Made: it goes on as
// a call that succeeded (the log-in with the password the call carried). Not made: the call failed, with
// its usual text. No answer to the check either: the user is told the network failed and the account
// may exist (the password may be reset), and "下一步" asks again, signing up or resetting only once the
// back end says it was not made. A refusal the back end answered keeps its message.
//
// The countdown is a repeating 1.0 s timer on the main run loop; it holds the screen weakly and is
// stopped when the screen goes away. Main thread only; see AccountFormVC.

#include <memory>
#include <string>

#include "platform/base/timer.h"
#include "src/screens/AccountFormVC.h"

enum InputCodeType { InputCodeTypeRegister = 0, InputCodeTypeResetPassword = 1 };

// Tags of the screen's buttons.
enum InputCodeTag {
  kInputCodeClearCodeTag = 1000,
  kInputCodeGetCodeTag = 1002,
  kInputCodeClearPasswordTag = 1004,
  kInputCodeNextTag = 1006,
};

class InputCodeVC : public AccountFormVC {
 public:
  InputCodeVC(std::string phone, int type) : _phone(std::move(phone)), _type(type) {}
  ~InputCodeVC() override;

  const std::string& phone() const { return _phone; }
  int type() const { return _type; }
  std::string screenTitle() const override { return "手机号验证上网"; }

  void onCreate() override;
  void initView();
  void onStart() override;
  void sendVerifyCode();
  void registerAccount();
  void resetPassword();
  void autoLogin();
  // One countdown tick.
  void downCount();
  void onClick(int tag) override;
  bool textFieldShouldReturn(ui::TextField& field) override;
  void receivesMessage(const base::Notification& notification) override;

  int count() const { return count_; }
  bool isCountingDown() const { return _timer && _timer->isValid(); }
  const base::Value& codeData() const { return _data; }
  const std::shared_ptr<ui::TextField>& codeField() const { return _codeTf; }
  const std::shared_ptr<ui::TextField>& passwordField() const { return _pwdTf; }
  const std::shared_ptr<ui::Button>& codeButton() const { return _codeBt; }

 private:
  void next();
  void onCodeReply(const std::shared_ptr<JsonResult>& reply);
  void onAccountReply(const std::shared_ptr<JsonResult>& reply, bool signUp);
  void onLoginReply(const std::shared_ptr<JsonResult>& reply);
  // Asks whether the registration or reset whose answer never came was made; with `goOn` (the user's
  // "下一步") one that was not made is sent again.
  void checkOutcome(bool goOn);
  void onCheckReply(const std::shared_ptr<JsonResult>& reply);
  // The log-in that checks a reset whose answer never came: true when it proves the reset made (the
  // log-in goes on as usual); otherwise it says what is known, or sends the reset again, and is false.
  bool resetWasMade(const std::shared_ptr<JsonResult>& reply);
  void stopTimer();
  // The code reply's "id" as text; empty without one.
  std::string codeId() const;

  std::string _phone;
  int _type;
  std::shared_ptr<ui::TextField> _codeTf, _pwdTf;
  std::shared_ptr<ui::Button> _codeBt, _nextBt;
  std::shared_ptr<base::Timer> _timer;
  int count_ = 0;
  base::Value _data;
  // The password the registration or reset carried: the log-in after it uses it.
  std::string _sentPassword;
  // The last registration or reset got no answer and no check has told its outcome yet.
  bool _outcomeUnknown = false;
  // The check under way was asked by "下一步": a call that was not made is sent again.
  bool _checkGoesOn = false;
};
