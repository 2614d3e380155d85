/*
 * Tracks shown windows in a process-wide registry of weak references, kept in showing order, plus
 * a weak key-window reference. setHidden adds and removes entries and forwards appearance
 * transitions to the root view controller, and the static queries read the registry. A window gets
 * an entry only when a shared_ptr owns it, because weak_from_this is locked to build the entry.
 */
#include "platform/ui/window.h"

#include <algorithm>

#include "platform/base/sequence_checker.h"
#include "platform/ui/screen.h"

namespace ui {
namespace {

struct Registry {
  std::vector<std::weak_ptr<Window>> visible;
  std::weak_ptr<Window> key;
};

Registry& registry() {
  // Allocated and never destroyed, so the registry stays usable during static destruction.
  static auto& r = *new Registry;
  return r;
}

void forget(const Window* w) {
  // Besides removing w, this also prunes entries whose windows are already gone.
  std::erase_if(registry().visible, [w](const std::weak_ptr<Window>& p) {
    auto s = p.lock();
    return !s || s.get() == w;
  });
}

}  // namespace

Window::Window() : Window(Screen::bounds()) {
  LW_DCHECK_MAIN_THREAD();
}

Window::Window(Rect frame) : View(frame) {
  LW_DCHECK_MAIN_THREAD();
  View::setHidden(true);
}

Window::~Window() {
  // This window's own entry is already expired here, since no shared_ptr owns it any more.
  std::erase_if(registry().visible, [](const std::weak_ptr<Window>& p) { return p.expired(); });
}

void Window::setRootViewController(std::shared_ptr<ViewController> vc) {
  LW_DCHECK_MAIN_THREAD();
  if (vc == root_) return;
  auto old = root_;
  bool shown = !isHidden();
  if (old) {
    if (shown) old->beginAppearanceTransition(false, false);
    // Only a loaded view is removed, so an unloaded view is not created just to detach it.
    if (old->isViewLoaded()) old->view()->removeFromSuperview();
    if (shown) old->endAppearanceTransition();
  }
  root_ = std::move(vc);
  if (!root_) return;
  root_->view()->setFrame(bounds());
  // Index 0 keeps the root view below every other subview of the window.
  insertSubview(root_->view(), 0);
  if (shown) {
    root_->beginAppearanceTransition(true, false);
    root_->endAppearanceTransition();
  }
}

void Window::setHidden(bool hidden) {
  LW_DCHECK_MAIN_THREAD();
  bool was = isHidden();
  View::setHidden(hidden);
  if (was == hidden) return;
  auto self = std::static_pointer_cast<Window>(weak_from_this().lock());
  if (hidden) {
    forget(this);
    if (root_) {
      root_->beginAppearanceTransition(false, false);
      root_->endAppearanceTransition();
    }
    return;
  }
  // Appended last, so among windows of equal level allWindows lists it after those shown earlier.
  if (self) registry().visible.push_back(self);
  if (root_) {
    root_->beginAppearanceTransition(true, false);
    root_->endAppearanceTransition();
  }
  setNeedsLayout();
}

void Window::makeKeyWindow() {
  LW_DCHECK_MAIN_THREAD();
  registry().key = std::static_pointer_cast<Window>(weak_from_this().lock());
}

void Window::makeKeyAndVisible() {
  LW_DCHECK_MAIN_THREAD();
  makeKeyWindow();
  setHidden(false);
}

bool Window::isKeyWindow() const {
  LW_DCHECK_MAIN_THREAD();
  return registry().key.lock().get() == this;
}

std::vector<std::shared_ptr<Window>> Window::allWindows() {
  LW_DCHECK_MAIN_THREAD();
  std::vector<std::shared_ptr<Window>> out;
  for (auto& w : registry().visible)
    if (auto s = w.lock()) out.push_back(s);
  std::stable_sort(out.begin(), out.end(),
                   [](auto& a, auto& b) { return a->windowLevel() < b->windowLevel(); });
  return out;
}

std::shared_ptr<Window> Window::keyWindow() {
  LW_DCHECK_MAIN_THREAD();
  auto key = registry().key.lock();
  // Otherwise the topmost visible window is returned: with windows at levels 0 and 2000 shown, it
  // is the level-2000 one.
  if (key && !key->isHidden()) return key;
  auto all = allWindows();
  return all.empty() ? nullptr : all.back();
}

}  // namespace ui
