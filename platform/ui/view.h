#pragma once
// ui::View: a rectangle of the headless screen, in a tree of views.
//
// Ownership. Views are held by std::shared_ptr. A superview owns its subviews; a subview's link to its
// superview is a back pointer that the superview clears when the subview leaves it or when the
// superview is destroyed, so it never dangles and never keeps the superview alive. (It is a plain
// pointer rather than a weak_ptr so that a widget's constructor, which runs before any shared_ptr owns
// it, can already build its subviews.) superview() answers a shared_ptr, empty while the superview is
// being built or destroyed.
//
// Geometry follows the platform: a view has a center (in its superview's coordinates), bounds (its own
// coordinate space; bounds.origin is what the top-left corner shows, which is how scroll views scroll)
// and a transform applied about the center. frame() is derived from them (the bounding box when
// transformed); setFrame() sets center and bounds size.
//
// Layout and drawing happen in a display pass that the main run loop runs once after changes
// (setNeedsLayout / setNeedsDisplay schedule it; flushDisplay() runs it at once): every window's
// views that need layout get layoutSubviews(), then every view that needs display and lies in a window
// gets drawRect() into a fresh recording (drawing()). Views outside windows neither lay out nor draw
// unless asked directly (layoutIfNeeded, displayIfNeeded).
//
// Animations: animate() applies the changes at once (model values, as the platform does) and calls
// the completion on the main run loop when the duration has passed on base::now()'s clock — with a
// virtual clock, when the test advances it. removeAllAnimations() ends the pending animations that
// changed this view with finished = false.
//
// Everything here is main-thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/runloop.h"
#include "platform/base/timer.h"
#include "platform/ui/color.h"
#include "platform/ui/context.h"
#include "platform/ui/geometry.h"

namespace ui {

class View;
class Window;
class GestureRecognizer;
class Painter;
class ViewController;

enum class ContentMode {
  ScaleToFill,
  ScaleAspectFit,
  ScaleAspectFill,
  Redraw,
  Center,
  Top,
  Bottom,
  Left,
  Right,
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight,
};

// The layer properties of a view: corners, border, shadow and clipping.
struct Layer {
  double cornerRadius = 0;
  double borderWidth = 0;
  Color borderColor = Color::blackColor();
  Color shadowColor = Color::blackColor();
  Size shadowOffset{0, -3};
  double shadowOpacity = 0;
  double shadowRadius = 3;
  bool masksToBounds = false;
};

// One finger on the screen.
struct Touch {
  enum class Phase { Began, Moved, Stationary, Ended, Cancelled };
  Point windowLocation;
  int tapCount = 1;
  Phase phase = Phase::Began;
  std::weak_ptr<View> view;  // the view the touch began in
  std::weak_ptr<Window> window;
  // The location in `view`'s coordinates (in window coordinates when view is null).
  Point locationInView(const View* view) const;
};

enum AnimationOptions : unsigned {
  kAnimationOptionNone = 0,
  kAnimationOptionAllowUserInteraction = 1 << 1,
  kAnimationOptionBeginFromCurrentState = 1 << 2,
  kAnimationOptionRepeat = 1 << 3,
  kAnimationOptionCurveEaseInOut = 0 << 16,
  kAnimationOptionCurveEaseIn = 1 << 16,
  kAnimationOptionCurveEaseOut = 2 << 16,
  kAnimationOptionCurveLinear = 3 << 16,
};

class View : public std::enable_shared_from_this<View> {
 public:
  explicit View(Rect frame = {});
  static std::shared_ptr<View> create(Rect frame = {}) { return std::make_shared<View>(frame); }
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // ---- Geometry
  Rect frame() const;
  virtual void setFrame(const Rect& frame);
  Rect bounds() const { return bounds_; }
  virtual void setBounds(const Rect& bounds);
  Point center() const { return center_; }
  void setCenter(Point center);
  const AffineTransform& transform() const { return transform_; }
  void setTransform(const AffineTransform& t);

  // ---- Appearance
  Color backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(Color c);
  double alpha() const { return alpha_; }
  void setAlpha(double alpha);
  bool isHidden() const { return hidden_; }
  virtual void setHidden(bool hidden);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  bool clipsToBounds() const { return layer_.masksToBounds; }
  void setClipsToBounds(bool clips) { layer_.masksToBounds = clips; }
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode mode);
  Layer& layer() { return layer_; }
  const Layer& layer() const { return layer_; }

  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  // This view or the first descendant (depth first, in subview order) with the tag.
  std::shared_ptr<View> viewWithTag(int tag);
  bool isUserInteractionEnabled() const { return userInteraction_; }
  void setUserInteractionEnabled(bool enabled) { userInteraction_ = enabled; }

  // ---- Hierarchy
  std::shared_ptr<View> superview() const;
  View* superviewPtr() const { return superview_; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  // The window this view is in, or null.
  std::shared_ptr<Window> window() const;
  // Adding a view that has another superview moves it; adding a view to itself or to one of its own
  // descendants is ignored (it would make a cycle). Adding a subview again brings it to the front.
  void addSubview(const std::shared_ptr<View>& view);
  void insertSubview(const std::shared_ptr<View>& view, size_t index);
  void insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
  void insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling);
  void bringSubviewToFront(const View* view);
  void sendSubviewToBack(const View* view);
  void removeFromSuperview();
  bool isDescendantOfView(const View* view) const;
  // The controller whose root view this is (the view's next responder in the platform's chain), held
  // weakly; null for any other view. ViewController sets it when its view is loaded or set.
  std::shared_ptr<ViewController> owningViewController() const { return owningController_.lock(); }
  void setOwningViewController(const std::weak_ptr<ViewController>& vc) { owningController_ = vc; }

