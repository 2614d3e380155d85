/*
 * Turns each back-end call into one request. The role's base URL comes from BackendSettings, and
 * the helpers form and get either build a form request or issue a GET. When the base URL is
 * absent, they queue the failure notification instead of sending. Public calls add their fields in
 * a fixed order and start the request with postData, getData or getAnonymousData from BaseRequest.
 * Encrypted calls hand their plain text to EncryptedCall, which supplies the posted fields and the
 * user info. shareComplete adds an HMAC-SHA1 signature, and every public call begins with the
 * main-thread check.
 */
#include "src/app/request/Request.h"

#include "platform/base/format.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "src/Config/EncryptedCall.h"
#include "src/Config/HMACSHA1.h"
#include "src/Config/SigningKeys.h"
#include "src/Config/ZQUtil.h"
#include "src/ZqUtils/ZQDate.h"
#include "src/app/request/Authorization.h"
#include "src/app/request/BackendSettings.h"

// The URL is base joined to path by ZQUtil::Connect. A null return means the failure notification
// is already queued, so callers must simply return without posting anything.
std::shared_ptr<HCFormDataRequest> Request::form(const std::optional<std::string>& base,
                                                 std::string_view path, std::string_view notificationName) {
  if (!base) {
    postFailureLater(std::string(notificationName));
    return nullptr;
  }
  return postInitData(ZQUtil::Connect(*base, path), notificationName);
}

void Request::get(const std::optional<std::string>& base, std::string_view path,
                  std::string_view notificationName) {
  // Returning the void result of postFailureLater ends the call, and no GET is made.
  if (!base) return postFailureLater(std::string(notificationName));
  getData(ZQUtil::Connect(*base, path), notificationName);
}

void Request::encrypted(const std::optional<std::string>& base, std::string_view path,
                        std::string_view notificationName, std::string_view plainText, HCSendSigner signer) {
  // A null request means form has already queued the failure, so no second notification is posted
  // here.
  auto request = form(base, path, notificationName);
  if (!request) return;
  // The signer is attached before any field is added or postData runs, so it is in place for the
  // first send.
  if (signer) request->setSigner(std::move(signer));
  // Without its fields the call would reach the back end empty: it is not sent at all.
  auto call = EncryptedCall::make(plainText);
  // The form request built above is dropped unsent, and only the failure notification goes out.
  if (!call) return postFailureLater(std::string(notificationName));
  // Set before postData, so the result notification can carry this user info back.
  request->setUserInfo(base::Value(call->userInfo()));
  // addPostValue takes the value first and the key second, as in every call here. The fields are
  // added in the order EncryptedCall returns them.
  for (const auto& [key, value] : call->fields()) request->addPostValue(value, key);
  postData(request);
}

// ---- Accounts

namespace {

// A value inside an encrypted body, form-escaped so that "&" or "=" in a password cannot split it.
// Digits and letters go out unchanged.
std::string q(std::string_view value) {
  return base::percentEscapeForQuery(value);
}

}  // namespace

void Request::checkIsRegister(std::string_view notificationName, std::string_view phone) {
  LW_DCHECK_MAIN_THREAD();
  auto base = BackendSettings::accountsBaseURL();
  if (!base) return postFailureLater(std::string(notificationName));
  // Only the phone is escaped, and the query is appended after Connect rather than passed as part
  // of the path.
  std::string url = base::format("%@?name=%@", ZQUtil::Connect(*base, "/v2/api/user/info"),
                                 base::percentEscapeForQuery(phone));
  getData(url, notificationName);
}

void Request::Valid(std::string_view notificationName, std::string_view mobile, int type, int msgType) {
  LW_DCHECK_MAIN_THREAD();
  auto request = form(BackendSettings::accountsBaseURL(), "/v2/api/user/valid", notificationName);
  if (!request) return;
  request->addPostValue(mobile, "mobile");
  // The two ints are posted as numbers, in the order type, then msg.
  request->addPostValue(type, "type");
  request->addPostValue(msgType, "msg");
  postData(request);
}

void Request::ValidCheck(std::string_view notificationName, std::string_view idEx, std::string_view code,
                         int type) {
  LW_DCHECK_MAIN_THREAD();
  auto request = form(BackendSettings::accountsBaseURL(), "/v2/api/user/valid_check", notificationName);
  if (!request) return;
  request->addPostValue(idEx, "id");
  request->addPostValue(code, "code");
  request->addPostValue(type, "type");
  postData(request);
}

