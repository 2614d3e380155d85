#pragma once
// WBSDKTextField: a text field whose placeholder can take its own colour and which can refuse every
// edit command (copy, paste, select and the rest). WBSDKPortraitOnlyNavigationController: a
// navigation controller that keeps the interface in portrait. Main thread only.

#include <optional>
#include <string>

#include "platform/ui/color.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_field.h"

class WBSDKTextField : public ui::TextField {
 public:
  using ui::TextField::TextField;
  static std::shared_ptr<WBSDKTextField> create(ui::Rect frame = {}) {
    return std::make_shared<WBSDKTextField>(frame);
  }

  const std::optional<ui::Color>& placeholderColor() const { return placeholderColor_; }
  void setPlaceholderColor(std::optional<ui::Color> c);
  bool forbiddenCopy() const { return forbiddenCopy_; }
  void setForbiddenCopy(bool v) { forbiddenCopy_ = v; }

  // Whether an edit command ("copy:", "paste:", "select:", ...) may run: never while copying is
  // forbidden; otherwise the standard answer (every command).
  bool canPerformAction(const std::string& action) const;
  // The placeholder's top at ceil((rect height - text height) / 2) in its own colour (system 7 and
  // later; earlier systems draw in the rectangle as given).
  void drawPlaceholderInRect(ui::Painter& painter, const ui::Rect& rect) const override;

 private:
  std::optional<ui::Color> placeholderColor_;
  bool forbiddenCopy_ = false;
};

class WBSDKPortraitOnlyNavigationController : public ui::NavigationController {
 public:
  using ui::NavigationController::NavigationController;
  bool shouldAutorotate() const override { return true; }
  unsigned supportedInterfaceOrientations() const override { return 2; }
  int preferredInterfaceOrientationForPresentation() const override { return 1; }
  bool shouldAutorotateToInterfaceOrientation(int orientation) const override { return orientation == 1; }
};

// A portrait-only navigation stack with `root` at its bottom.
std::shared_ptr<WBSDKPortraitOnlyNavigationController> WBSDKPortraitOnlyNavigationControllerWithRoot(
    std::shared_ptr<ui::ViewController> root);
