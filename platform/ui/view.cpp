/*
 * Implements the view tree: geometry kept as center, bounds and transform with the frame derived
 * from them, hierarchy edits that keep each subview list and its back pointers in step while
 * calling the hooks, a coalesced display pass, timer-driven animation records, the shared first
 * responder, and coordinate conversion through the root. Geometry and appearance setters call
 * noteAnimatableChange, so an animate() changes block that is running records the view, and
 * geometry changes then schedule the display pass. Inside a pass, layout runs on every window
 * before anything draws.
 */
#include "platform/ui/view.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <typeinfo>

#include "platform/base/sequence_checker.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/text_measurer.h"
#include "platform/ui/window.h"

namespace ui {

// ---------------------------------------------------------------------------------------------------------
// Display pass

namespace {

// Set from the first request until flushDisplay starts, so any number of requests in between post
// only one pass to the run loop.
bool gDisplayScheduled = false;

void scheduleDisplayPass() {
  if (gDisplayScheduled) return;
  gDisplayScheduled = true;
  base::RunLoop::main()->perform([] { flushDisplay(); });
}

std::weak_ptr<View> gFirstResponder;

}  // namespace

void flushDisplay() {
  // Cleared first, so a request made while laying out or drawing sets it again and the check below
  // sees it.
  gDisplayScheduled = false;
  // Layout first, then drawing; drawing may change the tree (a drawRect that adds labels), so both are
  // repeated a few times until the tree is still.
  for (int round = 0; round < 4; ++round) {
    // Fetched again each round, so a window created during a round is included in the next.
    auto windows = Window::allWindows();
    for (auto& w : windows) w->layoutTree();
    for (auto& w : windows) w->displayTree();
    if (!gDisplayScheduled) break;
    gDisplayScheduled = false;
  }
}

void View::layoutTree() {
  layoutIfNeeded();
  // A copy, because layoutSubviews may add or remove subviews while the walk goes on.
  auto children = subviews_;
  for (auto& c : children) c->layoutTree();
}

void View::displayTree() {
  // A view with empty bounds is not drawn and keeps its needsDisplay flag until it has a size.
  if (!bounds_.isEmpty()) displayIfNeeded();
  auto children = subviews_;
  for (auto& c : children) c->displayTree();
}

// ---------------------------------------------------------------------------------------------------------
// Animations

namespace {

// One animate() call: the views its changes block touched, its completion, and the timer that ends
// it.
struct AnimationRecord {
  std::vector<std::weak_ptr<View>> views;
  std::function<void(bool)> completion;
  std::shared_ptr<base::Timer> timer;
};

std::vector<std::shared_ptr<AnimationRecord>>& activeAnimations() {
  // The vector is allocated once and never destroyed, so it stays usable while the program exits.
  static auto& v = *new std::vector<std::shared_ptr<AnimationRecord>>;
  return v;
}
// A stack of the records whose changes block is running now. The pointers are valid only during
// that call, and nested animate() calls record into the innermost one.
std::vector<AnimationRecord*> gRecording;

void finishAnimation(const std::shared_ptr<AnimationRecord>& record, bool finished) {
  auto& active = activeAnimations();
  auto it = std::find(active.begin(), active.end(), record);
  // Leaving the active list is what makes ending happen once: the timer and removeAllAnimations
  // each check membership first.
  if (it == active.end()) return;  // already ended
  active.erase(it);
  if (record->timer) record->timer->invalidate();
  if (record->completion) {
    // Moved out before the call, so a completion that ends animations again finds nothing left to
    // call.
    auto completion = std::move(record->completion);
    completion(finished);
  }
}

void runAnimation(double duration, double delay, std::function<void()> changes,
                  std::function<void(bool)> completion) {
  auto record = std::make_shared<AnimationRecord>();
  record->completion = std::move(completion);
  gRecording.push_back(record.get());
  if (changes) changes();
  gRecording.pop_back();
  activeAnimations().push_back(record);
  // A negative or non-finite duration or delay counts as 0. Duration 0.3 with delay -1 gives 0.3,
  // and a NaN duration with delay 0.2 gives 0.2.
  double total = (std::isfinite(duration) ? std::max(0.0, duration) : 0) +
                 (std::isfinite(delay) ? std::max(0.0, delay) : 0);
  // The record owns the timer, so the callback holds the record only weakly to avoid a cycle.
  std::weak_ptr<AnimationRecord> weak = record;
  record->timer = base::Timer::create(total, false, [weak](base::Timer&) {
    if (auto r = weak.lock()) finishAnimation(r, true);
  });
  base::RunLoop::main()->addTimer(record->timer, base::kCommonModes);
}

}  // namespace

void View::animate(double duration, std::function<void()> changes, std::function<void(bool)> completion) {
  LW_DCHECK_MAIN_THREAD();
  runAnimation(duration, 0, std::move(changes), std::move(completion));
}

// The options are ignored; every curve ends at the same time.
void View::animate(double duration, double delay, unsigned, std::function<void()> changes,
                   std::function<void(bool)> completion) {
  LW_DCHECK_MAIN_THREAD();
  runAnimation(duration, delay, std::move(changes), std::move(completion));
}

// Damping and velocity are ignored; the spring ends like a plain animation of the same total time.
void View::animateWithSpring(double duration, double delay, double, double, unsigned,
                             std::function<void()> changes, std::function<void(bool)> completion) {
  LW_DCHECK_MAIN_THREAD();
  runAnimation(duration, delay, std::move(changes), std::move(completion));
}

void View::noteAnimatableChange() {
  // No changes block is running, or the view is not yet owned by a shared_ptr (in its
  // constructor), so there is nothing to record.
  if (gRecording.empty()) return;
  auto self = weak_from_this();
  if (self.expired()) return;
  auto& views = gRecording.back()->views;
  // When neither weak_ptr orders before the other, both share one owner, so the view is already
  // recorded once.
  for (auto& v : views)
    if (!v.owner_before(self) && !self.owner_before(v)) return;
  views.push_back(self);
}

void View::removeAllAnimations() {
  LW_DCHECK_MAIN_THREAD();
  // Matching records are collected first, because erasing from the active list while walking it
  // would break the walk.
  std::vector<std::shared_ptr<AnimationRecord>> ended;
  for (auto& r : activeAnimations())
    for (auto& v : r->views)
      if (v.lock().get() == this) {
        ended.push_back(r);
        break;
      }
  for (auto& r : ended) {
    // Out of the active list now, so nothing finishes it twice; the completion runs on the loop, as
    // the platform reports interrupted animations.
    auto& active = activeAnimations();
    // The find always succeeds: nothing between the collection and here removes a record, since
    // each completion is only posted.
    active.erase(std::find(active.begin(), active.end(), r));
    if (r->timer) r->timer->invalidate();
    if (r->completion)
      base::RunLoop::main()->perform([completion = std::move(r->completion)] { completion(false); });
  }
}

// True while a pending record still holds this view; records whose views have gone no longer
// match.
bool View::hasAnimations() const {
  LW_DCHECK_MAIN_THREAD();
  for (auto& r : activeAnimations())
    for (auto& v : r->views)
      if (v.lock().get() == this) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------------------
// Geometry

View::View(Rect frame) {
  // The standardized frame gives bounds at origin zero and the frame's center. Frame (10, 20, 100,
  // 50) gives bounds (0, 0, 100, 50) and center (60, 45).
  LW_DCHECK_MAIN_THREAD();
  Rect f = frame.standardized();
  bounds_ = Rect(0, 0, f.width(), f.height());
  center_ = f.center();
}

View::~View() {
  for (auto& c : subviews_) c->superview_ = nullptr;
  // Recognizers are detached as well, so none of them keeps pointing at the view being destroyed.
  for (auto& g : recognizers_) g->attachTo(nullptr);
}

Rect View::frame() const {
  LW_DCHECK_MAIN_THREAD();
  // The bounds origin plays no part: only the size, laid about the center, is transformed and
  // moved. Bounds 100 × 50 with center (60, 45) gives (10, 20, 100, 50).
  Rect local(-bounds_.width() / 2, -bounds_.height() / 2, bounds_.width(), bounds_.height());
  Rect r = transform_.isIdentity() ? local : transform_.apply(local);
  return r.offsetBy(center_.x, center_.y);
}

void View::setFrame(const Rect& frame) {
  LW_DCHECK_MAIN_THREAD();
  // A frame with any non-finite component is ignored entirely.
  if (!std::isfinite(frame.x()) || !std::isfinite(frame.y()) || !std::isfinite(frame.width()) ||
      !std::isfinite(frame.height()))
    return;
  Rect f = frame.standardized();
  // An unchanged frame changes nothing: telling the superview would make a layoutSubviews that sets
  // its subviews' frames (as buttons do) ask for layout again on every display pass, for ever.
  if (transform_.isIdentity() && center_ == f.center() && bounds_.size == f.size) return;
  noteAnimatableChange();
  center_ = f.center();
  // With a non-identity transform only the center moves; the bounds size is kept.
  if (transform_.isIdentity() && (bounds_.size != f.size)) {
    bounds_.size = f.size;
    sizeDidChange();
  }
  if (superview_) superview_->setNeedsLayout();
  scheduleDisplayPass();
}

void View::sizeDidChange() {
  // The order is the view's own reaction (by default a layout request), then a redraw for Redraw
  // mode, then each subview's hook.
  boundsSizeDidChange();
  if (contentMode_ == ContentMode::Redraw) setNeedsDisplay();
  // A copy: a subview may rearrange the list while it follows.
  const std::vector<std::shared_ptr<View>> subviews = subviews_;
  for (const auto& v : subviews) v->superviewBoundsSizeDidChange();
}

// Unlike setFrame, there is no early return here and the superview is not asked for layout;
// changing only the origin (a scroll) just schedules display.
void View::setBounds(const Rect& bounds) {
  LW_DCHECK_MAIN_THREAD();
  if (!std::isfinite(bounds.x()) || !std::isfinite(bounds.y()) || !std::isfinite(bounds.width()) ||
      !std::isfinite(bounds.height()))
    return;
  noteAnimatableChange();
  Rect b = bounds.standardized();
  bool sized = b.size != bounds_.size;
  bounds_ = b;
  if (sized) sizeDidChange();
  scheduleDisplayPass();
}

void View::setCenter(Point center) {
  LW_DCHECK_MAIN_THREAD();
  if (!std::isfinite(center.x) || !std::isfinite(center.y)) return;
  noteAnimatableChange();
  center_ = center;
  scheduleDisplayPass();
}

void View::setTransform(const AffineTransform& t) {
  LW_DCHECK_MAIN_THREAD();
  noteAnimatableChange();
  transform_ = t;
  scheduleDisplayPass();
}

void View::setBackgroundColor(Color c) {
  LW_DCHECK_MAIN_THREAD();
  noteAnimatableChange();
  backgroundColor_ = c;
}

void View::setAlpha(double alpha) {
  LW_DCHECK_MAIN_THREAD();
  noteAnimatableChange();
  // NaN becomes 0 and other values are clamped, so 1.5 becomes 1.
  alpha_ = std::isnan(alpha) ? 0 : std::clamp(alpha, 0.0, 1.0);
}

void View::setHidden(bool hidden) {
  LW_DCHECK_MAIN_THREAD();
  hidden_ = hidden;
}

void View::setContentMode(ContentMode mode) {
  LW_DCHECK_MAIN_THREAD();
  contentMode_ = mode;
  setNeedsDisplay();
}

std::shared_ptr<View> View::viewWithTag(int tag) {
  LW_DCHECK_MAIN_THREAD();
  // Self is checked first, then each subview's subtree in order. Tags default to 0, so
  // viewWithTag(0) answers any view whose tag was never set.
  if (tag_ == tag) return shared_from_this();
  for (auto& c : subviews_)
    if (auto v = c->viewWithTag(tag)) return v;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Hierarchy

std::shared_ptr<View> View::superview() const {
  LW_DCHECK_MAIN_THREAD();
  return superview_ ? superview_->weak_from_this().lock() : nullptr;
}

std::shared_ptr<Window> View::window() const {
  LW_DCHECK_MAIN_THREAD();
  const View* v = this;
  while (v->superview_) v = v->superview_;
  auto* w = dynamic_cast<const Window*>(v);
  if (!w) return nullptr;
  // weak_from_this on a const object gives a pointer to const, which cannot be cast to a mutable
  // Window, hence the const_cast.
  return std::static_pointer_cast<Window>(const_cast<Window*>(w)->weak_from_this().lock());
}

bool View::isDescendantOfView(const View* view) const {
  LW_DCHECK_MAIN_THREAD();
  // Starts at the view itself, so a view counts as its own descendant.
  for (const View* v = this; v; v = v->superview_)
    if (v == view) return true;
  return false;
}

void View::detachFromSuperview(bool notify) {
  View* parent = superview_;
  if (!parent) return;
  // The list below may hold the last reference to this view.
  auto self = shared_from_this();  // keeps this view alive while it leaves
  // The hook runs while the view is still in the list.
  if (notify) parent->willRemoveSubview(*this);
  auto& list = parent->subviews_;
  list.erase(std::find(list.begin(), list.end(), self));
  superview_ = nullptr;
}

void View::insertSubview(const std::shared_ptr<View>& view, size_t index) {
  LW_DCHECK_MAIN_THREAD();
  // The descendant test also rejects adding an ancestor of this view, which would form a cycle.
  if (!view || view.get() == this || isDescendantOfView(view.get())) return;
  // Read before the move, so movedToWindow runs only when the window really changes.
  auto oldWindow = view->window();
  if (view->superview_ == this) {
    auto& list = subviews_;
    // Moving within the same superview skips the removal hook. With [A, B, C], inserting A at 2
    // gives [B, C] and then [B, C, A].
    list.erase(std::find(list.begin(), list.end(), view));
  } else {
    view->detachFromSuperview(true);
  }
  // The index is clamped against the list after the view was taken out.
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
  view->superview_ = this;
  didAddSubview(*view);
  view->didMoveToSuperview();
  if (view->window() != oldWindow) view->movedToWindow();
  setNeedsLayout();
  view->setNeedsDisplay();
}

void View::addSubview(const std::shared_ptr<View>& view) {
  LW_DCHECK_MAIN_THREAD();
  if (!view) return;
  size_t n = subviews_.size();
  // The view leaves the list before insertion, so the front index is one less. With [A, B, C],
  // adding A gives [B, C, A].
  if (view->superview_ == this) --n;  // re-adding moves it to the front
  insertSubview(view, n);
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling) {
  LW_DCHECK_MAIN_THREAD();
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == sibling; });
  if (it == subviews_.end()) return addSubview(view);
  size_t index = static_cast<size_t>(it - subviews_.begin()) + 1;
  if (view && view->superview_ == this) {
    auto own = std::find(subviews_.begin(), subviews_.end(), view);
    // When the moved view sits before the sibling, its removal shifts the sibling down by one.
    // With [A, B, C], inserting A above C gives index 3 - 1 = 2 and then [B, C, A].
    if (own < it) --index;
  }
  insertSubview(view, index);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling) {
  LW_DCHECK_MAIN_THREAD();
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == sibling; });
  if (it == subviews_.end()) return addSubview(view);
  size_t index = static_cast<size_t>(it - subviews_.begin());
  if (view && view->superview_ == this) {
    auto own = std::find(subviews_.begin(), subviews_.end(), view);
    // With [A, B, C], inserting A below C gives index 2 - 1 = 1 and then [B, A, C].
    if (own < it) --index;
  }
  insertSubview(view, index);
}

