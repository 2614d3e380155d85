/*
 * Checks the incremental decoder against whole-file decoding. Bytes are appended in fixed-size
 * chunks, and a partial image is taken after each one. Its height is recorded to show that rows or
 * a coarse whole picture appear before the last byte and never shrink. Headers that are too large,
 * foreign or corrupt must fail on the first append with the expected error, leave no partial image
 * and keep the decoder failed. checkedPixelCount is checked directly for its side cap, pixel cap,
 * zero sides and overflow, and against kMaxDecodedImageBytes.
 */
#include "platform/ui/image_incremental.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/image_tools.h"

namespace ui {
namespace {

// Record of one chunked feed. partialHeights and completeAfter get one entry for each chunk
// appended without error, so they always have the same length. last holds the most recent non-null
// partial image.
struct Fed {
  std::vector<int> partialHeights;  // after each chunk, 0 when none
  std::vector<bool> completeAfter;
  ImageDecodeError error = ImageDecodeError::None;
  ImagePtr last;
};

// Feeds the bytes in chunk-sized slices, with a shorter last slice when the size is not a
// multiple: 200 bytes at chunk 61 go in as 61, 61, 61 and 17. A failing append breaks out before
// anything is recorded for that chunk, so the vectors describe only chunks that were accepted.
Fed feed(const std::string& bytes, size_t chunk) {
  Fed fed;
  auto decoder = IncrementalImageDecoder::create();
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    fed.error = decoder->append(std::string_view(bytes).substr(at, chunk));
    if (fed.error != ImageDecodeError::None) break;
    auto partial = decoder->partialImage();
    fed.partialHeights.push_back(partial ? partial->pixelHeight() : 0);
    fed.completeAfter.push_back(decoder->isComplete());
    if (partial) {
      // Every partial has the decoder's full width, whether it shows rows from the top or a coarse
      // whole picture.
      EXPECT_EQ(partial->pixelWidth(), decoder->pixelWidth());
      fed.last = partial;
    }
  }
  return fed;
}

TEST(IncrementalImageDecoder, PartialImagesGrowUntilTheWholePictureMatchesAFullDecode) {
  constexpr int w = 96, h = 80;
  struct Case {
    const char* name;
    std::string bytes;
    bool rowsFromTheTop;  // else the whole size from the first partial on
  } cases[] = {
      {"baseline JPEG", testsupport::cjpeg(w, h, false), true},
      {"progressive JPEG", testsupport::cjpeg(w, h, true), false},
      {"PNG", testsupport::pngFile(w, h, false), true},
      {"interlaced PNG", testsupport::pngFile(w, h, true), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.bytes.size(), 200u) << "the test picture was not made (cjpeg from libjpeg-turbo-progs?)";
    Fed fed = feed(c.bytes, 61);
    ASSERT_EQ(fed.error, ImageDecodeError::None) << to_string(fed.error);
    ASSERT_FALSE(fed.completeAfter.empty());
    EXPECT_TRUE(fed.completeAfter.back());
    // Something is shown before the last byte, and what is shown never shrinks.
    size_t firstShown = 0;
    while (firstShown < fed.partialHeights.size() && fed.partialHeights[firstShown] == 0) ++firstShown;
    // firstShown + 1 < size means the first non-empty partial came at least one chunk before the
    // final one.
    EXPECT_LT(firstShown + 1, fed.partialHeights.size());
    for (size_t i = 1; i < fed.partialHeights.size(); ++i)
      EXPECT_GE(fed.partialHeights[i], fed.partialHeights[i - 1]) << "chunk " << i;
    // Baseline JPEG and plain PNG fill rows from the top, so their first partial is shorter than
    // h. Progressive JPEG and interlaced PNG give all h rows from the first partial on.
    if (c.rowsFromTheTop) {
      EXPECT_LT(fed.partialHeights[firstShown], h) << "rows arrive a few at a time";
    } else {
      EXPECT_EQ(fed.partialHeights[firstShown], h) << "a coarse whole picture first";
    }
    // The finished picture is the one a decode of the whole file gives.
    auto full = Image::imageWithData(base::Data(c.bytes));
    ASSERT_TRUE(full && fed.last);
    EXPECT_EQ(fed.last->pixelHeight(), h);
    // The pixels are compared exactly, so the incremental path must give the very bitmap
    // Image::imageWithData gives, not a close one.
    EXPECT_TRUE(fed.last->pixels() == full->pixels());
  }
}

TEST(IncrementalImageDecoder, ProgressiveJPEGShowsCoarseScansBeforeTheFinalOne) {
  const std::string jpeg = testsupport::cjpeg(64, 64, true);
  ASSERT_FALSE(jpeg.empty());
  auto decoder = IncrementalImageDecoder::create();
  std::vector<std::vector<uint32_t>> shown;
  for (size_t at = 0; at < jpeg.size(); at += 40) {
    ASSERT_EQ(decoder->append(std::string_view(jpeg).substr(at, 40)), ImageDecodeError::None);
    auto partial = decoder->partialImage();
    // A partial is kept only when its pixels differ from the last one kept, so shown counts
    // distinct pictures rather than chunks.
    if (partial && (shown.empty() || shown.back() != partial->pixels())) shown.push_back(partial->pixels());
  }
  EXPECT_GE(shown.size(), 3u) << "several scans were drawn";
  EXPECT_NE(shown.front(), shown.back()) << "later scans refine the picture";
}

std::string pngClaiming(uint32_t w, uint32_t h) {
  return testsupport::pngNaming(w, h);
}
std::string jpegClaiming(uint16_t w, uint16_t h) {
  return testsupport::jpegNaming(w, h, false);
}

TEST(IncrementalImageDecoder, HugeDeclaredDimensionsFailBeforeAnyBitmapInPartialAndFullDecoding) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"PNG beyond the side cap", pngClaiming(1000000, 1000000)},
      {"PNG within the side cap, too many pixels", pngClaiming(16384, 16384)},
      {"PNG at the largest 32-bit sides", pngClaiming(0x7FFFFFFF, 0x7FFFFFFF)},
      {"JPEG beyond the side cap", jpegClaiming(65500, 65500)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    auto decoder = IncrementalImageDecoder::create();
    // The first append alone must already report TooLarge, since a header is all these bytes hold.
    EXPECT_EQ(decoder->append(c.bytes), ImageDecodeError::TooLarge) << to_string(decoder->error());
    EXPECT_EQ(decoder->partialImage(), nullptr);
    EXPECT_EQ(decoder->append("more"), ImageDecodeError::TooLarge) << "the decoder stays failed";
    EXPECT_EQ(Image::imageWithData(base::Data(c.bytes)), nullptr);
  }
}

