/*
 * Runs one frame animation: the view jumps to the start frame, then animates to the end frame,
 * held weakly inside the animation block. The completion runs only if the animation finished and
 * owner still locks; a null view does nothing.
 */
#include "src/app/base/FrameAnimation.h"

void animateFrame(const std::shared_ptr<ui::View>& view, ui::Rect startRect, ui::Rect endRect, float duration,
                  std::weak_ptr<const void> owner, std::function<void()> completion) {
  if (!view) return;
  view->setFrame(startRect);
  std::weak_ptr<ui::View> weakView = view;
  ui::View::animate(
      duration,
      [weakView, endRect] {
        if (auto v = weakView.lock()) v->setFrame(endRect);
      },
      [owner = std::move(owner), completion = std::move(completion)](bool finished) {
        if (finished && completion && owner.lock()) completion();
      });
}
