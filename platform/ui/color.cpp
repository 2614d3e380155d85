/*
 * Builds colours with each component clamped into 0...1 and formats them as rgba text.
 */
#include "platform/ui/color.h"

#include <algorithm>
#include <cmath>

#include "platform/base/format.h"

namespace ui {
namespace {
// NaN is tested on its own because std::clamp returns a NaN unchanged; for example, 1.5 becomes 1
// and -0.2 becomes 0.
float clamp01(double v) {
  return std::isnan(v) ? 0.f : static_cast<float>(std::clamp(v, 0.0, 1.0));
}
}  // namespace

Color Color::colorWithRed(double r, double g, double b, double a) {
  return {clamp01(r), clamp01(g), clamp01(b), clamp01(a)};
}

Color Color::colorWithWhite(double white, double alpha) {
  return colorWithRed(white, white, white, alpha);
}

std::string Color::description() const {
  return base::format("rgba(%g, %g, %g, %g)", red, green, blue, alpha);
}

}  // namespace ui
