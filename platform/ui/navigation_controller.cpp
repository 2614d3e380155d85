/*
 * Keeps a stack of view controllers, shows the top one's view filling the container view, and
 * keeps an optional navigation bar, built on first request, in step with the top controller's
 * navigation item. Every stack change (push, pop, pop to a controller, setViewControllers) first
 * ends any pending transition, then updates stack_ and the parents, then calls transition().
 * transition() rebuilds the bar through refreshBar(), inserts the arriving view and sends the
 * will-callbacks when on screen. The rest goes into pendingFinish_, which finishTransition() runs
 * either at once or from a main run loop timer. refreshBar() also hooks the top item's change
 * handler, so any later edit of that item rebuilds the bar.
 */
#include "platform/ui/navigation_controller.h"

#include <algorithm>

#include "platform/base/sequence_checker.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/painter.h"
#include "platform/ui/screen.h"

namespace ui {
namespace {

// The navigation bar: it paints the status bar's strip above itself in its own colour, or in the top
// colour of its background image, so the screen below never shows through there.
class NavigationBar final : public View {
 public:
  using View::View;
  // Set by setNavigationBarBackgroundImage; only its top row's middle pixel is read here, while
  // the image itself is drawn by the ImageView that refreshBar puts into the bar.
  ImagePtr image;
  // The strip's height is the bar's own frame y (20 as navigationBar creates it), so a bar moved
  // to y 0 paints nothing; the strip is filled from bounds().y() - strip, directly above the bar's
  // bounds.
  void drawContent(Painter& painter) const override {
    const double strip = frame().y();
    if (strip <= 0) return;
    Color c = image ? image->colorAtPixel(image->pixelWidth() / 2, 0) : backgroundColor();
    if (!c.isClear())
      painter.fillRoundedRect(Rect(bounds().x(), bounds().y() - strip, bounds().width(), strip), 0, c);
  }
};

}  // namespace

// A null root leaves the stack empty; otherwise setViewControllers parents the root, and because
// animated is false its transition is finished before create returns.
std::shared_ptr<NavigationController> NavigationController::create(std::shared_ptr<ViewController> root) {
  LW_DCHECK_MAIN_THREAD();
  auto nav = std::make_shared<NavigationController>();
  if (root) nav->setViewControllers({std::move(root)}, false);
  return nav;
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
  LW_DCHECK_MAIN_THREAD();
  auto top = topViewController();
  if (presentedViewController()) return presentedViewController();
  return top;
}

// The top controller's view is added before the bar, so the bar stays in front of it; a bar made
// before the view loaded is only added here.
void NavigationController::loadView() {
  LW_DCHECK_MAIN_THREAD();
  setView(View::create(Screen::bounds()));
  // Nothing of the screen below shows through where a controller's view leaves room.
  view()->setBackgroundColor(Color::whiteColor());
  if (auto top = topViewController()) {
    top->view()->setFrame(view()->bounds());
    view()->addSubview(top->view());
  }
  if (bar_) view()->addSubview(bar_);
}

// Made on the first call at y 20 across the screen width; it takes the stored hidden flag, joins
// the container only if the view is loaded (loadView adds it otherwise), and refreshBar fills it
// with the top item.
std::shared_ptr<View> NavigationController::navigationBar() {
  LW_DCHECK_MAIN_THREAD();
  if (!bar_) {
    bar_ = std::make_shared<NavigationBar>(Rect(0, 20, Screen::bounds().width(), kBarHeight));
    bar_->setBackgroundColor(Color::colorWithWhite(0.97, 1));
    bar_->setHidden(barHidden_);
    if (isViewLoaded()) view()->addSubview(bar_);
    refreshBar();
  }
  return bar_;
}

void NavigationController::setNavigationBarBackgroundImage(ImagePtr image) {
  LW_DCHECK_MAIN_THREAD();
  barImage_ = std::move(image);
  // The cast succeeds only for the bar navigationBar() made; it repaints the status-bar strip with
  // the new image's colour, and refreshBar replaces the ImageView inside the bar.
  if (auto* bar = dynamic_cast<NavigationBar*>(bar_.get())) {
    bar->image = barImage_;
    bar->setNeedsDisplay();
  }
  refreshBar();
}

// The buttons and title label get their colours only when refreshBar builds them, so each colour
// change rebuilds the bar's content.
void NavigationController::setNavigationBarTintColor(Color c) {
  LW_DCHECK_MAIN_THREAD();
  tint_ = c;
  refreshBar();
}

void NavigationController::setNavigationBarTitleColor(Color c) {
  LW_DCHECK_MAIN_THREAD();
  titleColor_ = c;
  refreshBar();
}

void NavigationController::refreshBar() {
  // The previous item is unhooked before any early return, so it stops rebuilding this bar even
  // when there is no bar or no top controller any more.
  if (auto old = shownItem_.lock()) old->setChangeHandler({});
  shownItem_.reset();
  if (!bar_) return;
  // Only what the bar showed for the last item goes; views others put into the bar stay.
  for (auto& weakSub : barContent_)
    if (auto sub = weakSub.lock(); sub && sub->superviewPtr() == bar_.get()) sub->removeFromSuperview();
  barContent_.clear();
  const double width = bar_->bounds().width();
  // Inserted at index 0, behind the title and buttons added below, and stretched over the bar's
  // bounds as they are now.
  if (barImage_) {
    auto background = ImageView::create(bar_->bounds());
    background->setImage(barImage_);
    bar_->insertSubview(background, 0);
    barContent_.push_back(background);
  }
  auto top = topViewController();
  if (!top) return;
  auto item = top->navigationItem();
  // The handler is stored in the item and captures only a weak reference, so it does not keep the
  // navigation controller alive; after it is gone a change does nothing.
  std::weak_ptr<ViewController> weak = weak_from_this();
  item->setChangeHandler([weak] {
    if (auto self = std::static_pointer_cast<NavigationController>(weak.lock())) self->refreshBar();
  });
  shownItem_ = item;
  // The title is inset 80 points on each side to leave room for the buttons: with a width of 320
  // it spans x 80 to 240, while the left button sits at 8 to 72 and the right one at 248 to 312.
  auto title = Label::create(Rect(80, 0, width - 160, kBarHeight));
  title->setText(item->title());
  title->setFont(Font::boldSystemFontOfSize(17));
  title->setTextColor(titleColor_);
  title->setTextAlignment(TextAlignment::Center);
  bar_->addSubview(title);
  barContent_.push_back(title);
  auto addButton = [&](const std::shared_ptr<BarButtonItem>& barItem, bool left) {
    if (!barItem) return;
    auto button = Button::create(ButtonType::System, Rect(left ? 8 : width - 72, 7, 64, 30));
    button->setTitle(barItem->title(), kControlStateNormal);
    button->setTitleColor(tint_, kControlStateNormal);
    // The button holds the item weakly, so a tap after the item has been replaced and freed does
    // nothing.
    std::weak_ptr<BarButtonItem> weakItem = barItem;
    button->addAction(
        [weakItem](Control&) {
          if (auto i = weakItem.lock()) i->tap();
        },
        kControlEventTouchUpInside);
    bar_->addSubview(button);
    barContent_.push_back(button);
  };
  addButton(item->leftBarButtonItem(), true);
  addButton(item->rightBarButtonItem(), false);
}

// The animated flag is ignored; the hidden flag is kept so that a bar created later starts hidden
// too.
void NavigationController::setNavigationBarHidden(bool hidden, bool) {
  LW_DCHECK_MAIN_THREAD();
  barHidden_ = hidden;
  if (bar_) bar_->setHidden(hidden);
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& vc, bool animated) {
  LW_DCHECK_MAIN_THREAD();
  // Ignored for null, for a controller that has any parent, and for one already in this stack.
  if (!vc || vc->parentViewController() || std::find(stack_.begin(), stack_.end(), vc) != stack_.end())
    return;
  // Finishing first makes `from` the settled top, not a controller still half-way through an
  // earlier transition.
  finishTransition();
  auto from = topViewController();
  stack_.push_back(vc);
  vc->setParent(std::static_pointer_cast<ViewController>(shared_from_this()));
  transition(from, vc, animated, true, {});
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
  LW_DCHECK_MAIN_THREAD();
  // With a single controller or none there is nothing to pop; the popped controller is passed as
  // leaving, so it keeps its parent until the transition ends.
  if (stack_.size() < 2) return nullptr;
  finishTransition();
  auto from = stack_.back();
  stack_.pop_back();
  transition(from, stack_.back(), animated, false, {from});
  return from;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& vc, bool animated) {
  LW_DCHECK_MAIN_THREAD();
  auto it = std::find(stack_.begin(), stack_.end(), vc);
  // Nothing happens when vc is absent or already the top. Example: stack A B C D, vc B: popped is
  // C D, the stack becomes A B, and the transition runs from D to B; C gets no appearance
  // callbacks, and both C and D lose their parent when it finishes.
  if (it == stack_.end() || it + 1 == stack_.end()) return {};
  finishTransition();
  std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
  stack_.erase(it + 1, stack_.end());
  transition(popped.back(), vc, animated, false, popped);
  return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
  LW_DCHECK_MAIN_THREAD();
  // With only the root on the stack, popToViewController returns empty.
  if (stack_.empty()) return {};
  return popToViewController(stack_.front(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                              bool animated) {
  LW_DCHECK_MAIN_THREAD();
  finishTransition();
  auto from = topViewController();
  std::vector<std::shared_ptr<ViewController>> leaving;
  // Leaving controllers are those of the old stack missing from the new list; kept and newly added
  // ones are all parented to this controller.
  for (auto& old : stack_)
    if (std::find(controllers.begin(), controllers.end(), old) == controllers.end()) leaving.push_back(old);
  std::erase(controllers, nullptr);
  stack_ = std::move(controllers);
  auto self = std::static_pointer_cast<ViewController>(shared_from_this());
  for (auto& vc : stack_) vc->setParent(self);
  auto to = topViewController();
  // An unchanged top needs no transition, so the leaving controllers lose their parent at once and
  // no callbacks are sent.
  if (from == to) {
    for (auto& vc : leaving) vc->clearParent();
    return;
  }
  transition(from, to, animated, true, std::move(leaving));
}

void NavigationController::transition(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to, bool animated, bool push,
                                      std::vector<std::shared_ptr<ViewController>> leaving) {
  auto container = isViewLoaded() ? view() : nullptr;
  // Runs before the views move so the bar already shows the arriving controller's item.
  refreshBar();
  if (container && to) {
    to->view()->setFrame(container->bounds());
    // On push, or when from's view is not in the container, the new view goes just below the bar;
    // on pop it goes below the leaving view, so that view stays in front until the finish removes
    // it.
    if (push || !from || !from->isViewLoaded() || from->view()->superviewPtr() != container.get())
      container->insertSubviewBelow(to->view(), bar_.get());
    else
      container->insertSubviewBelow(to->view(), from->view().get());
  }
  // Captured here and reused by the closure, so the did-callbacks go exactly to the controllers
  // that got will-callbacks, even if the appearance changes in between.
  const bool onScreen = appearance() == Appearance::Appeared;
  if (onScreen) {
    if (from) from->beginAppearanceTransition(false, animated);
    if (to) to->beginAppearanceTransition(true, animated);
  }
  pendingFinish_ = [from, to, onScreen, leaving = std::move(leaving)] {
    if (from && from != to && from->isViewLoaded()) from->view()->removeFromSuperview();
    if (onScreen) {
      if (from) from->endAppearanceTransition();
      if (to) to->endAppearanceTransition();
    }
    for (auto& vc : leaving) vc->clearParent();
  };
  // Without animation, or while off screen, everything completes before this returns and no timer
  // is made.
  if (!animated || !onScreen) return finishTransition();
  std::weak_ptr<ViewController> weak = weak_from_this();
  transitionTimer_ = base::Timer::create(kTransitionDuration, false, [weak](base::Timer&) {
    if (auto self = std::static_pointer_cast<NavigationController>(weak.lock())) self->finishTransition();
  });
  base::RunLoop::main()->addTimer(transitionTimer_, base::kCommonModes);
}

void NavigationController::finishTransition() {
  // The timer is invalidated and dropped, so a manual finish cannot be followed by a second one
  // from the timer, and isInTransition() turns false.
  if (transitionTimer_) transitionTimer_->invalidate();
  transitionTimer_.reset();
  if (!pendingFinish_) return;
  // The closure is moved out and the member reset explicitly (a moved-from std::function has no
  // promised state) before running it, so a push or pop from a callback it triggers finds nothing
  // pending and cannot run it twice.
  auto finish = std::move(pendingFinish_);
  pendingFinish_ = nullptr;
  finish();
}

}  // namespace ui
