/*
 * Draws the gauge from _speed and bounds() alone. setSpeed stores the speed and asks for a redraw,
 * and drawRect recomputes every part. Angles stay in degrees throughout and become radians only
 * for arcs. point() gives the unit vectors that place ticks, marks and the needle, and sweepAngle
 * turns the speed into the needle's offset from the start.
 */
#include "src/screens/SpeedView.h"

#include <algorithm>
#include <cmath>

#include "platform/base/format.h"
#include "platform/base/sequence_checker.h"
#include "platform/ui/context.h"
#include "src/app/widgets/ZQColor.h"
#include "src/app/widgets/ZQFont.h"
#include "src/app/widgets/ZQSize.h"

namespace {

double radians(double degrees) {
  return degrees * M_PI / 180;
}

}  // namespace

SpeedView::SpeedView(ui::Rect frame) : ui::View(frame) {
  LW_DCHECK_MAIN_THREAD();
}

void SpeedView::setSpeed(float speed) {
  LW_DCHECK_MAIN_THREAD();
  _speed = speed;
  setNeedsDisplay();
}

float SpeedView::sweepAngle(float speed, float nap, const int values[5]) {
  LW_DCHECK_MAIN_THREAD();
  const float m0 = static_cast<float>(values[0]), m1 = static_cast<float>(values[1]),
              m2 = static_cast<float>(values[2]), m3 = static_cast<float>(values[3]),
              m4 = static_cast<float>(values[4]);
  // A speed of zero or below gives 0, and the lit track is then skipped.
  if (speed <= m0) return 0;
  if (speed < m1) return nap * 30 * (speed - m0) / (m1 - m0);
  if (speed < m2) return nap * (30 + 35 * (speed - m1) / (m2 - m1));
  // For example, 150 K/s with nap 2.25 falls between 100 and 200: 2.25 × (65 + 35 × 50/100) =
  // 185.625 degrees. Speeds of 2048 or more reach the full 292.5.
  if (speed < m3) return nap * (65 + 35 * (speed - m2) / (m3 - m2));
  if (speed < m4) return nap * (100 + 30 * (speed - m3) / (m4 - m3));
  return nap * 130;
}

ui::Point SpeedView::point(float degrees) {
  LW_DCHECK_MAIN_THREAD();
  // Brings the angle into one turn; for example, the dial's end at 416.25 becomes 56.25.
  const double a = degrees - 360.0 * std::trunc(degrees / 360.0);
  // Absolute values are taken and the signs are set by quadrant, so x is negative from 90 to 270
  // and y is negative from 180 to 360.
  const double c = std::fabs(std::cos(radians(a))), s = std::fabs(std::sin(radians(a)));
  if (a < 90) return {c, s};
  if (a < 180) return {-c, s};
  if (a < 270) return {-c, -s};
  return {c, -s};
}

std::string SpeedView::markText(int level) {
  LW_DCHECK_MAIN_THREAD();
  // The test is strict: 2048 gives "2.0M", but 1024 gives "1024K".
  if (level > 1024) return base::format("%.1fM", static_cast<double>(level) / 1024);
  return base::format("%dK", level);
}

void SpeedView::drawRect(ui::Context& ctx, const ui::Rect&) {
  LW_DCHECK_MAIN_THREAD();
  const ui::Rect b = bounds();
  // The radius comes from the shorter side, so the whole dial fits in the view.
  const double R = std::min(b.width(), b.height()) / 2;
  const double cx = b.midX(), cy = b.midY();
  const float needle = sweepAngle(_speed, kNapAngle, kSpeedLevels);
  // A is the needle's absolute angle, the start plus the sweep.
  const double A = needle + kStartAngle;
  const ui::Color white = ui::Color::whiteColor(), lit = ZQColor::hex("b8ff82");
  auto at = [&](double degrees, double radius) {
    ui::Point u = point(static_cast<float>(degrees));
    return ui::Point{cx + radius * u.x, cy + radius * u.y};
  };
  auto arc = [&](ui::Color colour, double width, double radius, double from, double to) {
    ctx.setStrokeColor(colour);
    ctx.setLineWidth(width);
    ctx.beginPath();
    ctx.addArc(cx, cy, radius, radians(from), radians(to), false);
    ctx.strokePath();
  };

  // Band and track.
  arc(ZQColor::hex("4ad2fe"), 10, 2 * R / 3, 123.75, 56.25);
  // The lit track starts half a degree before zero; at no speed it is not drawn at all.
  if (needle > 0) arc(lit, 4, R - 10, 123.25, A);
  // The white part runs from the needle, or from the start at no speed, to the end of the track.
  arc(white, 4, R - 10, needle > 0 ? A : 123.25, 56.75);

  // Ticks.
  for (int i = 0; i <= kTicks; ++i) {
    const bool major = i % 5 == 0;
    // Tick i lies 2.25 × i past the start, so tick 130 lands at 416.25 (56.25), the dial's end;
    // every fifth tick is major, which gives 27 of them.
    const double degrees = kStartAngle + kNapAngle * i;
    const ui::Point from = at(degrees, major ? R - 12.4 : R - 14);
    const ui::Point to = at(degrees, major ? R - 18.4 : R - 16);
    // A tick is lit while its offset is below the needle: at 185.625 degrees, ticks 0 to 82 are
    // lit (82 × 2.25 = 184.5), and tick 83 at 186.75 is not.
    ctx.setStrokeColor(kNapAngle * i < needle ? lit : white);
    ctx.setLineWidth(major ? 2 : 1);
    ctx.beginPath();
    ctx.moveTo(from.x, from.y);
    ctx.addLineTo(to.x, to.y);
    ctx.strokePath();
  }

  // Hub.
  const double hub = std::min(40.0, R / 3), r = hub / 2;
  // The hub's radius is at most 40 and never more than a third of R, so small gauges keep their
  // proportions.
  arc(white, 2, hub, 0, 360);
  arc(white, 6, r, 0, 360);

  // Marks.
  const float markAngles[5] = {0, 67.5f, 146.25f, 225, 292.5f};
  // The mark offsets equal 2.25 times ticks 0, 30, 65, 100 and 130, so each label sits where the
  // needle points at that level.
  for (int i = 0; i < 5; ++i) {
    const std::string text = markText(kSpeedLevels[i]);
    // The text is measured at font 14 within a width of 100, so it can be centred on its point.
    const ui::Size size = ZQSize::getFontSize(14, text, 100);
    const ui::Point c = at(kStartAngle + markAngles[i], R - 40);
    ctx.drawText(text, ui::Rect(c.x - size.width / 2, c.y - size.height / 2, size.width, size.height),
                 ZQFont::font(14), ZQColor::hex("aaeaff"), ui::TextAlignment::Center);
  }

  // Needle.
  const ui::Point corners[5] = {at(A - 4, r), at(A + 4, r), at(A + 4, 2 * r + 10), at(A, R - 20),
                                at(A - 4, 2 * r + 10)};
  // The needle is a pentagon: its base is 8 degrees wide at radius r, its sides run out to 2r +
  // 10, and its tip lies on A at R − 20.
  ctx.setFillColor(white);
  ctx.beginPath();
  ctx.moveTo(corners[0].x, corners[0].y);
  for (int i = 1; i < 5; ++i) ctx.addLineTo(corners[i].x, corners[i].y);
  ctx.closePath();
  ctx.fillPath();
}
