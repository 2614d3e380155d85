#pragma once
// WXApi: the app's entry points into the WeChat kit: registration at launch, the decoding of URLs
// that the WeChat client opens in the app, and handing requests to the client.
//
// This build carries the kit's calls only: registration is recorded, no URL is recognised
// (handleOpenURL answers false) and nothing reaches a client (sendReq answers false). Main thread
// only; the delegate is called synchronously from handleOpenURL and is not retained.

#include <memory>
#include <optional>
#include <string>

#include "src/wechat/WXApiObject.h"

// The receiver of what the WeChat client sends the app.
class WXApiDelegate {
 public:
  virtual ~WXApiDelegate() = default;
  virtual void onReq(const std::shared_ptr<BaseReq>& /*req*/) {}
  virtual void onResp(const std::shared_ptr<BaseResp>& /*resp*/) {}
};

class WXApi {
 public:
  // Keeps the app id for later sends and replies; false and nothing kept for no app id.
  static bool registerApp(const std::optional<std::string>& appId, const std::string& description);
  // Whether the URL was the kit's; false for no delegate.
  static bool handleOpenURL(const std::string& url, const std::shared_ptr<WXApiDelegate>& delegate);
  static bool sendReq(const std::shared_ptr<BaseReq>& req);

  // The registration kept, none before registerApp.
  static std::optional<std::string> registeredAppId();
  static std::string registeredDescription();
  // Test hook: forgets the registration.
  static void resetForTesting();
};
