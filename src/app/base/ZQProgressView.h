#pragma once
// ZQProgressView: the loading overlay's spinner: eight white dots on a 20-point circle, shrinking
// from 5 to about 2.7 points, drawn once and turned by the view's transform 5 degrees every
// 0.015 s while it animates. The timer runs on the main run loop and holds the spinner weakly, so a
// spinner that goes away stops turning. Main thread only.

#include <memory>

#include "platform/base/timer.h"
#include "src/app/widgets/ZQView.h"

class ZQProgressView : public ZQView {
 public:
  static constexpr double kStepInterval = 0.015;
  static constexpr int kStepDegrees = 5;

  explicit ZQProgressView(ui::Rect frame = {});
  ~ZQProgressView() override;

  // Starts turning; a spinner already turning keeps a single timer.
  void startAnimation();
  void stopAnimation();
  bool isAnimating() const { return timer_ && timer_->isValid(); }
  // One step: the angle moves on by 5 degrees (mod 360) and the transform follows.
  void updateProgress();
  // Degrees, 0 ... 355.
  int progressAngle() const { return progressAngle_; }

  void drawRect(ui::Context& ctx, const ui::Rect& rect) override;

 private:
  int progressAngle_ = 0;
  std::shared_ptr<base::Timer> timer_;
};
