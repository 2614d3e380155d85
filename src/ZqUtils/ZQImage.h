#pragma once
// Image helpers of the app: showing an image given as a URL text on an image view through the image
// cache (WebCache), and scaling, one-colour images, stretchable images, JPEG quality and Base64
// texts (Compress). All bitmap drawing uses an image context of scale 1.0.

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error_list.h"
#include "platform/base/error_or.h"
#include "platform/base/value.h"
#include "platform/ui/color.h"
#include "platform/ui/geometry.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"

class KKImageCache;

namespace WebCache {

// Shows the image of `url` on the view. Main thread.
//  - No or an empty URL: the placeholder, scaled to fit inside the view.
//  - Bytes for the URL in the cache that decode as an image: that image, stretched to fill the view.
//  - Otherwise the placeholder (scaled to fit), and a download on a background worker. Only a
//    response that arrives, has HTTP status 200 (for an http or https URL) and decodes as a PNG or
//    JPEG image is shown (handed to the main thread, stretched to fill) and then stored in the cache;
//    anything else — a failure, another status, a captive portal's HTML page — leaves the
//    placeholder and stores nothing.
// The view is held weakly by the download: a view that is gone by then gets nothing. A view given a
// second URL before the first download ends shows whichever image arrives last.
// `cache` defaults to KKImageCache::sharedImageCache(); the download holds it until it has stored
// the image.
void setImageWithString(ui::ImageView& view, const std::optional<std::string>& url, ui::ImagePtr placeholder,
                        std::shared_ptr<KKImageCache> cache = nullptr);

// The downloads started above that have not ended yet (shown and stored, or refused). A runner
// that takes screenshots waits for 0 so that what it shows does not depend on timing. Any thread.
size_t pendingDownloads();

}  // namespace WebCache

namespace Compress {

// The domain of the errors below; the error's code is the CompressError.
inline constexpr const char* kCompressErrorDomain = "CompressErrorDomain";
#define ZQ_COMPRESS_ERRORS(X)                                   \
  /* The quality is not a number in 0 ... 1. */                 \
  X(QualityOutOfRange, 1, "the JPEG quality is not in 0 ... 1") \
  /* The JPEG encoder failed. */                                \
  X(EncodingFailed, 2, "the image could not be encoded as JPEG")
enum class CompressError : long { ZQ_COMPRESS_ERRORS(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(CompressError, kCompressErrorCodes, ZQ_COMPRESS_ERRORS)
LW_ERROR_DOMAIN(kCompressErrorCodes, kCompressErrorDomain)

// The image as JPEG at `quality`, which must lie in 0 ... 1; any other value (NaN included) is
// refused with QualityOutOfRange.
base::ErrorOr<base::Data> compressedData(const ui::Image& image, double quality);
// The image made smaller to fit width x height, keeping its aspect ratio; the image itself when a
// target is 0 or the image fits already (never enlarged).
ui::ImagePtr resizeToWidth(const ui::ImagePtr& image, int width, int height);
// A copy of the image redrawn at its own size (the colour is not used).
ui::ImagePtr imageWithColor(const ui::Image& image, ui::Color color);
// A 1 x 1 image of the colour.
ui::ImagePtr createImageWithColor(ui::Color color);
// An image of the rectangle's size with the rectangle filled with the colour.
ui::ImagePtr createImageWithColor(ui::Color color, const ui::Rect& rect);
// The image in the Base64 text (JPEG or PNG bytes); none when the text or the image is bad.
ui::ImagePtr data2Image(std::string_view base64);
// PNG bytes when the image has an alpha channel, else JPEG at quality 1.0, as Base64 without line
// breaks; empty when encoding fails.
std::string image2Data(const ui::Image& image);
// The image made resizable with the insets (before system 5: stretchable with the left and top caps
// truncated to whole points).
ui::ImagePtr adjustImage(const ui::ImagePtr& image, const ui::EdgeInsets& insets);

}  // namespace Compress
