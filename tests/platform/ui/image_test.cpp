/*
 * Exercises Image from end to end: drawing in an ImageContext at a scale, PNG and JPEG round
 * trips, refusal of bad bytes, and lookup of package files by name with scale suffixes and a
 * cache. It also covers stretchable caps and EXIF orientation. The EXIF fixtures build a TIFF
 * block by hand in either byte order and splice it as an APP1 segment after a real JPEG's start
 * marker. That way jpegExifOrientation and the decoder see exactly the bytes each case names.
 * Orientation and scale are metadata set on a shared bitmap, while uprightImage writes the pixels
 * out in their shown order.
 */
#include "platform/ui/image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "platform/base/bundle.h"
#include "platform/base/files.h"
#include "platform/device/environment.h"
#include "platform/ui/context.h"
#include "tests/support/temp_dir.h"

namespace ui {
namespace {

// A 4 x 2 image: left half red, right half half-transparent blue.
ImagePtr sample(double scale = 1) {
  // The context's size is in points: at scale 2 it is 2 x 1 points over 4 x 2 pixels. Scaling the
  // drawing by 1/scale lets the rects below be given in pixels at any scale.
  ImageContext ctx(Size{4 / scale, 2 / scale}, false, scale);
  ctx.context().scale(1 / scale, 1 / scale);
  ctx.context().setFillColor(Color::redColor());
  ctx.context().fillRect(Rect(0, 0, 2, 2));
  ctx.context().setFillColor(Color::colorWithRed(0, 0, 1, 0.5));
  ctx.context().fillRect(Rect(2, 0, 2, 2));
  return ctx.image();
}

void expectNear(Color a, Color b, double tolerance) {
  EXPECT_NEAR(a.red, b.red, tolerance);
  EXPECT_NEAR(a.green, b.green, tolerance);
  EXPECT_NEAR(a.blue, b.blue, tolerance);
  EXPECT_NEAR(a.alpha, b.alpha, tolerance);
}

TEST(ImageTest, BitmapContextDrawsAtItsScale) {
  auto image = sample(2);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), (Size{2, 1}));
  EXPECT_EQ(image->pixelWidth(), 4);
  expectNear(image->colorAtPixel(0, 0), Color::redColor(), 0.01);
  // Pixel (3, 1) is the bottom right of the blue half, so this shows that the half alpha survives
  // the context.
  expectNear(image->colorAtPixel(3, 1), Color::colorWithRed(0, 0, 1, 0.5), 0.01);
}

TEST(ImageTest, PngRoundTripKeepsPixelsAndAlpha) {
  auto image = sample();
  auto png = pngRepresentation(*image);
  ASSERT_TRUE(png);
  auto back = Image::imageWithData(*png);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->hasAlpha());
  EXPECT_EQ(back->pixelWidth(), 4);
  EXPECT_EQ(back->pixelHeight(), 2);
  // x 0 and x 3 sample one pixel from each half, red and half-transparent blue.
  for (int x : {0, 3}) expectNear(back->colorAtPixel(x, 1), image->colorAtPixel(x, 1), 0.01);
}

TEST(ImageTest, JpegRoundTripIsOpaqueAndClose) {
  ImageContext ctx(Size{16, 16}, true, 1);
  ctx.context().setFillColor(Color::colorWithRed(0.2, 0.8, 0.4, 1));
  ctx.context().fillRect(Rect(0, 0, 16, 16));
  auto image = ctx.image();
  auto jpeg = jpegRepresentation(*image, 0.9);
  ASSERT_TRUE(jpeg);
  // A JPEG begins with the start-of-image marker FF D8, followed by the FF of the next marker.
  EXPECT_EQ(jpeg->view().substr(0, 3), "\xFF\xD8\xFF");
  auto back = Image::imageWithData(*jpeg);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->hasAlpha());
  expectNear(back->colorAtPixel(8, 8), Color::colorWithRed(0.2, 0.8, 0.4, 1), 0.03);
  // Quality 0 must encode smaller than quality 1 for the same picture, which shows that the
  // quality value reaches the encoder.
  EXPECT_LT(jpegRepresentation(*image, 0)->size(), jpegRepresentation(*image, 1)->size());
}

TEST(ImageTest, BadBytesDecodeToNothing) {
  auto png = *pngRepresentation(*sample());
  auto jpeg = *jpegRepresentation(*sample(), 1);
  // The cases are: empty input, foreign text, a PNG cut in half, a JPEG cut at 40 bytes, and a PNG
  // signature followed by zeros with no valid chunk. Each must give no image.
  const std::string cases[] = {
      "",
      "<html>portal login</html>",
      png.str().substr(0, png.size() / 2),
      jpeg.str().substr(0, 40),
      std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0'),
  };
  for (const auto& bytes : cases) EXPECT_FALSE(Image::imageWithData(base::Data(bytes))) << bytes.size();
}

