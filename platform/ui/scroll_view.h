#pragma once
// ui::ScrollView: a view whose bounds origin (the content offset) moves over a larger content.
//
// Delegate calls, in the platform's order, on the main thread:
//  - scrollViewDidScroll on every change of the content offset, programmatic or not (none when the
//    offset is set to the value it has); several times during an animated move or deceleration.
//  - setContentOffset(offset, animated = true): didScroll per frame, then
//    scrollViewDidEndScrollingAnimation. Nothing else.
//  - a user's drag (beginDragging / dragBy / endDragging, played by the test driver):
//    scrollViewWillBeginDragging, didScroll per move, scrollViewDidEndDragging(willDecelerate); when it
//    decelerates (a paging view settling on a page, or a flick), scrollViewWillBeginDecelerating,
//    didScroll per frame, and scrollViewDidEndDecelerating once it rests. didEndDecelerating follows
//    only a user's drag.
// Animated moves and deceleration run on the main run loop in 1/60 s frames over 0.3 s of base::now()
// (so on a virtual clock they finish when the clock is advanced). A non-animated setContentOffset or a
// new drag stops a running move without its end call.
//
// Zooming: the delegate names the view to zoom (viewForZoomingInScrollView, none: no zooming). A zoom
// scale s (kept within the minimum and maximum) scales that view by s about its origin at (0, 0) and
// makes the content size its scaled size; scrollViewDidZoom follows each change. A user's pinch
// (pinch, played by the test driver and the phone runner) keeps the content under the pinch's centre
// in place: scrollViewWillBeginZooming, didZoom, then scrollViewDidEndZooming with the final scale.
//
// The delegate is held weakly. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "platform/base/timer.h"
#include "platform/ui/view.h"

namespace ui {

class ScrollView;

class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(ScrollView&) {}
  virtual void scrollViewWillBeginDragging(ScrollView&) {}
  virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
  virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
  virtual void scrollViewDidEndDecelerating(ScrollView&) {}
  virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
  virtual std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) { return nullptr; }
  virtual void scrollViewWillBeginZooming(ScrollView&, View* /*view*/) {}
  virtual void scrollViewDidZoom(ScrollView&) {}
  virtual void scrollViewDidEndZooming(ScrollView&, View* /*view*/, double /*scale*/) {}
};

class ScrollView : public View {
 public:
  static constexpr double kAnimationDuration = 0.3;

  explicit ScrollView(Rect frame = {});
  ~ScrollView() override;
  static std::shared_ptr<ScrollView> create(Rect frame = {}) { return std::make_shared<ScrollView>(frame); }

  Size contentSize() const { return contentSize_; }
  void setContentSize(Size size);
  Point contentOffset() const { return bounds().origin; }
  void setContentOffset(Point offset, bool animated = false);
  EdgeInsets contentInset() const { return inset_; }
  void setContentInset(const EdgeInsets& e) { inset_ = e; }
  // The largest offset the content allows (never below the smallest).
  Point maxContentOffset() const;
  Point minContentOffset() const { return {-inset_.left, -inset_.top}; }

  bool isPagingEnabled() const { return paging_; }
  void setPagingEnabled(bool v) { paging_ = v; }
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool v) { scrollEnabled_ = v; }
  bool bounces() const { return bounces_; }
  void setBounces(bool v) { bounces_ = v; }
  bool showsHorizontalScrollIndicator() const { return showsH_; }
  void setShowsHorizontalScrollIndicator(bool v) { showsH_ = v; }
  bool showsVerticalScrollIndicator() const { return showsV_; }
  void setShowsVerticalScrollIndicator(bool v) { showsV_ = v; }
  bool scrollsToTop() const { return scrollsToTop_; }
  void setScrollsToTop(bool v) { scrollsToTop_ = v; }
  double zoomScale() const { return zoomScale_; }
  // Applies at once (`animated` is accepted for the callers' sake).
  void setZoomScale(double scale, bool animated = false);
  double minimumZoomScale() const { return minZoom_; }
  void setMinimumZoomScale(double scale) { minZoom_ = scale; }
  double maximumZoomScale() const { return maxZoom_; }
  void setMaximumZoomScale(double scale) { maxZoom_ = scale; }
  bool isZooming() const { return zooming_; }
  // The user's two fingers: zoom by `factor` about `center` (in this view's coordinates, so the
  // content offset counts). False when nothing zooms.
  bool pinch(double factor, Point center);

  void setDelegate(std::weak_ptr<ScrollViewDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }

  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }
  bool isAnimatingScroll() const { return static_cast<bool>(animTimer_); }

  // The user's finger: begin, move the content by a finger translation (the offset moves the other
  // way, kept within the content), and lift with the content offset's velocity in points per second.
  void beginDragging();
  void dragBy(Point fingerTranslation);
  void endDragging(Point offsetVelocity);

  // Calls `observer` with the new size whenever the content size changes, while `owner` lives.
  void addContentSizeObserver(std::weak_ptr<void> owner, std::function<void(Size)> observer);

  void setBounds(const Rect& bounds) override;

 private:
  enum class Motion { Animation, Deceleration };
  void startMotion(Point target, Motion motion);
  void stopMotion();
  void stepMotion();
  Point clamp(Point p) const;
  // Scales the zooming view; false when there is none.
  bool applyZoom(double scale);

  Size contentSize_;
  EdgeInsets inset_;
  bool paging_ = false, scrollEnabled_ = true, bounces_ = true, showsH_ = true, showsV_ = true,
       scrollsToTop_ = true;
  bool dragging_ = false, decelerating_ = false, zooming_ = false;
  double zoomScale_ = 1, minZoom_ = 1, maxZoom_ = 1;
  std::weak_ptr<ScrollViewDelegate> delegate_;
  std::shared_ptr<base::Timer> animTimer_;
  Point animFrom_, animTo_;
  double animStart_ = 0;
  Motion motion_ = Motion::Animation;
  struct SizeObserver {
    std::weak_ptr<void> owner;
    std::function<void(Size)> fn;
  };
  std::vector<SizeObserver> sizeObservers_;
};

}  // namespace ui
