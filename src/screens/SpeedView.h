#pragma once
// SpeedView: the speed-test gauge. A dial of 292.5 degrees that starts at 123.75 degrees (measured
// from the positive x axis towards the positive y axis, y growing downwards): a band, a track lit
// up to the needle, 131 ticks (every fifth a major one), a hub, the five level marks and the needle.
// The needle angle maps the speed piecewise-linearly over 130 ticks of 2.25 degrees: the levels 0,
// 50, 100, 200 and 2048 K/s sit at 0, 30, 65, 100 and 130 ticks. Main thread only.

#include <memory>
#include <string>

#include "platform/ui/view.h"

// The speed levels in K/s: the gauge's five marks and the usage levels of the speed-test screen.
inline constexpr int kSpeedLevels[5] = {0, 50, 100, 200, 2048};

class SpeedView : public ui::View {
 public:
  static constexpr float kStartAngle = 123.75f;
  static constexpr float kNapAngle = 2.25f;  // degrees per tick
  static constexpr int kTicks = 130;

  explicit SpeedView(ui::Rect frame = {});
  static std::shared_ptr<SpeedView> create(ui::Rect frame = {}) { return std::make_shared<SpeedView>(frame); }

  // Stores the speed (K/s) and redraws.
  void setSpeed(float speed);
  float speed() const { return _speed; }

  // The needle angle in degrees past the start for a speed, `nap` degrees per tick, over the five
  // levels.
  static float sweepAngle(float speed, float nap, const int values[5]);
  // The unit vector in the direction of `degrees`.
  static ui::Point point(float degrees);
  // The text of a level's mark: "%dK", or "%.1fM" of the level / 1024 above 1024.
  static std::string markText(int level);

  void drawRect(ui::Context& ctx, const ui::Rect& rect) override;

 private:
  float _speed = 0;
};
