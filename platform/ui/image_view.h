#pragma once
// ui::ImageView: shows an image according to its content mode (default: scale to fill). Image views
// take no touches unless told to. Main thread only.
//
// An image view can also play a sequence of frames (animationImages) over its animation duration,
// again and again, from startAnimating() until stopAnimating(). The frame shown is the one due at the
// run loop's clock (base::now()) when the view is drawn: under a virtual clock the frames move
// with the virtual time, and no timer keeps the loop busy. While it plays, the frames take the place
// of the image.

#include <vector>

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
  // The image shown now: the due frame while the animation plays.
  ImagePtr currentImage() const;

  const std::vector<ImagePtr>& animationImages() const { return animationImages_; }
  // Replacing the frames stops a running animation.
  void setAnimationImages(std::vector<ImagePtr> images);
  // Seconds for one pass over all frames; 0 (the default) means 1/30 s per frame.
  double animationDuration() const { return animationDuration_; }
  void setAnimationDuration(double seconds);
  // Starts from the first frame now; nothing happens without frames.
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  // Where the image lands inside the bounds for the content mode.
  Rect imageRectForBounds(const Rect& bounds) const;

  void drawContent(Painter& painter) const override;
  Size sizeThatFits(Size size) const override;

 private:
  ImagePtr image_, highlightedImage_;
  bool highlighted_ = false;
  std::vector<ImagePtr> animationImages_;
  double animationDuration_ = 0;
  double animationStart_ = 0;
  bool animating_ = false;
};

// The rectangle an image of `content` size takes in `bounds` under a content mode.
Rect rectForContentMode(ContentMode mode, Size content, const Rect& bounds);

}  // namespace ui
