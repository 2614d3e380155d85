#pragma once
// WXApi: the app's one entry point into the WeChat kit: registration with the WeChat client, the two
// install probes, sending requests and responses to the client, and turning the URLs that the client
// opens in the app back into requests and responses for a WXApiDelegate.
//
// Two roads lead to the client. The record road: the request or response becomes an
// AppCommunicateData record, the record goes on a pasteboard under the app id (AppCommunicate) and
// the client is opened with "weixin://app/<app id>/sendreq/?" or ".../sendresp/?". The direct road:
// authorisation (systems from 7 on), payment, business profile, business web page and card package
// requests carry their data in the query of a client URL. Answers come back as URLs whose scheme is
// the app id: "oauth", "pay/", "cardPackage/" and the web authorisation's "wapoauth" carry their data
// in the query; every other answer is a record on the pasteboard.
//
// An answer is taken only for a request the kit sent and still waits for, and once: an authorisation
// return (by URL or record) only for a waiting authorisation that carried the same state, a payment
// or card-package return only while such a request waits, a share's response record only while a
// share sent by record waits. A refused answer reaches no delegate and changes nothing (not the kept
// conversation account either). The record read is always one the client left for the app: the
// app's own record, until the client takes it, is neither read nor cleared.
//
// Everything fails by answering false (or none); nothing is logged (but a set-up refused for its
// settings, whose log line names the setting) and nothing throws. URLs and
// records from other apps are untrusted: what does not parse is no answer. Main thread only; the
// delegate is called synchronously from handleOpenURL and is not retained.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "src/wechat/WXApiObject.h"

namespace ui {
class ViewController;
}

// The receiver of what the WeChat client sends the app; both methods are optional.
class WXApiDelegate {
 public:
  virtual ~WXApiDelegate() = default;
  virtual void onReq(const std::shared_ptr<BaseReq>& /*req*/) {}
  virtual void onResp(const std::shared_ptr<BaseResp>& /*resp*/) {}
};

// The setting naming the host of the store page getWXAppInstallUrl points at.
inline constexpr const char* kWXAppStoreHostSetting = "wechat_app_store_host";

class WXApi {
 public:
  // The kit's version.
  static std::string getApiVersion() { return "1.5"; }

  // Keeps the app id (replacing an earlier one) and registers it with the client; false for no app
  // id, or when the settings name the web sign-in's pages over plain http
  // (WapAuthHandler::checkTransport): then no app id stays registered, and every call that needs one
  // (each send, the web sign-in, the client probes) fails at once. Also starts the usage analytics.
  static bool registerApp(const WXText& appId);
  static bool registerApp(const WXText& appId, const WXText& description);

  // Whether the client answers its URL for the registered app id (false before registration) /
  // answers "wechat://".
  static bool isWXAppInstalled();
  static bool isWXAppSupportApi();
  // The store page of the client: http, the host of kWXAppStoreHostSetting, "/cn/app/id414478124?mt=8".
  static std::string getWXAppInstallUrl();
  // Forgets the kept account and opens the client.
  static bool openWXApp();

  // Handles a URL the client opened in the app (see above); false for no delegate.
  static bool handleOpenURL(const std::string& url, const std::shared_ptr<WXApiDelegate>& delegate);
  // Sends a request by the road of its class; the openURL result, false when nothing was opened.
  static bool sendReq(const std::shared_ptr<BaseReq>& req);
  static bool sendResp(const std::shared_ptr<BaseResp>& resp);
  // With the client installed: sendReq. Without it: the web authorisation, presented from the view
  // controller, its cancel reported to the delegate. False at once before a registration.
  static bool sendAuthReq(const std::shared_ptr<SendAuthReq>& req,
                          const std::shared_ptr<ui::ViewController>& viewController,
                          const std::shared_ptr<WXApiDelegate>& delegate);

  // ---- The roads (internal, callable for tests)
  // The fields of a query (base::fieldsOf) that hold "=": the name percent-decoded, the value as
  // written (not unescaped), the first field of each name.
  static std::map<std::string, std::string> parseURLParams(const std::string& query);
  static bool handleAuthOpenUrl(const std::string& url, const std::shared_ptr<WXApiDelegate>& delegate);
  static bool handlePayOpenUrl(const std::string& url, const std::shared_ptr<WXApiDelegate>& delegate);
  static bool handleAddCardOpenUrl(const std::string& url, const std::shared_ptr<WXApiDelegate>& delegate);
  // Whether the URL begins with "<app id>://<rest>" (and, with `longer`, goes on after it).
  static bool isReturnURL(const std::string& url, const char* rest, bool longer);
  // The web authorisation ended without a return (cancelled, its pages closed): no later return is
  // taken for it.
  static void webAuthEnded();
  // The client URL a request / response was stored for; none when it breaks a limit or cannot be
  // stored.
  static WXText packReq(const std::shared_ptr<BaseReq>& req);
  static WXText packResp(const std::shared_ptr<BaseResp>& resp);
  static bool auth(const std::shared_ptr<SendAuthReq>& req);
  static bool pay(const std::shared_ptr<PayReq>& req);
  static bool openProfile(const std::shared_ptr<JumpToBizProfileReq>& req);
  static bool jumpToBizWebview(const std::shared_ptr<JumpToBizWebviewReq>& req);
  static bool addCardToWXCardPackageReq(const std::shared_ptr<AddCardToWXCardPackageReq>& req);

  // The registration kept, none before registerApp; the description it was given.
  static WXText registeredAppId();
  static std::string registeredDescription();
  // The conversation account of the last record taken, written into the next record sent.
  static WXText keptConversationAccount();
  // Test hook: forgets the registration, the kept account, the registration object's observer, a
  // running web authorisation and the cached platform facts. With an app id, the kit then answers
  // as if that id had been registered, without the registration's side effects (for fuzzing).
  static void resetForTesting(const WXText& appId = std::nullopt);
};
