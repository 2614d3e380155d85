#pragma once
// QQApiInterface: the app's entry point into the QQ messaging kit: the URLs that the QQ client opens
// in the app, and the client probes and launch the app offers the QQ share by.
//
// This build reads no message yet: handleOpenURL answers false and calls no one. The other calls
// forward to QQApi. Main thread only; the delegate is not retained.

#include <memory>
#include <string>
#include <vector>

#include "src/QQApi/QQApiInterfaceObject.h"

// The receiver of what the QQ client sends the app.
class QQApiInterfaceDelegate {
 public:
  virtual ~QQApiInterfaceDelegate() = default;
  virtual void onReq(const std::shared_ptr<QQBaseReq>& /*req*/) {}
  virtual void onResp(const std::shared_ptr<QQBaseResp>& /*resp*/) {}
  // QQ number to "YES" or "NO", from the online-status query.
  virtual void isOnlineResponse(const std::shared_ptr<base::Dictionary>& /*response*/) {}
};

class QQApiInterface {
 public:
  // Whether the URL was a QQ message that the kit handled.
  static bool handleOpenURL(const std::string& url, const std::shared_ptr<QQApiInterfaceDelegate>& delegate);

  static bool isQQInstalled();
  static bool isQQSupportApi();
  static bool openQQ();
  static std::string getQQInstallUrl();
  // Starts the online-status task, then reports the call to the kit's statistics.
  static void getQQUinOnlineStatues(const std::vector<std::string>& uins,
                                    const std::shared_ptr<QQApiInterfaceDelegate>& delegate);
};
