#pragma once
// ZQToast: the app's one-line message. It slides up to 100 points above the bottom of the window,
// stays 2.0 s and fades out over 0.3 s, then leaves the window. A new text while one shows replaces
// it, restarts the 2.0 s and replays the entrance.
//
// One shared instance per process (sharedToast), made on first use. The toast view itself has a
// zero frame at the window's origin; its label is placed in window coordinates. It carries the tag
// ui::kToastTag so that the test driver reads its text. Its timer runs on the main run loop and
// holds the toast weakly. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "platform/base/shared_instance.h"
#include "platform/base/timer.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"
#include "src/app/widgets/ZQView.h"

class ZQToast : public ZQView {
 public:
  static constexpr double kShowTime = 2.0;
  static constexpr double kFadeTime = 0.3;
  static constexpr double kFontSize = 16;

  static std::shared_ptr<ZQToast> sharedToast();
  // Shows the text in the window (a null window: the toast is updated but shown nowhere).
  static void showText(const std::string& text, const std::shared_ptr<ui::Window>& window);
  // Debug messages are not shown.
  static void debugText(const std::string& text, const std::shared_ptr<ui::Window>& window);
  using ui::View::debugText;

  // Sets the text, lays the label out and (re)starts the 2.0 s timer and the entrance.
  void updateTips(const std::string& text);
  // Sets the view's frame to `startRect`, animates it to `endRect` and, when the animation finished
  // uninterrupted, calls `selector` (while the toast lives).
  void startAnimation(const std::shared_ptr<ui::View>& view, ui::Rect startRect, ui::Rect endRect,
                      float duration, std::function<void()> selector);
  // Fades the toast out and takes it off its window.
  void disMiss();

  const std::shared_ptr<ui::Label>& tipsLabel() const { return tipsLb_; }
  bool isTimerRunning() const { return timer_ && timer_->isValid(); }

  // Test hook: takes the shared toast off its window and forgets it.
  static void resetSharedToastForTesting();

  ZQToast();

 private:
  // The shared toast; dropped, it goes off its window.
  static base::SharedInstance<ZQToast> shared_;

  std::shared_ptr<ui::Label> tipsLb_;
  std::shared_ptr<base::Timer> timer_;
};
