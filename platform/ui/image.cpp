/*
 * Keeps decoded bitmaps as Image values that share one immutable pixel block. Variants (rescaled,
 * turned, resizable) are built as object copies that keep sharing that block. Decoding goes
 * through detail::decodeImage, and a JPEG orientation is only recorded; uprightImage writes
 * rotated pixels when they are needed. imageNamed searches the app package for scale-suffixed
 * files and caches the hits under a mutex.
 */
#include "platform/ui/image.h"

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "platform/base/bundle.h"
#include "platform/base/files.h"
#include "platform/base/strings.h"
#include "platform/device/environment.h"
#include "platform/ui/context.h"

namespace ui {
namespace detail {
bool acceptableSize(uint64_t w, uint64_t h);
void unpack(uint32_t px, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a);
ImagePtr decodeImage(const base::Data& data, double scale, size_t maxDecodedBytes);
}  // namespace detail

// A block-backed source gets a fresh block of the same length with its words copied. A vector_
// source is copied by the member initialiser. Throws bad_alloc when no block can be had.
Pixels::Pixels(const Pixels& other) : vector_(other.vector_) {
  if (other.block_) {
    *this = uninitialised(other.blockSize_);
    std::copy(other.begin(), other.end(), block_.get());
  }
}

Pixels& Pixels::operator=(const Pixels& other) {
  // Builds the whole copy before moving it in, so a failed allocation leaves *this unchanged.
  if (this != &other) *this = Pixels(other);
  return *this;
}

Pixels Pixels::uninitialised(size_t count) {
  auto p = allocate(count, false);
  if (!p) throw std::bad_alloc();
  return std::move(*p);
}

std::optional<Pixels> Pixels::allocate(size_t count, bool cleared) noexcept {
  // new[] of a scalar without an initialiser leaves the words as they come.
  auto* words = new (std::nothrow) uint32_t[count];
  if (!words) return std::nullopt;
  if (cleared) std::memset(words, 0, count * sizeof(uint32_t));
  Pixels p;
  p.block_.reset(words);
  p.blockSize_ = count;
  return p;
}

// A non-positive or NaN scale becomes 1; create also replaces an infinite one.
Image::Image(int pixelWidth, int pixelHeight, double scale, Pixels pixels, bool hasAlpha)
    : pixelWidth_(pixelWidth),
      pixelHeight_(pixelHeight),
      scale_(scale > 0 ? scale : 1),
      pixels_(std::make_shared<const Pixels>(std::move(pixels))),
      hasAlpha_(hasAlpha) {}

ImagePtr Image::create(int pixelWidth, int pixelHeight, double scale, Pixels pixels, bool hasAlpha) {
  if (pixelWidth <= 0 || pixelHeight <= 0 || !detail::acceptableSize(pixelWidth, pixelHeight)) return nullptr;
  // The pixel count must be exactly width × height: one 32-bit word per pixel, stored row by row.
  if (pixels.size() != size_t(pixelWidth) * size_t(pixelHeight)) return nullptr;
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  return std::make_shared<Image>(pixelWidth, pixelHeight, scale, std::move(pixels), hasAlpha);
}

ImagePtr Image::imageWithData(const base::Data& data, double scale, size_t maxDecodedBytes) {
  // The decoders allocate pixels without throwing; what is left (an image object, a pixel holder) is
  // small, and its failure is this image's failure too.
  try {
    // The decoded pixels stay as stored. An orientation read from the JPEG data is only set on a
    // copy made by imageWithImage, which keeps the decoded scale.
    ImagePtr image = detail::decodeImage(data, scale, maxDecodedBytes);
    if (!image) return nullptr;
    // The turned image shares the decoded bitmap.
    if (auto orientation = jpegExifOrientation(data))
      return imageWithImage(image, image->scale(), *orientation);
    return image;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

ImagePtr Image::imageWithImage(const ImagePtr& image, double scale, ImageOrientation orientation) {
  if (!image) return nullptr;
  auto copy = std::make_shared<Image>(*image);
  copy->scale_ = scale > 0 && std::isfinite(scale) ? scale : 1;
  copy->orientation_ = orientation;
  return copy;
}

ImagePtr Image::uprightImage(const ImagePtr& image) {
  if (!image || image->orientation_ == ImageOrientation::Up) return image;
  const int sw = image->pixelWidth_, sh = image->pixelHeight_;
  const ImageOrientation o = image->orientation_;
  const bool turned = o == ImageOrientation::Left || o == ImageOrientation::Right ||
                      o == ImageOrientation::LeftMirrored || o == ImageOrientation::RightMirrored;
  // A turned orientation swaps width and height. The word count is the same either way, so the
  // block is allocated at the source's size.
  const int w = turned ? sh : sw, h = turned ? sw : sh;
  // The stored pixel that shows at (x, y).
  auto source = [&](int x, int y) -> std::pair<int, int> {
    // Example: for Right with stored pixels 4 wide and 3 high, the result is 3 wide and 4 high,
    // and shown (0, 0) reads stored column 0, row 2.
    switch (o) {
      case ImageOrientation::UpMirrored:
        return {sw - 1 - x, y};
      case ImageOrientation::Down:
        return {sw - 1 - x, sh - 1 - y};
      case ImageOrientation::DownMirrored:
        return {x, sh - 1 - y};
      case ImageOrientation::LeftMirrored:  // stored rows are the shown columns, left to right
        return {y, x};
      case ImageOrientation::Right:  // the first stored row is the shown right column
        return {y, sh - 1 - x};
      case ImageOrientation::RightMirrored:
        return {sw - 1 - y, sh - 1 - x};
      case ImageOrientation::Left:  // the first stored row is the shown left column, read upwards
        return {sw - 1 - y, x};
      default:
        return {x, y};
    }
  };
  auto block = Pixels::allocate(image->pixels_->size(), false);
  if (!block) return nullptr;
  Pixels pixels = std::move(*block);
  uint32_t* out = pixels.data();
  const uint32_t* in = image->pixels_->data();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto [sx, sy] = source(x, y);
      *out++ = in[static_cast<size_t>(sy) * sw + sx];
    }
  return create(w, h, image->scale_, std::move(pixels), image->hasAlpha_);
}

Size Image::size() const {
  // Example: 200 × 100 pixels at scale 2 are 100 × 50 points, and with Left the size becomes 50 ×
  // 100.
  const double w = pixelWidth_ / scale_, h = pixelHeight_ / scale_;
  switch (orientation_) {
    case ImageOrientation::Left:
    case ImageOrientation::Right:
    case ImageOrientation::LeftMirrored:
    case ImageOrientation::RightMirrored:
      return {h, w};
    default:
      return {w, h};
  }
}

ImagePtr Image::imageWithContentsOfFile(const std::string& path) {
  auto data = base::files::read(path);
  if (!data) return nullptr;
  std::string stem = base::files::stringByDeletingPathExtension(base::files::lastPathComponent(path));
  double scale = base::hasSuffix(stem, "@3x") ? 3 : base::hasSuffix(stem, "@2x") ? 2 : 1;
  return imageWithData(*data, scale);
}

namespace {
struct NamedCache {
  std::mutex mu;
  std::map<std::string, ImagePtr> images;
};
NamedCache& namedCache() {
  // Allocated once and never deleted, so the cache outlives static destruction.
  static NamedCache& c = *new NamedCache;
  return c;
}
}  // namespace

ImagePtr Image::imageNamed(const std::string& name) {
  if (name.empty() || name.find("..") != std::string::npos) return nullptr;
  std::string ext = base::files::pathExtension(name);
  std::string stem = ext.empty() ? name : base::files::stringByDeletingPathExtension(name);
  if (ext.empty()) ext = "png";
  const std::string key = stem + "." + ext;  // "icon" and "icon.png" are one image
  {
    std::lock_guard lock(namedCache().mu);
    auto it = namedCache().images.find(key);
    if (it != namedCache().images.end()) return it->second;
  }
  const double screenScale = device::Environment::shared().screen().scale;
  // The screen's own scale first, then the lower ones, then the higher: a picture the package has at
  // one scale only is still found, and drawn at its point size.
  std::vector<std::string> candidates;
  if (screenScale >= 3) candidates.push_back(stem + "@3x." + ext);
  if (screenScale >= 2) candidates.push_back(stem + "@2x." + ext);
  candidates.push_back(stem + "." + ext);
  if (screenScale < 2) candidates.push_back(stem + "@2x." + ext);
  if (screenScale < 3) candidates.push_back(stem + "@3x." + ext);
  std::string root = base::Bundle::mainBundle()->bundlePath();
  ImagePtr image;
  // The package root is searched before its images folder. A file that exists but fails to decode
  // moves the search on to the next candidate.
  for (const char* folder : {"", "images"}) {
    std::string dir = *folder ? base::files::stringByAppendingPathComponent(root, folder) : root;
    for (const auto& c : candidates) {
      std::string path = base::files::stringByAppendingPathComponent(dir, c);
      if (base::files::exists(path) && (image = imageWithContentsOfFile(path))) break;
    }
    if (image) break;
  }
  // Misses are not cached: a package image may be added while a test runs.
  if (image) {
    std::lock_guard lock(namedCache().mu);
    namedCache().images[key] = image;
  }
  return image;
}

void Image::clearNamedImageCache() {
  std::lock_guard lock(namedCache().mu);
  namedCache().images.clear();
}

Color Image::colorAtPixel(int x, int y) const {
  // Coordinates are stored pixels, before orientation and scale; outside the bitmap the answer is
  // the clear colour.
  if (x < 0 || y < 0 || x >= pixelWidth_ || y >= pixelHeight_) return Color::clearColor();
  uint8_t r, g, b, a;
  detail::unpack((*pixels_)[size_t(y) * pixelWidth_ + x], r, g, b, a);
  return Color::colorWithRed(r / 255.0, g / 255.0, b / 255.0, a / 255.0);
}

ImagePtr Image::stretchableImage(int leftCapWidth, int topCapHeight) const {
  Size s = size();
  EdgeInsets e;
  e.left = std::max(0, leftCapWidth);
  e.top = std::max(0, topCapHeight);
  // A cap of zero leaves that direction unstretched by caps (the whole image scales).
  e.right = leftCapWidth > 0 ? std::max(0.0, s.width - e.left - 1) : 0;
  e.bottom = topCapHeight > 0 ? std::max(0.0, s.height - e.top - 1) : 0;
  return resizableImage(e);
}

ImagePtr Image::resizableImage(const EdgeInsets& capInsets) const {
  // The copy shares the pixels and keeps scale and orientation; only the cap insets and the
  // resizable flag change.
  auto copy = std::make_shared<Image>(*this);
  copy->capInsets_ = capInsets;
  copy->resizable_ = true;
  return copy;
}

void Image::drawInRect(const Rect& rect) const {
  // Passes a copy of this image to the current context; with no current context nothing is drawn.
  if (Context* ctx = currentContext()) ctx->drawImage(rect, std::make_shared<Image>(*this));
}

void Image::drawAtPoint(Point p) const {
  // Uses size(), so a turned image is drawn at its shown width and height in points.
  drawInRect(Rect(p, size()));
}

base::Value imageValue(ImagePtr image) {
  // A null image becomes an empty Value. imageFromValue gives null when as<ImageObject>() yields
  // nothing.
  if (!image) return base::Value();
  return base::Value(std::make_shared<ImageObject>(std::move(image)));
}

ImagePtr imageFromValue(const base::Value& value) {
  auto object = value.as<ImageObject>();
  return object ? object->image() : nullptr;
}

}  // namespace ui
