/*
 * Moves a view's bounds origin (the content offset) over a larger content and reports each move to
 * a weakly held delegate. Programmatic moves, drags, deceleration and pinches all end in
 * setBounds, which sends scrollViewDidScroll only when the origin really changes. Animated moves
 * and post-drag deceleration share one repeating timer: startMotion records the start, target and
 * start time, and stepMotion eases toward the target each frame until the duration passes, then
 * stops the timer and sends the matching end call. Zooming scales the delegate's chosen view and
 * resizes the content to match, which in turn notifies content-size observers whose owners are
 * still alive.
 */
#include "platform/ui/scroll_view.h"

#include <algorithm>
#include <cmath>

#include "platform/base/clock.h"
#include "platform/base/sequence_checker.h"

namespace ui {

ScrollView::ScrollView(Rect frame) : View(frame) {
  LW_DCHECK_MAIN_THREAD();
  setClipsToBounds(true);
}

ScrollView::~ScrollView() {
  if (animTimer_) animTimer_->invalidate();
}

void ScrollView::setContentSize(Size size) {
  LW_DCHECK_MAIN_THREAD();
  // Non-finite sizes are ignored, and setting the current size notifies no one.
  if (!std::isfinite(size.width) || !std::isfinite(size.height) || size == contentSize_) return;
  contentSize_ = size;
  // Observers run on a copy, so a callback that adds an observer cannot invalidate the loop;
  // expired owners are pruned afterwards.
  auto observers = sizeObservers_;
  for (auto& o : observers)
    if (auto keep = o.owner.lock()) o.fn(size);
  std::erase_if(sizeObservers_, [](const SizeObserver& o) { return o.owner.expired(); });
}

void ScrollView::addContentSizeObserver(std::weak_ptr<void> owner, std::function<void(Size)> observer) {
  LW_DCHECK_MAIN_THREAD();
  if (observer) sizeObservers_.push_back(SizeObserver{std::move(owner), std::move(observer)});
}

Point ScrollView::maxContentOffset() const {
  LW_DCHECK_MAIN_THREAD();
  // The far edge is content extent plus the far inset minus the visible size. Example: content
  // height 1000, bottom inset 20, bounds height 500 gives 520; content height 300 gives -180,
  // which is raised to the minimum.
  Point min = minContentOffset();
  return {std::max(min.x, contentSize_.width + inset_.right - bounds().width()),
          std::max(min.y, contentSize_.height + inset_.bottom - bounds().height())};
}

Point ScrollView::clamp(Point p) const {
  Point lo = minContentOffset(), hi = maxContentOffset();
  return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

void ScrollView::setBounds(const Rect& b) {
  LW_DCHECK_MAIN_THREAD();
  Point before = bounds().origin;
  View::setBounds(b);
  if (bounds().origin != before) {
    // Held so the view outlives a delegate callback that drops the last outside reference to it.
    auto keep = weak_from_this().lock();
    if (auto d = delegate_.lock()) d->scrollViewDidScroll(*this);
  }
}

void ScrollView::setContentOffset(Point offset, bool animated) {
  LW_DCHECK_MAIN_THREAD();
  if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) return;
  if (!animated) {
    // A running move or deceleration is cut off without its end call.
    stopMotion();
    Rect b = bounds();
    b.origin = offset;
    setBounds(b);
    return;
  }
  // An animated move to the current offset starts nothing, so no end call follows either.
  if (offset == contentOffset()) return;
  startMotion(offset, Motion::Animation);
}

void ScrollView::startMotion(Point target, Motion motion) {
  stopMotion();
  motion_ = motion;
  animFrom_ = contentOffset();
  animTo_ = target;
  animStart_ = base::now();
  decelerating_ = motion == Motion::Deceleration;
  std::weak_ptr<View> weak = weak_from_this();
  // The timer holds the view weakly; once the view is gone the next tick invalidates the timer.
  animTimer_ = base::Timer::create(1.0 / 60, true, [weak](base::Timer& t) {
    auto self = std::static_pointer_cast<ScrollView>(weak.lock());
    if (!self) return t.invalidate();
    self->stepMotion();
  });
  base::RunLoop::main()->addTimer(animTimer_, base::kCommonModes);
}

void ScrollView::stopMotion() {
  if (animTimer_) animTimer_->invalidate();
  animTimer_.reset();
  decelerating_ = false;
}

void ScrollView::stepMotion() {
  auto keep = shared_from_this();
  // t is the elapsed fraction clamped to [0, 1], and e eases out. Example: 0.15 s into 0.3 s, t =
  // 0.5 and e = 0.75, so the offset is three quarters of the way there.
  double t = std::clamp((base::now() - animStart_) / kAnimationDuration, 0.0, 1.0);
  double e = 1 - (1 - t) * (1 - t);  // ease out
  Point p = t >= 1 ? animTo_
                   : Point{animFrom_.x + (animTo_.x - animFrom_.x) * e,
                           animFrom_.y + (animTo_.y - animFrom_.y) * e};
  Rect b = bounds();
  b.origin = p;
  setBounds(b);
  // The end call comes only on the last frame, and not when a didScroll callback already stopped
  // the motion.
  if (t < 1 || !animTimer_) return;
  Motion motion = motion_;
  stopMotion();
  if (auto d = delegate_.lock()) {
    if (motion == Motion::Deceleration)
      d->scrollViewDidEndDecelerating(*this);
    else
      d->scrollViewDidEndScrollingAnimation(*this);
  }
}

void ScrollView::beginDragging() {
  LW_DCHECK_MAIN_THREAD();
  // A new drag cancels any running motion without its end call.
  if (!scrollEnabled_ || dragging_) return;
  stopMotion();
  dragging_ = true;
  if (auto d = delegate_.lock()) d->scrollViewWillBeginDragging(*this);
}

void ScrollView::dragBy(Point finger) {
  LW_DCHECK_MAIN_THREAD();
  if (!dragging_) return;
  Point p = contentOffset();
  // Only an axis whose content actually scrolls moves, and opposite to the finger: a finger moving
  // right by 10 lowers x by 10, clamped within the content.
  bool horizontal = maxContentOffset().x > minContentOffset().x;
  bool vertical = maxContentOffset().y > minContentOffset().y;
  if (horizontal) p.x -= finger.x;
  if (vertical) p.y -= finger.y;
  Rect b = bounds();
  b.origin = clamp(p);
  setBounds(b);
}

void ScrollView::endDragging(Point v) {
  LW_DCHECK_MAIN_THREAD();
  if (!dragging_) return;
  dragging_ = false;
  Point at = contentOffset();
  Point target = at;
  if (paging_) {
    // Rounds to a page in the direction of the velocity. Example: page 320, offset 400 (f = 1.25):
    // positive velocity gives 640, negative 320, zero rounds to 320. The 1e-9 keeps an offset
    // already on a page edge from jumping a whole page through rounding error; a page of zero or
    // less leaves the offset alone.
    auto settle = [](double offset, double page, double velocity, double lo, double hi) {
      if (page <= 0) return offset;
      double f = offset / page;
      double n = velocity > 0 ? std::ceil(f - 1e-9) : velocity < 0 ? std::floor(f + 1e-9) : std::round(f);
      return std::clamp(n * page, lo, hi);
    };
    target = {settle(at.x, bounds().width(), v.x, minContentOffset().x, maxContentOffset().x),
              settle(at.y, bounds().height(), v.y, minContentOffset().y, maxContentOffset().y)};
  } else {
    // Without paging the flick coasts a quarter second at the lift velocity: 800 points per second
    // travels 200 more, clamped to the content.
    target = clamp(Point{at.x + v.x * 0.25, at.y + v.y * 0.25});
  }
  bool decelerate = target != at;
  auto keep = shared_from_this();
  if (auto d = delegate_.lock()) d->scrollViewDidEndDragging(*this, decelerate);
  if (!decelerate) return;
  if (auto d = delegate_.lock()) d->scrollViewWillBeginDecelerating(*this);
  startMotion(target, Motion::Deceleration);
}

// ---- Zooming

bool ScrollView::applyZoom(double scale) {
  auto d = delegate_.lock();
  std::shared_ptr<View> view = d ? d->viewForZoomingInScrollView(*this) : nullptr;
  if (!view || !std::isfinite(scale) || scale <= 0) return false;
  // Clamps within the range even when minimum and maximum are swapped; with 1 and 3, a scale of 5
  // becomes 3.
  zoomScale_ = std::clamp(scale, std::min(minZoom_, maxZoom_), std::max(minZoom_, maxZoom_));
  const Size size = view->bounds().size;
  view->setTransform(AffineTransform::scale(zoomScale_, zoomScale_));
  // Centring at half the scaled size puts the scaled view's frame at the content origin: a 200×100
  // view at scale 2 is centred at (200, 100).
  view->setCenter({size.width * zoomScale_ / 2, size.height * zoomScale_ / 2});
  setContentSize({size.width * zoomScale_, size.height * zoomScale_});
  d->scrollViewDidZoom(*this);
  return true;
}

void ScrollView::setZoomScale(double scale, bool /*animated*/) {
  LW_DCHECK_MAIN_THREAD();
  auto keep = weak_from_this().lock();
  // Without a zooming view, or with a non-finite or non-positive scale, the scale falls back to 1.
  if (!applyZoom(scale)) zoomScale_ = 1;
}

bool ScrollView::pinch(double factor, Point center) {
  LW_DCHECK_MAIN_THREAD();
  auto keep = weak_from_this().lock();
  auto d = delegate_.lock();
  std::shared_ptr<View> view = d ? d->viewForZoomingInScrollView(*this) : nullptr;
  if (!view) return false;
  stopMotion();
  zooming_ = true;
  d->scrollViewWillBeginZooming(*this, view.get());
  const double before = zoomScale_;
  const Point offset = contentOffset();
  const Point onScreen{center.x - offset.x, center.y - offset.y};
  applyZoom(before * factor);
  // The ratio uses the scale actually applied after clamping; when applyZoom declines, the scale
  // is unchanged and the ratio is 1.
  const double ratio = zoomScale_ / before;
  // Keeps the content point under the pinch centre at the same spot on screen. Example: centre x
  // 300, offset 100 (200 on screen), scale 1 to 2: new offset 600 - 200 = 400. The move is not
  // animated, so it sends didScroll with no end call.
  setContentOffset(clamp({center.x * ratio - onScreen.x, center.y * ratio - onScreen.y}));
  zooming_ = false;
  if (auto again = delegate_.lock()) again->scrollViewDidEndZooming(*this, view.get(), zoomScale_);
  return true;
}

}  // namespace ui
