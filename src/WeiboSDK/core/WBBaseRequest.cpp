/*
 * Defines the requests and responses passed to and from the Weibo client, and how each is turned
 * into a dictionary and back. Store methods write the parent's fields first and then their own,
 * either through the field tables or as nested dictionaries; load methods mirror this. Each
 * request names its answer class through makeAssociatedResponse, which canAssociateWithResponse
 * and the install alert build on. Responses find their originating request by requestID on the
 * pasteboard, both to recover its userInfo and to delete it along with themselves.
 */
#include "src/WeiboSDK/core/WBBaseRequest.h"

#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "src/WeiboSDK/core/WBRecordFields.h"
#include "src/WeiboSDK/core/WBSDKKitState.h"
#include "src/WeiboSDK/core/WeiboSDK.h"

namespace {

// The limit is counted in UTF-16 code units, so a character outside the basic plane counts as two.
constexpr size_t kMaxAuthTextUnits = 1024;

// The stored fields, class by class (a subclass's table adds to its parent's).
const WBField<WBBaseRequest> kBaseRequestFields[] = {{"requestID", &WBBaseRequest::requestID}};
// Each row pairs a dictionary key with a member pointer. The store and load methods below pass
// whole tables, so a new stored field only needs a new row.
const WBField<WBAuthorizeRequest> kAuthorizeRequestFields[] = {
    {"redirectURI", &WBAuthorizeRequest::redirectURI}, {"scope", &WBAuthorizeRequest::scope}};
const WBField<WBBaseResponse> kBaseResponseFields[] = {{"responseID", &WBBaseResponse::responseID},
                                                       {"requestID", &WBBaseResponse::requestID},
                                                       {"statusCode", &WBBaseResponse::statusCode}};
// Also stored inside a send-message response, under "authResponse." + key.
const WBField<WBAuthorizeResponse> kAuthorizeResponseFields[] = {
    {"userID", &WBAuthorizeResponse::userID},
    {"accessToken", &WBAuthorizeResponse::accessToken},
    {"expirationDate", &WBAuthorizeResponse::expirationDate},
    {"refreshToken", &WBAuthorizeResponse::refreshToken}};
// With this prefix, the nested userID lands under authResponse.userID, beside the outer response's
// own keys.
constexpr std::string_view kAuthResponsePrefix = "authResponse.";
const WBField<WBPaymentResponse> kPaymentResponseFields[] = {
    {"payStatusCode", &WBPaymentResponse::payStatusCode},
    {"payStatusMessage", &WBPaymentResponse::payStatusMessage}};

// Returns null when the key is missing, so the loaders below treat an absent nested object as
// none.
const base::Dictionary* dictFor(const base::Dictionary& dict, std::string_view key) {
  const base::Value* v = dict.objectForKey(key);
  return v ? v->dictionary() : nullptr;
}

}  // namespace

// ---- Requests

std::shared_ptr<WBBaseResponse> WBBaseRequest::makeAssociatedResponse() const {
  LW_DCHECK_MAIN_THREAD();
  // The base request is answered by a plain WBBaseResponse; subclasses override this to name their
  // own answer class.
  return WBBaseResponse::response();
}

bool WBBaseRequest::canAssociateWithResponse(const WBBaseResponse& response) const {
  LW_DCHECK_MAIN_THREAD();
  // A fresh prototype from the virtual override stands in for this request's answering class.
  auto prototype = makeAssociatedResponse();
  // Of the answering class or derived from it: the answering class's name in the chain is enough for
  // the kit's flat hierarchy, where every response class derives from WBBaseResponse directly.
  const bool kindMatches =
      prototype->className() == "WBBaseResponse" || response.className() == prototype->className();
  if (!kindMatches) return false;
  // The apps must agree: if both are unset the answer matches, if both are set they must be equal,
  // and if exactly one is set it never matches.
  if (!app && !response.app) return true;
  return app && response.app && app->isEqual(*response.app);
}

void WBBaseRequest::storeToDictionary(base::Dictionary& dict) const {
  LW_DCHECK_MAIN_THREAD();
  // The parent's fields are written first, then this table; every store method below keeps that
  // order.
  WBDataTransferObject::storeToDictionary(dict);
  wbStoreFields(*this, kBaseRequestFields, dict);
}

void WBBaseRequest::loadFromDictionary(const base::Dictionary& dict) {
  LW_DCHECK_MAIN_THREAD();
  wbLoadFields(*this, kBaseRequestFields, dict);
}

