/*
 * Encodes a non-null image as JPEG into the message's thumbData.
 */
#include "src/wechat/WXApiObject.h"

#include "platform/ui/image.h"

void WXMediaMessage::setThumbImage(const std::shared_ptr<const ui::Image>& image) {
  if (!image) return;
  if (auto jpeg = ui::jpegRepresentation(*image, kThumbJPEGQuality)) thumbData = *jpeg;
}