TEST(ImageTest, ImageNamedPrefersTheScaledFileOfThePackage) {
  testsupport::TempDir tmp("lw-ui-bundle");
  const std::filesystem::path dir = tmp.path();
  std::filesystem::create_directories(dir / "images");
  ASSERT_TRUE(
      base::files::writeAtomically((dir / "images" / "icon.png").string(), *pngRepresentation(*sample(1))));
  // Both files hold the same 4 x 2 pixels. Only the @2x name makes the lookup read them at scale
  // 2, giving a size of 2 x 1 points.
  ASSERT_TRUE(base::files::writeAtomically((dir / "images" / "icon@2x.png").string(),
                                           *pngRepresentation(*sample(1))));
  base::Bundle::setMainBundle(std::make_shared<base::Bundle>(dir.string()));
  // The cache is cleared after the main bundle changes, so no image cached from another package
  // answers.
  Image::clearNamedImageCache();
  auto icon = Image::imageNamed("icon.png");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->scale(), 2);
  EXPECT_EQ(icon->size(), (Size{2, 1}));
  EXPECT_EQ(Image::imageNamed("icon"), icon) << "cached, and .png is implied";
  EXPECT_FALSE(Image::imageNamed("missing.png"));
  EXPECT_FALSE(Image::imageNamed("../icon.png"));
  // The global bundle and cache are reset, so later tests do not see this temporary package.
  base::Bundle::setMainBundle(nullptr);
  Image::clearNamedImageCache();
}

// A package picture that exists only at one scale is found on a screen of another, at its own scale.
TEST(ImageTest, ImageNamedFallsBackToAnotherScalesFile) {
  testsupport::TempDir tmp("lw-ui-bundle");
  const std::filesystem::path dir = tmp.path();
  ASSERT_TRUE(base::files::writeAtomically((dir / "tick@2x.png").string(), *pngRepresentation(*sample(1))));
  base::Bundle::setMainBundle(std::make_shared<base::Bundle>(dir.string()));
  const auto screen = device::Environment::shared().screen();
  auto one = screen;
  one.scale = 1;
  // With a scale-1 screen the only file is the @2x one. The screen is restored right after the
  // lookup and before the asserts, so a failing assert cannot leave it changed.
  device::Environment::shared().setScreen(one);
  Image::clearNamedImageCache();
  auto tick = Image::imageNamed("tick");
  device::Environment::shared().setScreen(screen);
  ASSERT_TRUE(tick);
  EXPECT_EQ(tick->scale(), 2);
  EXPECT_EQ(tick->size(), (Size{2, 1}));
  base::Bundle::setMainBundle(nullptr);
  Image::clearNamedImageCache();
}

TEST(ImageTest, StretchableImageKeepsItsCapsWhenDrawnLarger) {
  // 3 x 1: red | green | blue; caps of 1 point stretch only the green middle.
  ImageContext src(Size{3, 1}, false, 1);
  src.context().setFillColor(Color::redColor());
  src.context().fillRect(Rect(0, 0, 1, 1));
  src.context().setFillColor(Color::greenColor());
  src.context().fillRect(Rect(1, 0, 1, 1));
  src.context().setFillColor(Color::blueColor());
  src.context().fillRect(Rect(2, 0, 1, 1));
  auto stretchable = src.image()->stretchableImage(1, 0);
  EXPECT_EQ(stretchable->capInsets(), (EdgeInsets{0, 1, 0, 1}));
  ImageContext dst(Size{30, 1}, false, 1);
  // drawInRect draws into dst, the context made just before. Across 30 points, pixel 0 keeps the
  // red cap, pixel 29 keeps the blue cap, and the middle is the stretched green.
  stretchable->drawInRect(Rect(0, 0, 30, 1));
  auto out = dst.image();
  expectNear(out->colorAtPixel(0, 0), Color::redColor(), 0.05);
  expectNear(out->colorAtPixel(15, 0), Color::greenColor(), 0.05);
  expectNear(out->colorAtPixel(29, 0), Color::blueColor(), 0.05);
}