// The accepted cases reach exactly 2^26 pixels (16384 x 4096 and 8192 x 8192). One row more, a
// side past 16384, or a zero side is refused. Products that wrap a 64-bit value (UINT64_MAX x 2,
// 2^32 x 2^32) must be refused rather than taken modulo.
TEST(IncrementalImageDecoder, PixelCountIsCappedAndOverflowChecked) {
  struct Case {
    uint64_t w, h;
    bool accepted;
  } cases[] = {
      {1, 1, true},         {16384, 4096, true},    {8192, 8192, true},
      {16384, 4097, false}, {16385, 1, false},      {0, 10, false},
      {10, 0, false},       {UINT64_MAX, 2, false}, {uint64_t{1} << 32, uint64_t{1} << 32, false},
  };
  for (const auto& c : cases) {
    auto count = checkedPixelCount(c.w, c.h);
    EXPECT_EQ(count.has_value(), c.accepted) << c.w << " x " << c.h;
    if (count) {
      EXPECT_EQ(*count, c.w * c.h);
    }
  }
  // What a decoder may make: a phone screen's picture, not one of 16 MiB and a row more.
  EXPECT_EQ(checkedPixelCount(1080, 1920, kMaxDecodedImageBytes), size_t{1080} * 1920);
  // 2048 x 2048 passes and 2048 x 2049 fails, so the byte limit admits 4194304 pixels but not the
  // 2048 more of one extra row.
  EXPECT_EQ(checkedPixelCount(2048, 2048, kMaxDecodedImageBytes), size_t{2048} * 2048);
  EXPECT_FALSE(checkedPixelCount(2048, 2049, kMaxDecodedImageBytes));
  EXPECT_FALSE(checkedPixelCount(16384, 4096, kMaxDecodedImageBytes));
}

TEST(IncrementalImageDecoder, ForeignAndBrokenBytesAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    ImageDecodeError error;
  } cases[] = {
      {"HTML", "<html><body>captive portal</body></html>", ImageDecodeError::UnknownFormat},
      {"GIF", "GIF89a\x01\x00\x01\x00", ImageDecodeError::UnknownFormat},
      {"PNG with a broken header CRC",
       [] {
         std::string png = testsupport::pngFile(8, 8, false);
         // Byte 29 lies in the IHDR chunk's CRC: 8 signature bytes, 4 of length, 4 of type and 13
         // of data put the CRC at 29 to 32. Flipping it leaves the header readable but failing its
         // check, so the answer is Corrupt, not UnknownFormat.
         png[29] ^= 0x55;
         return png;
       }(),
       ImageDecodeError::Corrupt},
  };
  for (const auto& c : cases) {
    auto decoder = IncrementalImageDecoder::create();
    EXPECT_EQ(decoder->append(c.bytes), c.error) << c.name << ": " << to_string(decoder->error());
    EXPECT_EQ(decoder->partialImage(), nullptr) << c.name;
  }
  // Two bytes cannot tell the format yet.
  auto decoder = IncrementalImageDecoder::create();
  EXPECT_EQ(decoder->append("\xFF\xD8"), ImageDecodeError::None);
  // pixelWidth stays 0 until a header has been read.
  EXPECT_EQ(decoder->pixelWidth(), 0);
}

}  // namespace
}  // namespace ui
