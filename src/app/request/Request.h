#pragma once
// Request: one method per back-end call. Each takes the caller's notification name first, builds
// the URL from the base URL of its role (BackendSettings) and a path, adds its form fields in a fixed
// order and starts the request; the reply arrives as BaseRequest's result notification. A call
// whose base URL, certificate or signing key is missing is not sent: its notification arrives
// without an object on a later turn of the main run loop.
//
// Encrypted calls (sign-up, reset, log-in, payment) send only "data" and "encryptkey" (EncryptedCall)
// and carry {"KEY": key text} in their user info, which the result of an HTTP 200 reply repeats.
// The values of the sign-up, reset and log-in texts are form-escaped (percentEscapeForQuery), so a
// password holding "&" or "=" arrives whole; digits and letters go out unchanged.
//
// Screens name their notifications ZQUtil::NotificationName(<base name>, <screen id>) with the base
// names below. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/value.h"
#include "src/app/request/BaseRequest.h"

// Base names of the result notifications.
inline constexpr const char* kNotifRequestCheckRegister = "Notif_request_checkregister";
inline constexpr const char* kNotifRequestValid = "Notif_request_valid";
inline constexpr const char* kNotifRequestRegister = "Notif_request_register";
inline constexpr const char* kNotifRequestReset = "Notif_request_reset";
inline constexpr const char* kNotifRequestLogin = "Notif_request_login";
inline constexpr const char* kNotifRequestAsyLogin = "Notif_request_asylogin";
inline constexpr const char* kNotifRequestProxyNode = "Notif_request_proxynode";
inline constexpr const char* kNotifRequestProxyNodeCallback = "Notif_request_proxynodecallback";
inline constexpr const char* kNotifRequestCustomerSupport = "Notif_request_customer_support";
inline constexpr const char* kNotifRequestCheckNetwork = "Notif_request_checknetwork";
inline constexpr const char* kNotifRequestLinkNetwork = "Notif_request_linknetwork";
inline constexpr const char* kNotifRequestCheckServer = "Notif_request_checkserver";
inline constexpr const char* kNotifRequestLinkServer = "Notif_request_linkserver";
inline constexpr const char* kNotifRequestTqAuth = "Notif_request_tqauth";
inline constexpr const char* kNotifRequestTqAuthCallback = "Notif_request_tqauthcallback";
inline constexpr const char* kNotifRequestWxAuth = "Notif_request_wxauth";
inline constexpr const char* kNotifRequestWxAuthCallback = "Notif_request_wxauthcallback";
inline constexpr const char* kNotifRequestHomeAds = "Notif_request_homeads";
inline constexpr const char* kNotifRequestNetworkSpeed = "Notif_request_networkspeed";
inline constexpr const char* kNotifRequestInvite = "Notif_request_invite";
inline constexpr const char* kNotifRequestTask = "Notif_request_task";
inline constexpr const char* kNotifRequestShareComplete = "Notif_request_sharecomplete";

// The fixed text of the device fields of a speed report.
inline constexpr const char* kSpeedReportUnknownField = "ios/取不到数据";

class Request : public BaseRequest {
 public:
  static std::shared_ptr<Request> create() { return std::make_shared<Request>(); }

  // Accounts.
  // GET "/v2/api/user/info?name=<phone, percent-escaped>".
  void checkIsRegister(std::string_view notificationName, std::string_view phone);
  void Valid(std::string_view notificationName, std::string_view mobile, int type, int msgType);
  void ValidCheck(std::string_view notificationName, std::string_view idEx, std::string_view code, int type);
  void MobileSignup(std::string_view notificationName, std::string_view password, std::string_view idEx,
                    std::string_view code);
  void Reset(std::string_view notificationName, int64_t uid, std::string_view idEx, std::string_view code,
             std::string_view password);
  // `device` is not read: the call always says "device=18".
  void Login(std::string_view notificationName, std::string_view account, std::string_view password,
             int device);
  void requestPrepayId(std::string_view notificationName);

  // Configuration server and node server (the node server's URL comes from the configuration
  // server's reply; it gets the identity headers only on one of the back end's origins).
  void proxyNode(std::string_view notificationName);
  void proxyNodeCallback(std::string_view notificationName, std::string_view url);
  // The node server's configuration URL from the configuration server's reply ("server_ip",
  // "server_port"): "https://<ip>:<port>/api2/network/get_node_cfg". The node server is the back
  // end's and receives the identity headers, so it is reached over TLS only.
  static std::string nodeConfigURL(std::string_view ip, std::string_view port);

  // Portal client and probe.
  void synclogin(std::string_view notificationName);
  void checkServer(std::string_view notificationName);
  // The probe: redirects are not followed, so a captive portal's 30x arrives with its "Location".
  void checkBaidu(std::string_view notificationName);
  void tqAuth(std::string_view notificationName, std::string_view gw_id, std::string_view port,
              std::string_view address, std::string_view mac, const std::optional<std::string>& offClient);
  // The gateway's URLs (from the replies of tqAuth and weixinAuth): GETs without the identity headers.
  void tqCallBack(std::string_view notificationName, std::string_view url);
  void weixinAuth(std::string_view notificationName, std::string_view auth);
  void weixinCallBack(std::string_view notificationName, std::string_view url);
  void stopnetwork(std::string_view notificationName);
  void networkSpeed(std::string_view notificationName, float speed, std::string_view content);
  void customerSupport(std::string_view notificationName, std::string_view proxy);

  // Campaign.
  void homeAds(std::string_view notificationName, int position);
  void invite(std::string_view notificationName, std::string_view phones, int activityId);
  void task(std::string_view notificationName);
  // "sign" = HMAC-SHA1 with the mission signing key over "identify=<identify>param=<param>type=<type>".
  void shareComplete(std::string_view notificationName, const base::Value& type, const base::Value& param,
                     const base::Value& identify);

 private:
  // The form request for base + path; none (and the failure notification) without the base URL.
  std::shared_ptr<HCFormDataRequest> form(const std::optional<std::string>& base, std::string_view path,
                                          std::string_view notificationName);
  void get(const std::optional<std::string>& base, std::string_view path, std::string_view notificationName);
  // An encrypted call; `signer`, when given, signs each of its sends (see HCRequestOptions::setSigner).
  void encrypted(const std::optional<std::string>& base, std::string_view path,
                 std::string_view notificationName, std::string_view plainText, HCSendSigner signer = {});
};
