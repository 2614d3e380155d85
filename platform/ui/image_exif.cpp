// The orientation tag of a JPEG's EXIF block, read by hand: only the markers before the image data,
// only IFD0 of the first "Exif" APP1 segment, every read checked against the segment's own length.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/ui/image.h"

namespace ui {
namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTypeShort = 3;

// A bounded view of the TIFF structure inside the EXIF block, in its own byte order.
class TiffReader {
 public:
  TiffReader(const uint8_t* bytes, size_t size, bool bigEndian) : p_(bytes), n_(size), big_(bigEndian) {}

  bool u16(size_t at, uint16_t* out) const {
    if (at > n_ || n_ - at < 2) return false;
    *out = big_ ? uint16_t(p_[at] << 8 | p_[at + 1]) : uint16_t(p_[at + 1] << 8 | p_[at]);
    return true;
  }
  bool u32(size_t at, uint32_t* out) const {
    uint16_t a, b;
    if (!u16(at, &a) || !u16(at + 2, &b)) return false;
    *out = big_ ? (uint32_t{a} << 16 | b) : (uint32_t{b} << 16 | a);
    return true;
  }

 private:
  const uint8_t* p_;
  size_t n_;
  bool big_;
};

std::optional<ImageOrientation> fromExifValue(uint16_t value) {
  switch (value) {
    case 1:
      return ImageOrientation::Up;
    case 2:
      return ImageOrientation::UpMirrored;
    case 3:
      return ImageOrientation::Down;
    case 4:
      return ImageOrientation::DownMirrored;
    case 5:
      return ImageOrientation::LeftMirrored;
    case 6:
      return ImageOrientation::Right;
    case 7:
      return ImageOrientation::RightMirrored;
    case 8:
      return ImageOrientation::Left;
    default:
      return std::nullopt;
  }
}

std::optional<ImageOrientation> orientationInTiff(const uint8_t* tiff, size_t size) {
  if (size < 8) return std::nullopt;
  bool big;
  if (std::memcmp(tiff, "MM", 2) == 0) {
    big = true;
  } else if (std::memcmp(tiff, "II", 2) == 0) {
    big = false;
  } else {
    return std::nullopt;
  }
  TiffReader r(tiff, size, big);
  uint16_t magic, count;
  uint32_t ifd;
  if (!r.u16(2, &magic) || magic != 42 || !r.u32(4, &ifd) || ifd < 8 || !r.u16(ifd, &count))
    return std::nullopt;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = size_t{ifd} + 2 + size_t{i} * 12;
    uint16_t tag, type, value;
    uint32_t n;
    if (!r.u16(entry, &tag) || !r.u16(entry + 2, &type) || !r.u32(entry + 4, &n) || !r.u16(entry + 8, &value))
      return std::nullopt;
    if (tag != kOrientationTag) continue;
    if (type != kTypeShort || n != 1) return std::nullopt;
    return fromExifValue(value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ImageOrientation> jpegExifOrientation(const base::Data& data) {
  const uint8_t* p = data.bytes();
  const size_t n = data.size();
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return std::nullopt;
  size_t at = 2;
  while (at + 4 <= n) {
    if (p[at] != 0xFF) return std::nullopt;
    const uint8_t marker = p[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // The image data or its end: no EXIF block comes after them.
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {  // markers without a length
      at += 2;
      continue;
    }
    const size_t length = size_t{p[at + 2]} << 8 | p[at + 3];
    if (length < 2 || length > n - at - 2) return std::nullopt;
    const uint8_t* payload = p + at + 4;
    const size_t payloadSize = length - 2;
    if (marker == 0xE1 && payloadSize >= 6 && std::memcmp(payload, "Exif\0\0", 6) == 0)
      return orientationInTiff(payload + 6, payloadSize - 6);
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace ui
