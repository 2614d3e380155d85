#pragma once
// WapAuthHandler: the web authorisation, for when the app asks for an authorisation and the WeChat
// client is not installed. It presents a WXUIWebViewControll in a navigation controller and loads
// the open platform's mobile-check page; that page sends the user to "<app id>://wapoauth?<params>",
// which the app hands to WXApi::handleOpenURL, which offers it here: the handler then loads the SMS
// authorisation page with the request's scope and state, those parameters and a redirect to
// "<app id>://oauth". That page ends the flow with the authorisation return URL, which WXApi turns
// into a SendAuthResp when it carries the request's state (calling endWapAuth). The cancel button
// answers the delegate with errCode -2, the flow's one answer: no return is taken for it after that.
//
// The pages are on the open platform's web origin, the setting kWXOpenBaseURLSetting
// ("https://host[:port]"): they take the user's phone number and SMS code and end in the sign-in code,
// so they are reached only over TLS. A setting that names a plain-http origin is refused when the kit
// is set up (checkTransport; WXApi::registerApp answers false).
//
// Idle → running (beginWapAuth) → idle (endWapAuth, cancelWapOAuth, or a new beginWapAuth). While
// idle, "wapoauth" URLs are refused. Main thread only; the delegate is not retained.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/shared_instance.h"
#include "platform/base/timer.h"
#include "src/wechat/WXApi.h"
#include "src/wechat/WXUIWebViewControll.h"

inline constexpr const char* kWXOpenBaseURLSetting = "wechat_open_base_url";

class WapAuthHandler : public WXUIWebViewControllDelegate,
                       public std::enable_shared_from_this<WapAuthHandler> {
 public:
  static std::shared_ptr<WapAuthHandler> shareWapAuthHandlerInstance();
  // Test hook: ends a running flow without callbacks and drops the shared instance.
  static void resetForTesting();

  // None when the open platform's web origin (kWXOpenBaseURLSetting) is unset or https
  // (net::mayCarrySecret); else the message that names the setting.
  static std::optional<std::string> checkTransport();

  // Starts a flow (ending an earlier one); true.
  bool beginWapAuth(const std::shared_ptr<SendAuthReq>& req,
                    const std::shared_ptr<ui::ViewController>& currentVC, const std::string& appId,
                    const std::shared_ptr<WXApiDelegate>& delegate);
  // True when the URL is this flow's "wapoauth" return and the next page was loaded.
  bool handleWapOAuthOpenUrl(const std::string& url);
  // The SMS authorisation page a "<appId>://wapoauth?<params>" URL leads to, on the open platform's
  // origin `openBase`; none for another URL or one without parameters.
  static std::optional<std::string> smsAuthorizePage(const std::string& url, const std::string& openBase,
                                                     const std::string& appId, const std::string& scope,
                                                     const std::string& state, uint64_t uid);
  // False when no flow runs; else closes the pages, true.
  bool endWapAuth();
  // The cancel button: a SendAuthResp with errCode -2 to the delegate, then endWapAuth.
  void cancelWapOAuth();
  // No callback: the flow stops and the pages close.
  void onCancelOAuthWebView();

  void onHiddenLeftBar() override;
  void onShowLeftBar() override;

  // The page controller, created when there is none.
  std::shared_ptr<WXUIWebViewControll> getWebViewController();
  std::string getMobileCheckUrl() const;
  static std::map<std::string, std::string> parseURLParams(const std::string& query) {
    return WXApi::parseURLParams(query);
  }

  bool running() const { return running_; }
  uint64_t timeStamp() const { return timeStamp_; }
  const std::string& appId() const { return appId_; }

 private:
  // The shared handler; dropped, its flow ends without callbacks.
  static base::SharedInstance<WapAuthHandler> shared_;

  std::shared_ptr<WXBarButtonItem> cancelButton();
  void closePages();

  std::shared_ptr<WXUIWebViewControll> webViewController_;
  std::shared_ptr<ui::ViewController> presented_;  // the navigation controller holding the pages
  std::string appId_;
  uint64_t timeStamp_ = 0;
  std::shared_ptr<SendAuthReq> sendAuthReq_;
  std::weak_ptr<WXApiDelegate> delegate_;
  bool running_ = false;
  std::shared_ptr<base::Timer> firstLoad_;
};
