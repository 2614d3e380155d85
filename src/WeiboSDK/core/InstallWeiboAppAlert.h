#pragma once
// InstallWeiboAppAlert: asks the user to install the Weibo client (a request it cannot take) or to
// update it (a -99 answer). The other button opens the vendor's download page and removes the pending
// object's pasteboards; the cancel button answers a pending request with -4 through the app's URL
// entry. One instance serves the process (WBSDKKitState::installAlert); each showing replaces the pending
// object. Main thread only.

#include <memory>

#include "platform/ui/alert_view.h"

class WBDataTransferObject;

class InstallWeiboAppAlert : public ui::AlertViewDelegate,
                             public std::enable_shared_from_this<InstallWeiboAppAlert> {
 public:
  void alertWithTransferObject(const std::shared_ptr<WBDataTransferObject>& object, bool isUpdate = false);
  void alertViewWillDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) override;

  std::shared_ptr<WBDataTransferObject> transferObject;
};
