/*
 * Tests the kit's image helpers against bitmaps built in memory: stretch caps, content-mode sizes,
 * the 1600 compression, orientation-correcting resizes, crops, scale-and-crop, rotations, reading
 * sizes and thumbnails from files, and pure colour images. quadrants builds a four-colour bitmap,
 * and quadrantColours reads it back through colourName at the centre of each quadrant, so a
 * four-letter string shows how a helper turned, scaled or cut the picture. solid gives one-colour
 * bitmaps for tests that only measure sizes. Most tests are tables of cases that print the failing
 * case with each expectation.
 */
#include "src/WeiboSDK/widgets/WBSDKImageHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/base/exception.h"
#include "platform/base/files.h"
#include "platform/device/environment.h"
#include "platform/ui/screen.h"
#include "tests/support/image_tools.h"
#include "tests/support/temp_dir.h"

namespace {

using O = ui::ImageOrientation;

// Quadrant colours of the test bitmap (premultiplied ARGB words) and their names.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

// A stored bitmap of w x h pixels: top left red, top right green, bottom left blue, bottom right white.
ui::ImagePtr quadrants(int w, int h, double scale = 1, O orientation = O::Up) {
  // Row-major, index y * w + x; the width is widened to size_t before multiplying, so w * h is
  // computed in size_t.
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  // Halves use integer division, so with an odd side the middle column or row falls on the right
  // or bottom; for w = 5, columns 0 and 1 are left and 2 to 4 are right.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[static_cast<size_t>(y) * w + x] =
          y < h / 2 ? (x < w / 2 ? kRed : kGreen) : (x < w / 2 ? kBlue : kWhite);
  // The bitmap keeps w x h pixels; the wrapper only adds the scale and the orientation the helpers
  // must honour.
  return ui::Image::imageWithImage(ui::Image::create(w, h, scale, std::move(px), false), scale, orientation);
}

// Every pixel holds the same word; `alpha` marks whether the image carries an alpha channel, which
// the background test needs for its fully transparent source.
ui::ImagePtr solid(int w, int h, uint32_t argb, bool alpha) {
  return ui::Image::create(w, h, 1, std::vector<uint32_t>(static_cast<size_t>(w) * h, argb), alpha);
}

// A channel above 0.8 counts as on and below 0.2 as off. A mixed or middling pixel gives '?', so a
// blended edge can't pass for a quadrant colour. Alpha is checked first, so a transparent pixel
// reads '.' whatever its channels; for example (1, 0.1, 0.1, 1) is 'R' and (0.5, 0, 0, 1) is '?'.
char colourName(const ui::Color& c) {
  auto on = [](double v) { return v > 0.8; };
  auto off = [](double v) { return v < 0.2; };
  if (c.alpha < 0.2) return '.';
  if (on(c.red) && on(c.green) && on(c.blue)) return 'W';
  if (on(c.red) && off(c.green) && off(c.blue)) return 'R';
  if (off(c.red) && on(c.green) && off(c.blue)) return 'G';
  if (off(c.red) && off(c.green) && on(c.blue)) return 'B';
  if (off(c.red) && off(c.green) && off(c.blue)) return 'K';
  return '?';
}

// The colours at the centres of the image's four quadrants (pixels), read TL TR BL BR.
std::string quadrantColours(const ui::Image& image) {
  // For 40 x 20 the samples are (10, 5), (30, 5), (10, 15) and (30, 15), well away from the
  // quadrant borders where scaling blends colours.
  const int w = image.pixelWidth(), h = image.pixelHeight();
  std::string s;
  for (auto [x, y] :
       {std::pair{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}})
    s += colourName(image.colorAtPixel(x, y));
  return s;
}

// The cases follow left = (w - 1) / 2 rounded down and right = w - left - 1, leaving exactly one
// stretchable column, and the same for rows; for example a width of 20 splits 9 + 1 + 10, and 21
// splits 10 + 1 + 10.
TEST(WBSDKStretchTest, CapsStretchTheMiddleColumnAndRow) {
  struct Case {
    double w, h;
    int left, top, right, bottom;
  } cases[] = {
      {20, 21, 9, 10, 10, 10}, {21, 20, 10, 9, 10, 10}, {1, 1, 0, 0, 0, 0},
      {2, 3, 0, 1, 1, 1},      {4, 4, 1, 1, 2, 2},
  };
  for (const auto& c : cases) {
    auto stretched = WBSDKStretch::wbsdk_stretchableImageByCenter(solid(int(c.w), int(c.h), kRed, false));
    ASSERT_TRUE(stretched);
    EXPECT_EQ(stretched->capInsets().left, c.left) << c.w << "x" << c.h;
    EXPECT_EQ(stretched->capInsets().top, c.top) << c.w << "x" << c.h;
    EXPECT_EQ(WBSDKStretch::wbsdk_rightCapWidth(*stretched), c.right) << c.w << "x" << c.h;
    EXPECT_EQ(WBSDKStretch::wbsdk_bottomCapHeight(*stretched), c.bottom) << c.w << "x" << c.h;
  }
  // Points, not pixels: a 20 x 21 point image at scale 2 has the same caps.
  auto retina = WBSDKStretch::wbsdk_stretchableImageByCenter(
      ui::Image::imageWithImage(solid(40, 42, kRed, false), 2, O::Up));
  // 40 x 42 pixels at scale 2 are 20 x 21 points, the first case, so the caps match it.
  EXPECT_EQ(retina->capInsets().left, 9);
  EXPECT_EQ(retina->capInsets().top, 10);

  // Only the rows stretch, so the left cap stays 0 and the top cap is the same 10 as in the first
  // case.
  auto byHeight = WBSDKStretch::wbsdk_stretchableImageByHeightCenter(solid(20, 21, kRed, false));
  EXPECT_EQ(byHeight->capInsets().left, 0);
  EXPECT_EQ(byHeight->capInsets().top, 10);
  auto byWidth = WBSDKStretch::wbsdk_stretchableImageByWidthCenter(solid(20, 21, kRed, false));
  EXPECT_EQ(byWidth->capInsets().left, 9);
  EXPECT_EQ(byWidth->capInsets().top, 0);
  // A plain image has a left cap of 0, so the case data's width - left - 1 gives 20 - 0 - 1 = 19.
  EXPECT_EQ(WBSDKStretch::wbsdk_rightCapWidth(*solid(20, 21, kRed, false)), 19);
}

TEST(WBSDKResizeTest, ContentModeScalingFitsOrFillsAndRoundsEachSide) {
  struct Case {
    ui::Size image;
    int mode;
    ui::Size bounds, expected;
  } cases[] = {
      {{3200, 1200}, 1, {1600, 1600}, {1600, 600}},
      {{1200, 3200}, 1, {1600, 1600}, {600, 1600}},
      {{3200, 1200}, 2, {1600, 1600}, {4267, 1600}},
      {{100, 30}, 1, {33, 33}, {33, 10}},  // 9.9 rounds up
      {{100, 30}, 2, {10, 10}, {33, 10}},  // 33.33 rounds down
      {{50, 50}, 1, {50, 50}, {50, 50}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WBSDKResize::contentModeSize(c.image, c.mode, c.bounds), c.expected)
        << ui::toString(c.image) << " mode " << c.mode << " in " << ui::toString(c.bounds);

  // ADD_FAILURE is reached only if the call returns; each unsupported mode must throw the
  // invalid-argument exception with its number in the reason.
  for (int mode : {0, 3, -1}) {
    try {
      WBSDKResize::wbsdk_resizedImageWithContentMode(solid(4, 4, kRed, false), mode, {2, 2}, 0);
      ADD_FAILURE() << "mode " << mode << " was accepted";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.name(), base::kInvalidArgumentException);
      EXPECT_EQ(e.reason(), "Unsupported content mode: " + std::to_string(mode));
    }
  }
}

// Pictures whose longer side is at most 1600 are kept; larger ones are scaled so that side is
// 1600. 3200 x 1200 halves to 1600 x 600, and 1601 x 1601 becomes 1600 x 1600.
TEST(WBSDKResizeTest, HighResolutionCompressionKeepsSmallPicturesAndFitsLargeOnesInto1600) {
  struct Case {
    int w, h;
    int expectedW, expectedH;
  } cases[] = {
      {1600, 1200, 1600, 1200}, {3200, 1200, 1600, 600}, {1200, 3200, 600, 1600},
      {1601, 1601, 1600, 1600}, {30, 20, 30, 20},
  };
  for (const auto& c : cases) {
    auto out =
        WBSDKResize::wbsdk_resizedImageWithCompressionLevelHighResolution(solid(c.w, c.h, kRed, false));
    ASSERT_TRUE(out) << c.w << "x" << c.h;
    EXPECT_EQ(out->pixelWidth(), c.expectedW) << c.w << "x" << c.h;
    EXPECT_EQ(out->pixelHeight(), c.expectedH) << c.w << "x" << c.h;
    EXPECT_EQ(out->scale(), 1);
  }
  // A picture at scale 2 is measured in points and comes out at scale 1.
  auto retina = WBSDKResize::wbsdk_resizedImageWithCompressionLevelHighResolution(
      ui::Image::imageWithImage(solid(40, 20, kRed, false), 2, O::Up));
  // 40 x 20 pixels at scale 2 are 20 x 10 points, and the result carries those points as pixels at
  // scale 1.
  EXPECT_EQ(retina->pixelWidth(), 20);
  EXPECT_EQ(retina->pixelHeight(), 10);
}

// Each orientation is resized to its own shown size. The output must be upright, that size in
// pixels, and coloured as the picture shows; Down is a half turn, so the top left shows the stored
// bottom right white.
TEST(WBSDKResizeTest, UprightResizeTurnsEveryOrientationUpright) {
  // The stored bitmap is 40 x 20: R G over B W. What each orientation shows, read TL TR BL BR.
  struct Case {
    O orientation;
    const char* shown;
  } cases[] = {
      {O::Up, "RGBW"},    {O::Down, "WBGR"}, {O::UpMirrored, "GRWB"},   {O::DownMirrored, "BWRG"},
      {O::Right, "BRWG"}, {O::Left, "GWRB"}, {O::LeftMirrored, "RBGW"}, {O::RightMirrored, "WGBR"},
  };
  for (const auto& c : cases) {
    auto image = quadrants(40, 20, 1, c.orientation);
    const ui::Size shown = image->size();
    auto out = WBSDKResize::wbsdk_resizedImage(image, shown, 0);
    ASSERT_TRUE(out) << int(c.orientation);
    EXPECT_EQ(out->pixelWidth(), int(shown.width)) << int(c.orientation);
    EXPECT_EQ(out->pixelHeight(), int(shown.height)) << int(c.orientation);
    EXPECT_EQ(out->imageOrientation(), O::Up);
    EXPECT_EQ(quadrantColours(*out), c.shown) << "orientation " << int(c.orientation);
  }
  // Right, resized to 100 x 50: upright 100 x 50 from the transposed rectangle.
  auto right = WBSDKResize::wbsdk_resizedImage(quadrants(20, 40, 1, O::Right), {100, 50}, 0);
  EXPECT_EQ(right->pixelWidth(), 100);
  EXPECT_EQ(right->pixelHeight(), 50);
  EXPECT_EQ(quadrantColours(*right), "BRWG");
  // Fractional sizes round out to whole pixels.
  auto frac = WBSDKResize::wbsdk_resizedImage(quadrants(40, 20), {10.2, 5.5}, 0);
  // Each side is rounded up, not to nearest: 10.2 gives 11 and 5.5 gives 6.
  EXPECT_EQ(frac->pixelWidth(), 11);
  EXPECT_EQ(frac->pixelHeight(), 6);
}

// The source is fully transparent, so the sampled pixel is the background alone. The plain resize
// draws on opaque white and drops alpha; given a colour, the result keeps alpha and shows that
// colour.
TEST(WBSDKResizeTest, ResizeBackgroundIsOpaqueWhiteOrTheGivenColourWithAlpha) {
  auto clear = solid(8, 8, 0x00000000, true);
  auto white = WBSDKResize::wbsdk_resizedImage(clear, {4, 4}, 0);
  EXPECT_FALSE(white->hasAlpha());
  EXPECT_EQ(colourName(white->colorAtPixel(2, 2)), 'W');
  auto onClear =
      WBSDKResize::wbsdk_resizedImageWithBackgroundColor(clear, {4, 4}, 0, ui::Color::clearColor());
  EXPECT_TRUE(onClear->hasAlpha());
  EXPECT_EQ(colourName(onClear->colorAtPixel(2, 2)), '.');
  auto onBlue = WBSDKResize::wbsdk_resizedImageWithBackgroundColor(clear, {4, 4}, 0, ui::Color::blueColor());
  EXPECT_EQ(colourName(onBlue->colorAtPixel(2, 2)), 'B');
}

// The points are compared with a tolerance because the sine and cosine of the quarter and half
// turns leave tiny remainders. Down, for instance, moves the origin to the far corner (100, 50)
// and reverses the x axis, so (1, 0) lands on (99, 50).
TEST(WBSDKResizeTest, TransformForOrientationMapsTheCanvasCorners) {
  // Where the transform sends the origin and (1, 0), on a 100 x 50 canvas.
  struct Case {
    O orientation;
    ui::Point origin, unitX;
  } cases[] = {
      {O::Up, {0, 0}, {1, 0}},
      {O::Down, {100, 50}, {99, 50}},
      {O::Left, {100, 0}, {100, 1}},
      {O::Right, {0, 50}, {0, 49}},
      {O::UpMirrored, {100, 0}, {99, 0}},
      {O::DownMirrored, {0, 50}, {1, 50}},
      {O::LeftMirrored, {100, 50}, {100, 49}},
      {O::RightMirrored, {0, 0}, {0, 1}},
  };
  for (const auto& c : cases) {
    auto t = WBSDKResize::wbsdk_transformForOrientation(c.orientation, {100, 50});
    ui::Point o = t.apply(ui::Point{0, 0}), u = t.apply(ui::Point{1, 0});
    EXPECT_NEAR(o.x, c.origin.x, 1e-9) << int(c.orientation);
    EXPECT_NEAR(o.y, c.origin.y, 1e-9) << int(c.orientation);
    EXPECT_NEAR(u.x, c.unitX.x, 1e-9) << int(c.orientation);
    EXPECT_NEAR(u.y, c.unitX.y, 1e-9) << int(c.orientation);
  }
}

// The rectangle (10, 0, 10, 5) at scale 2 is the pixel rectangle (20, 0, 20, 10), the stored top
// right, which is green. It is green although Down would show blue there, so the crop reads the
// stored bitmap and only carries the orientation over.
TEST(WBSDKResizeTest, CropsTakeTheBitmapUnderTheRectangle) {
  // Points times the scale, keeping scale and orientation.
  auto retina = quadrants(40, 20, 2, O::Down);
  auto right = WBSDKResize::wbsdk_croppedImage(retina, ui::Rect(10, 0, 10, 5));
  ASSERT_TRUE(right);
  EXPECT_EQ(right->pixelWidth(), 20);
  EXPECT_EQ(right->pixelHeight(), 10);
  EXPECT_EQ(right->scale(), 2);
  EXPECT_EQ(right->imageOrientation(), O::Down);
  EXPECT_EQ(quadrantColours(*right), "GGGG");
  // A rectangle reaching past the bitmap is clipped; one outside it gives nothing.
  auto clipped = WBSDKResize::wbsdk_croppedImage(quadrants(40, 20), ui::Rect(30, 10, 50, 50));
  EXPECT_EQ(clipped->pixelWidth(), 10);
  EXPECT_EQ(clipped->pixelHeight(), 10);
  EXPECT_FALSE(WBSDKResize::wbsdk_croppedImage(quadrants(40, 20), ui::Rect(50, 0, 5, 5)));
  // In pixels, at scale 1, orientation up.
  auto pixels = WBSDKResize::wbsdk_cropImageWithSourceImage(retina, ui::Rect(0, 10, 20, 10));
  EXPECT_EQ(pixels->scale(), 1);
  EXPECT_EQ(pixels->imageOrientation(), O::Up);
  EXPECT_EQ(quadrantColours(*pixels), "BBBB");
}

// Into 20 x 20, the factors are 0.5 for width and 1 for height, and the larger one wins. The
// picture stays 40 x 20, and centring drops 10 columns each side, so columns 10 to 29 remain and
// still read R G over B W.
TEST(WBSDKResizeTest, ScaleAndCropFillsTheTargetAndCutsTheOverflowEvenly) {
  // 40 x 20 into 20 x 20: the height factor is larger, the drawing moves left by 10.
  auto square = WBSDKResize::wbsdk_imageByScalingAndCroppingForSize(quadrants(40, 20), {20, 20});
  ASSERT_TRUE(square);
  EXPECT_EQ(square->pixelWidth(), 20);
  EXPECT_EQ(square->pixelHeight(), 20);
  EXPECT_EQ(quadrantColours(*square), "RGBW");
  EXPECT_EQ(colourName(square->colorAtPixel(1, 1)), 'R');
  EXPECT_EQ(colourName(square->colorAtPixel(18, 1)), 'G');
  // 20 x 40 into 20 x 20: the width factor is larger, the drawing moves up by 10; only the middle
  // rows (the boundary between top and bottom) remain.
  auto tall = WBSDKResize::wbsdk_imageByScalingAndCroppingForSize(quadrants(20, 40), {20, 20});
  EXPECT_EQ(quadrantColours(*tall), "RGBW");
  EXPECT_EQ(colourName(tall->colorAtPixel(1, 1)), 'R');
  EXPECT_EQ(colourName(tall->colorAtPixel(1, 18)), 'B');
  // An oriented picture is drawn as it shows.
  auto turned = WBSDKResize::wbsdk_imageByScalingAndCroppingForSize(quadrants(40, 20, 1, O::Down), {40, 20});
  EXPECT_EQ(quadrantColours(*turned), "WBGR");
  // A target with a zero side gives no image.
  EXPECT_FALSE(WBSDKResize::wbsdk_imageByScalingAndCroppingForSize(quadrants(40, 20), {0, 20}));
}

// The result is measured in points at the screen's scale, and a 2:1 picture filling a square loses
// its sides evenly, so its quadrants keep their order.
TEST(WBSDKResizeTest, ImageWithSizeFillsAtScreenScaleAndRefusesEmptySizes) {
  auto out = WBSDKResize::wbsdk_imageWithSize(quadrants(40, 20), {10, 10});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->scale(), ui::Screen::scale());
  EXPECT_EQ(out->size(), (ui::Size{10, 10}));
  EXPECT_EQ(quadrantColours(*out), "RGBW");
  EXPECT_FALSE(WBSDKResize::wbsdk_imageWithSize(quadrants(40, 20), {0, 10}));
  EXPECT_FALSE(WBSDKResize::wbsdk_imageWithSize(quadrants(40, 20), {10, -1}));
  EXPECT_FALSE(WBSDKResize::wbsdk_imageWithSize(nullptr, {10, 10}));
}