WBText WBAuthorizeRequest::validate() const {
  LW_DCHECK_MAIN_THREAD();
  // A missing redirectURI and an overlong one share one message. scope may be absent but is held
  // to the same limit, so 1025 units fail.
  if (!redirectURI || base::utf16Length(*redirectURI) > kMaxAuthTextUnits)
    return "认证请求中的redirectURI不能为空且长度不能大于1K";
  if (scope && base::utf16Length(*scope) > kMaxAuthTextUnits) return "认证请求中的scope长度不能大于1K";
  return std::nullopt;
}

std::shared_ptr<WBBaseResponse> WBAuthorizeRequest::makeAssociatedResponse() const {
  LW_DCHECK_MAIN_THREAD();
  return std::make_shared<WBAuthorizeResponse>();
}

void WBAuthorizeRequest::storeToDictionary(base::Dictionary& dict) const {
  LW_DCHECK_MAIN_THREAD();
  WBBaseRequest::storeToDictionary(dict);
  wbStoreFields(*this, kAuthorizeRequestFields, dict);
}

void WBAuthorizeRequest::loadFromDictionary(const base::Dictionary& dict) {
  LW_DCHECK_MAIN_THREAD();
  WBBaseRequest::loadFromDictionary(dict);
  wbLoadFields(*this, kAuthorizeRequestFields, dict);
}

std::shared_ptr<WBSendMessageToWeiboRequest> WBSendMessageToWeiboRequest::requestWithMessage(
    std::shared_ptr<WBMessageObject> message) {
  LW_DCHECK_MAIN_THREAD();
  auto request = std::make_shared<WBSendMessageToWeiboRequest>();
  request->message = std::move(message);
  return request;
}

std::shared_ptr<WBSendMessageToWeiboRequest> WBSendMessageToWeiboRequest::requestWithMessage(
    std::shared_ptr<WBMessageObject> message, std::shared_ptr<WBAuthorizeRequest> authRequest,
    WBText accessToken) {
  LW_DCHECK_MAIN_THREAD();
  auto request = requestWithMessage(std::move(message));
  request->authRequest = std::move(authRequest);
  request->access_token = std::move(accessToken);
  // Only this overload sets shouldShowComposerIfCannotShareInWBApp; the plain one leaves it at its
  // default.
  request->shouldShowComposerIfCannotShareInWBApp = true;
  return request;
}

WBText WBSendMessageToWeiboRequest::validate() const {
  LW_DCHECK_MAIN_THREAD();
  // A missing message is an error; otherwise the message's own validate decides.
  if (!message) return "请求中的消息体不能为空";
  return message->validate();
}

std::shared_ptr<WBBaseResponse> WBSendMessageToWeiboRequest::makeAssociatedResponse() const {
  LW_DCHECK_MAIN_THREAD();
  return std::make_shared<WBSendMessageToWeiboResponse>();
}

void WBSendMessageToWeiboRequest::storeToDictionary(base::Dictionary& dict) const {
  LW_DCHECK_MAIN_THREAD();
  WBBaseRequest::storeToDictionary(dict);
  // With no message no key is written, and the loader resets message to null when the key is
  // missing, so an absent message stays absent on a round trip.
  if (message)
    dict.setObject(base::Value(WBMessageObject::dictionaryWithMessage(*message)), base::Value("message"));
}

void WBSendMessageToWeiboRequest::loadFromDictionary(const base::Dictionary& dict) {
  LW_DCHECK_MAIN_THREAD();
  WBBaseRequest::loadFromDictionary(dict);
  const base::Dictionary* m = dictFor(dict, "message");
  message = m ? WBMessageObject::messageWithDictionary(*m) : nullptr;
}

std::shared_ptr<WBBaseResponse> WBProvideMessageForWeiboRequest::makeAssociatedResponse() const {
  LW_DCHECK_MAIN_THREAD();
  return std::make_shared<WBProvideMessageForWeiboResponse>();
}

std::shared_ptr<WBPaymentRequest> WBPaymentRequest::requestWithOrder(std::shared_ptr<WBOrderObject> order) {
  LW_DCHECK_MAIN_THREAD();
  auto request = std::make_shared<WBPaymentRequest>();
  request->order = std::move(order);
  return request;
}

WBText WBPaymentRequest::validate() const {
  LW_DCHECK_MAIN_THREAD();
  if (!order) return "请求中的订单结构不能为空";
  return order->validate();
}

std::shared_ptr<WBBaseResponse> WBPaymentRequest::makeAssociatedResponse() const {
  LW_DCHECK_MAIN_THREAD();
  return std::make_shared<WBPaymentResponse>();
}

