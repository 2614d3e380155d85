#pragma once
// WeiboSDK: the app's entry points into the Weibo kit: debug mode and registration at launch, and
// the decoding of URLs that the Weibo client opens in the app.
//
// This build carries the calls only: the debug flag and the registration are recorded, no URL is
// recognised (handleOpenURL answers false and calls no one). Main thread only; the delegate is not
// retained.

#include <memory>
#include <optional>
#include <string>

#include "platform/base/value.h"

class WBBaseRequest : public base::Object {
 public:
  std::string className() const override { return "WBBaseRequest"; }
  std::string requestID;
};

// Base of the Weibo client's answers; statusCode 0 is success.
class WBBaseResponse : public base::Object {
 public:
  std::string className() const override { return "WBBaseResponse"; }
  int statusCode = 0;
  std::string requestID;
};

class WBSendMessageToWeiboResponse : public WBBaseResponse {
 public:
  std::string className() const override { return "WBSendMessageToWeiboResponse"; }
};

class WeiboSDKDelegate {
 public:
  virtual ~WeiboSDKDelegate() = default;
  virtual void didReceiveWeiboRequest(const std::shared_ptr<WBBaseRequest>& /*request*/) {}
  virtual void didReceiveWeiboResponse(const std::shared_ptr<WBBaseResponse>& /*response*/) {}
};

class WeiboSDK {
 public:
  static void enableDebugMode(bool enabled);
  // Records the app key; false for no key.
  static bool registerApp(const std::optional<std::string>& appKey);
  // Whether the URL was the kit's.
  static bool handleOpenURL(const std::string& url, const std::shared_ptr<WeiboSDKDelegate>& delegate);

  static bool isDebugModeEnabled();
  // The registered key, none before registerApp.
  static std::optional<std::string> registeredAppKey();
  // Test hook: forgets the registration and the debug flag.
  static void resetForTesting();
};