// A half turn about the centre of the 20 x 10 point canvas swaps opposite quadrants, and the scale
// of 2 is kept.
TEST(WBSDKResizeTest, RotationsTurnAboutTheCanvasCentre) {
  const auto halfTurn = ui::AffineTransform::rotation(std::numbers::pi);
  auto turned = WBSDKResize::rotatedImageWithtransform(quadrants(40, 20, 2), halfTurn);
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->scale(), 2);
  EXPECT_EQ(turned->size(), (ui::Size{20, 10}));
  EXPECT_FALSE(turned->hasAlpha());
  EXPECT_EQ(quadrantColours(*turned), "WBGR");
  // Cropped afterwards: the rectangle in points times the scale.
  auto corner = WBSDKResize::rotatedImageWithtransformCroppedToRect(quadrants(40, 20, 2), halfTurn,
                                                                    ui::Rect(0, 0, 10, 5));
  EXPECT_EQ(corner->pixelWidth(), 20);
  EXPECT_EQ(corner->pixelHeight(), 10);
  EXPECT_EQ(quadrantColours(*corner), "WWWW");
  // The custom form: a canvas of the rectangle's size, its origin unused; a quarter turn shows the
  // 40 x 20 picture standing.
  auto standing = WBSDKResize::customRotateImageWithtransformCroppedToRect(
      quadrants(40, 20), ui::AffineTransform::rotation(std::numbers::pi / 2), ui::Rect(500, 500, 20, 40));
  EXPECT_EQ(standing->pixelWidth(), 20);
  EXPECT_EQ(standing->pixelHeight(), 40);
  EXPECT_EQ(quadrantColours(*standing), "BRWG");
}

