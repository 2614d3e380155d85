#pragma once
// Shared fixture of the widget tests: a fresh phone (320 x 568 points), a key window, a virtual
// clock for timers and animations, and a text measurer whose sizes are exact numbers: every UTF-16
// unit is 10 points wide and a line is 20 points high, whatever the font; a text wider than the
// wrapping width breaks between any two units.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

#include "platform/base/clock.h"
#include "platform/base/strings.h"
#include "platform/device/environment.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/text_measurer.h"
#include "platform/ui/window.h"

namespace widgets_test {

class TenPointMeasurer : public ui::TextMeasurer {
 public:
  using ui::TextMeasurer::measure;
  ui::Size measure(std::string_view text, const ui::Font&,
                   const ui::TextLayoutOptions& options) const override {
    if (text.empty()) return {};
    const double units = static_cast<double>(base::utf16Length(text));
    if (options.maxWidth <= 0 || units * 10 <= options.maxWidth) return {10 * units, 20};
    const double perLine = std::max(1.0, std::floor(options.maxWidth / 10));
    return {10 * perLine, 20 * std::ceil(units / perLine)};
  }
};

class WidgetTest : public testing::Test {
 protected:
  void SetUp() override { window->makeKeyAndVisible(); }

  // First, so that everything below sees a fresh phone.
  bool freshPhone = (device::Environment::shared().reset(), true);
  base::VirtualClock clock;
  ui::ScopedTextMeasurer measurer{std::make_shared<TenPointMeasurer>()};
  ui::TestDriver driver;
  std::shared_ptr<ui::Window> window = ui::Window::create();
};

}  // namespace widgets_test