void WBPaymentRequest::storeToDictionary(base::Dictionary& dict) const {
  LW_DCHECK_MAIN_THREAD();
  WBBaseRequest::storeToDictionary(dict);
  if (order) dict.setObject(base::Value(WBOrderObject::dictionaryWithOrder(*order)), base::Value("order"));
}

void WBPaymentRequest::loadFromDictionary(const base::Dictionary& dict) {
  LW_DCHECK_MAIN_THREAD();
  WBBaseRequest::loadFromDictionary(dict);
  const base::Dictionary* o = dictFor(dict, "order");
  order = o ? WBOrderObject::orderWithDictionary(*o) : nullptr;
}

// The current app is stamped at construction, so whenever currentApp gives one,
// canAssociateWithResponse needs an equal app on the answer.
WBSDKAppRecommendRequest::WBSDKAppRecommendRequest() {
  LW_DCHECK_MAIN_THREAD();
  app = WeiboSDK3rdApp::currentApp();
}

std::shared_ptr<WBSDKAppRecommendRequest> WBSDKAppRecommendRequest::requestWithUIDs(
    std::vector<std::string> uids, WBText accessToken) {
  LW_DCHECK_MAIN_THREAD();
  auto request = std::make_shared<WBSDKAppRecommendRequest>();
  request->uids = std::move(uids);
  request->access_token = std::move(accessToken);
  return request;
}

// ---- Responses

WBText WBBaseResponse::validateBeforeSend() const {
  LW_DCHECK_MAIN_THREAD();
  // A response that reports failure skips validation entirely, so an error answer with empty
  // fields still passes.
  if (statusCode != WBResponseStatusSuccess) return std::nullopt;
  return WBDataTransferObject::validateBeforeSend();
}

WBText WBBaseResponse::validateAfterReceive() const {
  LW_DCHECK_MAIN_THREAD();
  if (statusCode != WBResponseStatusSuccess) return std::nullopt;
  return WBDataTransferObject::validateAfterReceive();
}

void WBBaseResponse::storeToDictionary(base::Dictionary& dict) const {
  LW_DCHECK_MAIN_THREAD();
  WBDataTransferObject::storeToDictionary(dict);
  wbStoreFields(*this, kBaseResponseFields, dict);
}

void WBBaseResponse::loadFromDictionary(const base::Dictionary& dict) {
  LW_DCHECK_MAIN_THREAD();
  wbLoadFields(*this, kBaseResponseFields, dict);
}

// A pasteboard entry under this ID that is not a response yields null, and no userInfo is filled.
std::shared_ptr<WBBaseResponse> WBBaseResponse::responseFromPasteboardWithID(const std::string& id) {
  LW_DCHECK_MAIN_THREAD();
  auto response =
      std::dynamic_pointer_cast<WBBaseResponse>(objectFromPasteboardWithID(WBTransferKind::Response, id));
  if (!response) return nullptr;
  response->fillRequestUserInfo();
  return response;
}

void WBBaseResponse::fillRequestUserInfo() {
  LW_DCHECK_MAIN_THREAD();
  // Without a requestID, requestUserInfo is left as it was.
  if (!requestID) return;
  auto request = objectFromPasteboardWithID(WBTransferKind::Request, *requestID);
  if (request) requestUserInfo = request->userInfo;
  // This is the fallback when the request is not on the pasteboard and the private pasteboard
  // cannot be read. The cached entry is used once and then erased, so a second call for the same
  // ID finds nothing.
  if (!request && !WeiboSDK::canAccessPrivatePasteboard()) {
    auto& cache = WBSDKKitState::requestUserInfoCache();
    if (auto it = cache.find(*requestID); it != cache.end()) {
      requestUserInfo = it->second;
      cache.erase(it);
    }
  }
}

void WBBaseResponse::removeFromPasteboard() const {
  LW_DCHECK_MAIN_THREAD();
  WBDataTransferObject::removeFromPasteboard();
  // The originating request is deleted too, so the pair leaves the pasteboard together.
  if (requestID) removeFromPasteboardWithID(WBTransferKind::Request, *requestID);
}

WBText WBAuthorizeResponse::validate() const {
  LW_DCHECK_MAIN_THREAD();
  // The fields are checked in order and only the first missing one is reported; refreshToken is
  // optional.
  if (!userID) return "认证响应中的userID不能为空";
  if (!accessToken) return "认证响应中的accessToken不能为空";
  if (!expirationDate) return "认证响应中的expirationDate不能为空";
  return std::nullopt;
}

bool WBAuthorizeResponse::carriesSecret() const {
  LW_DCHECK_MAIN_THREAD();
  // An empty token counts as carrying no secret.
  return (accessToken && !accessToken->empty()) || (refreshToken && !refreshToken->empty());
}

