#pragma once
// DestRectView: the crop frame of the head-picture screen: a white 1-point line along its bounds
// over whatever its base draws. Main thread only.

#include <memory>

#include "platform/ui/view.h"

class DestRectView : public ui::View {
 public:
  explicit DestRectView(ui::Rect frame = {}) : ui::View(frame) {}
  static std::shared_ptr<DestRectView> create(ui::Rect frame = {}) {
    return std::make_shared<DestRectView>(frame);
  }

  void drawRect(ui::Context& ctx, const ui::Rect& rect) override;
};
