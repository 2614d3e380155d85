#pragma once
// ui::NavigationController: a stack of view controllers whose top one is shown.
//
// Push and pop change the stack at once; what the user sees follows: when the navigation controller
// is on screen (it has appeared), the leaving top controller gets viewWillDisappear and the arriving
// one viewWillAppear right away, and both get their did-callbacks when the transition ends: at once
// when not animated, after kTransitionDuration on the main run loop when animated. Controllers popped
// from the middle of the stack (pop to root, pop to a controller) get no callbacks. A push or pop while
// an animated transition runs first ends that transition. When the navigation controller is not on
// screen the stack changes silently; its top controller appears with it later.
//
// The stack owns its controllers; each one's parentViewController() is the navigation controller until
// it leaves the stack. Main thread only.

#include <memory>
#include <vector>

#include "platform/ui/image.h"
#include "platform/ui/view_controller.h"

namespace ui {

class NavigationController : public ViewController {
 public:
  static constexpr double kTransitionDuration = 0.35;
  static constexpr double kBarHeight = 44;

  NavigationController() = default;
  static std::shared_ptr<NavigationController> create(std::shared_ptr<ViewController> root);

  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
  std::shared_ptr<ViewController> topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
  }
  // The controller presented over the top one, or the top one.
  std::shared_ptr<ViewController> visibleViewController() const;

  // Pushing a controller that is already on a stack is ignored.
  void pushViewController(const std::shared_ptr<ViewController>& vc, bool animated);
  // The popped controller; none when only the root is left.
  std::shared_ptr<ViewController> popViewController(bool animated);
  std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
  // Empty when `vc` is not on the stack.
  std::vector<std::shared_ptr<ViewController>> popToViewController(const std::shared_ptr<ViewController>& vc,
                                                                   bool animated);
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);
  bool isInTransition() const { return static_cast<bool>(transitionTimer_); }

  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated = false);
  // The bar (at y 20, 44 high) shown above the controllers' views unless hidden; its colour (or its
  // background image's top colour) reaches up under the status bar. It shows the top
  // controller's navigation item: its title in the middle, its left and right bar buttons as buttons
  // titled as the items (a tap runs the item's action).
  std::shared_ptr<View> navigationBar();
  // An image drawn under the bar's content, filling it (stretched as the image's caps allow); none
  // for the plain bar.
  void setNavigationBarBackgroundImage(ImagePtr image);
  ImagePtr navigationBarBackgroundImage() const { return barImage_; }
  // The bar buttons' title colour (the system blue unless set) and the title's (black unless set).
  Color navigationBarTintColor() const { return tint_; }
  void setNavigationBarTintColor(Color c);
  Color navigationBarTitleColor() const { return titleColor_; }
  void setNavigationBarTitleColor(Color c);

  void loadView() override;

 protected:
  std::shared_ptr<ViewController> childForAppearance() const override { return topViewController(); }

 private:
  // Shows `to` in place of `from`; `leaving` are the controllers that left the stack.
  void transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                  bool animated, bool push, std::vector<std::shared_ptr<ViewController>> leaving);
  void finishTransition();
  // Shows the top controller's navigation item in the bar (when there is a bar).
  void refreshBar();

  std::vector<std::shared_ptr<ViewController>> stack_;
  bool barHidden_ = false;
  std::shared_ptr<View> bar_;
  ImagePtr barImage_;
  Color tint_ = Color::colorWithRed(0, 122 / 255.0, 1, 1);
  Color titleColor_ = Color::blackColor();
  std::weak_ptr<NavigationItem> shownItem_;
  std::vector<std::weak_ptr<View>> barContent_;
  std::shared_ptr<base::Timer> transitionTimer_;
  std::function<void()> pendingFinish_;
};

}  // namespace ui
