#pragma once
// WBTSizes: the Weibo kit's view geometry helpers on ui::View. Frame edges and sizes read and set in
// one call (each setter rewrites the whole frame, or the centre, and changes only the named quantity),
// positions summed up to the root, searches up and down the view tree, snapshots, and rectangle growth.
// Everything is main-thread only, like the views themselves.

#include <memory>

#include "platform/ui/geometry.h"
#include "platform/ui/image.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace WBTSizes {

double wbsdkLeft(const ui::View& v);
void setWbsdkLeft(ui::View& v, double x);
double wbsdkTop(const ui::View& v);
void setWbsdkTop(ui::View& v, double y);
double wbsdkRight(const ui::View& v);
void setWbsdkRight(ui::View& v, double right);
double wbsdkBottom(const ui::View& v);
void setWbsdkBottom(ui::View& v, double bottom);
double wbsdkCenterX(const ui::View& v);
void setWbsdkCenterX(ui::View& v, double x);
double wbsdkCenterY(const ui::View& v);
void setWbsdkCenterY(ui::View& v, double y);
double wbsdkWidth(const ui::View& v);
void setWbsdkWidth(ui::View& v, double width);
double wbsdkHeight(const ui::View& v);
void setWbsdkHeight(ui::View& v, double height);
ui::Point wbsdkOrigin(const ui::View& v);
void setWbsdkOrigin(ui::View& v, ui::Point origin);
ui::Size wbsdkSize(const ui::View& v);
void setWbsdkSize(ui::View& v, ui::Size size);

// The left (top) edges of the view and of every ancestor up to the root, summed.
double wbsdkTTScreenX(const ui::View& v);
double wbsdkTTScreenY(const ui::View& v);
// The same sums less the content offset of every scroll view on the chain, the view itself included.
double wbsdkScreenViewX(const ui::View& v);
double wbsdkScreenViewY(const ui::View& v);
ui::Rect wbsdkScreenFrame(const ui::View& v);
// The summed edges of the view and its ancestors, stopping before `other` (or after the root);
// (0, 0) when the view is `other`.
ui::Point wbsdk_offsetFromView(const ui::View& v, const ui::View* other);
// The view's frame converted one ancestor at a time into `other`'s space, or into the root's when
// `other` is not an ancestor.
ui::Rect wbsdk_convertFrameToWindow(const ui::View& v, const ui::View* other);

// Kind tests include subclasses (dynamic_cast). The descendant search is depth first in subview order.
template <class T>
std::shared_ptr<T> wbsdk_descendantOrSelfWithClass(const std::shared_ptr<ui::View>& v) {
  if (!v) return nullptr;
  if (auto hit = std::dynamic_pointer_cast<T>(v)) return hit;
  for (const auto& sub : v->subviews())
    if (auto hit = wbsdk_descendantOrSelfWithClass<T>(sub)) return hit;
  return nullptr;
}
template <class T>
std::shared_ptr<T> wbsdk_ancestorOrSelfWithClass(const std::shared_ptr<ui::View>& v) {
  for (auto cur = v; cur; cur = cur->superview())
    if (auto hit = std::dynamic_pointer_cast<T>(cur)) return hit;
  return nullptr;
}
// Walking up from the superview, the controller of the first ancestor that is a controller's view.
std::shared_ptr<ui::ViewController> wbsdk_viewController(const ui::View& v);
void wbsdk_removeAllSubviews(ui::View& v);
inline std::shared_ptr<ui::View> wbsdk_viewForAnimation(const ui::View&) {
  return nullptr;
}

// Snapshots (up orientation, not opaque): at the screen's scale or at 0.5; the InRect forms capture
// only the rectangle's content. wbsdk_imageFromView answers none for a view without area.
ui::ImagePtr wbsdk_imageFromView(ui::View& v);
ui::ImagePtr wbsdk_imageFromViewWithLowResolution(ui::View& v);
ui::ImagePtr wbsdk_imageFromViewInRect(ui::View& v, const ui::Rect& rect);
ui::ImagePtr wbsdk_imageFromViewWithLowResolutionInRect(ui::View& v, const ui::Rect& rect);

// The zero rectangle for an empty rectangle; else the rectangle grown by d on the named sides.
ui::Rect wbsdk_expandedFrameWithOffset(const ui::Rect& rect, double d);
ui::Rect wbsdk_expandedFrameWithVerticalOffset(const ui::Rect& rect, double d);
ui::Rect wbsdk_expandedFrameWithHorizontalOffset(const ui::Rect& rect, double d);

}  // namespace WBTSizes
