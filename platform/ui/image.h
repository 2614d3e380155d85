#pragma once
// ui::Image: an immutable bitmap with a scale (pixels per point), optionally resizable with cap insets.
//
// Pixels are premultiplied ARGB, one native-endian 32-bit word per pixel, rows without padding (the
// layout cairo draws from). Images are shared by std::shared_ptr<const Image> and may be read from any
// thread; copies of an image (another scale, orientation or cap insets) share its bitmap. Decoding
// answers none for anything that is not a whole PNG or JPEG: a picture cut short is refused, never
// shown as a whole one.
//
// What a decode may cost. Image bytes come from anyone (a page of a hotspot, a server, another app),
// and a header of a few bytes can name a picture of thousands of pixels a side. As a browser caps the
// decoded bytes of one image, a decoded bitmap here holds at most kMaxDecodedImageBytes: 16 MiB, four
// million pixels, enough for a phone screen's picture at its own size (1080 x 1920 is 7.9 MiB,
// 1440 x 2560 is 14 MiB) with room for a second copy (a picture turned upright) inside the 64 MB a
// reader may hold beyond its input. Past it:
//   - a JPEG is decoded at a reduced size, the largest of libjpeg-turbo's scales (M/8, M from 7 down
//     to 1) that fits, so a camera photo still arrives (4032 x 3024 comes out at 2016 x 1512); one
//     that does not fit even at 1/8, or whose whole-image coefficients (a progressive JPEG keeps them
//     all) would take more than the same limit, is refused;
//   - a PNG is refused, before any pixel is allocated.
// checkedPixelCount() is the one place that decides; every decoder and every road that makes a bitmap
// from outside bytes asks it. The bitmap grows with the rows actually decoded, never to what a header
// names before its bytes are there, and a failed allocation is that image's failure (none, or the
// incremental decoder's OutOfMemory), never an exception.
//
// imageNamed() looks in the app package (base::Bundle::mainBundle()): in its folder and then in its
// "images" sub-folder, preferring the file of the screen's scale ("@2x" at 2), then lower scales, then
// higher ones (a picture the package has at one scale only shows at its point size); a name without
// extension means ".png". Named images are cached for the process (clearNamedImageCache() for tests).
//
// Orientation: how the bitmap is to be turned for showing, as a camera leaves it in a JPEG's EXIF
// data. A decoded JPEG takes the orientation its EXIF block names (Up without one, or when the block
// does not read); a caller sets one with imageWithImage(). The pixels stay as stored; size() is the
// shown size, so its sides are swapped for the Left and Right orientations. Drawing shows the stored
// bitmap.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/value.h"
#include "platform/ui/color.h"
#include "platform/ui/geometry.h"

namespace ui {

class Image;
using ImagePtr = std::shared_ptr<const Image>;

// The largest bitmap anything makes (a side, a pixel count), and the largest a decoder makes from
// outside bytes (see above).
inline constexpr uint64_t kMaxImageSide = 16384;
inline constexpr uint64_t kMaxImagePixels = uint64_t{64} << 20;
inline constexpr size_t kMaxDecodedImageBytes = size_t{16} << 20;
// width x height when both are positive, within kMaxImageSide, and their product (checked for
// overflow) within kMaxImagePixels and its bitmap (4 bytes a pixel) within `maxBytes`; none otherwise.
// Check before allocating any bitmap; every decoder asks it with its decoded-size limit.
std::optional<size_t> checkedPixelCount(uint64_t width, uint64_t height,
                                        size_t maxBytes = kMaxImagePixels * 4);

// The platform's values.
enum class ImageOrientation {
  Up = 0,
  Down = 1,           // turned 180 degrees
  Left = 2,           // turned 90 degrees counter-clockwise for showing
  Right = 3,          // turned 90 degrees clockwise for showing
  UpMirrored = 4,     // as Up, mirrored left to right
  DownMirrored = 5,   // as Down, mirrored
  LeftMirrored = 6,   // as Left, mirrored
  RightMirrored = 7,  // as Right, mirrored
};

// The orientation named by the EXIF block (APP1 "Exif") of JPEG bytes: the IFD0 orientation tag,
// 1 ... 8. None when the bytes are no JPEG, have no such block or tag before the image data, or the
// block does not read (every offset and count is checked against the block; nothing outside it is
// read).
std::optional<ImageOrientation> jpegExifOrientation(const base::Data& data);

// A bitmap's pixel words, read as a vector is (size, data, indexing, iteration, comparison, a copy
// as a vector). They live either in a vector handed in or in a block that a decoder fills and that
// is therefore not cleared first: clearing a fresh bitmap costs as much as a good part of the decode.
class Pixels {
 public:
  using value_type = uint32_t;
  using size_type = size_t;
  using const_iterator = const uint32_t*;
  using iterator = const_iterator;

