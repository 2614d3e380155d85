#pragma once
// The kit's web-page fallbacks for requests the Weibo client cannot take: the page for the request,
// as the root of a new navigation controller presented (animated) on WeiboSDK::activityViewController().
// An authorisation request gets the authorisation page, a share the share composer, an app
// recommendation the invitation page. Main thread only.

#include <memory>

#include "src/WeiboSDK/core/WBBaseRequest.h"

namespace WBSDKPagePresenter {

// True when a page was presented; false for a request without a page of its own or with no
// controller to present on.
bool presentKitPage(const std::shared_ptr<WBBaseRequest>& request);

}  // namespace WBSDKPagePresenter
