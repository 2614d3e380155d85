/*
 * Provides shared groundwork for account forms: per-instance notification observing, builders for
 * a form's scroll view, boxes, fields, buttons and labels, and readers that turn a JsonResult
 * reply into success, a server message, a registration state or a login record. observe and
 * addButton call shared_from_this, so they must run after the form is owned by a shared_ptr. The
 * request that observe makes is what requestsInFlight reports on.
 */
#include "src/screens/AccountFormVC.h"

#include <cstdint>

#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/ui/navigation_controller.h"
#include "src/Config/NSDataAES.h"
#include "src/Config/ZQUtil.h"
#include "src/app/base/ZQToast.h"
#include "src/app/request/Request.h"
#include "src/app/widgets/ZQColor.h"
#include "src/app/widgets/ZQFont.h"

namespace {

// A session is 32 characters; the server may pad what it encrypts.
constexpr size_t kSessionLength = 32;

}  // namespace

AccountFormVC::~AccountFormVC() {
  // Removes every registration made by observe, which used this object's address as the observer.
  base::NotificationCenter::defaultCenter().removeObserver(this);
}

std::weak_ptr<void> AccountFormVC::weakSelf() {
  return std::weak_ptr<void>(shared_from_this());
}

std::string AccountFormVC::notificationName(std::string_view baseName) const {
  LW_DCHECK_MAIN_THREAD();
  // The name is built from baseName and this object's address; observe registers under these
  // names.
  return ZQUtil::NotificationName(baseName, static_cast<long>(reinterpret_cast<intptr_t>(this)));
}

size_t AccountFormVC::requestsInFlight() const {
  LW_DCHECK_MAIN_THREAD();
  // 0 before observe has created the request.
  return _request ? _request->runningRequestCount() : 0;
}

void AccountFormVC::observe(std::initializer_list<const char*> baseNames) {
  // Each call replaces the request object that the form holds.
  _request = Request::create();
  auto& center = base::NotificationCenter::defaultCenter();
  std::weak_ptr<AccountFormVC> self = std::static_pointer_cast<AccountFormVC>(shared_from_this());
  // The handler holds the form weakly, so a notification that arrives after the form is gone does
  // nothing.
  auto handler = [self](const base::Notification& n) {
    if (auto s = self.lock()) s->receivesMessage(n);
  };
  // Registered under `this`, so that the destructor can take them away without a shared_ptr.
  auto observer = std::shared_ptr<const void>(shared_from_this(), static_cast<const void*>(this));
  for (const char* name : baseNames)
    center.addObserver(observer, notificationName(name), base::Value(), handler);
}

std::shared_ptr<ui::ScrollView> AccountFormVC::addForm(double contentWidth, double contentHeight) {
  const double W = ZQUtil::getWidth(), H = ZQUtil::getHeight();
  view()->setBackgroundColor(ZQColor::hex("35cdef"));
  auto sc = ui::ScrollView::create(ui::Rect(0, 64, W, H - 44));
  sc->setBackgroundColor(ui::Color::whiteColor());
  sc->setContentSize(ui::Size{contentWidth, contentHeight});
  view()->addSubview(sc);
  return sc;
}

void AccountFormVC::addBox(ui::View& parent, ui::Rect frame) {
  auto box = ui::View::create(frame);
  box->setBackgroundColor(ui::Color::whiteColor());
  box->layer().cornerRadius = 5;
  box->layer().borderWidth = 1.0;
  box->layer().borderColor = ZQColor::hex("e5e5e5");
  box->setClipsToBounds(true);
  // The box takes no touches, so fields laid over it keep receiving them.
  box->setUserInteractionEnabled(false);
  parent.addSubview(box);
}

std::shared_ptr<ui::TextField> AccountFormVC::addField(ui::View& parent, ui::Rect frame,
                                                       const std::string& placeholder, bool secure) {
  auto field = ui::TextField::create(frame);
  field->setPlaceholder(placeholder);
  field->setKeyboardType(ui::KeyboardType::EmailAddress);
  field->setReturnKeyType(ui::ReturnKeyType::Next);
  field->setSecureTextEntry(secure);
  field->setContentVerticalAlignment(ui::ControlContentVerticalAlignment::Center);
  // Every field reports to this form as its text field delegate.
  field->setDelegate(selfAs<ui::TextFieldDelegate>());
  parent.addSubview(field);
  return field;
}

std::shared_ptr<ui::Button> AccountFormVC::addButton(ui::View& parent, ui::Rect frame, int tag) {
  auto b = ui::Button::create(ui::ButtonType::Custom, frame);
  b->setTag(tag);
  std::weak_ptr<AccountFormVC> self = std::static_pointer_cast<AccountFormVC>(shared_from_this());
  b->addTarget(
      weakSelf(),
      [self](ui::Control& sender) {
        // The capture is weak, so a tap after the form is gone does nothing; otherwise the
        // button's tag goes to onClick(int).
        if (auto s = self.lock()) s->onClick(sender.tag());
      },
      ui::kControlEventTouchUpInside);
  parent.addSubview(b);
  return b;
}

