#include "src/Libs/WIWebImage/WIWebImageDecoder.h"

#include <new>

#include "platform/base/dispatch.h"
#include "platform/base/strings.h"

WIWebImageDecoder& WIWebImageDecoder::sharedImageDecoder() {
  static WIWebImageDecoder& decoder = *new WIWebImageDecoder;
  return decoder;
}

void WIWebImageDecoder::decodeImage(const ui::ImagePtr& image,
                                    std::weak_ptr<WIWebImageDecoderDelegate> delegate, base::Value userInfo) {
  imageDecodingQueue_.addOperation(
      [this, image, delegate = std::move(delegate), userInfo = std::move(userInfo)] {
        // Without the memory for the copy the undecoded image answers: the queue would only log the
        // failure, and the delegate would wait for ever.
        ui::ImagePtr decoded;
        try {
          decoded = UIImage_ForceDecode::decodedImageWithImage(image);
        } catch (const std::bad_alloc&) {
        }
        answer(decoded ? decoded : image, delegate, userInfo);
      });
}

void WIWebImageDecoder::decodeImageData(base::Data data, std::string scaleKey,
                                        std::weak_ptr<WIWebImageDecoderDelegate> delegate,
                                        base::Value userInfo) {
  imageDecodingQueue_.addOperation([this, data = std::move(data), scaleKey = std::move(scaleKey),
                                    delegate = std::move(delegate), userInfo = std::move(userInfo)] {
    // Without the memory for the image or its scaled copy, null answers, as for bytes that form no
    // image: the queue would only log the failure, and the delegate would wait for ever.
    ui::ImagePtr scaled;
    try {
      ui::ImagePtr image = data.empty() ? nullptr : ui::Image::imageWithData(data);
      scaled = WIImageScale::scaledImage(image, scaleKey);
    } catch (const std::bad_alloc&) {
    }
    answer(scaled, delegate, userInfo);
  });
}

void WIWebImageDecoder::answer(const ui::ImagePtr& image, std::weak_ptr<WIWebImageDecoderDelegate> delegate,
                               base::Value userInfo) {
  base::dispatchMain([this, image, delegate = std::move(delegate), userInfo = std::move(userInfo)] {
    if (auto d = delegate.lock()) d->imageDecoder(*this, image, userInfo);
  });
}

namespace UIImage_ForceDecode {

ui::ImagePtr decodedImageWithImage(const ui::ImagePtr& image) {
  if (!image) return nullptr;
  // Our images are bitmaps already; the copy is the redrawn bitmap, so later drawing never shares
  // state with the source.
  return ui::Image::create(image->pixelWidth(), image->pixelHeight(), image->scale(), image->pixels(),
                           image->hasAlpha());
}

}  // namespace UIImage_ForceDecode

namespace WIImageScale {

double scaleForKey(const std::string& key) {
  const size_t length = base::utf16Length(key);
  if (length < 8) return 1.0;
  return base::utf16Substring(key, length - 8, 5).find("@2x.") != std::string::npos ? 2.0 : 1.0;
}

ui::ImagePtr scaledImage(const ui::ImagePtr& image, const std::string& key) {
  if (!image) return nullptr;
  const double scale = scaleForKey(key);
  if (image->scale() == scale) return image;
  return ui::Image::create(image->pixelWidth(), image->pixelHeight(), scale, image->pixels(),
                           image->hasAlpha());
}

}  // namespace WIImageScale