  Pixels() = default;
  Pixels(std::vector<uint32_t> words) : vector_(std::move(words)) {}  // NOLINT: a vector is pixels
  Pixels(const Pixels& other);
  Pixels& operator=(const Pixels& other);
  Pixels(Pixels&&) noexcept = default;
  Pixels& operator=(Pixels&&) noexcept = default;
  // `count` words whose values are unspecified until written: the caller writes every one. Throws
  // std::bad_alloc when the memory is not there.
  static Pixels uninitialised(size_t count);
  // The same (the words cleared to 0 when `cleared`), or none when the memory is not there: the one
  // allocation of decoded pixels, which never throws.
  static std::optional<Pixels> allocate(size_t count, bool cleared) noexcept;

  size_t size() const { return block_ ? blockSize_ : vector_.size(); }
  bool empty() const { return size() == 0; }
  const uint32_t* data() const { return block_ ? block_.get() : vector_.data(); }
  uint32_t* data() { return block_ ? block_.get() : vector_.data(); }
  const uint32_t& operator[](size_t i) const { return data()[i]; }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size(); }
  operator std::vector<uint32_t>() const { return {begin(), end()}; }  // NOLINT: as the vector it was

  friend bool operator==(const Pixels& a, const Pixels& b) { return std::ranges::equal(a, b); }
  friend bool operator==(const Pixels& a, const std::vector<uint32_t>& b) { return std::ranges::equal(a, b); }

 private:
  std::vector<uint32_t> vector_;
  std::unique_ptr<uint32_t[]> block_;
  size_t blockSize_ = 0;
};

class Image {
 public:
  Image(int pixelWidth, int pixelHeight, double scale, Pixels pixels, bool hasAlpha);

  // None when the pixel count does not match the size or the size is out of bounds.
  static ImagePtr create(int pixelWidth, int pixelHeight, double scale, Pixels pixels, bool hasAlpha);
  // A decoded PNG or JPEG (see above on its cost); `maxDecodedBytes` lowers the bitmap limit for a
  // caller that holds several (a page's images). None for anything else, and on a failed allocation.
  static ImagePtr imageWithData(const base::Data& data, double scale = 1,
                                size_t maxDecodedBytes = kMaxDecodedImageBytes);
  // The scale comes from an "@2x" / "@3x" suffix of the file name.
  static ImagePtr imageWithContentsOfFile(const std::string& path);
  static ImagePtr imageNamed(const std::string& name);
  static void clearNamedImageCache();
  // The same bitmap with another scale and orientation; none for none.
  static ImagePtr imageWithImage(const ImagePtr& image, double scale, ImageOrientation orientation);
  // The picture as it is shown: the stored bitmap turned and mirrored as its orientation names (the
  // EXIF meaning), so its pixels are the shown ones, at the same scale, orientation Up. An Up image
  // is answered itself; none for none, and when the memory for the turned copy is not there.
  static ImagePtr uprightImage(const ImagePtr& image);

  // Size in points as shown: pixels / scale, the sides swapped for the Left and Right orientations.
  Size size() const;
  ImageOrientation imageOrientation() const { return orientation_; }
  double scale() const { return scale_; }
  int pixelWidth() const { return pixelWidth_; }
  int pixelHeight() const { return pixelHeight_; }
  // Whether the image carries an alpha channel (PNG with alpha or transparency, non-opaque bitmaps).
  bool hasAlpha() const { return hasAlpha_; }
  const Pixels& pixels() const { return *pixels_; }
  // The un-premultiplied colour of one pixel; clear outside the image.
  Color colorAtPixel(int x, int y) const;

  // Cap insets in points; a resizable image stretches only its middle part when drawn larger.
  const EdgeInsets& capInsets() const { return capInsets_; }
  bool isResizable() const { return resizable_; }
  // Left cap = leftCap, top cap = topCap, the rest stretches a one-point strip as the platform does.
  ImagePtr stretchableImage(int leftCapWidth, int topCapHeight) const;
  ImagePtr resizableImage(const EdgeInsets& capInsets) const;

  // Draws into the current context (ui::currentContext()); nothing without one.
  void drawInRect(const Rect& rect) const;
  void drawAtPoint(Point p) const;

 private:
  int pixelWidth_, pixelHeight_;
  double scale_;
  std::shared_ptr<const Pixels> pixels_;  // shared by the copies of the image
  bool hasAlpha_;
  ImageOrientation orientation_ = ImageOrientation::Up;
  EdgeInsets capInsets_;
  bool resizable_ = false;
};

// An image held by a base::Value (among the values of a dictionary, say); it shares the image.
class ImageObject final : public base::Object {
 public:
  explicit ImageObject(ImagePtr image) : image_(std::move(image)) {}
  std::string className() const override { return "Image"; }
  const ImagePtr& image() const { return image_; }

 private:
  ImagePtr image_;
};
// A value holding `image` (nil for none); the image a value holds (none for any other value).
base::Value imageValue(ImagePtr image);
ImagePtr imageFromValue(const base::Value& value);

// PNG bytes of the image (RGBA when it has alpha, else RGB); none when encoding fails.
std::optional<base::Data> pngRepresentation(const Image& image);
// JPEG bytes at a quality in 0 ... 1 (clamped); none when encoding fails.
std::optional<base::Data> jpegRepresentation(const Image& image, double quality);

}  // namespace ui