// EXIF fixtures: a small JPEG with an APP1 "Exif" segment spliced in after its start marker.
std::string u16(uint16_t v, bool big) {
  // Gives two bytes of v, most significant first for MM (big-endian) or least significant first
  // for II. u32 builds on it one halfword at a time in the same order.
  return big ? std::string{char(v >> 8), char(v & 0xFF)} : std::string{char(v & 0xFF), char(v >> 8)};
}
std::string u32(uint32_t v, bool big) {
  return big ? u16(v >> 16, true) + u16(v & 0xFFFF, true) : u16(v & 0xFFFF, false) + u16(v >> 16, false);
}
// A TIFF block whose IFD0 holds `entries` (tag, type, count, value).
std::string tiff(bool big, std::vector<std::array<uint32_t, 4>> entries) {
  std::string t = big ? "MM" : "II";
  // TIFF header: byte order mark, magic 42, and offset 8 to IFD0 (right after the 8-byte header),
  // followed by IFD0's entry count.
  t += u16(42, big) + u32(8, big) + u16(static_cast<uint16_t>(entries.size()), big);
  for (const auto& e : entries)
    t += u16(e[0], big) + u16(e[1], big) + u32(e[2], big) + u16(e[3], big) + u16(0, big);
  // A next-IFD offset of 0 ends the chain.
  return t + u32(0, big);
}
std::string app1(const std::string& payload) {
  // The segment length counts its own two length bytes but not the marker, hence payload size + 2.
  return std::string("\xFF\xE1", 2) + u16(static_cast<uint16_t>(payload.size() + 2), true) + payload;
}
// A 4 x 2 JPEG with `segment` right after its start marker.
base::Data jpegWith(const std::string& segment) {
  ImageContext ctx(Size{4, 2}, true, 1);
  ctx.context().setFillColor(Color::redColor());
  ctx.context().fillRect(Rect(0, 0, 4, 2));
  auto jpeg = jpegRepresentation(*ctx.image(), 0.9);
  std::string bytes(jpeg->view());
  // The segment goes between the two-byte start marker and the encoder's own segments.
  return base::Data(bytes.substr(0, 2) + segment + bytes.substr(2));
}
std::string exifOrientation(uint16_t value, bool big) {
  // IFD0 holds another tag first, so the reader must step past one entry to reach tag 0x0112 of
  // type 3 (SHORT), count 1.
  return app1(std::string("Exif\0\0", 6) + tiff(big, {{0x010F, 2, 1, 0}, {0x0112, 3, 1, value}}));
}

// Values 5 to 8 swap the axes, so the shown size becomes 2 x 4 while the stored bitmap stays 4 x
// 2. Each value is tried in both byte orders.
TEST(ImageTest, JpegTakesEachExifOrientationAndShowsItsSize) {
  struct Case {
    uint16_t exif;
    ImageOrientation orientation;
    Size shown;
  } cases[] = {
      {1, ImageOrientation::Up, {4, 2}},
      {2, ImageOrientation::UpMirrored, {4, 2}},
      {3, ImageOrientation::Down, {4, 2}},
      {4, ImageOrientation::DownMirrored, {4, 2}},
      {5, ImageOrientation::LeftMirrored, {2, 4}},
      {6, ImageOrientation::Right, {2, 4}},
      {7, ImageOrientation::RightMirrored, {2, 4}},
      {8, ImageOrientation::Left, {2, 4}},
  };
  for (const Case& c : cases) {
    for (bool big : {true, false}) {
      SCOPED_TRACE(testing::Message() << "exif " << c.exif << (big ? " MM" : " II"));
      auto image = Image::imageWithData(jpegWith(exifOrientation(c.exif, big)));
      ASSERT_TRUE(image);
      EXPECT_EQ(image->imageOrientation(), c.orientation);
      EXPECT_EQ(image->size(), c.shown);
      EXPECT_EQ(image->pixelWidth(), 4);  // the bitmap stays as stored
    }
  }
}

