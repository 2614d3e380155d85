/*
 * Scales an image to fit a pixel box by filling it from the shorter side and cropping the longer
 * one, drawing the stored bitmap turned about the canvas centre so that the result is upright at
 * scale 1.
 */
#include "src/QQApi/QQApiImageScaler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/base/sequence_checker.h"
#include "platform/ui/context.h"

namespace {

// The turn that shows the stored bitmap upright; clockwise is positive on the y-down canvas.
double rotationFor(ui::ImageOrientation orientation) {
  // Mirrored orientations take the same turn as their plain ones; Up and anything else get none.
  switch (orientation) {
    case ui::ImageOrientation::Down:
    case ui::ImageOrientation::DownMirrored:
      return std::numbers::pi;
    case ui::ImageOrientation::Left:
    case ui::ImageOrientation::LeftMirrored:
      return -std::numbers::pi / 2;
    case ui::ImageOrientation::Right:
    case ui::ImageOrientation::RightMirrored:
      return std::numbers::pi / 2;
    default:
      return 0;
  }
}

}  // namespace

ui::ImagePtr QQApiScaleImage(const ui::ImagePtr& image, float maxWidth, float maxHeight) {
  LW_DCHECK_MAIN_THREAD();
  if (!image || maxWidth < 0 || maxHeight < 0) return nullptr;
  ui::Size size = image->size();
  if (image->scale() != 1.0) size = {size.width * image->scale(), size.height * image->scale()};
  const double w = size.width, h = size.height;
  if (w <= maxWidth && h <= maxHeight) return image;

  // Example: 400x200 into 100x100 gives a ratio of 100.01/200.01, targets of 200x100, a 100x100
  // canvas and about 50 pixels cut from each side; the 0.01 keeps a side from truncating to one
  // under its maximum.
  const double ratio = w < h ? (maxWidth + 0.01) / (w + 0.01) : (maxHeight + 0.01) / (h + 0.01);
  double targetW = std::trunc(w), targetH = std::trunc(h);
  if (ratio < 1) {
    targetW = std::trunc(targetW * ratio);
    targetH = std::trunc(targetH * ratio);
  }
  const double canvasW = std::trunc(std::min<double>(maxWidth, targetW));
  const double canvasH = std::trunc(std::min<double>(maxHeight, targetH));
  // A canvas size the pixel check refuses, such as a side of 0, gives none.
  if (!ui::checkedPixelCount(static_cast<uint64_t>(canvasW), static_cast<uint64_t>(canvasH))) return nullptr;

  ui::ImageContext canvas(ui::Size{canvasW, canvasH}, !image->hasAlpha(), 1);
  ui::Context& ctx = canvas.context();
  // Centring first makes the rotation pivot on the middle of the canvas and lets the draw
  // rectangle sit around the origin.
  ctx.translate(canvasW / 2, canvasH / 2);
  ctx.rotate(rotationFor(image->imageOrientation()));
  const double drawScale = ratio < 1 ? ratio : 1;
  const double drawW = image->pixelWidth() * drawScale, drawH = image->pixelHeight() * drawScale;
  // The stored bitmap, unturned: the rotation above does the turning.
  ctx.drawImage(ui::Rect(-drawW / 2, -drawH / 2, drawW, drawH),
                ui::Image::imageWithImage(image, 1, ui::ImageOrientation::Up));
  return canvas.image();
}