void Request::MobileSignup(std::string_view notificationName, std::string_view password,
                           std::string_view idEx, std::string_view code) {
  LW_DCHECK_MAIN_THREAD();
  // Each caller-supplied value passes through q, but kAuthorizationAppName is inserted as it is.
  encrypted(
      BackendSettings::accountsBaseURL(), "/v2/api/user/mobile_signup", notificationName,
      base::format("password=%@&id=%@&code=%@&app=%@", q(password), q(idEx), q(code), kAuthorizationAppName));
}

void Request::Reset(std::string_view notificationName, int64_t uid, std::string_view idEx,
                    std::string_view code, std::string_view password) {
  LW_DCHECK_MAIN_THREAD();
  // %lld needs a long long, so uid is cast; int64_t is not guaranteed to be the same type.
  encrypted(BackendSettings::accountsBaseURL(), "/v2/api/user/reset", notificationName,
            base::format("uid=%lld&id=%@&code=%@&password=%@", static_cast<long long>(uid), q(idEx), q(code),
                         q(password)));
}

// The fourth parameter is unnamed and never read. The body always carries device=18, and the nonce
// is the current time in milliseconds.
void Request::Login(std::string_view notificationName, std::string_view account, std::string_view password,
                    int) {
  LW_DCHECK_MAIN_THREAD();
  // The nonce is in the body, made once: the log-in goes out once, never again on its own (a cut one
  // fails, and the user's next tap makes a new one).
  encrypted(BackendSettings::accountsBaseURL(), "/v2/api/user/login", notificationName,
            base::format("name=%@&password=%@&device=18&nonce=%lld&app=%@", q(account), q(password),
                         static_cast<long long>(ZQDate::currentTimeMillis()), kAuthorizationAppName),
            Authorization::sendOnceSigner());
}

// Both the payment proxy node and the callback URL are required; if either is missing, only the
// failure is posted. Unlike the account calls, nothing here goes through q: the order text and the
// callback URL are inserted as they are.
void Request::requestPrepayId(std::string_view notificationName) {
  LW_DCHECK_MAIN_THREAD();
  auto node = BackendSettings::paymentProxyNode();
  auto callback = BackendSettings::paymentCallbackURL();
  if (!node || !callback) return postFailureLater(std::string(notificationName));
  std::string order = base::format("package=false&productId=11&proxyNode=%@", *node);
  std::string plain =
      base::format("product=初级会员&order=%@&url=%@&amount=0.01&way=40&extra=null", order, *callback);
  encrypted(BackendSettings::accountsBaseURL(), "/api/payment/pay", notificationName, plain);
}

// ---- Configuration server

void Request::proxyNode(std::string_view notificationName) {
  LW_DCHECK_MAIN_THREAD();
  auto url = BackendSettings::configServerURL();
  if (!url) return postFailureLater(std::string(notificationName));
  // The configuration server setting is a complete URL, fetched as it is with no path added.
  getData(*url, notificationName);
}

std::string Request::nodeConfigURL(std::string_view ip, std::string_view port) {
  LW_DCHECK_MAIN_THREAD();
  return base::format("https://%@:%@/api2/network/get_node_cfg", ip, port);
}

void Request::proxyNodeCallback(std::string_view notificationName, std::string_view url) {
  LW_DCHECK_MAIN_THREAD();
  // The URL from the configuration reply goes through getData, unlike the gateway URLs, which use
  // getAnonymousData.
  getData(url, notificationName);
}

// ---- Portal client and probe

void Request::synclogin(std::string_view notificationName) {
  LW_DCHECK_MAIN_THREAD();
  get(BackendSettings::portalBaseURL(), "/client/synclogin", notificationName);
}

void Request::checkServer(std::string_view notificationName) {
  LW_DCHECK_MAIN_THREAD();
  get(BackendSettings::portalBaseURL(), "/client/networkstatus", notificationName);
}

void Request::checkBaidu(std::string_view notificationName) {
  LW_DCHECK_MAIN_THREAD();
  // The probe URL is posted to as it is (empty path) and has no fields. Without a probe URL, form
  // queues the failure.
  auto request = form(BackendSettings::probeURL(), "", notificationName);
  if (!request) return;
  request->setShouldRedirect(false);
  postData(request);
}

