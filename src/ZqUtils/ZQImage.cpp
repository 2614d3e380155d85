#include "src/ZqUtils/ZQImage.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/base/dispatch.h"
#include "platform/base/log.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "platform/device/environment.h"
#include "platform/net/url_loader.h"
#include "platform/ui/context.h"
#include "src/ZqUtils/Base64.h"
#include "src/ZqUtils/KKImageCache.h"

namespace WebCache {
namespace {

void show(ui::ImageView& view, ui::ImagePtr image, ui::ContentMode mode) {
  view.setContentMode(mode);
  view.setImage(std::move(image));
}

// The picture of a download's answer when it may be shown and kept: it arrived, an HTTP answer is a
// 200, and the bytes decode as an image. A captive portal answers image URLs with its own HTML page;
// that must neither replace the placeholder nor sit in the cache for a week. Refusals are logged.
ui::ImagePtr acceptedImage(const net::FetchResult& result, const base::URL& url, bool isHTTP) {
  const std::string& text = url.absoluteString();
  if (!result.ok()) {
    base::logf(base::LogLevel::Info, "Image download of %@ failed: %@", text,
               result.error->localizedDescription());
    return nullptr;
  }
  if (isHTTP && result.statusCode != 200) {
    base::logf(base::LogLevel::Info, "Image download of %@ refused: HTTP status %d", text, result.statusCode);
    return nullptr;
  }
  ui::ImagePtr image = ui::Image::imageWithData(base::Data(result.body));
  if (!image) base::logf(base::LogLevel::Info, "Image download of %@ refused: not an image", text);
  return image;
}

std::atomic<size_t> gPendingDownloads{0};

}  // namespace

size_t pendingDownloads() {
  return gPendingDownloads.load();
}

void setImageWithString(ui::ImageView& view, const std::optional<std::string>& url, ui::ImagePtr placeholder,
                        std::shared_ptr<KKImageCache> cache) {
  if (!url || url->empty()) {
    show(view, std::move(placeholder), ui::ContentMode::ScaleAspectFit);
    return;
  }
  // The shared cache lives for the process: no ownership to take.
  if (!cache) cache = std::shared_ptr<KKImageCache>(&KKImageCache::sharedImageCache(), [](KKImageCache*) {});
  const std::string escaped = base::percentEscape(*url);
  const std::string key = cache->obtainFileNameKey(escaped);
  if (auto data = cache->imageFromKey(key)) {
    // Bytes that no longer decode (a damaged file) count as a miss and are fetched again.
    if (auto image = ui::Image::imageWithData(*data)) {
      show(view, std::move(image), ui::ContentMode::ScaleToFill);
      return;
    }
  }
  show(view, std::move(placeholder), ui::ContentMode::ScaleAspectFit);

  auto parsed = base::URL::parse(escaped);
  if (!parsed) return;  // nothing to download: the placeholder stays
  std::weak_ptr<ui::View> weakView = view.weak_from_this();
  ++gPendingDownloads;
  base::dispatchGlobal([parsed = *parsed, key, cache, weakView] {
    struct Ended {
      ~Ended() { --gPendingDownloads; }
    } ended;
    net::FetchResult result = net::fetchSync(parsed);
    const std::string scheme = base::lowercaseString(parsed.scheme());
    ui::ImagePtr image = acceptedImage(result, parsed, scheme == "http" || scheme == "https");
    if (!image) return;
    base::dispatchMainSync([&] {
      if (auto v = std::static_pointer_cast<ui::ImageView>(weakView.lock()))
        show(*v, image, ui::ContentMode::ScaleToFill);
    });
    cache->storeImage(base::Data(std::move(result.body)), key);
  });
}

}  // namespace WebCache

namespace Compress {

base::ErrorOr<base::Data> compressedData(const ui::Image& image, double quality) {
  auto fail = [](CompressError code) {
    return base::Error::make(kCompressErrorDomain, static_cast<long>(code), errorCodeText(code));
  };
  if (!(quality <= 1.0 && quality >= 0)) return fail(CompressError::QualityOutOfRange);
  auto jpeg = ui::jpegRepresentation(image, quality);
  if (!jpeg) return fail(CompressError::EncodingFailed);
  return *jpeg;
}

ui::ImagePtr resizeToWidth(const ui::ImagePtr& image, int width, int height) {
  if (!image || width == 0 || height == 0) return image;
  const ui::Size size = image->size();
  if (!(width < size.width || height < size.height)) return image;
  const double scale = std::min(width / size.width, height / size.height);
  const ui::Size target{size.width * scale, size.height * scale};
  ui::ImageContext ctx(target, false, 1.0);
  image->drawInRect(ui::Rect(ui::Point{0, 0}, target));
  return ctx.image();
}

ui::ImagePtr imageWithColor(const ui::Image& image, ui::Color) {
  ui::ImageContext ctx(image.size(), false, 1.0);
  image.drawInRect(ui::Rect(ui::Point{0, 0}, image.size()));
  return ctx.image();
}

ui::ImagePtr createImageWithColor(ui::Color color) {
  return createImageWithColor(color, ui::Rect(0, 0, 1, 1));
}

ui::ImagePtr createImageWithColor(ui::Color color, const ui::Rect& rect) {
  ui::ImageContext ctx(rect.size, false, 1.0);
  ctx.context().setFillColor(color);
  ctx.context().fillRect(rect);
  return ctx.image();
}

ui::ImagePtr data2Image(std::string_view base64) {
  // The text stands in a "data:image/jpeg;base64," URI; the decoder reads PNG as well as JPEG.
  auto bytes = Base64::decode(base64);
  if (!bytes) return nullptr;
  return ui::Image::imageWithData(*bytes);
}

std::string image2Data(const ui::Image& image) {
  auto bytes = image.hasAlpha() ? ui::pngRepresentation(image) : ui::jpegRepresentation(image, 1.0);
  return bytes ? Base64::encode(*bytes) : std::string();
}

ui::ImagePtr adjustImage(const ui::ImagePtr& image, const ui::EdgeInsets& insets) {
  if (!image) return nullptr;
  if (device::Environment::shared().systemMajorVersion() < 5)
    return image->stretchableImage(static_cast<int>(insets.left), static_cast<int>(insets.top));
  return image->resizableImage(insets);
}

}  // namespace Compress
