#include "platform/ui/alert_view.h"

#include <algorithm>

#include "platform/base/sequence_checker.h"

namespace ui {
namespace {
std::vector<std::shared_ptr<AlertView>>& shown() {
  static auto& v = *new std::vector<std::shared_ptr<AlertView>>;
  return v;
}
}  // namespace

AlertView::AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)), delegate_(std::move(delegate)) {
  LW_DCHECK_MAIN_THREAD();
  if (cancelButtonTitle) {
    cancelIndex_ = 0;
    buttons_.push_back(std::move(*cancelButtonTitle));
  }
  for (auto& t : otherButtonTitles) buttons_.push_back(std::move(t));
}

int AlertView::addButtonWithTitle(std::string title) {
  LW_DCHECK_MAIN_THREAD();
  buttons_.push_back(std::move(title));
  return static_cast<int>(buttons_.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(int index) const {
  LW_DCHECK_MAIN_THREAD();
  if (index < 0 || index >= numberOfButtons()) return {};
  return buttons_[static_cast<size_t>(index)];
}

int AlertView::firstOtherButtonIndex() const {
  LW_DCHECK_MAIN_THREAD();
  int first = cancelIndex_ == 0 ? 1 : 0;
  return first < numberOfButtons() ? first : -1;
}

int AlertView::indexOfButtonWithTitle(const std::string& title) const {
  LW_DCHECK_MAIN_THREAD();
  auto it = std::find(buttons_.begin(), buttons_.end(), title);
  return it == buttons_.end() ? -1 : static_cast<int>(it - buttons_.begin());
}

void AlertView::setAlertViewStyle(AlertViewStyle s) {
  LW_DCHECK_MAIN_THREAD();
  style_ = s;
  fields_.clear();
  if (s == AlertViewStyle::Default) return;
  auto first = TextField::create(Rect(0, 0, 260, 29));
  first->setSecureTextEntry(s == AlertViewStyle::SecureTextInput);
  fields_.push_back(first);
  if (s == AlertViewStyle::LoginAndPasswordInput) {
    auto second = TextField::create(Rect(0, 0, 260, 29));
    second->setSecureTextEntry(true);
    fields_.push_back(second);
  }
}

std::shared_ptr<TextField> AlertView::textFieldAtIndex(int index) const {
  LW_DCHECK_MAIN_THREAD();
  if (index < 0 || static_cast<size_t>(index) >= fields_.size()) return nullptr;
  return fields_[static_cast<size_t>(index)];
}

void AlertView::show() {
  LW_DCHECK_MAIN_THREAD();
  if (visible_) return;
  auto self = shared_from_this();
  if (auto d = delegate_.lock()) d->alertViewWillPresent(*this);
  visible_ = true;
  shown().push_back(self);
  if (auto d = delegate_.lock()) d->alertViewDidPresent(*this);
}

bool AlertView::clickButtonAtIndex(int index) {
  LW_DCHECK_MAIN_THREAD();
  if (!visible_ || index < 0 || index >= numberOfButtons()) return false;
  dismiss(index, true);
  return true;
}

void AlertView::dismissWithClickedButtonIndex(int index, bool) {
  LW_DCHECK_MAIN_THREAD();
  if (visible_) dismiss(index, false);
}

void AlertView::dismiss(int index, bool clicked) {
  auto self = shared_from_this();
  if (clicked)
    if (auto d = delegate_.lock()) d->alertViewClickedButtonAtIndex(*this, index);
  if (auto d = delegate_.lock()) d->alertViewWillDismissWithButtonIndex(*this, index);
  visible_ = false;
  auto& list = shown();
  list.erase(std::remove(list.begin(), list.end(), self), list.end());
  if (auto d = delegate_.lock()) d->alertViewDidDismissWithButtonIndex(*this, index);
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() {
  LW_DCHECK_MAIN_THREAD();
  return shown();
}

void AlertView::removeAllAlerts() {
  LW_DCHECK_MAIN_THREAD();
  for (auto& a : shown()) a->visible_ = false;
  shown().clear();
}

}  // namespace ui
