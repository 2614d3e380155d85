/*
 * Keeps a marker image and an offset. setImage sizes the bounds to the image, and drawRect paints
 * the image centred in the bounds and shifted by the offset.
 */
#include "platform/ui/annotation_view.h"

#include "platform/base/sequence_checker.h"
#include "platform/ui/context.h"

namespace ui {

void AnnotationView::setImage(ImagePtr image) {
  LW_DCHECK_MAIN_THREAD();
  image_ = std::move(image);
  if (image_) {
    Rect b = bounds();
    b.size = image_->size();
    setBounds(b);
  }
  setNeedsDisplay();
}

void AnnotationView::setCenterOffset(Point offset) {
  LW_DCHECK_MAIN_THREAD();
  centerOffset_ = offset;
  setNeedsDisplay();
}

void AnnotationView::drawRect(Context& ctx, const Rect&) {
  LW_DCHECK_MAIN_THREAD();
  if (!image_) return;
  const Size s = image_->size();
  const Rect b = bounds();
  // With 40×40 bounds, a 30×20 image and offset (0, −10), the image is drawn at (5, 0).
  ctx.drawImage(Rect(b.origin.x + (b.size.width - s.width) / 2 + centerOffset_.x,
                     b.origin.y + (b.size.height - s.height) / 2 + centerOffset_.y, s.width, s.height),
                image_);
}

}  // namespace ui
