#pragma once
// QQApiInterface: the app's entry point into the QQ messaging kit for URLs that the QQ client opens
// in the app.
//
// This build carries the call only: no URL is recognised, so handleOpenURL answers false and calls
// no one. Main thread only; the delegate is not retained.

#include <memory>
#include <string>

#include "src/QQApi/QQApiInterfaceObject.h"

// The receiver of what the QQ client sends the app.
class QQApiInterfaceDelegate {
 public:
  virtual ~QQApiInterfaceDelegate() = default;
  virtual void onReq(const std::shared_ptr<QQBaseReq>& /*req*/) {}
  virtual void onResp(const std::shared_ptr<QQBaseResp>& /*resp*/) {}
};

class QQApiInterface {
 public:
  // Whether the URL was a QQ message that the kit handled.
  static bool handleOpenURL(const std::string& url, const std::shared_ptr<QQApiInterfaceDelegate>& delegate);
};
