#pragma once
// ui::ImageView: shows an image according to its content mode (default: scale to fill). Image views
// take no touches unless told to. Main thread only.

#include "platform/ui/image.h"
#include "platform/ui/view.h"

namespace ui {

class ImageView : public View {
 public:
  explicit ImageView(Rect frame = {});
  // An image view as large as the image.
  explicit ImageView(ImagePtr image);
  static std::shared_ptr<ImageView> create(Rect frame = {}) { return std::make_shared<ImageView>(frame); }

  const ImagePtr& image() const { return image_; }
  void setImage(ImagePtr image);
  const ImagePtr& highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(ImagePtr image);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h);
  // The image shown now.
  const ImagePtr& currentImage() const {
    return highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
  }
  // Where the image lands inside the bounds for the content mode.
  Rect imageRectForBounds(const Rect& bounds) const;

  void drawContent(Painter& painter) const override;
  Size sizeThatFits(Size size) const override;

 private:
  ImagePtr image_, highlightedImage_;
  bool highlighted_ = false;
};

// The rectangle an image of `content` size takes in `bounds` under a content mode.
Rect rectForContentMode(ContentMode mode, Size content, const Rect& bounds);

}  // namespace ui
