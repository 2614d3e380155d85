// The kit's image scaler: the fill-and-cut sizes and the turn each orientation gives.

#include "src/QQApi/QQApiImageScaler.h"

#include <gtest/gtest.h>

#include "platform/ui/context.h"

namespace {

const ui::Color kBands[] = {ui::Color::redColor(),
                            ui::Color::greenColor(),
                            ui::Color::blueColor(),
                            ui::Color::colorWithRed(1, 1, 0, 1),
                            ui::Color::colorWithRed(0, 1, 1, 1),
                            ui::Color::colorWithRed(1, 0, 1, 1),
                            ui::Color::whiteColor(),
                            ui::Color::grayColor()};

// A w x h bitmap in bands of 50 pixels: columns when `vertical`, else rows.
ui::ImagePtr bands(int w, int h, bool vertical) {
  ui::ImageContext ctx(ui::Size{double(w), double(h)}, true, 1);
  // Bands are drawn while their start lies inside the banded side, so 400 columns give 8 bands and
  // 300 rows give 6; the modulo only repeats colours past 8 bands.
  for (int i = 0; i * 50 < (vertical ? w : h); ++i) {
    ctx.context().setFillColor(kBands[i % 8]);
    ctx.context().fillRect(vertical ? ui::Rect(i * 50, 0, 50, h) : ui::Rect(0, i * 50, w, 50));
  }
  return ctx.image();
}

// Quarters: red top left, green top right, blue bottom left, white bottom right.
ui::ImagePtr quarters(int side) {
  ui::ImageContext ctx(ui::Size{double(side), double(side)}, true, 1);
  // Halving as a double keeps all four quarters the same size; a side of 1000 splits at 500.
  const double half = side / 2.0;
  const std::pair<ui::Rect, ui::Color> parts[] = {{{0, 0, half, half}, ui::Color::redColor()},
                                                  {{half, 0, half, half}, ui::Color::greenColor()},
                                                  {{0, half, half, half}, ui::Color::blueColor()},
                                                  {{half, half, half, half}, ui::Color::whiteColor()}};
  for (const auto& [rect, color] : parts) {
    ctx.context().setFillColor(color);
    ctx.context().fillRect(rect);
  }
  return ctx.image();
}

::testing::AssertionResult colorIs(const ui::ImagePtr& image, int x, int y, ui::Color want) {
  // A pixel matches when no channel, alpha included, differs from the wanted colour by 0.1 or
  // more.
  ui::Color got = image->colorAtPixel(x, y);
  const double d = std::max({std::abs(got.red - want.red), std::abs(got.green - want.green),
                             std::abs(got.blue - want.blue), std::abs(got.alpha - want.alpha)});
  if (d < 0.1) return ::testing::AssertionSuccess();
  // The failure message prints the colour found, so a wrong probe shows what the scaler produced.
  return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << got.red << "/" << got.green
                                       << "/" << got.blue << "/" << got.alpha;
}

TEST(QQApiImageScalerTest, FillsTheBoxAndCutsTheLongerSideAroundTheCentre) {
  using O = ui::ImageOrientation;
  // Each probe names a pixel of the scaled result and the index into kBands it must show. For
  // example, in the 400x200 case the probe at x 17 sits 70 + 17 = 87 columns into the 280-wide
  // image, which is 87 / 0.7 ≈ 124 in the source, so it falls in band 2 (columns 100 to 149).
  struct Probe {
    int x, y, band;
  };
  struct Case {
    const char* name;
    ui::ImagePtr image;
    int width, height;
    std::vector<Probe> probes;
  } cases[] = {
      // ratio 140.01 / 200.01: 280 x 140, 70 columns cut on each side; bands of 35 columns remain.
      {"400x200", bands(400, 200, true), 140, 140, {{17, 70, 2}, {52, 70, 3}, {87, 70, 4}, {122, 70, 5}}},
      // The ratio stays above 1: nothing scaled, rows 80 ... 219 kept.
      {"100x300", bands(100, 300, false), 100, 140, {{50, 5, 1}, {50, 60, 2}, {50, 100, 3}, {50, 135, 4}}},
      // Turned clockwise: shown 300 x 100, its columns are the stored rows from the bottom up.
      {"100x300 right",
       ui::Image::imageWithImage(bands(100, 300, false), 1, O::Right),
       140,
       100,
       {{5, 50, 4}, {135, 50, 1}}},
      // Points times scale: 100 x 100 points at scale 2 are 200 pixels a side.
      {"scale 2",
       ui::Image::imageWithImage(bands(200, 200, true), 2, O::Up),
       140,
       140,
       {{10, 70, 0}, {130, 70, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case scales into the same 140 x 140 box; only the source differs.
    auto scaled = QQApiScaleImage(c.image, 140, 140);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->pixelWidth(), c.width);
    EXPECT_EQ(scaled->pixelHeight(), c.height);
    // Whatever the source's scale or orientation, the result must come back at scale 1 and
    // upright.
    EXPECT_EQ(scaled->scale(), 1);
    EXPECT_EQ(scaled->imageOrientation(), O::Up);
    for (const Probe& p : c.probes) EXPECT_TRUE(colorIs(scaled, p.x, p.y, kBands[p.band]));
  }
}

TEST(QQApiImageScalerTest, EachOrientationTurnsTheBitmapUprightWithoutUndoingTheMirror) {
  using O = ui::ImageOrientation;
  const ui::Color r = ui::Color::redColor(), g = ui::Color::greenColor(), b = ui::Color::blueColor(),
                  w = ui::Color::whiteColor();
  // The expected corners per orientation. Each mirrored case expects the same corners as its plain
  // one, so only the turn is applied. For Right, blue from the stored bottom left ends up top
  // left.
  struct Case {
    O orientation;
    ui::Color topLeft, topRight, bottomLeft, bottomRight;
  } cases[] = {
      {O::Up, r, g, b, w},           {O::UpMirrored, r, g, b, w},   {O::Down, w, b, g, r},
      {O::DownMirrored, w, b, g, r}, {O::Right, b, r, w, g},        {O::RightMirrored, b, r, w, g},
      {O::Left, g, w, r, b},         {O::LeftMirrored, g, w, r, b},
  };
  // One source bitmap is drawn once and rewrapped with each orientation, so only the orientation
  // changes between cases.
  const ui::ImagePtr source = quarters(1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.orientation));
    auto scaled = QQApiScaleImage(ui::Image::imageWithImage(source, 1, c.orientation), 140, 140);
    ASSERT_TRUE(scaled);
    // 1000 x 1000 fits 140 x 140 whole: nothing cut.
    EXPECT_EQ(scaled->pixelWidth(), 140);
    EXPECT_EQ(scaled->pixelHeight(), 140);
    // Probes sit 3 pixels in from each edge, deep inside the 70-pixel quarters, away from any
    // blending where quarters meet.
    EXPECT_TRUE(colorIs(scaled, 3, 3, c.topLeft));
    EXPECT_TRUE(colorIs(scaled, 136, 3, c.topRight));
    EXPECT_TRUE(colorIs(scaled, 3, 136, c.bottomLeft));
    EXPECT_TRUE(colorIs(scaled, 136, 136, c.bottomRight));
  }
}

TEST(QQApiImageScalerTest, SmallImagesComeBackAsTheyAreAndBadArgumentsGiveNothing) {
  auto small = quarters(100);
  // An image already within the box comes back as the same pointer, not as a copy.
  EXPECT_EQ(QQApiScaleImage(small, 140, 140), small);
  // A box exactly the image's size still counts as fitting.
  EXPECT_EQ(QQApiScaleImage(small, 100, 100), small);
  // A null image, or a negative or zero box side, yields an empty pointer rather than an image.
  EXPECT_FALSE(QQApiScaleImage(nullptr, 140, 140));
  EXPECT_FALSE(QQApiScaleImage(small, -1, 140));
  EXPECT_FALSE(QQApiScaleImage(small, 140, -1));
  EXPECT_FALSE(QQApiScaleImage(small, 0, 140));  // no canvas of width 0
}

}  // namespace
