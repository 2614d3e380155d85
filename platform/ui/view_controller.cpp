/*
 * Builds a controller's view on first use, tracks its appearance through paired begin/end
 * transitions, and presents or dismisses controllers over the window of its topmost ancestor. A
 * begin call moves the state to Appearing or Disappearing, sends the will-callback and passes the
 * same call to childForAppearance(). The child it reached is kept in forwardedTo_ so the matching
 * end goes to it. Presenting adds the new view to the window, then runs the transitions on the
 * covered root and the presented controller. They end at once, or after a one-shot main run-loop
 * timer of kPresentationDuration.
 */
#include "platform/ui/view_controller.h"

#include "platform/base/log.h"
#include "platform/base/sequence_checker.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace ui {

ViewController::ViewController() {
  LW_DCHECK_MAIN_THREAD();
}

const std::shared_ptr<View>& ViewController::view() {
  LW_DCHECK_MAIN_THREAD();
  if (!view_) {
    loadView();
    // If an overriding loadView() leaves view_ empty, a screen-sized plain view stands in, so
    // view() never returns null; the owner link is set before viewDidLoad() runs.
    if (!view_) view_ = View::create(Screen::bounds());
    view_->setOwningViewController(weak_from_this());
    viewDidLoad();
  }
  return view_;
}

void ViewController::loadView() {
  LW_DCHECK_MAIN_THREAD();
  view_ = View::create(Screen::bounds());
}

const std::shared_ptr<NavigationItem>& ViewController::navigationItem() {
  LW_DCHECK_MAIN_THREAD();
  if (!navigationItem_) navigationItem_ = std::make_shared<NavigationItem>();
  return navigationItem_;
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
  LW_DCHECK_MAIN_THREAD();
  // The walk starts at the parent, so this controller itself is never returned even when it is a
  // navigation controller.
  for (auto vc = parent_.lock(); vc; vc = vc->parent_.lock())
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc)) return nav;
  return nullptr;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
  LW_DCHECK_MAIN_THREAD();
  // Holds this controller alive while callbacks run, since one of them may drop its last owner.
  auto keep = shared_from_this();
  if (appearing) {
    // A second begin in the same direction returns early, so no will-callback is sent twice in a
    // row.
    if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) return;
    appearance_ = Appearance::Appearing;
    transitionAnimated_ = animated;
    view();
    viewWillAppear(animated);
  } else {
    if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared) return;
    appearance_ = Appearance::Disappearing;
    transitionAnimated_ = animated;
    viewWillDisappear(animated);
  }
  auto child = childForAppearance();
  // Remembered so the end reaches the same child even if childForAppearance() answers differently
  // by then.
  forwardedTo_ = child;
  if (child) child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
  LW_DCHECK_MAIN_THREAD();
  auto keep = shared_from_this();
  if (appearance_ == Appearance::Appearing) {
    appearance_ = Appearance::Appeared;
    viewDidAppear(transitionAnimated_);
  } else if (appearance_ == Appearance::Disappearing) {
    appearance_ = Appearance::Disappeared;
    viewDidDisappear(transitionAnimated_);
  } else {
    // An end with no begin before it does nothing and forwards nothing.
    return;
  }
  if (auto child = forwardedTo_.lock()) child->endAppearanceTransition();
  forwardedTo_.reset();
}

std::shared_ptr<ViewController> ViewController::presentationContext() {
  auto vc = shared_from_this();
  while (auto p = vc->parent_.lock()) vc = p;
  return vc;
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                                           std::function<void()> completion) {
  LW_DCHECK_MAIN_THREAD();
  // Refused when vc is null, when this controller already presents one, or when vc is already
  // presented.
  if (!vc || presented_ || vc->presenting_.lock()) return;
  auto covered = presentationContext();
  // Checking isViewLoaded() first keeps view() from creating a view only to find it in no window.
  auto window = covered->isViewLoaded() ? covered->view()->window() : nullptr;
  if (!window) {
    base::log(base::LogLevel::Warning, "presentViewController: the presenting view is not in a window");
    return;
  }
  presented_ = vc;
  vc->presenting_ = weak_from_this();
  vc->view()->setFrame(window->bounds());
  window->addSubview(vc->view());
  // The covered controller begins disappearing before vc begins appearing; finish ends them in the
  // same order.
  covered->beginAppearanceTransition(false, animated);
  vc->beginAppearanceTransition(true, animated);
  auto finish = [covered, vc, completion = std::move(completion)] {
    covered->endAppearanceTransition();
    vc->endAppearanceTransition();
    if (completion) completion();
  };
  // Unanimated, every callback and the completion run before this call returns.
  if (!animated) return finish();
  // The timer's copy of finish keeps covered and vc alive until it fires.
  auto timer = base::Timer::create(kPresentationDuration, false, [finish](base::Timer&) { finish(); });
  base::RunLoop::main()->addTimer(timer, base::kCommonModes);
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
  LW_DCHECK_MAIN_THREAD();
  // Nothing presented here: the request goes to the presenter, or else to the parent.
  if (!presented_) {
    if (auto presenter = presenting_.lock())
      presenter->dismissViewController(animated, std::move(completion));
    else if (auto parent = parent_.lock())  // a controller inside a presented navigation stack
      parent->dismissViewController(animated, std::move(completion));
    return;
  }
  // A presented controller that presents another goes with it.
  auto vc = presented_;
  // A presentation made by vc is dismissed first, without animation.
  if (vc->presented_) vc->dismissViewController(false);
  auto covered = presentationContext();
  vc->beginAppearanceTransition(false, animated);
  covered->beginAppearanceTransition(true, animated);
  auto finish = [self = shared_from_this(), covered, vc, completion = std::move(completion)] {
    if (vc->isViewLoaded()) vc->view()->removeFromSuperview();
    vc->endAppearanceTransition();
    covered->endAppearanceTransition();
    // Cleared only if presented_ still names vc when the finish runs.
    if (self->presented_ == vc) self->presented_.reset();
    vc->presenting_.reset();
    if (completion) completion();
  };
  if (!animated) return finish();
  auto timer = base::Timer::create(kPresentationDuration, false, [finish](base::Timer&) { finish(); });
  base::RunLoop::main()->addTimer(timer, base::kCommonModes);
}

}  // namespace ui