void View::bringSubviewToFront(const View* view) {
  LW_DCHECK_MAIN_THREAD();
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == view; });
  if (it == subviews_.end()) return;
  // Moves the view to the end of the list, which is drawn last and hit-tested first. No hooks run
  // and no layout is requested.
  std::rotate(it, it + 1, subviews_.end());
}

void View::sendSubviewToBack(const View* view) {
  LW_DCHECK_MAIN_THREAD();
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == view; });
  if (it == subviews_.end()) return;
  // Moves the view to the start of the list, keeping the others in order.
  std::rotate(subviews_.begin(), it, it + 1);
}

void View::removeFromSuperview() {
  LW_DCHECK_MAIN_THREAD();
  if (!superview_) return;
  auto self = shared_from_this();
  bool hadWindow = window() != nullptr;
  // A first responder inside the leaving subtree resigns before the view leaves its window.
  if (auto fr = gFirstResponder.lock(); fr && fr->isDescendantOfView(this)) fr->resignFirstResponder();
  detachFromSuperview(true);
  didMoveToSuperview();
  if (hadWindow) movedToWindow();
}

void View::movedToWindow() {
  didMoveToWindow();
  auto children = subviews_;
  // Every view of the subtree is told, over a copy of the list in case a hook rearranges it.
  for (auto& c : children) c->movedToWindow();
}

