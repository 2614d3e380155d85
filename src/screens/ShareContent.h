#pragma once
// ShareContent: what the task list and the invitation send to the messaging kits: the fixed title
// and description, the addresses from the settings and the logo as a message thumbnail.
//
// The logo is fetched on the main run loop without blocking it, with a short time-out, and its PNG
// is made smaller step by step until it fits the kits' thumbnail limit; when it does not come, does
// not decode or cannot be made to fit, the message goes without thumbnail. Main thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "platform/base/value.h"
#include "platform/net/url_loader.h"

class WBSendMessageToWeiboRequest;

namespace ShareContent {

inline constexpr const char* kTitle = "小翎WiFi，连接你我";
inline constexpr const char* kDescription = "再也不用担心手机流量了！";
// The kits refuse thumbnails above this many bytes.
inline constexpr size_t kMaxThumbnailBytes = 32768;
// How long the logo may take.
inline constexpr double kLogoTimeout = 3.0;

// The PNG bytes of the picture, made smaller until they fit `limit`; none when the bytes are no
// picture or it cannot be made to fit.
std::optional<base::Data> fittedThumbnail(const base::Data& picture, size_t limit = kMaxThumbnailBytes);

// Fetches the logo (AppSettings::shareLogoURL) and calls `done` on the main loop with its fitted PNG,
// or none. Without a logo address `done` is called on the next turn of the loop. The returned task
// stops the fetch (and the call) when cancelled; it may be null.
std::shared_ptr<net::FetchTask> fetchThumbnail(std::function<void(std::optional<base::Data>)> done);

// The app's icon ("icon_57.png" of the package), empty when it has none.
base::Data packageIcon();
// The task list's Weibo share: the download page with the texts and the icon, authorised for all
// scopes with the settings' redirect address.
std::shared_ptr<WBSendMessageToWeiboRequest> weiboShareRequest();

}  // namespace ShareContent
