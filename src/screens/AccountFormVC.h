#pragma once
// AccountFormVC: what the screens of the account road share (log-in, phone entry, password, SMS
// code): the title bar with the back glyph (a tap on it pops the screen), the white form under it,
// its boxes, fields and buttons, the screen's Request and the per-screen result notifications, the
// toast, and the reading of a log-in reply.
//
// A subclass builds itself in onCreate (the view loads when the screen is pushed or its view is
// first asked for): observe() for its notification names, then its form. Buttons call onClick(tag)
// on touch-up-inside; replies reach receivesMessage on the main thread. The screen owns its views and
// its Request; the buttons' actions, the fields' delegate link and the observers hold it weakly, and
// it stops observing when it is destroyed, so a reply that arrives after the screen is gone has no
// effect. Main thread only.

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error_list.h"
#include "platform/base/error_or.h"
#include "platform/base/notification_center.h"
#include "platform/base/value.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_field.h"
#include "src/app/request/JsonResult.h"
#include "src/screens/PushedScreenVC.h"

inline constexpr const char* kLoginReplyErrorDomain = "LoginReplyErrorDomain";
// Why a log-in reply gave no user.
#define LOGIN_REPLY_ERRORS(X)                                                     \
  /* The reply is missing, not HTTP 200 or not status 200. */                     \
  X(Refused, 1, "The log-in was refused.")                                        \
  /* "data" is no dictionary or holds no "session" text. */                       \
  X(NoSession, 2, "The reply holds no session.")                                  \
  /* The session did not decrypt with the call's key. */                          \
  X(SessionUndecryptable, 3, "The session does not decrypt with the call's key.") \
  /* The decrypted session is shorter than the 32 characters a session has. */    \
  X(SessionTooShort, 4, "The session is shorter than 32 characters.")
enum class LoginReplyError : long { LOGIN_REPLY_ERRORS(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(LoginReplyError, kLoginReplyErrorCodes, LOGIN_REPLY_ERRORS)
LW_ERROR_DOMAIN(kLoginReplyErrorCodes, kLoginReplyErrorDomain)

class AccountFormVC : public PushedScreenVC, public ui::TextFieldDelegate {
 public:
  ~AccountFormVC() override;

  // The per-screen notification name for a base name.
  std::string notificationName(std::string_view baseName) const;
  // Requests of this screen still on their way.
  size_t requestsInFlight() const;

  using BaseViewController::onClick;
  // Every button of the screen, by its tag.
  virtual void onClick(int /*tag*/) {}
  virtual void receivesMessage(const base::Notification& notification) = 0;

  // The user record a successful log-in reply gives: the reply's "data" with "session" replaced by
  // its decryption under the call's key (its first 32 characters; as received when the reply has
  // no user info), and "account" and "pwd" added. A reply without a session, with one that does not
  // decrypt or decrypts to fewer than 32 characters gives an error instead: nothing may be stored.
  static base::ErrorOr<base::Value> loginRecord(const std::shared_ptr<JsonResult>& reply,
                                                const std::string& account, const std::string& pwd);
  // Present, HTTP 200 and status 200.
  static bool succeeded(const std::shared_ptr<JsonResult>& reply);
  // The reply's non-empty "message".
  static std::optional<std::string> serverMessage(const std::shared_ptr<JsonResult>& reply);
  // What the back end's answer to "is this number registered?" (Request::checkIsRegister) says: status
  // 200 registered, 404 not; anything else (no answer, another HTTP status, another status) does not tell.
  enum class Registration { Registered, NotRegistered, Unknown };
  static Registration registration(const std::shared_ptr<JsonResult>& reply);

 protected:
  // Makes the Request and observes the per-screen names of the base names.
  void observe(std::initializer_list<const char*> baseNames);
  // The white form (0, 64, W, H - 44) with its content size, added to the view on a "35cdef"
  // background.
  std::shared_ptr<ui::ScrollView> addForm(double contentWidth, double contentHeight);
  // A white box with round corners and a thin border, behind a field.
  void addBox(ui::View& parent, ui::Rect frame);
  // A field with the account road's keyboard, this screen as its delegate.
  std::shared_ptr<ui::TextField> addField(ui::View& parent, ui::Rect frame, const std::string& placeholder,
                                          bool secure);
  // A button that calls onClick with its tag.
  std::shared_ptr<ui::Button> addButton(ui::View& parent, ui::Rect frame, int tag);
  // The accent-coloured button with white text and round corners.
  std::shared_ptr<ui::Button> addMainButton(ui::View& parent, ui::Rect frame, int tag,
                                            const std::string& title);
  std::shared_ptr<ui::Label> addLabel(ui::View& parent, ui::Rect frame, const std::string& text,
                                      const char* colour, double fontSize);

  void toast(const std::string& text);
  void popToRoot();

 private:
  std::weak_ptr<void> weakSelf();
};