// ---------------------------------------------------------------------------------------------------------
// Layout and drawing

void View::setNeedsLayout() {
  LW_DCHECK_MAIN_THREAD();
  needsLayout_ = true;
  scheduleDisplayPass();
}

void View::layoutIfNeeded() {
  LW_DCHECK_MAIN_THREAD();
  if (!needsLayout_) return;
  // Cleared before the call, so a layoutSubviews that asks for layout again is served in a later
  // round. Only this view is laid out, not its subviews.
  needsLayout_ = false;
  layoutSubviews();
}

Size View::sizeThatFits(Size) const {
  LW_DCHECK_MAIN_THREAD();
  return bounds_.size;
}

void View::sizeToFit() {
  LW_DCHECK_MAIN_THREAD();
  Size s = sizeThatFits(bounds_.size);
  Rect f = frame();
  // The frame's origin is kept and only the size changes.
  setFrame(Rect(f.origin, s));
}

void View::setNeedsDisplay() {
  LW_DCHECK_MAIN_THREAD();
  needsDisplay_ = true;
  scheduleDisplayPass();
}

void View::drawContent(Painter&) const {
  LW_DCHECK_MAIN_THREAD();
}

void View::drawRect(Context&, const Rect&) {
  LW_DCHECK_MAIN_THREAD();
}

