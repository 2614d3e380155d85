/*
 * Shows the prompt to install or update the Weibo client for a pending transfer object, and
 * settles that object when the prompt closes. The confirming button opens the download page and
 * clears the object from the pasteboard. The cancel button turns a pending request into an
 * install-declined answer sent back to the current app.
 */
#include "src/WeiboSDK/core/InstallWeiboAppAlert.h"

#include "platform/base/sequence_checker.h"
#include "platform/base/settings.h"
#include "platform/ui/application.h"
#include "src/WeiboSDK/core/WBSDKKitState.h"
#include "src/WeiboSDK/core/WeiboSDK.h"

void InstallWeiboAppAlert::alertWithTransferObject(const std::shared_ptr<WBDataTransferObject>& object,
                                                   bool isUpdate) {
  LW_DCHECK_MAIN_THREAD();
  transferObject = object;
  const std::string message = isUpdate ? "微博客户端版本过低不支持此功能，\n是否现在去更新？"
                                       : "未安装微博客户端，\n是否现在去下载？";
  auto alert = ui::AlertView::create("", message, weak_from_this(), std::string("以后再说"),
                                     {isUpdate ? "现在更新" : "现在下载"});
  alert->show();
}

void InstallWeiboAppAlert::alertViewWillDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) {
  LW_DCHECK_MAIN_THREAD();
  // The object is taken out first, so each pending object is settled by only one dismissal.
  auto pending = std::move(transferObject);
  transferObject = nullptr;
  if (buttonIndex != alert.cancelButtonIndex()) {
    auto settings = base::Settings::shared();
    // With no settings store or no host the page is not opened, but the pasteboard is still
    // cleared below.
    if (auto host = settings ? settings->string(kWeiboDownloadHostSetting) : std::nullopt)
      ui::Application::sharedApplication().openURL("http://" + *host + "/appdetail.php?appID=84560");
    if (pending) pending->removeFromPasteboard();
    return;
  }
  // A pending object that is not a request gets no answer on cancel.
  if (auto request = std::dynamic_pointer_cast<WBBaseRequest>(pending)) {
    auto response = request->makeAssociatedResponse();
    response->statusCode = WBResponseStatusInstallDeclined;
    response->requestID = request->requestID;
    WBSDKKitState::directlySendResponseToCurrentApp(response);
  }
}
