#pragma once
// The frame animation that screens and the toast share: the view jumps to the start frame and
// moves to the end frame over the duration (main run loop); the completion runs only when the
// animation finished and its owner still exists.

#include <functional>
#include <memory>

#include "platform/ui/geometry.h"
#include "platform/ui/view.h"

void animateFrame(const std::shared_ptr<ui::View>& view, ui::Rect startRect, ui::Rect endRect, float duration,
                  std::weak_ptr<const void> owner, std::function<void()> completion);