void View::displayIfNeeded() {
  LW_DCHECK_MAIN_THREAD();
  if (!needsDisplay_) return;
  needsDisplay_ = false;
  // Keep the view alive: a drawRect may remove it from its superview.
  auto keep = weak_from_this().lock();
  Context ctx;
  {
    ContextScope scope(&ctx);
    drawRect(ctx, bounds_);
  }
  // The previous recording is replaced only after drawRect has finished.
  drawing_ = std::move(ctx);
}

// ---------------------------------------------------------------------------------------------------------
// Touches, responders, coordinates

std::shared_ptr<View> View::hitTest(Point p) {
  LW_DCHECK_MAIN_THREAD();
  // Hidden views, views without interaction, views with alpha below 0.01 and points outside answer
  // null, and so does their whole subtree.
  if (hidden_ || !userInteraction_ || alpha_ < 0.01 || !pointInside(p)) return nullptr;
  // Children are tried from last to first, so the frontmost wins, each with the point converted
  // into its own coordinates.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    auto child = *it;  // a copy: hit testing must not be upset by a tree change
    if (auto hit = child->hitTest(child->convertPointFromView(p, this))) return hit;
  }
  return shared_from_this();
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  LW_DCHECK_MAIN_THREAD();
  if (!recognizer) return;
  // A recognizer is taken off its previous view first; adding it again to the same view changes
  // nothing.
  if (auto old = recognizer->view(); old && old.get() != this) old->removeGestureRecognizer(recognizer.get());
  if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) != recognizers_.end()) return;
  recognizers_.push_back(recognizer);
  recognizer->attachTo(this);
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
  LW_DCHECK_MAIN_THREAD();
  auto it =
      std::find_if(recognizers_.begin(), recognizers_.end(), [&](auto& g) { return g.get() == recognizer; });
  if (it == recognizers_.end()) return;
  (*it)->attachTo(nullptr);
  recognizers_.erase(it);
}

