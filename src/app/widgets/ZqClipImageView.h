#pragma once
// ZqClipImageView: a view that is meant to show a clipped image; it draws nothing, and setting the
// image does nothing. Main thread only.

#include <memory>

#include "platform/ui/image.h"
#include "src/app/widgets/ZQView.h"

class ZqClipImageView : public ZQView {
 public:
  explicit ZqClipImageView(ui::Rect frame = {}) : ZQView(frame) {}
  static std::shared_ptr<ZqClipImageView> create(ui::Rect frame = {}) {
    return std::make_shared<ZqClipImageView>(frame);
  }

  void drawLayer(ui::Context&) {}
  void drawRect(ui::Context&, const ui::Rect&) override {}
  void setClipImage(ui::ImagePtr) {}

 private:
  [[maybe_unused]] ui::ImagePtr _image;  // never set
};
