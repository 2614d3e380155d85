/*
 * Turns the app's share material into what the kits take. fetchThumbnail reads the logo address
 * from the settings, fetches it with a byte cap and the logo time-out, and passes the body to
 * fittedThumbnail, which re-encodes it as PNG and shrinks it until it fits. Every failure ends in
 * no thumbnail rather than an error. The Weibo request instead carries the packaged icon, read
 * synchronously from the bundle.
 */
#include "src/screens/ShareContent.h"

#include <cmath>
#include <utility>

#include "platform/base/bundle.h"
#include "platform/base/files.h"
#include "platform/base/log.h"
#include "platform/base/runloop.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/url.h"
#include "platform/ui/image.h"
#include "src/WeiboSDK/core/WBBaseRequest.h"
#include "src/WeiboSDK/core/WBMessageObject.h"
#include "src/ZqUtils/ZQImage.h"
#include "src/app/base/AppSettings.h"

namespace ShareContent {
namespace {

// A logo larger than this is not worth the download.
constexpr size_t kMaxLogoBytes = 4 * 1024 * 1024;
constexpr size_t kMaxIconBytes = 1 << 20;

}  // namespace

std::optional<base::Data> fittedThumbnail(const base::Data& picture, size_t limit) {
  auto image = ui::Image::imageWithData(picture);
  if (!image) return std::nullopt;
  auto png = ui::pngRepresentation(*image);
  while (png && png->size() > limit) {
    const ui::Size size = image->size();
    // Shrinks by the area ratio with some room, and at least by a tenth, so each step gets closer.
    double factor =
        std::min(0.9, std::sqrt(static_cast<double>(limit) / static_cast<double>(png->size())) * 0.95);
    // With limit 32768, a 200x100 picture whose PNG is 131072 bytes gets factor min(0.9,
    // sqrt(0.25) x 0.95) = 0.475 and becomes 95x47; a PNG of 36000 bytes gets the 0.9 cap and
    // becomes 180x90.
    const int w = static_cast<int>(std::floor(size.width * factor));
    const int h = static_cast<int>(std::floor(size.height * factor));
    // Floor can reach 0 (a side of 1 times 0.9), so a picture that would have to shrink below one
    // pixel gives none, which also bounds the loop.
    if (w < 1 || h < 1) return std::nullopt;
    image = Compress::resizeToWidth(image, w, h);
    if (!image) return std::nullopt;
    png = ui::pngRepresentation(*image);
  }
  return png;
}

std::shared_ptr<net::FetchTask> fetchThumbnail(std::function<void(std::optional<base::Data>)> done) {
  LW_DCHECK_MAIN_THREAD();
  auto address = AppSettings::shareLogoURL();
  auto url = address ? base::URL::parse(*address) : std::nullopt;
  if (!url) {
    // Posted rather than called, so `done` never runs before this returns; the null task means
    // there is nothing to cancel.
    base::RunLoop::main()->perform([done = std::move(done)] { done(std::nullopt); });
    return nullptr;
  }
  net::FetchOptions options;
  options.timeout = kLogoTimeout;
  options.maxBodyBytes = kMaxLogoBytes;
  return net::fetch(*url, std::move(options), [done = std::move(done)](net::FetchResult result) {
    // A transport failure and any status other than 200 alike give no thumbnail.
    if (!result.ok() || result.statusCode != 200) {
      base::logf(base::LogLevel::Info, "share logo not loaded (HTTP %d)", result.statusCode);
      return done(std::nullopt);
    }
    auto thumbnail = fittedThumbnail(base::Data(std::move(result.body)));
    if (!thumbnail) base::logf(base::LogLevel::Info, "share logo does not fit a thumbnail");
    done(std::move(thumbnail));
  });
}

base::Data packageIcon() {
  auto bundle = base::Bundle::mainBundle();
  auto path = bundle->pathForResource("icon_57", "png");
  // Tried at the package root first, then under images/; if neither is found or the file is not
  // read, the result is empty bytes.
  if (!path) path = bundle->pathForResource("images/icon_57", "png");
  if (!path) return {};
  auto bytes = base::files::readRegularFile(*path, kMaxIconBytes);
  return bytes ? *bytes : base::Data();
}

std::shared_ptr<WBSendMessageToWeiboRequest> weiboShareRequest() {
  auto auth = WBAuthorizeRequest::request();
  auth->redirectURI = AppSettings::weiboRedirectURI();
  auth->scope = "all";
  auto page = WBWebpageObject::object();
  page->objectID = "identifier1";
  page->title = kTitle;
  page->description = kDescription;
  page->thumbnailData = packageIcon();
  page->webpageUrl = AppSettings::shareDownloadURL();
  auto message = WBMessageObject::message();
  message->mediaObject = page;
  auto request = WBSendMessageToWeiboRequest::requestWithMessage(message, auth, std::nullopt);
  // ShareTaskVC merges the "task" and "user" entries into this dictionary, so it must exist; those
  // keys differ from these, so none is overwritten.
  request->userInfo = base::Dictionary::create(
      {{"ShareMessageFrom", "SendMessageToWeiboViewController"},
       {"Other_Info_1", 123},
       {"Other_Info_2", base::Array::create({"obj1", "obj2"})},
       {"Other_Info_3", base::Dictionary::create({{"key1", "obj1"}, {"key2", "obj2"}})}});
  return request;
}

}  // namespace ShareContent
