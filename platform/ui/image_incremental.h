#pragma once
// ui::IncrementalImageDecoder: decodes a PNG or JPEG while its bytes arrive, so a download can show
// the picture before it is complete.
//
// Feed the bytes in order with append(); the decoder keeps its state between calls (libjpeg-turbo's
// suspending source, libpng's progressive reader), so every byte is parsed once. Once the header has
// been read, pixelWidth()/pixelHeight() answer; partialImage() then gives what has been decoded so far:
//   - baseline JPEG and non-interlaced PNG: the rows decoded so far (an image of the full width and
//     that many rows), growing from the top;
//   - progressive JPEG: the whole picture at the quality of the last complete scan;
//   - interlaced PNG: the whole picture with the pixels of the finished passes (others transparent).
// The bitmap is bounded as a whole decode's is (image.h): a PNG whose bitmap would be larger than
// checkedPixelCount() accepts fails with TooLarge before any pixel is allocated, a larger JPEG is
// decoded at a reduced size (pixelWidth()/pixelHeight() answer that size) or fails with TooLarge
// when none fits. The bitmap grows with the rows decoded, not to the header's size; a failed
// allocation fails the decoder with OutOfMemory. A picture whose bytes stop early is never complete.
//
// Not thread-safe: one decoder is used from one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/base/error_list.h"
#include "platform/ui/image.h"

namespace ui {

// What append() and error() answer.
#define LW_IMAGE_DECODE_ERRORS(X)                                                            \
  /* No error (so far). */                                                                   \
  X(None, 0, "No error.")                                                                    \
  /* The first bytes are neither a PNG nor a JPEG signature. */                              \
  X(UnknownFormat, 1, "The data is neither PNG nor JPEG.")                                   \
  /* The header declares a picture larger than the caps (or whose pixel count overflows). */ \
  X(TooLarge, 2, "The picture is larger than a decoded image may be.")                       \
  /* The bytes break the format's rules; nothing more is decoded. */                         \
  X(Corrupt, 3, "The image data is corrupt.")                                                \
  /* The memory for the bitmap (or the decoder's own) was not there. */                      \
  X(OutOfMemory, 4, "There was not enough memory to decode the picture.")
enum class ImageDecodeError : long { LW_IMAGE_DECODE_ERRORS(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(ImageDecodeError, kImageDecodeErrorCodes, LW_IMAGE_DECODE_ERRORS)

class IncrementalImageDecoder {
 public:
  virtual ~IncrementalImageDecoder() = default;

  // A decoder that picks the format from the first bytes it is given; `maxDecodedBytes` lowers the
  // bitmap limit.
  static std::unique_ptr<IncrementalImageDecoder> create(size_t maxDecodedBytes = kMaxDecodedImageBytes);

  // Takes the next bytes. After an error the decoder stays failed and returns the same error.
  [[nodiscard]] virtual ImageDecodeError append(std::string_view bytes) = 0;
  virtual ImageDecodeError error() const = 0;

  // 0 until the header has been read.
  virtual int pixelWidth() const = 0;
  virtual int pixelHeight() const = 0;
  // Whether the whole picture has been decoded.
  virtual bool isComplete() const = 0;
  // What has been decoded so far (see above); none before the first decoded row or pass, and when the
  // memory for the copy is not there.
  virtual ImagePtr partialImage(double scale = 1) const = 0;
};

}  // namespace ui
