/*
 * Resizes, crops, rotates and pads images, makes stretchable caps, and reads PNG or JPEG sizes
 * from file headers without decoding. Drawing helpers flip a y-down ImageContext to y-up and apply
 * wbsdk_transformForOrientation. They then draw the stored bitmap as Up, so the output comes out
 * upright. Cropping copies raw stored pixels; callers that take point rects multiply them by the
 * image scale first. A null image gives a null result; contentModeSize instead throws on an
 * unsupported mode.
 */
#include "src/WeiboSDK/widgets/WBSDKImageHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>

#include "platform/base/exception.h"
#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/ui/context.h"
#include "platform/ui/screen.h"
#include "src/WeiboSDK/core/WBSDKKitState.h"
#include "src/WeiboSDK/core/WeiboSDK.h"

namespace WBSDKResize {

namespace {

// Picture files are read whole up to this size; the decoder bounds the pixels on its own.
constexpr size_t kMaxPictureFileBytes = size_t{64} << 20;

// The transform helpers of the bitmap convention: the new step applies to points first, then `t`.
ui::AffineTransform translated(const ui::AffineTransform& t, double x, double y) {
  // The new step applies to points before t. For example, rotated(translated(t, w, h), pi) rotates
  // a point first, then moves it by (w, h), then applies t.
  return ui::AffineTransform::translation(x, y).concat(t);
}
ui::AffineTransform rotated(const ui::AffineTransform& t, double radians) {
  return ui::AffineTransform::rotation(radians).concat(t);
}
ui::AffineTransform scaled(const ui::AffineTransform& t, double sx, double sy) {
  return ui::AffineTransform::scale(sx, sy).concat(t);
}

// The quarter-turn orientations, whose stored bitmap is drawn with width and height swapped.
bool isTransposed(ui::ImageOrientation o) {
  return o == ui::ImageOrientation::Left || o == ui::ImageOrientation::Right ||
         o == ui::ImageOrientation::LeftMirrored || o == ui::ImageOrientation::RightMirrored;
}

// The stored bitmap (no orientation applied) drawn into `r` of a canvas whose y axis grows upwards:
// its first row lands at r's top edge (the larger y).
void drawBitmapUp(ui::Context& ctx, const ui::ImagePtr& image, const ui::Rect& r) {
  ctx.saveGState();
  // Translating by y + maxY and then flipping maps y to (y + maxY) − y. The rect's span lands on
  // itself with rows reversed: for r from y=10 to 30, 10 goes to 30 and 30 to 10.
  ctx.translate(0, r.y() + r.maxY());
  ctx.scale(1, -1);
  // Wrapped as Up so drawImage lays out the raw bitmap and only the caller's transform handles
  // orientation.
  ctx.drawImage(r, ui::Image::imageWithImage(image, image->scale(), ui::ImageOrientation::Up));
  ctx.restoreGState();
}

// Turns the y-down canvas of `height` points into one whose y axis grows upwards.
void flipCanvas(ui::Context& ctx, double height) {
  ctx.translate(0, height);
  ctx.scale(1, -1);
}

// The image shown upright in `r` of a y-down canvas, as a view draws a picture.
void drawUpright(ui::Context& ctx, const ui::ImagePtr& image, const ui::Rect& r) {
  ctx.saveGState();
  ctx.translate(r.x(), r.y());
  // After the origin moves to r's corner, the flip makes the canvas y-up over r's height, which is
  // the frame the orientation transform expects.
  flipCanvas(ctx, r.height());
  const ui::ImageOrientation o = image->imageOrientation();
  ctx.concatCTM(wbsdk_transformForOrientation(o, r.size));
  drawBitmapUp(
      ctx, image,
      isTransposed(o) ? ui::Rect(0, 0, r.height(), r.width()) : ui::Rect(0, 0, r.width(), r.height()));
  ctx.restoreGState();
}

// Whole pixels that cover the rectangle.
ui::Rect integral(const ui::Rect& r) {
  const ui::Rect s = r.standardized();
  const double x = std::floor(s.x()), y = std::floor(s.y());
  // Example: (0.5, 1.2, 2, 2) becomes (0, 1, 3, 3), with the origin floored and the far edges
  // ceiled.
  return ui::Rect(x, y, std::ceil(s.maxX()) - x, std::ceil(s.maxY()) - y);
}

// The stored pixels under `pixelRect`, as a new bitmap of the given scale and orientation.
ui::ImagePtr cropPixels(const ui::Image& image, const ui::Rect& pixelRect, double scale,
                        ui::ImageOrientation orientation) {
  // Clipped to the bitmap: a rect partly outside crops only the overlap, and one wholly outside
  // gives null.
  const ui::Rect r =
      integral(pixelRect).intersection(ui::Rect(0, 0, image.pixelWidth(), image.pixelHeight()));
  if (r.isEmpty()) return nullptr;
  const int x0 = static_cast<int>(r.x()), y0 = static_cast<int>(r.y());
  const int w = static_cast<int>(r.width()), h = static_cast<int>(r.height());
  std::vector<uint32_t> pixels;
  pixels.reserve(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = y0; y < y0 + h; ++y) {
    // Rows lie one after another in pixels(), pixelWidth values each; the w pixels from x0 of each
    // row are appended in turn.
    auto row = image.pixels().begin() + static_cast<ptrdiff_t>(y) * image.pixelWidth() + x0;
    pixels.insert(pixels.end(), row, row + w);
  }
  // The new bitmap keeps the source's alpha flag. The orientation is set as metadata again, not
  // applied to the pixels.
  auto cropped = ui::Image::create(w, h, scale, std::move(pixels), image.hasAlpha());
  return ui::Image::imageWithImage(cropped, scale, orientation);
}

bool hasArea(ui::Size s) {
  return s.width > 0 && s.height > 0;
}

// The upright resize onto a canvas filled with `background`; opaque canvases keep no alpha.
ui::ImagePtr resizeOn(const ui::ImagePtr& image, ui::Size size, ui::Color background, bool opaque) {
  if (!image) return nullptr;
  const ui::ImageOrientation o = image->imageOrientation();
  const bool transpose = isTransposed(o);
  const ui::AffineTransform t = wbsdk_transformForOrientation(o, size);
  // Example: a 99.4 x 50.6 point target gives a 100 x 51 canvas.
  const ui::Rect newRect = integral(ui::Rect(0, 0, size.width, size.height));
  const ui::Rect transposedRect(0, 0, newRect.height(), newRect.width());
  // Negative sizes are clamped to 0 before checkedPixelCount; a failed check returns null without
  // making a canvas.
  if (!ui::checkedPixelCount(static_cast<uint64_t>(std::max(0.0, newRect.width())),
                             static_cast<uint64_t>(std::max(0.0, newRect.height()))))
    return nullptr;
  // Scale 1, so the output's pixel size equals the requested size whatever the source's scale.
  ui::ImageContext canvas(newRect.size, opaque, 1);
  ui::Context& ctx = canvas.context();
  ctx.setFillColor(background);
  // The fill comes first so transparent source pixels show the background; an opaque canvas keeps
  // no alpha.
  ctx.fillRect(newRect);
  flipCanvas(ctx, newRect.height());
  ctx.concatCTM(t);
  // A quarter-turned image goes into the swapped rect, which t turns to cover newRect.
  drawBitmapUp(ctx, image, transpose ? transposedRect : newRect);
  return canvas.image();
}

}  // namespace

ui::AffineTransform wbsdk_transformForOrientation(ui::ImageOrientation o, ui::Size size) {
  using O = ui::ImageOrientation;
  const double w = size.width, h = size.height;
  // The first pass rotates and translates the image back into the size's box. Example: Down with
  // 40x20 rotates by pi, then shifts by (40, 20), so (0,0) maps to (40,20) and (40,20) to (0,0).
  ui::AffineTransform t;
  switch (o) {
    case O::Down:
    case O::DownMirrored:
      t = rotated(translated(t, w, h), std::numbers::pi);
      break;
    case O::Left:
    case O::LeftMirrored:
      t = rotated(translated(t, w, 0), std::numbers::pi / 2);
      break;
    case O::Right:
    case O::RightMirrored:
      t = rotated(translated(t, 0, h), -std::numbers::pi / 2);
      break;
    default:
      break;
  }
  // Mirrored cases add a horizontal flip, x becoming width − x. Quarter turns use the height,
  // because their drawn width is the original height.
  switch (o) {
    case O::UpMirrored:
    case O::DownMirrored:
      t = scaled(translated(t, w, 0), -1, 1);
      break;
    case O::LeftMirrored:
    case O::RightMirrored:
      t = scaled(translated(t, h, 0), -1, 1);
      break;
    default:
      break;
  }
  return t;
}

ui::ImagePtr wbsdk_croppedImage(const ui::ImagePtr& image, const ui::Rect& rect) {
  if (!image) return nullptr;
  // rect is in points. Example: (10, 10, 20, 20) at scale 2 crops the stored pixels (20, 20, 40,
  // 40), with no rotation of the bitmap.
  const double s = image->scale();
  return cropPixels(*image, ui::Rect(rect.x() * s, rect.y() * s, rect.width() * s, rect.height() * s), s,
                    image->imageOrientation());
}

ui::ImagePtr wbsdk_resizedImage(const ui::ImagePtr& image, ui::Size size, int /*quality*/) {
  // quality is ignored, and the opaque white canvas flattens any transparency onto white.
  return resizeOn(image, size, ui::Color::whiteColor(), true);
}

ui::ImagePtr wbsdk_resizedImageWithBackgroundColor(const ui::ImagePtr& image, ui::Size size, int /*quality*/,
                                                   ui::Color background) {
  // A canvas that is not opaque, so a clear background keeps transparency.
  return resizeOn(image, size, background, false);
}

ui::Size contentModeSize(ui::Size image, int contentMode, ui::Size bounds) {
  // Example: a 200x100 image in 100x100 bounds. Fit takes min(0.5, 1) and gives 100x50; fill takes
  // max and gives 200x100.
  const double horizontal = bounds.width / image.width, vertical = bounds.height / image.height;
  double ratio;
  if (contentMode == kContentModeScaleAspectFit)
    ratio = std::min(horizontal, vertical);
  else if (contentMode == kContentModeScaleAspectFill)
    ratio = std::max(horizontal, vertical);
  else
    throw base::Exception(base::kInvalidArgumentException,
                          base::format("Unsupported content mode: %d", contentMode));
  return {std::round(image.width * ratio), std::round(image.height * ratio)};
}

ui::ImagePtr wbsdk_resizedImageWithContentMode(const ui::ImagePtr& image, int contentMode, ui::Size bounds,
                                               int quality) {
  if (!image) return nullptr;
  return wbsdk_resizedImage(image, contentModeSize(image->size(), contentMode, bounds), quality);
}

ui::ImagePtr wbsdk_imageByScalingAndCroppingForSize(const ui::ImagePtr& image, ui::Size target) {
  if (!image) return nullptr;
  const ui::Size size = image->size();
  ui::Rect drawn(0, 0, size.width, size.height);
  if (size != target) {
    const double widthFactor = target.width / size.width, heightFactor = target.height / size.height;
    // Aspect fill: the larger factor covers the target and the overflowing axis is centred.
    // Example: 100x50 into 50x50 has factors 0.5 and 1, so it is drawn 100x50 at x = −25.
    const double factor = std::max(widthFactor, heightFactor);
    drawn.size = {size.width * factor, size.height * factor};
    if (widthFactor > heightFactor)
      drawn.origin.y = (target.height - drawn.height()) / 2;
    else if (widthFactor < heightFactor)
      drawn.origin.x = (target.width - drawn.width()) / 2;
  }
  ui::ImagePtr result;
  // An empty target, or a size that is not finite as from a zero-sized source, skips drawing and
  // gives null.
  if (hasArea(target) && std::isfinite(drawn.width()) && std::isfinite(drawn.height())) {
    ui::ImageContext canvas(target, false, 1);
    drawUpright(canvas.context(), image, drawn);
    result = canvas.image();
  }
  if (!result && WBSDKKitState::isDebugModeEnabled())
    base::log(base::LogLevel::Info, "could not scale image");
  return result;
}

ui::ImagePtr wbsdk_resizedImageWithCompressionLevelHighResolution(const ui::ImagePtr& image) {
  if (!image) return nullptr;
  const ui::Size size = image->size();
  // Images within the side limit are redrawn at their own size; larger ones are fitted inside a
  // square of that side.
  if (size.width <= kHighResolutionSide && size.height <= kHighResolutionSide)
    return wbsdk_resizedImageWithContentMode(image, kContentModeScaleAspectFit, size, 0);
  return wbsdk_resizedImageWithContentMode(image, kContentModeScaleAspectFit,
                                           {kHighResolutionSide, kHighResolutionSide}, 0);
}

ui::ImagePtr wbsdk_imageWithSize(const ui::ImagePtr& image, ui::Size target) {
  if (!image || target.width <= 0 || target.height <= 0) return nullptr;
  const ui::Size size = image->size();
  if (!hasArea(size)) return nullptr;
  // factor is the smaller source-to-target ratio, so dividing by it makes the image cover the
  // target, centred and cropped. Example: 200x100 into 50x50 gives factor 2, drawn 100x50 at x =
  // −25.
  const double factor = std::min(size.width / target.width, size.height / target.height);
  const ui::Size drawn{size.width / factor, size.height / factor};
  // This canvas uses the screen scale, unlike the other resizers, which use 1.
  ui::ImageContext canvas(target, false, ui::Screen::scale());
  drawUpright(canvas.context(), image,
              ui::Rect((target.width - drawn.width) / 2, (target.height - drawn.height) / 2, drawn.width,
                       drawn.height));
  return canvas.image();
}

namespace {

// The image drawn about the centre of an opaque canvas of `canvasSize` under `t`.
ui::ImagePtr rotateOnto(const ui::ImagePtr& image, const ui::AffineTransform& t, ui::Size canvasSize) {
  if (!image || !hasArea(canvasSize)) return nullptr;
  ui::ImageContext canvas(canvasSize, true, image->scale());
  ui::Context& ctx = canvas.context();
  // The origin moves to the canvas centre, t applies there, and the image is shifted back by half
  // its size, so t turns the image about its own centre.
  ctx.translate(canvasSize.width / 2, canvasSize.height / 2);
  ctx.concatCTM(t);
  const ui::Size size = image->size();
  ctx.translate(-size.width / 2, -size.height / 2);
  drawUpright(ctx, image, ui::Rect(0, 0, size.width, size.height));
  return canvas.image();
}

}  // namespace

ui::ImagePtr rotatedImageWithtransform(const ui::ImagePtr& image, const ui::AffineTransform& t) {
  if (!image) return nullptr;
  // The canvas keeps the source's size, so corners turned outside it are cut off.
  return rotateOnto(image, t, image->size());
}

ui::ImagePtr rotatedImageWithtransformCroppedToRect(const ui::ImagePtr& image, const ui::AffineTransform& t,
                                                    const ui::Rect& rect) {
  if (!image) return nullptr;
  ui::ImagePtr turned = rotatedImageWithtransform(image, t);
  if (!turned) return nullptr;
  const double s = turned->scale();
  // Crops the turned result in its pixels (rect times its scale) and tags the crop with the source
  // image's scale.
  return cropPixels(*turned, ui::Rect(rect.x() * s, rect.y() * s, rect.width() * s, rect.height() * s),
                    image->scale(), turned->imageOrientation());
}

ui::ImagePtr customRotateImageWithtransformCroppedToRect(const ui::ImagePtr& image,
                                                         const ui::AffineTransform& t, const ui::Rect& rect) {
  // Only rect's size is used: the image is turned about its centre onto a canvas of that size.
  return rotateOnto(image, t, rect.size);
}

ui::ImagePtr wbsdk_resizeImageToMaxSize(double maxPixelSize, const std::string& path) {
  auto bytes = base::files::readRegularFile(path, kMaxPictureFileBytes);
  // A failed read gives null before any decoding.
  if (!bytes) return nullptr;
  ui::ImagePtr image = ui::Image::imageWithData(bytes.value(), 1);
  if (!image || maxPixelSize < 1) return nullptr;
  ui::Size size = image->size();
  const double longer = std::max(size.width, size.height);
  if (longer > maxPixelSize) {
    // The floor of maxPixelSize sets the longer side. Example: 4000x3000 with 1000.7 gives factor
    // 0.25 and 1000x750; each side is at least 1.
    const double factor = std::floor(maxPixelSize) / longer;
    size = {std::max(1.0, std::round(size.width * factor)), std::max(1.0, std::round(size.height * factor))};
  }
  // Images without alpha go onto an opaque canvas; the clear fill shows only through transparent
  // sources.
  return resizeOn(image, size, ui::Color::clearColor(), !image->hasAlpha());
}

ui::ImagePtr wbsdk_cropImageWithSourceImage(const ui::ImagePtr& image, const ui::Rect& rect) {
  if (!image) return nullptr;
  // rect is taken as raw stored pixels, with no scale or orientation; the crop is tagged Up at
  // scale 1.
  return cropPixels(*image, rect, 1, ui::ImageOrientation::Up);
}

namespace {

using Bytes = std::span<const uint8_t>;
uint32_t be16(Bytes d, size_t at) {
  // Big-endian reads; each caller checks the span's length before reading.
  return (uint32_t{d[at]} << 8) | d[at + 1];
}
uint32_t be32(Bytes d, size_t at) {
  return (be16(d, at) << 16) | be16(d, at + 2);
}

// The frame header of a JPEG: segments walked by their lengths up to the first start-of-frame marker.
ui::Size jpegSize(Bytes d) {
  // Starts after the start-of-image marker that the caller has already matched.
  size_t at = 2;
  while (at + 4 <= d.size()) {
    if (d[at] != 0xFF) return {};
    const uint8_t marker = d[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // Markers without a length field (start of image, restarts, TEM) are two bytes long.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return {};  // no frame header before the data
    const size_t length = be16(d, at + 2);
    // C0 to CF are frame headers, except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // conditioning).
    const bool startOfFrame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (startOfFrame) {
      if (at + 9 > d.size()) return {};
      // In a frame header, the height is at offset 5 and the width at offset 7 from the marker;
      // they are returned as width, height.
      return {double(be16(d, at + 7)), double(be16(d, at + 5))};
    }
    if (length < 2) return {};
    // length counts its own two bytes, so the next marker is 2 + length bytes on; a length below 2
    // is malformed and ends the walk.
    at += 2 + length;
  }
  return {};
}

}  // namespace

ui::Size wbsdk_imageSizeWithoutLoadingWithPath(const std::string& path) {
  // An empty path or a failed read gives a zero size.
  if (path.empty()) return {};
  auto bytes = base::files::readRegularFile(path, kMaxPictureFileBytes);
  if (!bytes) return {};
  const Bytes d(bytes.value().bytes(), bytes.value().size());
  static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // PNG: the 8-byte signature, then the first chunk must be IHDR, whose width and height are the
  // big-endian words at 16 and 20.
  if (d.size() >= 24 && std::equal(std::begin(kPng), std::end(kPng), d.begin()) &&
      std::equal(d.begin() + 12, d.begin() + 16, "IHDR"))
    return {double(be32(d, 16)), double(be32(d, 20))};
  // Any other content gives a zero size.
  if (d.size() >= 4 && d[0] == 0xFF && d[1] == 0xD8) return jpegSize(d);
  return {};
}

ui::ImagePtr wbsdk_imageWithPureColorBackgroundImage(ui::Color color, ui::Size size) {
  // Fractional sizes round outward; a size with no area gives null.
  const ui::Rect r = integral(ui::Rect(0, 0, size.width, size.height));
  if (r.isEmpty()) return nullptr;
  ui::ImageContext canvas(r.size, false, 1);
  canvas.context().setFillColor(color);
  canvas.context().fillRect(r);
  return canvas.image();
}

}  // namespace WBSDKResize

namespace WBSDKStretch {

int capFor(double side) {
  // The cap just short of the middle: width 10 gives 4 and width 11 gives 5.
  const double half = side / 2;
  int cap = static_cast<int>(std::floor(half));
  if (half == std::floor(half)) --cap;
  return cap;
}

ui::ImagePtr wbsdk_stretchableImageByCenter(const ui::ImagePtr& image) {
  if (!image) return nullptr;
  // Both caps come from capFor, so the stretch point sits at the middle on each axis.
  return image->stretchableImage(capFor(image->size().width), capFor(image->size().height));
}

ui::ImagePtr wbsdk_stretchableImageByHeightCenter(const ui::ImagePtr& image) {
  if (!image) return nullptr;
  return image->stretchableImage(0, capFor(image->size().height));
}

ui::ImagePtr wbsdk_stretchableImageByWidthCenter(const ui::ImagePtr& image) {
  if (!image) return nullptr;
  return image->stretchableImage(capFor(image->size().width), 0);
}

int wbsdk_rightCapWidth(const ui::Image& image) {
  // What remains after the left cap and one stretched column: width 10 with a left cap of 4 gives
  // 5.
  return static_cast<int>(image.size().width) - static_cast<int>(image.capInsets().left) - 1;
}

int wbsdk_bottomCapHeight(const ui::Image& image) {
  // What remains after the top cap and one stretched row: height 11 with a top cap of 5 gives 5.
  return static_cast<int>(image.size().height) - static_cast<int>(image.capInsets().top) - 1;
}

}  // namespace WBSDKStretch
