#pragma once
// Wiring a control's tap to a screen: touch-up-inside calls the screen's member with the control,
// while the screen lives (the control holds the screen weakly). Main thread only.

#include <memory>

#include "platform/base/sequence_checker.h"
#include "platform/ui/control.h"
#include "platform/ui/view_controller.h"

template <class Screen>
void addClickTarget(ui::Control& control, Screen& screen, void (Screen::*action)(ui::Control&)) {
  LW_DCHECK_MAIN_THREAD();
  std::weak_ptr<Screen> self = std::dynamic_pointer_cast<Screen>(screen.shared_from_this());
  control.addTarget(
      std::weak_ptr<void>(screen.shared_from_this()),
      [self, action](ui::Control& sender) {
        if (auto s = self.lock()) ((*s).*action)(sender);
      },
      ui::kControlEventTouchUpInside);
}
