#pragma once
// ui::Screen: the main screen's bounds (points) and scale, from the device environment.

#include "platform/device/environment.h"
#include "platform/ui/geometry.h"

namespace ui {

struct Screen {
  static Rect bounds() {
    auto s = device::Environment::shared().screen();
    return Rect(0, 0, s.width, s.height);
  }
  static double scale() { return device::Environment::shared().screen().scale; }
};

}  // namespace ui
