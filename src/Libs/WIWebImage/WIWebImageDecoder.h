#pragma once
// WIWebImageDecoder: turns images into ready-to-draw bitmaps on its own operation queue and hands
// them back on the main thread; UIImage_ForceDecode::decodedImageWithImage is the decoding step, and
// WIImageScale the scale rule that the downloader and the cache apply to a URL's image.
//
// Threads: decodeImage() may be called from any thread; the delegate is called on the main thread
// (from the main run loop, never inside decodeImage()), once per call, in no guaranteed order between
// calls. A delegate that is gone by then is not called.

#include <memory>
#include <string>

#include "platform/base/operation_queue.h"
#include "platform/base/value.h"
#include "platform/ui/image.h"

class WIWebImageDecoder;

class WIWebImageDecoderDelegate {
 public:
  virtual ~WIWebImageDecoderDelegate() = default;
  virtual void imageDecoder(WIWebImageDecoder& decoder, const ui::ImagePtr& image,
                            const base::Value& userInfo) = 0;
};

class WIWebImageDecoder {
 public:
  // Made on first use.
  static WIWebImageDecoder& sharedImageDecoder();

  // Force-decodes `image` on imageDecodingQueue() (the undecoded image when decoding gives none; a
  // null image travels as null) and answers the delegate with it and `userInfo`.
  void decodeImage(const ui::ImagePtr& image, std::weak_ptr<WIWebImageDecoderDelegate> delegate,
                   base::Value userInfo);
  // Turns downloaded bytes into an image on imageDecodingQueue() (already a private bitmap, so no
  // second copy is made), with the scale rule of `scaleKey`, and answers the same way; bytes that
  // form no image, or no memory for it, answer null.
  void decodeImageData(base::Data data, std::string scaleKey,
                       std::weak_ptr<WIWebImageDecoderDelegate> delegate, base::Value userInfo);
  base::OperationQueue& imageDecodingQueue() { return imageDecodingQueue_; }

 private:
  WIWebImageDecoder() = default;
  void answer(const ui::ImagePtr& image, std::weak_ptr<WIWebImageDecoderDelegate> delegate,
              base::Value userInfo);
  base::OperationQueue imageDecodingQueue_{"WIWebImageDecoder"};
};

namespace UIImage_ForceDecode {
// A new bitmap copy of the image with its scale; none for a null image.
ui::ImagePtr decodedImageWithImage(const ui::ImagePtr& image);
}  // namespace UIImage_ForceDecode

namespace WIImageScale {
// 2.0 when `key` has at least 8 characters (UTF-16 units) and "@2x." occurs within the 5 characters
// that begin 8 characters before its end, else 1.0.
double scaleForKey(const std::string& key);
// The image with scaleForKey(key) (the same object when it has that scale already); null stays null.
ui::ImagePtr scaledImage(const ui::ImagePtr& image, const std::string& key);
}  // namespace WIImageScale