bool WBSendMessageToWeiboResponse::carriesSecret() const {
  LW_DCHECK_MAIN_THREAD();
  // This is also true when loading found a prefixed token without a prefixed userID, a case in
  // which no authResponse is built.
  return tokenWithoutUser_ || (authResponse && authResponse->carriesSecret());
}

bool WBSDKAppRecommendResponse::carriesSecret() const {
  LW_DCHECK_MAIN_THREAD();
  return (authResponse && authResponse->carriesSecret()) || (accessToken && !accessToken->empty()) ||
         (refreshToken && !refreshToken->empty());
}

void WBAuthorizeResponse::storeToDictionary(base::Dictionary& dict) const {
  LW_DCHECK_MAIN_THREAD();
  WBBaseResponse::storeToDictionary(dict);
  wbStoreFields(*this, kAuthorizeResponseFields, dict);
}

void WBAuthorizeResponse::loadFromDictionary(const base::Dictionary& dict) {
  LW_DCHECK_MAIN_THREAD();
  WBBaseResponse::loadFromDictionary(dict);
  wbLoadFields(*this, kAuthorizeResponseFields, dict);
}

void WBSendMessageToWeiboResponse::storeToDictionary(base::Dictionary& dict) const {
  LW_DCHECK_MAIN_THREAD();
  WBBaseResponse::storeToDictionary(dict);
  // The nested response's fields are written flat into this same dictionary under the prefix, not
  // as a sub-dictionary.
  if (authResponse) wbStoreFields(*authResponse, kAuthorizeResponseFields, dict, kAuthResponsePrefix);
}

void WBSendMessageToWeiboResponse::loadFromDictionary(const base::Dictionary& dict) {
  LW_DCHECK_MAIN_THREAD();
  WBBaseResponse::loadFromDictionary(dict);
  // An authResponse that is already present is kept, and the prefixed keys are not read again.
  if (authResponse) return;
  // The prefixed userID decides whether a nested response is built. For example,
  // authResponse.accessToken alone only sets tokenWithoutUser_.
  if (!dict.objectForKey(std::string(kAuthResponsePrefix) + "userID")) {
    tokenWithoutUser_ = dict.objectForKey(std::string(kAuthResponsePrefix) + "accessToken") ||
                        dict.objectForKey(std::string(kAuthResponsePrefix) + "refreshToken");
    return;
  }
  authResponse = WBAuthorizeResponse::response();
  wbLoadFields(*authResponse, kAuthorizeResponseFields, dict, kAuthResponsePrefix);
}

std::shared_ptr<WBProvideMessageForWeiboResponse> WBProvideMessageForWeiboResponse::responseWithMessage(
    std::shared_ptr<WBMessageObject> message) {
  LW_DCHECK_MAIN_THREAD();
  auto response = std::make_shared<WBProvideMessageForWeiboResponse>();
  response->message = std::move(message);
  return response;
}

WBText WBProvideMessageForWeiboResponse::validate() const {
  LW_DCHECK_MAIN_THREAD();
  // The same rule as the send request applies: a missing message is an error, and otherwise the
  // message validates itself.
  if (!message) return "响应中的消息体不能为空";
  return message->validate();
}

void WBProvideMessageForWeiboResponse::storeToDictionary(base::Dictionary& dict) const {
  LW_DCHECK_MAIN_THREAD();
  WBBaseResponse::storeToDictionary(dict);
  if (message)
    dict.setObject(base::Value(WBMessageObject::dictionaryWithMessage(*message)), base::Value("message"));
}

void WBProvideMessageForWeiboResponse::loadFromDictionary(const base::Dictionary& dict) {
  LW_DCHECK_MAIN_THREAD();
  WBBaseResponse::loadFromDictionary(dict);
  const base::Dictionary* m = dictFor(dict, "message");
  message = m ? WBMessageObject::messageWithDictionary(*m) : nullptr;
}

void WBPaymentResponse::storeToDictionary(base::Dictionary& dict) const {
  LW_DCHECK_MAIN_THREAD();
  WBBaseResponse::storeToDictionary(dict);
  // The payment fields sit unprefixed beside the base response's keys.
  wbStoreFields(*this, kPaymentResponseFields, dict);
}

void WBPaymentResponse::loadFromDictionary(const base::Dictionary& dict) {
  LW_DCHECK_MAIN_THREAD();
  WBBaseResponse::loadFromDictionary(dict);
  wbLoadFields(*this, kPaymentResponseFields, dict);
}