TEST(ImageTest, ExifThatDoesNotReadLeavesTheImageUp) {
  const std::string exif("Exif\0\0", 6);
  const std::string good = tiff(true, {{0x0112, 3, 1, 6}});
  struct Case {
    const char* name;
    std::string segment;
  } cases[] = {
      {"no exif block", ""},
      {"other APP1", app1("http://ns.example/xmp\0<x/>")},
      {"value 0", exifOrientation(0, true)},
      {"value 9", exifOrientation(9, false)},
      {"wrong type", app1(exif + tiff(true, {{0x0112, 4, 1, 6}}))},
      {"count 2", app1(exif + tiff(true, {{0x0112, 3, 2, 6}}))},
      {"bad byte order", app1(exif + "XX" + good.substr(2))},
      {"bad magic", app1(exif + "MM" + u16(43, true) + good.substr(4))},
      {"IFD past the block", app1(exif + "MM" + u16(42, true) + u32(0xFFFFFFF0, true))},
      {"IFD inside the header", app1(exif + "MM" + u16(42, true) + u32(2, true) + u16(1, true))},
      {"entry count past the block",
       app1(exif + tiff(true, {{0x010F, 2, 1, 0}}).substr(0, 8) + u16(0xFFFF, true) +
            tiff(true, {{0x010F, 2, 1, 0}}).substr(10, 12))},
      {"cut in an entry", app1(exif + good.substr(0, 15))},
      {"segment longer than the file", std::string("\xFF\xE1\xFF\xF0", 4) + exif},
      {"segment length 1", std::string("\xFF\xE1\x00\x01", 4)},
      {"garbage", app1(exif + std::string(64, '\xFF'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Data bytes = jpegWith(c.segment);
    // Every case reads as no orientation: a missing block, a value outside 1 to 8, the wrong type
    // or count, a bad byte order or magic, or a length or offset reaching past the segment or into
    // the TIFF header.
    EXPECT_FALSE(jpegExifOrientation(bytes));
    // The decoder may refuse the broken segment; when it reads the picture, the picture is Up.
    if (auto image = Image::imageWithData(bytes)) {
      EXPECT_EQ(image->imageOrientation(), ImageOrientation::Up);
    }
  }
  // An orientation block after the image data is not looked for.
  std::string bytes(jpegWith("").view());
  EXPECT_FALSE(jpegExifOrientation(base::Data(bytes + exifOrientation(6, true))));
  // Inputs too short to hold a start marker or a complete APP1 length must give nothing rather
  // than read past their end.
  for (const char* cut : {"", "\xFF", "\xFF\xD8", "\xFF\xD8\xFF\xE1\x00"})
    EXPECT_FALSE(jpegExifOrientation(base::Data(std::string(cut))));
}

TEST(ImageTest, CallerSetsOrientationAndScaleOnTheSameBitmap) {
  auto image = sample();
  // The 4 x 2 pixel bitmap at scale 2, turned Left, shows as 1 x 2 points: the axes swap and the
  // scale halves them. The source image keeps Up.
  auto turned = Image::imageWithImage(image, 2, ImageOrientation::Left);
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->size(), (Size{1, 2}));
  EXPECT_EQ(turned->pixels(), image->pixels());
  EXPECT_EQ(image->imageOrientation(), ImageOrientation::Up);
  EXPECT_FALSE(Image::imageWithImage(nullptr, 1, ImageOrientation::Up));
}

// Each orientation brought upright: the shown pixels become the stored ones, the scale stays.
TEST(ImageTest, UprightImageHoldsThePixelsAsShown) {
  // Stored 3 x 2: a b c / d e f.
  const uint32_t a = 0xFF000001, b = 0xFF000002, c = 0xFF000003, d = 0xFF000004, e = 0xFF000005,
                 f = 0xFF000006;
  // A 3 x 2 pixel bitmap at scale 2 with distinct opaque values, so each case's pixel order shows
  // exactly where every stored pixel went.
  auto stored = Image::create(3, 2, 2, std::vector<uint32_t>{a, b, c, d, e, f}, false);
  ASSERT_TRUE(stored);
  struct Case {
    ImageOrientation orientation;
    int width;
    std::vector<uint32_t> shown;  // rows top to bottom
  } cases[] = {
      {ImageOrientation::Up, 3, {a, b, c, d, e, f}},
      {ImageOrientation::UpMirrored, 3, {c, b, a, f, e, d}},
      {ImageOrientation::Down, 3, {f, e, d, c, b, a}},
      {ImageOrientation::DownMirrored, 3, {d, e, f, a, b, c}},
      {ImageOrientation::Left, 2, {c, f, b, e, a, d}},
      {ImageOrientation::Right, 2, {d, a, e, b, f, c}},
      {ImageOrientation::LeftMirrored, 2, {a, d, b, e, c, f}},
      {ImageOrientation::RightMirrored, 2, {f, c, e, b, d, a}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.orientation));
    auto turned = Image::imageWithImage(stored, 2, k.orientation);
    auto upright = Image::uprightImage(turned);
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->imageOrientation(), ImageOrientation::Up);
    EXPECT_EQ(upright->pixelWidth(), k.width);
    EXPECT_EQ(upright->size(), turned->size());
    EXPECT_EQ(upright->scale(), 2);
    // For Left, the shown top row is the stored right column read downwards (c, f), and the stored
    // left column (a, d) ends up as the bottom row.
    EXPECT_EQ(upright->pixels(), k.shown);
  }
  // An image that is already Up comes back as the same pointer, not a copy. Null gives null.
  EXPECT_EQ(Image::uprightImage(stored), stored);
  EXPECT_FALSE(Image::uprightImage(nullptr));
}

}  // namespace
}  // namespace ui