bool View::becomeFirstResponder() {
  LW_DCHECK_MAIN_THREAD();
  if (!canBecomeFirstResponder() || !window()) return false;
  auto current = gFirstResponder.lock();
  if (current.get() == this) return true;
  // A first responder whose resignFirstResponder refuses keeps its place, and this view does not
  // take it.
  if (current && !current->resignFirstResponder()) return false;
  gFirstResponder = weak_from_this();
  return true;
}

bool View::resignFirstResponder() {
  LW_DCHECK_MAIN_THREAD();
  if (gFirstResponder.lock().get() == this) gFirstResponder.reset();
  return true;
}

bool View::isFirstResponder() const {
  LW_DCHECK_MAIN_THREAD();
  return gFirstResponder.lock().get() == this;
}

std::shared_ptr<View> View::firstResponder() {
  LW_DCHECK_MAIN_THREAD();
  return gFirstResponder.lock();
}

bool View::endEditing(bool) {
  LW_DCHECK_MAIN_THREAD();
  auto fr = gFirstResponder.lock();
  // The force flag is ignored; a first responder outside this subtree is left alone.
  if (!fr || !fr->isDescendantOfView(this)) return false;
  return fr->resignFirstResponder();
}

namespace {

// From the view's own coordinates to its superview's.
Point toSuper(const View& v, Point p) {
  Rect b = v.bounds();
  // Subtracting the bounds center puts the point relative to the center, where the transform
  // applies. With bounds (0, 30, 100, 50) and center (60, 45), the point (0, 30) becomes (-50,
  // -25) and then (10, 20).
  Point q{p.x - b.x() - b.width() / 2, p.y - b.y() - b.height() / 2};
  if (!v.transform().isIdentity()) q = v.transform().apply(q);
  return {q.x + v.center().x, q.y + v.center().y};
}

Point fromSuper(const View& v, Point p) {
  Rect b = v.bounds();
  Point q{p.x - v.center().x, p.y - v.center().y};
  // The exact inverse of toSuper: remove the center, undo the transform, then add back the bounds
  // center.
  if (!v.transform().isIdentity()) q = v.transform().inverted().apply(q);
  return {q.x + b.x() + b.width() / 2, q.y + b.y() + b.height() / 2};
}

// Up to the root of the tree; the root's own coordinates are the window's.
Point toRoot(const View& v, Point p) {
  const View* cur = &v;
  // The root itself is not converted, so its own coordinates serve as the window's.
  while (cur->superviewPtr()) {
    p = toSuper(*cur, p);
    cur = cur->superviewPtr();
  }
  return p;
}

Point fromRoot(const View& v, Point p) {
  if (!v.superviewPtr()) return p;
  // Converts down from the root one level at a time, ancestors first.
  return fromSuper(v, fromRoot(*v.superviewPtr(), p));
}

}  // namespace

