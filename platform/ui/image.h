#pragma once
// ui::Image: an immutable bitmap with a scale (pixels per point), optionally resizable with cap insets.
//
// Pixels are premultiplied ARGB, one native-endian 32-bit word per pixel, rows without padding (the
// layout cairo draws from). Images are shared by std::shared_ptr<const Image> and may be read from any
// thread. Decoding answers none for anything that is not a whole PNG or JPEG, and refuses pictures of
// more than 16384 pixels a side or 64 Mi pixels in all, so hostile bytes cannot exhaust memory.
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

// The largest bitmaps the decoders make: a side and a pixel count.
inline constexpr uint64_t kMaxImageSide = 16384;
inline constexpr uint64_t kMaxImagePixels = uint64_t{64} << 20;
// width x height when both are positive, within kMaxImageSide, and their product (checked for
// overflow) within kMaxImagePixels; none otherwise. Check before allocating any bitmap.
std::optional<size_t> checkedPixelCount(uint64_t width, uint64_t height);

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
  // `count` words whose values are unspecified until written: the caller writes every one.
  static Pixels uninitialised(size_t count);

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
  static ImagePtr imageWithData(const base::Data& data, double scale = 1);
  // The scale comes from an "@2x" / "@3x" suffix of the file name.
  static ImagePtr imageWithContentsOfFile(const std::string& path);
  static ImagePtr imageNamed(const std::string& name);
  static void clearNamedImageCache();
  // The same bitmap with another scale and orientation; none for none.
  static ImagePtr imageWithImage(const ImagePtr& image, double scale, ImageOrientation orientation);
  // The picture as it is shown: the stored bitmap turned and mirrored as its orientation names (the
  // EXIF meaning), so its pixels are the shown ones, at the same scale, orientation Up. An Up image
  // is answered itself; none for none.
  static ImagePtr uprightImage(const ImagePtr& image);

  // Size in points as shown: pixels / scale, the sides swapped for the Left and Right orientations.
  Size size() const;
  ImageOrientation imageOrientation() const { return orientation_; }
  double scale() const { return scale_; }
  int pixelWidth() const { return pixelWidth_; }
  int pixelHeight() const { return pixelHeight_; }
  // Whether the image carries an alpha channel (PNG with alpha or transparency, non-opaque bitmaps).
  bool hasAlpha() const { return hasAlpha_; }
  const Pixels& pixels() const { return pixels_; }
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
  Pixels pixels_;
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
