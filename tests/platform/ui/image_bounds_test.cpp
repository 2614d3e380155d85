// What decoding hostile picture bytes costs: the bitmap grows with the rows the bytes hold, never to
// what a header names; nothing past the decoded-size limit is built (a PNG is refused, a JPEG comes out
// reduced); a picture cut short is never whole; and a failed allocation is the picture's failure, in
// every decoder, never an exception out of it (nor one through libpng's or libjpeg's frames).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/ui/image.h"
#include "platform/ui/image_incremental.h"
#include "tests/support/heap_peak.h"
#include "tests/support/image_tools.h"

// Allocation failure on demand: while `gFailAbove` is set, every operator new of more bytes than it
// throws std::bad_alloc (the nothrow forms answer null), as a phone out of memory would. The sanitizer's
// own allocator never throws (it ends the process), so this program replaces operator new to reach
// the decoders' failure roads.
namespace {
std::atomic<size_t> gFailAbove{0};

void* allocate(size_t n) {
  const size_t limit = gFailAbove.load(std::memory_order_relaxed);
  if (limit && n > limit) return nullptr;
  return std::malloc(n ? n : 1);
}
}  // namespace

void* operator new(size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) {
  return operator new(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  return allocate(n);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  return allocate(n);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace ui {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

class FailingAllocations {
 public:
  explicit FailingAllocations(size_t above) { gFailAbove = above; }
  ~FailingAllocations() { gFailAbove = 0; }
};

std::string cut(const std::string& bytes, size_t keep) {
  return bytes.substr(0, std::min(keep, bytes.size()));
}

// The bytes fed to an incremental decoder in pieces, as a download brings them.
ImageDecodeError feed(IncrementalImageDecoder& decoder, const std::string& bytes, size_t piece = 97) {
  ImageDecodeError error = ImageDecodeError::None;
  for (size_t at = 0; at < bytes.size() && error == ImageDecodeError::None; at += piece) {
    error = decoder.append(std::string_view(bytes).substr(at, piece));
    (void)decoder.partialImage();
  }
  return error;
}

TEST(ImageBounds, HostileBytesBuildNoBitmapTheyDoNotHold) {
  static const std::string zeros = testsupport::zeroPng(16384, 4096);
  const std::string phoneJpeg = testsupport::cjpeg(1080, 1920, false);
  struct Case {
    const char* name;
    std::string bytes;
    size_t maxPeak;  // far below the bitmap the header names
  } cases[] = {
      {"PNG of a few bytes naming 16384 x 4096", testsupport::pngNaming(16384, 4096), kMiB},
      {"PNG of a few bytes naming 2048 x 2048 (within the limit)", testsupport::pngNaming(2048, 2048), kMiB},
      // The first pass reaches every eighth row, holding the rows between: 1/64 of the pixels.
      {"interlaced PNG cut after its first rows", cut(testsupport::pngFile(2048, 2048, true), 4096),
       4 * kMiB},
      {"valid all-zero PNG naming 16384 x 4096", zeros, 2 * kMiB},
      {"cut JPEG naming 16384 x 4096", testsupport::jpegNaming(16384, 4096, false), 2 * kMiB},
      {"cut JPEG naming 16384 x 4096, EXIF orientation 6",
       testsupport::withExifOrientation(testsupport::jpegNaming(16384, 4096, false), 6), 2 * kMiB},
      {"progressive JPEG naming 16384 x 4096", testsupport::jpegNaming(16384, 4096, true), 2 * kMiB},
      {"1080 x 1920 JPEG cut at a tenth", cut(phoneJpeg, phoneJpeg.size() / 10), 4 * kMiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.bytes.size(), 50u) << "the test picture was not made";
    {
      testsupport::HeapPeak peak;
      EXPECT_EQ(Image::imageWithData(base::Data(c.bytes)), nullptr)
          << "a cut or oversized picture is no image";
      EXPECT_LE(peak.bytes(), c.maxPeak + 64 * c.bytes.size()) << "whole decode";
    }
    {
      testsupport::HeapPeak peak;
      auto decoder = IncrementalImageDecoder::create();
      const ImageDecodeError error = feed(*decoder, c.bytes);
      EXPECT_FALSE(decoder->isComplete()) << to_string(error);
      EXPECT_LE(peak.bytes(), c.maxPeak + 64 * c.bytes.size()) << "incremental decode";
    }
  }
}

TEST(ImageBounds, PhoneSizedPicturesDecodeAtTheirSizeAndLargerJpegsAtAReducedOne) {
  const std::string phoneJpeg = testsupport::cjpeg(1080, 1920, false);
  struct Case {
    const char* name;
    std::string bytes;
    int width, height;  // 0: refused
  } cases[] = {
      {"1080 x 1920 JPEG", phoneJpeg, 1080, 1920},
      {"640 x 640 PNG", testsupport::pngFile(640, 640, false), 640, 640},
      {"640 x 640 interlaced PNG", testsupport::pngFile(640, 640, true), 640, 640},
      // 4.4 megapixels: 7/8 of each side is within the limit.
      {"2100 x 2100 JPEG", testsupport::cjpeg(2100, 2100, false), 1838, 1838},
      {"2100 x 2100 progressive JPEG", testsupport::cjpeg(2100, 2100, true), 1838, 1838},
      // Its coefficients alone, which a progressive decode keeps whole, are past the limit.
      {"3000 x 2000 progressive JPEG", testsupport::cjpeg(3000, 2000, true), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.bytes.size(), 200u) << "the test picture was not made (cjpeg from libjpeg-turbo-progs?)";
    auto image = Image::imageWithData(base::Data(c.bytes));
    auto decoder = IncrementalImageDecoder::create();
    const ImageDecodeError error = feed(*decoder, c.bytes, 16384);
    if (c.width == 0) {
      EXPECT_EQ(image, nullptr);
      EXPECT_EQ(error, ImageDecodeError::TooLarge) << to_string(error);
      continue;
    }
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth(), c.width);
    EXPECT_EQ(image->pixelHeight(), c.height);
    ASSERT_EQ(error, ImageDecodeError::None) << to_string(error);
    EXPECT_TRUE(decoder->isComplete());
    auto partial = decoder->partialImage();
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(partial->pixelWidth(), c.width);
    EXPECT_EQ(partial->pixelHeight(), c.height);
  }
}

TEST(ImageBounds, AJpegWithoutItsEndMarkerIsWholeWhenEveryRowIsThere) {
  const std::string jpeg = testsupport::cjpeg(320, 480, false);
  ASSERT_GT(jpeg.size(), 200u);
  auto image = Image::imageWithData(base::Data(jpeg.substr(0, jpeg.size() - 2)));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixels(), Image::imageWithData(base::Data(jpeg))->pixels());
  // A progressive one may lack whole scans, which its decoder would not notice: it is cut.
  const std::string progressive = testsupport::cjpeg(320, 480, true);
  EXPECT_EQ(Image::imageWithData(base::Data(progressive.substr(0, progressive.size() - 2))), nullptr);
}

TEST(ImageBounds, APngPastTheLimitIsRefusedBeforeAnyPixel) {
  const std::string png = testsupport::pngFile(2049, 2048, false);
  testsupport::HeapPeak peak;
  EXPECT_EQ(Image::imageWithData(base::Data(png)), nullptr);
  auto decoder = IncrementalImageDecoder::create();
  EXPECT_EQ(decoder->append(png), ImageDecodeError::TooLarge);
  EXPECT_LT(peak.bytes(), kMiB);
  // A caller holding several pictures lowers the limit for each.
  const std::string small = testsupport::pngFile(64, 64, false);
  EXPECT_NE(Image::imageWithData(base::Data(small), 1, 64 * 64 * 4), nullptr);
  EXPECT_EQ(Image::imageWithData(base::Data(small), 1, 64 * 64 * 4 - 1), nullptr);
}

TEST(ImageBounds, AnExifOrientationSharesTheDecodedBitmap) {
  const std::string jpeg = testsupport::withExifOrientation(testsupport::cjpeg(1080, 1920, false), 6);
  testsupport::HeapPeak peak;
  auto image = Image::imageWithData(base::Data(jpeg));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->imageOrientation(), ImageOrientation::Right);
  // One bitmap (and at most the half of one a grown bitmap leaves behind), never two.
  EXPECT_LT(peak.bytes(), size_t{1080} * 1920 * 4 * 2);
  auto again = Image::imageWithImage(image, 2, ImageOrientation::Up);
  EXPECT_EQ(again->pixels().data(), image->pixels().data());
}