std::shared_ptr<ui::Button> AccountFormVC::addMainButton(ui::View& parent, ui::Rect frame, int tag,
                                                         const std::string& title) {
  auto b = addButton(parent, frame, tag);
  b->setBackgroundColor(ZQColor::hex("35cdef"));
  b->layer().cornerRadius = 5;
  b->setTitle(title, ui::kControlStateNormal);
  b->setTitleColor(ui::Color::whiteColor(), ui::kControlStateNormal);
  return b;
}

std::shared_ptr<ui::Label> AccountFormVC::addLabel(ui::View& parent, ui::Rect frame, const std::string& text,
                                                   const char* colour, double fontSize) {
  auto l = ui::Label::create(frame);
  l->setText(text);
  l->setTextColor(ZQColor::hex(colour));
  l->setFont(ZQFont::font(fontSize));
  l->setUserInteractionEnabled(false);
  parent.addSubview(l);
  return l;
}

void AccountFormVC::toast(const std::string& text) {
  ZQToast::showText(text, view()->window());
}

void AccountFormVC::popToRoot() {
  if (auto nav = navigationController()) nav->popToRootViewController(true);
}

bool AccountFormVC::succeeded(const std::shared_ptr<JsonResult>& reply) {
  LW_DCHECK_MAIN_THREAD();
  // Both the HTTP status and the status in the reply body must be 200; a null reply fails.
  return reply && reply->httpStatus() == 200 && reply->status() == 200;
}

std::optional<std::string> AccountFormVC::serverMessage(const std::shared_ptr<JsonResult>& reply) {
  LW_DCHECK_MAIN_THREAD();
  // An empty message counts as none.
  if (!reply || !reply->message() || reply->message()->empty()) return std::nullopt;
  return reply->message();
}

AccountFormVC::Registration AccountFormVC::registration(const std::shared_ptr<JsonResult>& reply) {
  LW_DCHECK_MAIN_THREAD();
  // HTTP 200 with body status 404 gives NotRegistered; any other HTTP status gives Unknown,
  // whatever the body says.
  if (!reply || reply->httpStatus() != 200) return Registration::Unknown;
  if (reply->status() == 200) return Registration::Registered;
  if (reply->status() == 404) return Registration::NotRegistered;
  return Registration::Unknown;
}

namespace {

base::ErrorPtr loginFailure(LoginReplyError e) {
  // Wraps the code and its text in kLoginReplyErrorDomain.
  return base::Error::make(kLoginReplyErrorDomain, static_cast<long>(e), errorCodeText(e));
}

}  // namespace

base::ErrorOr<base::Value> AccountFormVC::loginRecord(const std::shared_ptr<JsonResult>& reply,
                                                      const std::string& account, const std::string& pwd) {
  LW_DCHECK_MAIN_THREAD();
  // Checks run in order and the first failure is returned: a refused reply, then a missing or
  // empty session, then, for encrypted replies, decryption and length.
  if (!succeeded(reply)) return loginFailure(LoginReplyError::Refused);
  const base::Dictionary* data = reply->data().dictionary();
  const base::Value* session = data ? data->objectForKey("session") : nullptr;
  if (!session || !session->isString() || session->str().empty())
    return loginFailure(LoginReplyError::NoSession);
  std::string kept = session->str();
  // A reply with userInfo carries an encrypted session, which is decrypted with its string KEY: a
  // 40-character plain text keeps its first 32 UTF-16 units, and a 31-character one fails as
  // SessionTooShort. Without userInfo the session is kept as sent.
  if (reply->userInfo()) {
    const base::Value* key = reply->userInfo()->objectForKey("KEY");
    auto plain = key && key->isString() ? AES::AESDecrypt(session->str(), key->str()) : std::nullopt;
    if (!plain) return loginFailure(LoginReplyError::SessionUndecryptable);
    if (base::utf16Length(*plain) < kSessionLength) return loginFailure(LoginReplyError::SessionTooShort);
    kept = base::utf16Substring(*plain, 0, kSessionLength);
  }
  // data is not null here, since the session was found in it. The record is the reply data with
  // the session replaced and account and pwd added, returned as an immutable copy.
  auto record = data->mutableCopy();
  record->setObject(base::Value(kept), base::Value("session"));
  record->setObject(base::Value(account), base::Value("account"));
  record->setObject(base::Value(pwd), base::Value("pwd"));
  return base::Value(record->copy());
}