Point Touch::locationInView(const View* v) const {
  return v ? v->convertPointFromView(windowLocation, nullptr) : windowLocation;
}

Point View::convertPointToView(Point p, const View* other) const {
  LW_DCHECK_MAIN_THREAD();
  // Both directions go through the root, so the two views are expected to share one tree.
  Point root = toRoot(*this, p);
  return other ? fromRoot(*other, root) : root;
}

Point View::convertPointFromView(Point p, const View* other) const {
  LW_DCHECK_MAIN_THREAD();
  Point root = other ? toRoot(*other, p) : p;
  return fromRoot(*this, root);
}

Rect View::convertRectToView(const Rect& r, const View* other) const {
  LW_DCHECK_MAIN_THREAD();
  Point a = convertPointToView(r.origin, other);
  Point b = convertPointToView(Point{r.maxX(), r.maxY()}, other);
  // Only two opposite corners are converted and then spanned; when a transform flips the order of
  // the corners, min and fabs still give a positive size.
  return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
}

Rect View::convertRectFromView(const Rect& r, const View* other) const {
  LW_DCHECK_MAIN_THREAD();
  Point a = convertPointFromView(r.origin, other);
  Point b = convertPointFromView(Point{r.maxX(), r.maxY()}, other);
  return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
}

std::string View::className() const {
  LW_DCHECK_MAIN_THREAD();
  // typeid of *this gives the dynamic class. The demangled buffer comes from malloc and is freed,
  // and if demangling fails the mangled name is returned instead.
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : mangled;
  std::free(name);
  return out;
}

}  // namespace ui
