/*
 * Picks the kit's web page for a request by its dynamic type and presents it. Authorisation, share
 * and recommendation are tried in that order, and the first match wins; nothing is presented when
 * none matches or WeiboSDK::activityViewController() gives no controller.
 */
#include "src/WeiboSDK/pages/WBSDKPagePresenter.h"

#include "platform/base/sequence_checker.h"
#include "platform/ui/navigation_controller.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/WeiboSDK/pages/WBSDKAppRecommendWebViewController.h"
#include "src/WeiboSDK/pages/WBSDKAuthorizeWebViewController.h"
#include "src/WeiboSDK/pages/WBSDKComposerWebViewController.h"

namespace WBSDKPagePresenter {

bool presentKitPage(const std::shared_ptr<WBBaseRequest>& request) {
  LW_DCHECK_MAIN_THREAD();
  std::shared_ptr<WBSDKBasicWebViewController> page;
  if (auto auth = std::dynamic_pointer_cast<WBAuthorizeRequest>(request))
    page = std::make_shared<WBSDKAuthorizeWebViewController>(auth);
  else if (auto share = std::dynamic_pointer_cast<WBSendMessageToWeiboRequest>(request))
    page = std::make_shared<WBSDKComposerWebViewController>(share);
  else if (auto recommend = std::dynamic_pointer_cast<WBSDKAppRecommendRequest>(request))
    page = std::make_shared<WBSDKAppRecommendWebViewController>(recommend);
  if (!page) return false;
  // The presenting controller is looked up only after a page exists, so a request of an unknown
  // type never queries it.
  auto top = WeiboSDK::activityViewController();
  if (!top) return false;
  top->presentViewController(ui::NavigationController::create(page), true);
  return true;
}

}  // namespace WBSDKPagePresenter