void Request::tqAuth(std::string_view notificationName, std::string_view gw_id, std::string_view port,
                     std::string_view address, std::string_view mac,
                     const std::optional<std::string>& offClient) {
  LW_DCHECK_MAIN_THREAD();
  auto request = form(BackendSettings::portalBaseURL(), "/client/startnetwork", notificationName);
  if (!request) return;
  request->addPostValue(gw_id, "gw_id");
  request->addPostValue(port, "gw_port");
  request->addPostValue(address, "gw_address");
  request->addPostValue(mac, "mac");
  // When offClient is absent, the off_client field is omitted entirely rather than sent empty.
  if (offClient) request->addPostValue(*offClient, "off_client");
  postData(request);
}

void Request::tqCallBack(std::string_view notificationName, std::string_view url) {
  LW_DCHECK_MAIN_THREAD();
  // The back end builds this URL from the gateway's redirect: the hotspot chose its host, port and
  // perhaps more, so it goes out without the device's or the account's identity.
  getAnonymousData(url, notificationName);
}

void Request::weixinAuth(std::string_view notificationName, std::string_view auth) {
  LW_DCHECK_MAIN_THREAD();
  auto request = form(BackendSettings::portalBaseURL(), "/wxclient/apply", notificationName);
  if (!request) return;
  request->addPostValue(auth, "auth");
  postData(request);
}

void Request::weixinCallBack(std::string_view notificationName, std::string_view url) {
  LW_DCHECK_MAIN_THREAD();
  // The gateway's log-in URL: as tqCallBack.
  getAnonymousData(url, notificationName);
}

void Request::stopnetwork(std::string_view notificationName) {
  LW_DCHECK_MAIN_THREAD();
  auto request = form(BackendSettings::portalBaseURL(), "/client/stopnetwork", notificationName);
  if (request) postData(request);
}

void Request::networkSpeed(std::string_view notificationName, float speed, std::string_view content) {
  LW_DCHECK_MAIN_THREAD();
  auto request = form(BackendSettings::portalBaseURL(), "/client/netspeedreport", notificationName);
  if (!request) return;
  // The float is wrapped in base::Value, whereas the int fields elsewhere are passed directly.
  request->addPostValue(base::Value(speed), "netspeed");
  request->addPostValue(content, "content");
  // All five device fields get the same fixed text, added after content in this order.
  for (const char* key : {"cpu", "memory", "sdcard", "wifiquality", "wifispeed"})
    request->addPostValue(kSpeedReportUnknownField, key);
  postData(request);
}

void Request::customerSupport(std::string_view notificationName, std::string_view proxy) {
  LW_DCHECK_MAIN_THREAD();
  auto request = form(BackendSettings::portalBaseURL(), "/client/proxynodeinfo", notificationName);
  if (!request) return;
  request->addPostValue(proxy, "proxyNode");
  postData(request);
}

// ---- Campaign

void Request::homeAds(std::string_view notificationName, int position) {
  LW_DCHECK_MAIN_THREAD();
  auto request = form(BackendSettings::campaignBaseURL(), "/get_adv/adv_list", notificationName);
  if (!request) return;
  request->addPostValue(position, "positionId");
  postData(request);
}

void Request::invite(std::string_view notificationName, std::string_view phones, int activityId) {
  LW_DCHECK_MAIN_THREAD();
  auto request = form(BackendSettings::campaignBaseURL(), "/api/activityinfo/act_sms", notificationName);
  if (!request) return;
  request->addPostValue(phones, "phones");
  request->addPostValue(activityId, "actid");
  postData(request);
}

void Request::task(std::string_view notificationName) {
  LW_DCHECK_MAIN_THREAD();
  auto request = form(BackendSettings::campaignBaseURL(), "/mission/list", notificationName);
  if (request) postData(request);
}

void Request::shareComplete(std::string_view notificationName, const base::Value& type,
                            const base::Value& param, const base::Value& identify) {
  LW_DCHECK_MAIN_THREAD();
  // The key is checked before form runs. Whichever of the key or the base URL is missing, exactly
  // one failure notification is posted.
  auto key = SigningKeys::missionSignKey();
  if (!key) return postFailureLater(std::string(notificationName));
  auto request = form(BackendSettings::campaignBaseURL(), "/mission/complete", notificationName);
  if (!request) return;
  // The signed text lists identify, param and type without separators, while the fields are posted
  // in the order type, param, identify, sign.
  std::string sign =
      HMACSHA1::hashedValue(*key, base::format("identify=%@param=%@type=%@", identify, param, type));
  request->addPostValue(type, "type");
  request->addPostValue(param, "param");
  request->addPostValue(identify, "identify");
  request->addPostValue(sign, "sign");
  postData(request);
}