// Sizes are read from the files' headers: the PNG's 40 x 20 and the JPEG's 30 x 17. Text, a
// missing file and an empty path all give the empty size.
TEST(WBSDKResizeTest, FileOperationsReadSizesAndThumbnails) {
  testsupport::TempDir dir;
  const std::string png = dir / "p.png", jpeg = dir / "p.jpg", text = dir / "t.txt";
  ASSERT_TRUE(base::files::writeAtomically(png, *ui::pngRepresentation(*quadrants(40, 20))));
  ASSERT_TRUE(base::files::writeAtomically(jpeg, testsupport::cjpeg(30, 17, false)));
  ASSERT_TRUE(base::files::writeAtomically(text, std::string("not a picture")));

  EXPECT_EQ(WBSDKResize::wbsdk_imageSizeWithoutLoadingWithPath(png), (ui::Size{40, 20}));
  EXPECT_EQ(WBSDKResize::wbsdk_imageSizeWithoutLoadingWithPath(jpeg), (ui::Size{30, 17}));
  EXPECT_EQ(WBSDKResize::wbsdk_imageSizeWithoutLoadingWithPath(text), (ui::Size{}));
  EXPECT_EQ(WBSDKResize::wbsdk_imageSizeWithoutLoadingWithPath(dir / "missing"), (ui::Size{}));
  EXPECT_EQ(WBSDKResize::wbsdk_imageSizeWithoutLoadingWithPath(""), (ui::Size{}));

  // The longer side is capped at 10: 40 x 20 becomes 10 x 5 with the quadrants kept. A cap above
  // the picture leaves its 40 pixels, and unreadable or missing files give nothing.
  auto thumb = WBSDKResize::wbsdk_resizeImageToMaxSize(10, png);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->pixelWidth(), 10);
  EXPECT_EQ(thumb->pixelHeight(), 5);
  EXPECT_EQ(quadrantColours(*thumb), "RGBW");
  auto whole = WBSDKResize::wbsdk_resizeImageToMaxSize(100, png);  // never enlarged
  EXPECT_EQ(whole->pixelWidth(), 40);
  EXPECT_FALSE(WBSDKResize::wbsdk_resizeImageToMaxSize(10, text));
  EXPECT_FALSE(WBSDKResize::wbsdk_resizeImageToMaxSize(10, dir / "missing"));
}

// 2.5 x 3.2 rounds up to 3 x 4, and pixel (2, 3) is the last column and row, so the partial pixels
// are filled too.
TEST(WBSDKResizeTest, PureColourImageRoundsOutToWholePixels) {
  auto image = WBSDKResize::wbsdk_imageWithPureColorBackgroundImage(ui::Color::blueColor(), {2.5, 3.2});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 3);
  EXPECT_EQ(image->pixelHeight(), 4);
  EXPECT_EQ(colourName(image->colorAtPixel(2, 3)), 'B');
  EXPECT_FALSE(WBSDKResize::wbsdk_imageWithPureColorBackgroundImage(ui::Color::blueColor(), {0, 3}));
}

}  // namespace
