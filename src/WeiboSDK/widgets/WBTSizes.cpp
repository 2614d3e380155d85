/*
 * Reads and sets a view's frame by edges, centre, size and origin, each setter rewriting the whole
 * frame and changing one field. Positions relative to the top of the view tree or to an ancestor
 * are found by walking up superviewPtr and summing frame origins, with or without subtracting
 * scroll views' content offsets, or by converting a frame one level at a time. Further helpers
 * find the nearest ancestor's view controller, strip every subview, snapshot a view whole or
 * within a rectangle at screen scale or half scale, and grow a rectangle outward.
 */
#include "src/WeiboSDK/widgets/WBTSizes.h"

#include "platform/ui/context.h"
#include "platform/ui/screen.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/scroll_view.h"

namespace WBTSizes {

namespace {

void setFrameWith(ui::View& v, void (*change)(ui::Rect&, double), double value) {
  // Read, change one field, write back: the rest of the frame is kept.
  ui::Rect f = v.frame();
  change(f, value);
  v.setFrame(f);
}

// The content offset of a scroll view, zero for other views.
ui::Point scrollOffset(const ui::View& v) {
  // Only scroll views shift their children; every other view contributes zero.
  if (auto* scroll = dynamic_cast<const ui::ScrollView*>(&v)) return scroll->contentOffset();
  return {};
}

ui::ImagePtr snapshot(ui::View& v, double scale) {
  return ui::snapshotView(v, scale);
}

// The view drawn into a canvas of the rectangle's size, moved by the rectangle's origin.
ui::ImagePtr snapshotInRect(ui::View& v, const ui::Rect& rect, double scale) {
  ui::ImagePtr whole = snapshot(v, scale);
  // The canvas is only the rectangle's size, at the snapshot's scale.
  ui::ImageContext canvas(rect.size, false, scale);
  if (whole)
    canvas.context().drawImage(ui::Rect(-rect.x(), -rect.y(), whole->size().width, whole->size().height),
                               whole);
  // A missing snapshot still yields a blank canvas of the rectangle's size.
  return canvas.image();
}

}  // namespace

double wbsdkLeft(const ui::View& v) {
  return v.frame().x();
}
void setWbsdkLeft(ui::View& v, double x) {
  setFrameWith(
      v, [](ui::Rect& f, double value) { f.origin.x = value; }, x);
}
double wbsdkTop(const ui::View& v) {
  return v.frame().y();
}
void setWbsdkTop(ui::View& v, double y) {
  setFrameWith(
      v, [](ui::Rect& f, double value) { f.origin.y = value; }, y);
}
double wbsdkRight(const ui::View& v) {
  return v.frame().x() + v.frame().width();
}
void setWbsdkRight(ui::View& v, double right) {
  // Moves the view and keeps its width: right 300 with width 100 sets x 200.
  setFrameWith(
      v, [](ui::Rect& f, double value) { f.origin.x = value - f.size.width; }, right);
}
double wbsdkBottom(const ui::View& v) {
  return v.frame().y() + v.frame().height();
}
void setWbsdkBottom(ui::View& v, double bottom) {
  // Moves the view and keeps its height: bottom 300 with height 50 sets y 250.
  setFrameWith(
      v, [](ui::Rect& f, double value) { f.origin.y = value - f.size.height; }, bottom);
}
double wbsdkCenterX(const ui::View& v) {
  return v.center().x;
}
void setWbsdkCenterX(ui::View& v, double x) {
  // Only the centre's x changes; the size stays and the other coordinate is kept.
  v.setCenter({x, v.center().y});
}
double wbsdkCenterY(const ui::View& v) {
  return v.center().y;
}
void setWbsdkCenterY(ui::View& v, double y) {
  v.setCenter({v.center().x, y});
}
double wbsdkWidth(const ui::View& v) {
  return v.frame().width();
}
void setWbsdkWidth(ui::View& v, double width) {
  setFrameWith(
      v, [](ui::Rect& f, double value) { f.size.width = value; }, width);
}
double wbsdkHeight(const ui::View& v) {
  return v.frame().height();
}
void setWbsdkHeight(ui::View& v, double height) {
  setFrameWith(
      v, [](ui::Rect& f, double value) { f.size.height = value; }, height);
}
ui::Point wbsdkOrigin(const ui::View& v) {
  return v.frame().origin;
}
void setWbsdkOrigin(ui::View& v, ui::Point origin) {
  ui::Rect f = v.frame();
  f.origin = origin;
  v.setFrame(f);
}
ui::Size wbsdkSize(const ui::View& v) {
  return v.frame().size;
}
void setWbsdkSize(ui::View& v, ui::Size size) {
  ui::Rect f = v.frame();
  f.size = size;
  v.setFrame(f);
}

double wbsdkTTScreenX(const ui::View& v) {
  double x = 0;
  // Sums the x of the view and of every ancestor up to the top, ignoring scroll offsets: x 10
  // inside a view at x 20 under a root at 0 gives 30.
  for (const ui::View* cur = &v; cur; cur = cur->superviewPtr()) x += wbsdkLeft(*cur);
  return x;
}
double wbsdkTTScreenY(const ui::View& v) {
  double y = 0;
  for (const ui::View* cur = &v; cur; cur = cur->superviewPtr()) y += wbsdkTop(*cur);
  return y;
}
double wbsdkScreenViewX(const ui::View& v) {
  double x = 0;
  // Each view in the chain that scrolls subtracts its content offset, the view's own included: a
  // scroll view scrolled right by 100 moves its content 100 to the left.
  for (const ui::View* cur = &v; cur; cur = cur->superviewPtr()) x += wbsdkLeft(*cur) - scrollOffset(*cur).x;
  return x;
}
double wbsdkScreenViewY(const ui::View& v) {
  double y = 0;
  for (const ui::View* cur = &v; cur; cur = cur->superviewPtr()) y += wbsdkTop(*cur) - scrollOffset(*cur).y;
  return y;
}
ui::Rect wbsdkScreenFrame(const ui::View& v) {
  // Position is scroll-adjusted; width and height are the frame's own.
  return ui::Rect(wbsdkScreenViewX(v), wbsdkScreenViewY(v), wbsdkWidth(v), wbsdkHeight(v));
}

ui::Point wbsdk_offsetFromView(const ui::View& v, const ui::View* other) {
  ui::Point p;
  // The walk stops before `other`, so its origin is not counted; a null or non-ancestor `other`
  // sums the whole chain.
  for (const ui::View* cur = &v; cur && cur != other; cur = cur->superviewPtr()) {
    p.x += wbsdkLeft(*cur);
    p.y += wbsdkTop(*cur);
  }
  return p;
}

ui::Rect wbsdk_convertFrameToWindow(const ui::View& v, const ui::View* other) {
  ui::Rect r = v.frame();
  // r is in the coordinates of `cur`'s superview; each step hands it one level up.
  for (const ui::View* cur = v.superviewPtr(); cur && cur != other; cur = cur->superviewPtr()) {
    const ui::View* up = cur->superviewPtr();
    // At a view with no superview r stays in that view's coordinates; reaching `other` leaves r in
    // other's coordinates.
    if (!up) break;
    r = up->convertRectFromView(r, cur);
  }
  return r;
}

std::shared_ptr<ui::ViewController> wbsdk_viewController(const ui::View& v) {
  // The search starts at the superview, so a controller owning `v` itself is not found; the
  // nearest ancestor with one wins.
  for (const ui::View* cur = v.superviewPtr(); cur; cur = cur->superviewPtr())
    if (auto vc = cur->owningViewController()) return vc;
  return nullptr;
}

void wbsdk_removeAllSubviews(ui::View& v) {
  // The subview list is read again on each pass, since each removal shrinks it, until it is empty.
  while (!v.subviews().empty()) {
    auto last = v.subviews().back();
    last->removeFromSuperview();
  }
}

ui::ImagePtr wbsdk_imageFromView(ui::View& v) {
  // A view with zero width or height gives no image instead of a snapshot.
  if (wbsdkWidth(v) == 0 || wbsdkHeight(v) == 0) return nullptr;
  return snapshot(v, ui::Screen::scale());
}
ui::ImagePtr wbsdk_imageFromViewWithLowResolution(ui::View& v) {
  // Half scale: a 100 by 100 view gives a 50 by 50 pixel image whatever the screen's scale.
  return snapshot(v, 0.5);
}
ui::ImagePtr wbsdk_imageFromViewInRect(ui::View& v, const ui::Rect& rect) {
  return snapshotInRect(v, rect, ui::Screen::scale());
}
ui::ImagePtr wbsdk_imageFromViewWithLowResolutionInRect(ui::View& v, const ui::Rect& rect) {
  return snapshotInRect(v, rect, 0.5);
}

ui::Rect wbsdk_expandedFrameWithOffset(const ui::Rect& rect, double d) {
  // An empty rectangle gives a zero rectangle. Otherwise (10, 10, 20, 20) with d 5 becomes (5, 5,
  // 30, 30); a negative d shrinks it.
  if (rect.isEmpty()) return {};
  return ui::Rect(rect.x() - d, rect.y() - d, rect.width() + 2 * d, rect.height() + 2 * d);
}
ui::Rect wbsdk_expandedFrameWithVerticalOffset(const ui::Rect& rect, double d) {
  if (rect.isEmpty()) return {};
  // Grows only vertically, by d above and below; x and width are kept.
  return ui::Rect(rect.x(), rect.y() - d, rect.width(), rect.height() + 2 * d);
}
ui::Rect wbsdk_expandedFrameWithHorizontalOffset(const ui::Rect& rect, double d) {
  if (rect.isEmpty()) return {};
  // Grows only horizontally, by d on each side; y and height are kept.
  return ui::Rect(rect.x() - d, rect.y(), rect.width() + 2 * d, rect.height());
}

}  // namespace WBTSizes