TEST(ImageBounds, AFailedAllocationIsThePicturesFailureInEveryDecoder) {
  const std::string jpeg = testsupport::cjpeg(640, 640, false),
                    progressive = testsupport::cjpeg(640, 640, true);
  const std::string png = testsupport::pngFile(640, 640, false),
                    interlaced = testsupport::pngFile(640, 640, true);
  for (const std::string* bytes : {&jpeg, &progressive, &png, &interlaced}) {
    ASSERT_GT(bytes->size(), 200u);
    const base::Data data(*bytes);
    // Bitmaps of 640 rows grow past 64 KiB; the decoders' own buffers stay below it.
    FailingAllocations failing(64 * 1024);
    ImagePtr image;
    EXPECT_NO_THROW(image = Image::imageWithData(data));
    EXPECT_EQ(image, nullptr);
    auto decoder = IncrementalImageDecoder::create();
    ImageDecodeError error = ImageDecodeError::None;
    EXPECT_NO_THROW(error = feed(*decoder, *bytes, 1024));
    EXPECT_EQ(error, ImageDecodeError::OutOfMemory) << to_string(error);
    EXPECT_FALSE(decoder->isComplete());
  }
  const auto turned = Image::imageWithData(base::Data(testsupport::withExifOrientation(jpeg, 6)));
  ASSERT_NE(turned, nullptr);
  FailingAllocations failing(64 * 1024);
  ImagePtr upright;
  EXPECT_NO_THROW(upright = Image::uprightImage(turned));
  EXPECT_EQ(upright, nullptr);
}

}  // namespace
}  // namespace ui