  // Hooks.
  virtual void didAddSubview(View&) {}
  virtual void willRemoveSubview(View&) {}
  virtual void didMoveToSuperview() {}
  virtual void didMoveToWindow() {}

  // ---- Layout
  void setNeedsLayout();
  void layoutIfNeeded();
  virtual void layoutSubviews() {}
  // The size that best fits; a plain view answers its current size.
  virtual Size sizeThatFits(Size size) const;
  void sizeToFit();

  // ---- Drawing
  void setNeedsDisplay();
  bool needsDisplay() const { return needsDisplay_; }
  // Draws the view's own content into `ctx` (bounds coordinates). The default draws nothing.
  virtual void drawRect(Context& ctx, const Rect& rect);
  // Draws the view's built-in content (a widget's image, text, indicator) when the screen is
  // rendered; see painter.h. The default draws nothing.
  virtual void drawContent(Painter& painter) const;
  // What the last display pass recorded.
  const Context& drawing() const { return drawing_; }
  // Runs drawRect now when the view needs display.
  void displayIfNeeded();

  // ---- Touches and hit testing
  // The deepest visible, interaction-enabled view containing the point (in this view's coordinates).
  virtual std::shared_ptr<View> hitTest(Point p);
  virtual bool pointInside(Point p) const { return bounds_.contains(p); }
  virtual void touchesBegan(const std::vector<Touch>&) {}
  virtual void touchesMoved(const std::vector<Touch>&) {}
  virtual void touchesEnded(const std::vector<Touch>&) {}
  virtual void touchesCancelled(const std::vector<Touch>&) {}
  void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  void removeGestureRecognizer(const GestureRecognizer* recognizer);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
  // The first responder is the one view (a text field or text view being edited) that receives typed
  // text. A view becomes it only when canBecomeFirstResponder() and it is in a window.
  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool becomeFirstResponder();
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;
  static std::shared_ptr<View> firstResponder();
  // Resigns the first responder when it is this view or lies inside it.
  bool endEditing(bool force);

  // ---- Coordinates (`other` null: the window's coordinates)
  Point convertPointToView(Point p, const View* other) const;
  Point convertPointFromView(Point p, const View* other) const;
  Rect convertRectToView(const Rect& r, const View* other) const;
  Rect convertRectFromView(const Rect& r, const View* other) const;

  // ---- Animation
  static void animate(double duration, std::function<void()> changes,
                      std::function<void(bool)> completion = {});
  static void animate(double duration, double delay, unsigned options, std::function<void()> changes,
                      std::function<void(bool)> completion);
  static void animateWithSpring(double duration, double delay, double damping, double velocity,
                                unsigned options, std::function<void()> changes,
                                std::function<void(bool)> completion);
  void removeAllAnimations();
  bool hasAnimations() const;

  // ---- Introspection
  // The C++ class name ("ui::Label", "ZQNavBar").
  std::string className() const;
  // What a tree dump shows of the view's content (a label's text, a button's title); empty here.
  virtual std::string debugText() const { return {}; }

 protected:
  // Called when the bounds size changed (after the change).
  virtual void boundsSizeDidChange() { setNeedsLayout(); }
  // Called on each subview after the superview's bounds size changed (a view that follows its
  // superview's size resizes itself here); nothing by default.
  virtual void superviewBoundsSizeDidChange() {}
  // For subclasses that draw their own content without drawRect (labels, images).
  void noteAnimatableChange();

 private:
  friend void flushDisplay();
  void detachFromSuperview(bool notify);
  void sizeDidChange();
  void movedToWindow();
  void layoutTree();
  void displayTree();

  View* superview_ = nullptr;
  std::vector<std::shared_ptr<View>> subviews_;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
  std::weak_ptr<ViewController> owningController_;
  Point center_;
  Rect bounds_;
  AffineTransform transform_;
  Color backgroundColor_ = Color::clearColor();
  double alpha_ = 1;
  bool hidden_ = false;
  bool opaque_ = true;
  bool userInteraction_ = true;
  bool needsLayout_ = true;
  bool needsDisplay_ = true;
  int tag_ = 0;
  ContentMode contentMode_ = ContentMode::ScaleToFill;
  Layer layer_;
  Context drawing_;
};

// Runs the display pass now (layout, then drawing) for every window.
void flushDisplay();

// Schedules a repeating (or one-shot) timer on the main run loop whose callback gets the owner, held
// weakly: when the owner is gone at a firing, the timer invalidates itself and calls nothing. The
// timer also stops when the callback invalidates it.
template <class T>
std::shared_ptr<base::Timer> scheduleTimer(const std::shared_ptr<T>& owner, double interval, bool repeats,
                                           std::function<void(T&, base::Timer&)> callback);

}  // namespace ui

template <class T>
std::shared_ptr<base::Timer> ui::scheduleTimer(const std::shared_ptr<T>& owner, double interval, bool repeats,
                                               std::function<void(T&, base::Timer&)> callback) {
  std::weak_ptr<T> weak = owner;
  auto timer = base::Timer::create(interval, repeats, [weak, callback = std::move(callback)](base::Timer& t) {
    auto strong = weak.lock();
    if (!strong) {
      t.invalidate();
      return;
    }
    callback(*strong, t);
  });
  base::RunLoop::main()->addTimer(timer, base::kCommonModes);
  return timer;
}
