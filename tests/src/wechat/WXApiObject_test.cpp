/*
 * Checks the defaults of a new SendMessageToWXReq and how WXMediaMessage::setThumbImage fills
 * thumbData: a null image leaves the bytes as they were, and a real image is stored as JPEG at
 * quality 0.6 that decodes back to the same 20×10 size.
 */
#include "src/wechat/WXApiObject.h"

#include <gtest/gtest.h>

#include "platform/ui/image.h"

namespace {

TEST(WXApiObjectTest, NewObjectsStartEmptyAndThumbnailsAreJPEG) {
  SendMessageToWXReq req;
  EXPECT_FALSE(req.bText);
  EXPECT_EQ(req.scene, kSceneChat);
  EXPECT_FALSE(req.message);

  auto message = WXMediaMessage::message();
  message->setThumbImage(nullptr);
  EXPECT_TRUE(message->thumbData.empty());
  auto image = ui::Image::create(20, 10, 1, std::vector<uint32_t>(200, 0xFF808080u), false);
  ASSERT_TRUE(image);
  message->setThumbImage(image);
  ASSERT_GE(message->thumbData.size(), 2u);
  // JPEG data begins with the bytes FF D8.
  EXPECT_EQ(message->thumbData.view().substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(message->thumbData, *ui::jpegRepresentation(*image, 0.6));
  // The mismatch at 0.9 shows that the quality used is 0.6 and not some other value that also
  // gives a valid JPEG.
  EXPECT_NE(message->thumbData, *ui::jpegRepresentation(*image, 0.9));
  auto decoded = ui::Image::imageWithData(message->thumbData);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixelWidth(), 20);
  EXPECT_EQ(decoded->pixelHeight(), 10);
  // A null image leaves the earlier thumbnail in place.
  base::Data before = message->thumbData;
  message->setThumbImage(nullptr);
  EXPECT_EQ(message->thumbData, before);
}

}  // namespace
