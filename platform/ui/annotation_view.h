#pragma once
// ui::AnnotationView: the marker a map shows for one place: an image centred on the view's centre
// (plus centerOffset), drawn by drawRect. Main thread only.

#include "platform/ui/image.h"
#include "platform/ui/view.h"

namespace ui {

class AnnotationView : public View {
 public:
  explicit AnnotationView(Rect frame = {}) : View(frame) {}
  static std::shared_ptr<AnnotationView> create(Rect frame = {}) {
    return std::make_shared<AnnotationView>(frame);
  }

  const ImagePtr& image() const { return image_; }
  // Also resizes the view to the image's size (keeping its centre), as the marker is the image.
  void setImage(ImagePtr image);
  Point centerOffset() const { return centerOffset_; }
  void setCenterOffset(Point offset);

  void drawRect(Context& ctx, const Rect& rect) override;

 private:
  ImagePtr image_;
  Point centerOffset_;
};

}  // namespace ui
