/*
 * ImageView picks one image to draw and places it in its bounds by content mode. currentImage()
 * chooses between the animation frame that is due, the highlighted image and the plain image.
 * imageRectForBounds() and drawContent() both pass that choice to rectForContentMode(). Animation
 * keeps only a start time and works out the frame from base::now() each time it is asked, so
 * nothing runs between draws.
 */
#include "platform/ui/image_view.h"

#include <algorithm>
#include <cmath>

#include "platform/base/clock.h"
#include "platform/base/sequence_checker.h"
#include "platform/ui/painter.h"

namespace ui {

ImageView::ImageView(Rect frame) : View(frame) {
  LW_DCHECK_MAIN_THREAD();
  setUserInteractionEnabled(false);
}

// Delegates to the frame constructor first, sizing the frame to the image (an empty Rect for
// null), then keeps the image.
ImageView::ImageView(ImagePtr image) : ImageView(image ? Rect(Point{}, image->size()) : Rect()) {
  LW_DCHECK_MAIN_THREAD();
  image_ = std::move(image);
}

void ImageView::setImage(ImagePtr image) {
  LW_DCHECK_MAIN_THREAD();
  image_ = std::move(image);
  setNeedsDisplay();
}

void ImageView::setHighlightedImage(ImagePtr image) {
  LW_DCHECK_MAIN_THREAD();
  highlightedImage_ = std::move(image);
  setNeedsDisplay();
}

void ImageView::setHighlighted(bool h) {
  LW_DCHECK_MAIN_THREAD();
  highlighted_ = h;
  setNeedsDisplay();
}

ImagePtr ImageView::currentImage() const {
  LW_DCHECK_MAIN_THREAD();
  if (animating_ && !animationImages_.empty()) {
    const size_t count = animationImages_.size();
    // Example: 2 s over 4 frames gives 0.5 s each; a duration of 0 gives 1/30 s per frame whatever
    // the count.
    const double perFrame = animationDuration_ > 0 ? animationDuration_ / count : 1.0 / 30;
    // A clock set back before the start shows the first frame; the slack absorbs the rounding of
    // times that count seconds since 1970.
    const double elapsed = std::max(0.0, base::now() - animationStart_);
    // Example: 1.25 s elapsed at 0.5 s per frame floors to 2, so frame 2 is shown; 2.0 s gives 4,
    // and 4 mod 4 wraps back to frame 0.
    const double frames = std::floor(elapsed / perFrame + 1e-4);
    return animationImages_[static_cast<size_t>(std::fmod(frames, static_cast<double>(count)))];
  }
  // Highlighting with no highlighted image falls back to the plain image.
  return highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
}

void ImageView::setAnimationImages(std::vector<ImagePtr> images) {
  LW_DCHECK_MAIN_THREAD();
  // Stops first, so the new frames never play from an old start time.
  stopAnimating();
  // Null frames are dropped; if none are left, startAnimating() refuses to start.
  std::erase(images, nullptr);
  animationImages_ = std::move(images);
}

void ImageView::setAnimationDuration(double seconds) {
  LW_DCHECK_MAIN_THREAD();
  // NaN, infinities and negatives all become 0, which means the per-frame default.
  animationDuration_ = std::isfinite(seconds) ? std::max(0.0, seconds) : 0;
  setNeedsDisplay();
}

void ImageView::startAnimating() {
  LW_DCHECK_MAIN_THREAD();
  if (animationImages_.empty()) return;
  animating_ = true;
  animationStart_ = base::now();
  setNeedsDisplay();
}

void ImageView::stopAnimating() {
  LW_DCHECK_MAIN_THREAD();
  if (!animating_) return;
  animating_ = false;
  setNeedsDisplay();
}

Size ImageView::sizeThatFits(Size) const {
  LW_DCHECK_MAIN_THREAD();
  // Sizes to the plain image only, not to the frames or the highlighted image, and ignores the
  // proposed size.
  return image_ ? image_->size() : Size{};
}

Rect ImageView::imageRectForBounds(const Rect& b) const {
  LW_DCHECK_MAIN_THREAD();
  const ImagePtr img = currentImage();
  if (!img) return Rect::null();
  return rectForContentMode(contentMode(), img->size(), b);
}

Rect rectForContentMode(ContentMode mode, Size c, const Rect& b) {
  double x = b.x(), y = b.y(), w = b.width(), h = b.height();
  switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
      return b;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
      // An empty or negative content size would divide by zero, so the bounds are returned as they
      // are.
      if (c.width <= 0 || c.height <= 0) return b;
      double sx = w / c.width, sy = h / c.height;
      // Example: bounds 200x100 and content 100x100 give sx 2 and sy 1; Fit uses 1 (100x100 at
      // x+50), Fill uses 2 (200x200 at y-50).
      double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
      return Rect(x + (w - c.width * s) / 2, y + (h - c.height * s) / 2, c.width * s, c.height * s);
    }
    default:
      break;
  }
  // The modes below keep the content's own size; any axis a mode does not pin stays centred.
  double cx = x + (w - c.width) / 2, cy = y + (h - c.height) / 2;
  switch (mode) {
    case ContentMode::Top:
      return Rect(cx, y, c.width, c.height);
    case ContentMode::Bottom:
      return Rect(cx, y + h - c.height, c.width, c.height);
    case ContentMode::Left:
      return Rect(x, cy, c.width, c.height);
    case ContentMode::Right:
      return Rect(x + w - c.width, cy, c.width, c.height);
    case ContentMode::TopLeft:
      return Rect(x, y, c.width, c.height);
    case ContentMode::TopRight:
      return Rect(x + w - c.width, y, c.width, c.height);
    case ContentMode::BottomLeft:
      return Rect(x, y + h - c.height, c.width, c.height);
    case ContentMode::BottomRight:
      return Rect(x + w - c.width, y + h - c.height, c.width, c.height);
    default:
      return Rect(cx, cy, c.width, c.height);
  }
}

void ImageView::drawContent(Painter& painter) const {
  LW_DCHECK_MAIN_THREAD();
  if (const ImagePtr img = currentImage())
    painter.drawImage(*img, rectForContentMode(contentMode(), img->size(), bounds()));
}

}  // namespace ui
