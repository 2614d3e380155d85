// The head picture road's own decisions: the pixel limit, the refusal's answer, PNG or JPEG by the
// encoded size to the byte, and the upload's parameters.
#include "src/RavuzozOvirIvu_IOS/headpic/RezevazHeadPicture.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Builds a picture of scale 1 in which every pixel has one colour, so it encodes small as PNG.
ui::ImagePtr plain(int w, int h, uint32_t colour = 0xFF3366CCu) {
  return ui::Image::create(w, h, 1, std::vector<uint32_t>(static_cast<size_t>(w) * h, colour), false);
}

TEST(RezevazHeadPictureTest, PixelLimitAndRefusal) {
  struct Case {
    int w, h;  // pixels
    double scale;
    bool accepted;
  } cases[] = {
      {3264, 2448, 1, true}, {3265, 2448, 1, false}, {3264, 2449, 1, false}, {2448, 3264, 1, true},
      {3264, 2448, 2, true}, {3266, 2448, 2, false}};  // 1633 x 1224 points, yet past the pixel limit
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "@" << c.scale);
    auto picture =
        ui::Image::create(c.w, c.h, c.scale, std::vector<uint32_t>(static_cast<size_t>(c.w) * c.h), false);
    // The limit is on pixels, not points, and either way round: 2448 x 3264 passes, and 3266 x
    // 2448 at scale 2 is refused though its 1633 x 1224 points are small.
    EXPECT_EQ(RezevazHeadPicture::acceptsPicture(picture), c.accepted);
  }
  // A null picture is never accepted.
  EXPECT_FALSE(RezevazHeadPicture::acceptsPicture(nullptr));
  auto refused = RezevazHeadPicture::refusedPictureResponse();
  EXPECT_EQ(refused->retCode, 1);
  EXPECT_EQ(refused->detailRetCode, 65536);
  EXPECT_EQ(refused->errorMsg, "设置头像图片过大, 需要小于(3264 * 2448)");
}

TEST(RezevazHeadPictureTest, PngUpToItsLimitElseJpeg) {
  const base::Data jpeg(std::string("jpeg bytes"));
  auto jpegMaker = [&] { return std::optional<base::Data>(jpeg); };
  struct Case {
    size_t pngBytes;
    bool png;
  } cases[] = {{1, true}, {102400, true}, {102401, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pngBytes);
    const base::Data png(std::string(c.pngBytes, 'p'));
    EXPECT_EQ(RezevazHeadPicture::chooseEncoding(png, jpegMaker), c.png ? png : jpeg);
  }
  // An empty or absent PNG yields nothing, even though the JPEG maker would still give bytes.
  EXPECT_EQ(RezevazHeadPicture::chooseEncoding(base::Data(), jpegMaker), std::nullopt);
  EXPECT_EQ(RezevazHeadPicture::chooseEncoding(std::nullopt, jpegMaker), std::nullopt);

  // A flat 640 square stays PNG; noise of the same size goes as JPEG.
  auto flat = RezevazHeadPicture::uploadParams(plain(640, 640), std::nullopt);
  ASSERT_TRUE(flat);
  const base::Data flatBytes = flat->valueForKey("picture").data();
  // A PNG's signature holds "PNG" at bytes 1 to 3.
  EXPECT_EQ(flatBytes.str().substr(1, 3), "PNG");
  // With no file name given, the parameters carry "qqPic".
  EXPECT_EQ(flat->valueForKey("filename").str(), "qqPic");
  std::mt19937 random(7);
  std::vector<uint32_t> noise(640u * 640u);
  for (auto& p : noise) p = 0xFF000000u | (random() & 0xFFFFFFu);
  auto noisy =
      RezevazHeadPicture::uploadParams(ui::Image::create(640, 640, 1, std::move(noise), false), "me.png");
  ASSERT_TRUE(noisy);
  const base::Data noisyBytes = noisy->valueForKey("picture").data();
  // A JPEG starts with the bytes FF D8, and a given file name is kept as it is.
  EXPECT_EQ(noisyBytes.str().substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(noisy->valueForKey("filename").str(), "me.png");
  // A null picture gives no upload parameters.
  EXPECT_FALSE(RezevazHeadPicture::uploadParams(nullptr, "x"));
}

}  // namespace
