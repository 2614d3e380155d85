#pragma once
// Inside the image decoders (image_codec.cpp, image_incremental.cpp): the bitmap a decoder fills row
// by row, and the choice of a JPEG's decoded size. Both answer to checkedPixelCount() (image.h).
//
// Nothing here throws: these run between a decoder's setjmp and libpng's or libjpeg's C frames, where
// an exception must never pass; a failed allocation answers false and the decoder fails the image.

#include <cstddef>
#include <cstdint>

#include "platform/ui/image.h"

struct jpeg_common_struct;
struct jpeg_decompress_struct;

namespace ui::detail {

// A bitmap of a known size holding the rows decoded so far: its memory grows with them (doubling,
// never past the height), never to what a header names before the bytes of its rows are there.
class RowBitmap {
 public:
  RowBitmap() = default;
  RowBitmap(size_t width, size_t height) : width_(width), height_(height) {}

  // Makes rows [0, rows) writable (rows beyond the height are not); the rows new to the caller are
  // cleared to 0 when `cleared`, else left as they come. False when the memory is not there (the
  // rows held stay as they were).
  [[nodiscard]] bool ensureRows(size_t rows, bool cleared) noexcept;
  uint32_t* row(size_t y) { return pixels_.data() + y * width_; }
  const uint32_t* row(size_t y) const { return pixels_.data() + y * width_; }
  size_t rowsHeld() const { return held_; }
  // The first `rows` rows (at most those held) as a bitmap of their own; none without the memory.
  std::optional<Pixels> copyRows(size_t rows) const noexcept;
  // The whole bitmap, once every row is held; the rows go with it.
  Pixels take();

 private:
  size_t width_ = 0, height_ = 0;
  size_t held_ = 0, capacity_ = 0;  // rows handed out, rows allocated
  Pixels pixels_;
};

// Sets a JPEG's output size after its header was read: the whole picture when checkedPixelCount()
// accepts it within `maxBytes`, else the largest of libjpeg-turbo's reduced scales (M/8) that it
// accepts; and bounds what libjpeg may keep for whole-image buffers (a progressive JPEG's
// coefficients) by the same limit. False when the header's sides are beyond kMaxImageSide or no scale
// fits.
bool fitJpegOutput(jpeg_decompress_struct& cinfo, size_t maxBytes);

// libjpeg's emit_message for the decoders: warnings are silent, but entropy data that runs into a
// marker or the end of the bytes before the picture is whole fails the decode (libjpeg would fill the
// rest with grey and answer a whole picture).
void jpegCutIsAnError(jpeg_common_struct* cinfo, int level);

}  // namespace ui::detail
