#pragma once
// ui::ViewController: manages one view and its life cycle.
//
// The view is made on first use of view(): loadView() (a plain view as large as the screen by default)
// then viewDidLoad(). Appearance callbacks (viewWillAppear, viewDidAppear, viewWillDisappear,
// viewDidDisappear) go only to controllers that the platform shows: the window's root controller, the
// controllers on a navigation stack (through their navigation controller) and presented controllers
// (and the controller they cover). A controller whose view is merely added to another view as a
// subview never gets them. Each will-callback is followed by its did-callback, and a controller never
// gets the same callback twice in a row.
//
// Ownership: a navigation controller owns the controllers on its stack, a presenting controller owns
// the one it presents, the window owns its root controller; the links back (parent, presenting) are
// weak. Animated transitions complete on the main run loop after their duration on base::now()'s
// clock. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/navigation_item.h"
#include "platform/ui/view.h"

namespace ui {

class NavigationController;

class ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
  static constexpr double kPresentationDuration = 0.4;

  ViewController();
  virtual ~ViewController() = default;
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // The view, loaded on first use.
  const std::shared_ptr<View>& view();
  bool isViewLoaded() const { return static_cast<bool>(view_); }
  void setView(std::shared_ptr<View> view) {
    view_ = std::move(view);
    if (view_) view_->setOwningViewController(weak_from_this());
  }

  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidAppear(bool /*animated*/) {}
  virtual void viewWillDisappear(bool /*animated*/) {}
  virtual void viewDidDisappear(bool /*animated*/) {}
  virtual void didReceiveMemoryWarning() {}

  // Rotation: whether the interface follows the device (system 6 and later ask the first two, earlier
  // systems the last). The mask has bit (1 << orientation) for each allowed InterfaceOrientation
  // value; the default allows every orientation.
  virtual bool shouldAutorotate() const { return true; }
  virtual unsigned supportedInterfaceOrientations() const { return 2 | 4 | 8 | 16; }
  virtual int preferredInterfaceOrientationForPresentation() const { return 1; }
  virtual bool shouldAutorotateToInterfaceOrientation(int /*orientation*/) const { return true; }

  const std::string& title() const { return title_; }
  virtual void setTitle(std::string title) { title_ = std::move(title); }
  // What the navigation bar shows while this controller is on top; made on first use.
  const std::shared_ptr<NavigationItem>& navigationItem();

  // The nearest navigation controller among this controller and its parents.
  std::shared_ptr<NavigationController> navigationController() const;
  std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
  std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
  const std::shared_ptr<ViewController>& presentedViewController() const { return presented_; }

  // Shows `vc` over the window this controller's view is in; ignored when this controller already
  // presents one or its view is in no window. The completion runs when the transition ends.
  void presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                             std::function<void()> completion = {});
  // Dismisses the controller this one presents, or, when it presents none, this controller itself (a
  // controller on a presented navigation stack: the stack).
  void dismissViewController(bool animated, std::function<void()> completion = {});

  Appearance appearance() const { return appearance_; }
  // The platform's appearance bookkeeping: call the will-callback now and the did-callback at the end.
  void beginAppearanceTransition(bool appearing, bool animated);
  void endAppearanceTransition();

 protected:
  // The child whose appearance follows this controller's (a navigation controller's top one).
  virtual std::shared_ptr<ViewController> childForAppearance() const { return nullptr; }
  void setParent(const std::shared_ptr<ViewController>& parent) { parent_ = parent; }
  void clearParent() { parent_.reset(); }

 private:
  friend class NavigationController;
  std::shared_ptr<ViewController> presentationContext();

  std::shared_ptr<View> view_;
  std::string title_;
  std::shared_ptr<NavigationItem> navigationItem_;
  std::weak_ptr<ViewController> parent_;
  std::weak_ptr<ViewController> presenting_;
  std::shared_ptr<ViewController> presented_;
  std::weak_ptr<ViewController> forwardedTo_;
  Appearance appearance_ = Appearance::Disappeared;
  bool transitionAnimated_ = false;
};

}  // namespace ui
