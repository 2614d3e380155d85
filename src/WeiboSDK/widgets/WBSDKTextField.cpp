/*
 * Draws a text field's placeholder in a colour of its own, vertically centred by measured text
 * height on system 7 and later, lets the field refuse every edit command while copying is
 * forbidden, and builds a portrait-only navigation stack around a root controller.
 */
#include "src/WeiboSDK/widgets/WBSDKTextField.h"

#include <cmath>

#include "platform/base/sequence_checker.h"
#include "platform/device/environment.h"
#include "platform/ui/painter.h"
#include "platform/ui/text_measurer.h"

void WBSDKTextField::setPlaceholderColor(std::optional<ui::Color> c) {
  LW_DCHECK_MAIN_THREAD();
  placeholderColor_ = c;
  // The placeholder is only drawn in drawPlaceholderInRect, so a redraw is needed for the new
  // colour to appear.
  setNeedsDisplay();
}

bool WBSDKTextField::canPerformAction(const std::string&) const {
  LW_DCHECK_MAIN_THREAD();
  return !forbiddenCopy_;
}

void WBSDKTextField::drawPlaceholderInRect(ui::Painter& painter, const ui::Rect& rect) const {
  LW_DCHECK_MAIN_THREAD();
  // Without a colour of its own the base field draws the placeholder as usual, with no centring.
  if (!placeholderColor_) return ui::TextField::drawPlaceholderInRect(painter, rect);
  ui::TextLayoutOptions o;
  o.maxWidth = rect.width();
  o.lineBreakMode = ui::LineBreakMode::ByClipping;
  ui::Rect r = rect;
  if (device::Environment::shared().systemMajorVersion() >= 7) {
    const double h = ui::PangoTextMeasurer().measure(placeholder(), font(), o).height;
    // Example: rect y 0, height 40, text height 19 gives top ceil(10.5) = 11 and a 19-high rect.
    r = ui::Rect(rect.x(), rect.y() + std::ceil((rect.height() - h) / 2), rect.width(), h);
  }
  painter.drawText(placeholder(), font(), o, textAlignment(), r, *placeholderColor_);
}

std::shared_ptr<WBSDKPortraitOnlyNavigationController> WBSDKPortraitOnlyNavigationControllerWithRoot(
    std::shared_ptr<ui::ViewController> root) {
  auto nav = std::make_shared<WBSDKPortraitOnlyNavigationController>();
  // A null root leaves the navigation stack empty.
  if (root) nav->setViewControllers({std::move(root)}, false);
  return nav;
}
