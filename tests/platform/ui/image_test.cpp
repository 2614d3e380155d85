#include "platform/ui/image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/base/bundle.h"
#include "platform/base/files.h"
#include "platform/ui/context.h"
#include "tests/support/temp_dir.h"

namespace ui {
namespace {

// A 4 x 2 image: left half red, right half half-transparent blue.
ImagePtr sample(double scale = 1) {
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
  for (int x : {0, 3}) expectNear(back->colorAtPixel(x, 1), image->colorAtPixel(x, 1), 0.01);
}

TEST(ImageTest, JpegRoundTripIsOpaqueAndClose) {
  ImageContext ctx(Size{16, 16}, true, 1);
  ctx.context().setFillColor(Color::colorWithRed(0.2, 0.8, 0.4, 1));
  ctx.context().fillRect(Rect(0, 0, 16, 16));
  auto image = ctx.image();
  auto jpeg = jpegRepresentation(*image, 0.9);
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->view().substr(0, 3), "\xFF\xD8\xFF");
  auto back = Image::imageWithData(*jpeg);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->hasAlpha());
  expectNear(back->colorAtPixel(8, 8), Color::colorWithRed(0.2, 0.8, 0.4, 1), 0.03);
  EXPECT_LT(jpegRepresentation(*image, 0)->size(), jpegRepresentation(*image, 1)->size());
}

TEST(ImageTest, BadBytesDecodeToNothing) {
  auto png = *pngRepresentation(*sample());
  auto jpeg = *jpegRepresentation(*sample(), 1);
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
  ASSERT_TRUE(base::files::writeAtomically((dir / "images" / "icon@2x.png").string(),
                                           *pngRepresentation(*sample(1))));
  base::Bundle::setMainBundle(std::make_shared<base::Bundle>(dir.string()));
  Image::clearNamedImageCache();
  auto icon = Image::imageNamed("icon.png");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->scale(), 2);
  EXPECT_EQ(icon->size(), (Size{2, 1}));
  EXPECT_EQ(Image::imageNamed("icon"), icon) << "cached, and .png is implied";
  EXPECT_FALSE(Image::imageNamed("missing.png"));
  EXPECT_FALSE(Image::imageNamed("../icon.png"));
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
  stretchable->drawInRect(Rect(0, 0, 30, 1));
  auto out = dst.image();
  expectNear(out->colorAtPixel(0, 0), Color::redColor(), 0.05);
  expectNear(out->colorAtPixel(15, 0), Color::greenColor(), 0.05);
  expectNear(out->colorAtPixel(29, 0), Color::blueColor(), 0.05);
}

}  // namespace
}  // namespace ui
