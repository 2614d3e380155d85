#pragma once
// ui::AlertView: a modal message with buttons. show() records the alert in the list of visible alerts
// (visibleAlerts()), which the test driver reads and answers; screenshots draw the newest of them over
// the screen (presentationView()) as the phone shows it.
//
// Buttons are numbered in the platform's order: the cancel button (when given) is 0, the other
// buttons follow in the order given or added. A user's answer (clickButtonAtIndex, as the driver taps)
// calls the delegate's clickedButtonAtIndex, then willDismiss, removes the alert, then didDismiss; a
// dismissal by the program (dismissWithClickedButtonIndex) skips clickedButtonAtIndex. The list holds
// the alerts it shows (strongly); the delegate is held weakly. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/text_field.h"

namespace ui {

class AlertView;

class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void alertViewClickedButtonAtIndex(AlertView&, int /*buttonIndex*/) {}
  virtual void alertViewWillPresent(AlertView&) {}
  virtual void alertViewDidPresent(AlertView&) {}
  virtual void alertViewWillDismissWithButtonIndex(AlertView&, int) {}
  virtual void alertViewDidDismissWithButtonIndex(AlertView&, int) {}
};

enum class AlertViewStyle { Default, SecureTextInput, PlainTextInput, LoginAndPasswordInput };

class AlertView : public std::enable_shared_from_this<AlertView> {
 public:
  AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
            std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles);
  static std::shared_ptr<AlertView> create(std::string title, std::string message,
                                           std::weak_ptr<AlertViewDelegate> delegate,
                                           std::optional<std::string> cancelButtonTitle,
                                           std::vector<std::string> otherButtonTitles = {}) {
    return std::make_shared<AlertView>(std::move(title), std::move(message), std::move(delegate),
                                       std::move(cancelButtonTitle), std::move(otherButtonTitles));
  }

  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }
  const std::string& message() const { return message_; }
  void setMessage(std::string m) { message_ = std::move(m); }
  int tag() const { return tag_; }
  void setTag(int t) { tag_ = t; }
  void setDelegate(std::weak_ptr<AlertViewDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }

  int addButtonWithTitle(std::string title);
  int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
  // Empty for an index out of range.
  std::string buttonTitleAtIndex(int index) const;
  int cancelButtonIndex() const { return cancelIndex_; }
  int firstOtherButtonIndex() const;
  // Index of the first button with that title, -1 when none.
  int indexOfButtonWithTitle(const std::string& title) const;

  AlertViewStyle alertViewStyle() const { return style_; }
  void setAlertViewStyle(AlertViewStyle s);
  // The style's text fields (0: the login or plain/secure field, 1: the password); null otherwise.
  std::shared_ptr<TextField> textFieldAtIndex(int index) const;

  void show();
  bool isVisible() const { return visible_; }
  // The user taps a button; false when the alert is not showing or the index names no button.
  bool clickButtonAtIndex(int index);
  void dismissWithClickedButtonIndex(int index, bool animated);

  // The alert as the screen shows it, a new view tree of the screen's size: the screen dimmed, and
  // centred on it a box with the title, the message, the style's text fields and the buttons (two side
  // by side, cancel on the left; more stacked, cancel last).
  std::shared_ptr<View> presentationView(Size screen) const;

  // Alerts showing now, oldest first.
  static std::vector<std::shared_ptr<AlertView>> visibleAlerts();
  // Drops every alert without calling anyone (test reset).
  static void removeAllAlerts();

 private:
  void dismiss(int index, bool clicked);

  std::string title_, message_;
  std::weak_ptr<AlertViewDelegate> delegate_;
  std::vector<std::string> buttons_;
  int cancelIndex_ = -1;
  int tag_ = 0;
  bool visible_ = false;
  AlertViewStyle style_ = AlertViewStyle::Default;
  std::vector<std::shared_ptr<TextField>> fields_;
};

}  // namespace ui
