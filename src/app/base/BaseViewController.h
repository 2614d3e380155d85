#pragma once
// BaseViewController: the base of every screen. It maps the platform's appearance callbacks onto
// the hooks screens override, and gives screens the title bar, the modal loading overlay, a tap
// recogniser, a frame animation and the payment helpers.
//
// Hook order: on first display onCreate (view loaded), onStart, viewDisappear (the first-appearance
// hook), onResume; on every later display onStart, onResume; on hiding onPause, onStop. A screen
// whose view is only added to another view gets no appearance callbacks; its owner calls the hooks.
//
// The screen owns its title bar (_navBar), its loading overlay while it shows (_loadView; the
// overlay lives in the screen's window) and its Request (_request). The title bar, the recogniser
// and animation completions hold the screen weakly. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/collections.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/view_controller.h"
#include "src/app/base/TitleBar.h"
#include "src/app/base/ZQLoadView.h"

class Request;
class UserManager;

inline constexpr const char* kProductName = "小翎WiFi";

class BaseViewController : public ui::ViewController,
                           public TitleBarDelegate,
                           public ui::GestureRecognizerDelegate {
 public:
  BaseViewController() = default;
  ~BaseViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  // Hooks; empty here.
  virtual void onCreate() {}
  virtual void onStart() {}
  virtual void onResume() {}
  virtual void onPause() {}
  virtual void onStop() {}
  virtual void viewDisappear() {}
  void onClick(TitleBar& /*bar*/, int /*tag*/) override {}
  virtual void handleTapGesture(ui::GestureRecognizer& /*recognizer*/) {}

  // The title bar at (0, 20, W, 44) titled with the product name, added to the view.
  virtual void initNavbar();
  const std::shared_ptr<TitleBar>& navBar() const { return _navBar; }

  // Replaces any overlay with a fresh one over the whole screen, in the screen's window (made but
  // shown nowhere when the view is in no window). Empty tips: no text line.
  void pushLoadView(const std::string& tips);
  // Hides and forgets the overlay; nothing when there is none.
  void popLoadView();
  const std::shared_ptr<ZQLoadView>& loadingOverlay() const { return _loadView; }

  std::shared_ptr<UserManager> userManager() const;

  // A tap recogniser on the view calling handleTapGesture; taps still reach the views below.
  void addGestureRecognizer();
  bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer&, ui::Point) override { return true; }

  // Sets the view's frame to `startRect` and animates it to `endRect` over `duration`; when the
  // animation finished uninterrupted, calls `selector` (only while this screen lives).
  void startAnimation(const std::shared_ptr<ui::View>& view, ui::Rect startRect, ui::Rect endRect,
                      float duration, std::function<void()> selector);

  // The payment signature: "k=v&" for the keys in numeric order (leaving out empty-string values
  // and the keys "sign" and "key"), then "key=" and the signing key, as upper-case MD5. None when
  // the signing key is not configured.
  std::optional<std::string> createMd5Sign(const base::Dictionary& parameters) const;
  // Builds a WeChat payment request and hands it to the WeChat client. The argument is not read.
  void weixinPay(const base::Value& argument);

  bool isOnStart() const { return isOnStart_; }

 protected:
  std::shared_ptr<TitleBar> _navBar;
  std::shared_ptr<ZQLoadView> _loadView;
  std::shared_ptr<Request> _request;

  // This screen as one of its own or a subclass's bases, sharing its ownership (for weak delegate
  // links).
  template <class T>
  std::shared_ptr<T> selfAs() {
    return std::shared_ptr<T>(shared_from_this(), dynamic_cast<T*>(this));
  }

 private:
  bool isOnStart_ = true;
};
