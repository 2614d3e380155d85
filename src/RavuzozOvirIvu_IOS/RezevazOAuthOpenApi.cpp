// The login facade's Open API calls: the table calls, the free-form requests, the request records
// (TCAPIRequest) and the replies handed to the session delegate.
#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "src/RavuzozOvirIvu_IOS/RezevazOAuth.h"
#include "src/RavuzozOvirIvu_IOS/TCUiKit.h"
#include "src/RavuzozOvirIvu_IOS/services/TCAPIRequest.h"
#include "src/RavuzozOvirIvu_IOS/services/TCDataReport.h"
#include "src/RavuzozOvirIvu_IOS/services/TCOpenSDKErrorUtil.h"
#include "src/RavuzozOvirIvu_IOS/services/TCSettingKeys.h"

namespace {

using Deliver = void (RezevazSessionDelegate::*)(const std::shared_ptr<APIResponse>&);

// The upload's file name when the screen hands over an empty one.
constexpr const char* kDefaultFaceFileName = "qqPic";

std::string graphOrigin() {
  return qqSetting(kQQGraphOriginSetting, kQQGraphOriginDefault);
}

bool nonEmpty(const std::optional<std::string>& s) {
  return s && !s->empty();
}

// The search resumes after the inserted text, so a replacement is never scanned again. For
// example, "&lt;&lt;" becomes "<<" in two steps.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

// One static description per Open API method. sendOpenApi builds the request and the reply route
// from it.
struct RezevazOAuth::OpenApiCall {
  const char* path;
  const char* method;
  Deliver deliver;
  bool convert;           // a retCode 0 reply takes the server's "ret" as its kit code first
  bool upload;            // the body's progress reaches the session delegate
  bool report;            // the call is reported (TCDataReport::staReportApi)
  bool userInfo = false;  // the reply may go to the head picture screen instead
};

std::shared_ptr<APIBase> RezevazOAuth::sendOpenApi(const OpenApiCall& call,
                                                   const std::shared_ptr<base::Dictionary>& params) {
  // With no valid session or open id nothing is sent and the result is null; the wrappers turn
  // that into false.
  if (!isSessionValid() || !isOpenIdValid()) return nullptr;
  // A copy: the host app's dictionary never receives the common parameters.
  auto copy = params ? params->mutableCopy() : base::Dictionary::create();
  std::weak_ptr<RezevazOAuth> self = weak_from_this();
  APIBase::Callback callback;
  if (call.userInfo) {
    // The route is fixed at send time. The head picture road sets userGetUserInfo_ to 0 and calls
    // getUserInfo, so that one call sees 0 and goes to the screen. getUserInfo then sets 1, and
    // later calls go to the session delegate.
    const bool forUser = userGetUserInfo_ == 1;
    callback = [self, forUser](const std::shared_ptr<APIResponse>& r) {
      if (auto oauth = self.lock()) forUser ? oauth->replyGetUserInfo(r) : oauth->replyGetUserInfoNotUser(r);
    };
  } else {
    // Every other call is delivered through replyPlain with its session delegate member pointer.
    callback = [self, deliver = call.deliver, convert = call.convert](const std::shared_ptr<APIResponse>& r) {
      if (auto oauth = self.lock()) oauth->replyPlain(r, deliver, convert);
    };
  }
  std::weak_ptr<APIBaseDelegate> progress;
  // Only uploads register the facade for progress, which reaches apiBaseDidSendBodyData.
  if (call.upload) progress = std::static_pointer_cast<APIBaseDelegate>(shared_from_this());
  auto api = APIBase::create(std::move(callback), call.method, {}, progress);
  // Kept before it starts: a call that fails at once is dropped by its own reply.
  addAPIRequest(api);
  const std::string origin = graphOrigin();
  // With skey and uin, the call goes under "/api/" and is signed by them, as origin +
  // "/api/photo/list_album". Otherwise token and open id sign origin + "/photo/list_album".
  if (nonEmpty(skey_) && nonEmpty(uin_)) {
    api->openUrlBySkey(origin + "/api/" + call.path, skey_, uin_, appId_, copy);
  } else {
    api->openUrl(origin + "/" + call.path, accessToken_, openId_, appId_, copy);
  }
  if (call.report) TCDataReport::staReportApi(call.path);
  return api;
}

// Defines a function-local static named call. The delivery member comes from the name, so
// getListAlbum delivers to getListAlbumResponse. userInfo stays false.
#define LW_OPEN_API_CALL(name, path, method, convert, upload, report)              \
  static const OpenApiCall call {                                                  \
    path, method, &RezevazSessionDelegate::name##Response, convert, upload, report \
  }

bool RezevazOAuth::getUserInfo() {
  static const OpenApiCall call{"user/get_simple_userinfo",
                                "GET",
                                &RezevazSessionDelegate::getUserInfoResponse,
                                false,
                                false,
                                false,
                                true};
  if (!sendOpenApi(call, nullptr)) return false;
  // The flag is set only after a send that started, and after the route was chosen from its old
  // value.
  userGetUserInfo_ = 1;
  return true;
}

bool RezevazOAuth::getListAlbum() {
  LW_OPEN_API_CALL(getListAlbum, "photo/list_album", "GET", false, false, false);
  return sendOpenApi(call, nullptr) != nullptr;
}

bool RezevazOAuth::getListPhotoWithParams(const std::shared_ptr<base::Dictionary>& params) {
  LW_OPEN_API_CALL(getListPhoto, "photo/list_photo", "GET", false, false, false);
  return sendOpenApi(call, params) != nullptr;
}

bool RezevazOAuth::addShareWithParams(const std::shared_ptr<base::Dictionary>& params) {
  LW_OPEN_API_CALL(addShare, "share/add_share", "POST", false, false, true);
  return sendOpenApi(call, params) != nullptr;
}

bool RezevazOAuth::uploadPicWithParams(const std::shared_ptr<base::Dictionary>& params) {
  LW_OPEN_API_CALL(uploadPic, "photo/upload_pic", "POST", false, true, true);
  return sendOpenApi(call, params) != nullptr;
}

bool RezevazOAuth::addAlbumWithParams(const std::shared_ptr<base::Dictionary>& params) {
  LW_OPEN_API_CALL(addAlbum, "photo/add_album", "POST", false, false, false);
  return sendOpenApi(call, params) != nullptr;
}

bool RezevazOAuth::addOneBlogWithParams(const std::shared_ptr<base::Dictionary>& params) {
  LW_OPEN_API_CALL(addOneBlog, "blog/add_one_blog", "POST", false, false, false);
  return sendOpenApi(call, params) != nullptr;
}

bool RezevazOAuth::checkPageFansWithParams(const std::shared_ptr<base::Dictionary>& params) {
  LW_OPEN_API_CALL(checkPageFans, "user/check_page_fans", "GET", false, false, false);
  return sendOpenApi(call, params) != nullptr;
}

bool RezevazOAuth::addTopicWithParams(const std::shared_ptr<base::Dictionary>& params) {
  LW_OPEN_API_CALL(addTopic, "shuoshuo/add_topic", "POST", false, false, true);
  return sendOpenApi(call, params) != nullptr;
}

bool RezevazOAuth::getVipInfo() {
  // With convert set, a successful reply's "ret" becomes its kit code before the delegate sees it.
  LW_OPEN_API_CALL(getVipInfo, "user/get_vip_info", "GET", true, false, false);
  return sendOpenApi(call, nullptr) != nullptr;
}

bool RezevazOAuth::getVipRichInfo() {
  LW_OPEN_API_CALL(getVipRichInfo, "user/get_vip_rich_info", "GET", true, false, false);
  return sendOpenApi(call, nullptr) != nullptr;
}

bool RezevazOAuth::matchNickTips(const std::shared_ptr<base::Dictionary>& params) {
  LW_OPEN_API_CALL(matchNickTips, "friends/match_nick_tips_weibo", "GET", true, false, false);
  return sendOpenApi(call, params) != nullptr;
}

bool RezevazOAuth::getIntimateFriends(const std::shared_ptr<base::Dictionary>& params) {
  LW_OPEN_API_CALL(getIntimateFriends, "friends/get_intimate_friends_weibo", "GET", true, false, false);
  return sendOpenApi(call, params) != nullptr;
}

int32_t RezevazOAuth::uploadUserFace(const base::Data& png, const std::string& fileName) {
  LW_OPEN_API_CALL(setUserHeadpic, "user/set_user_face", "POST", true, true, true);
  // An empty picture gives −1 and a refused send gives 0. didFinishedSetUserLocalPic maps both to
  // −1, and the screen otherwise gets the request's sequence number.
  if (png.empty()) return -1;
  auto params = base::Dictionary::create(
      {{"picture", base::Value(png)},
       {"filename", fileName.empty() ? std::string(kDefaultFaceFileName) : fileName}});
  auto api = sendOpenApi(call, params);
  return api ? api->seq() : 0;
}

#undef LW_OPEN_API_CALL

void RezevazOAuth::replyPlain(const std::shared_ptr<APIResponse>& response, Deliver deliver, bool convert) {
  if (!response) return;
  // Keeps the facade alive while delegate callbacks run, since they may release it.
  auto keep = shared_from_this();
  // The request's record is dropped before delivery, so cancel no longer finds it.
  deleteAPIRequestBySeq(base::format("%d", response->seq));
  // The head picture's answer reaches its screen first (the toast, then the close).
  if (deliver == &RezevazSessionDelegate::setUserHeadpicResponse && tcUiKit_)
    tcUiKit_->setViewControllerResponse(response);
  auto delegate = sessionDelegate();
  if (!delegate) return;
  // Conversion only touches successful replies; failures keep their own codes.
  if (convert && response->retCode == 0) TCOpenSDKErrorUtil::apiResponseConvert(*response);
  ((*delegate).*deliver)(response);
}

namespace {

std::optional<std::string> nickname(const APIResponse& response) {
  // A nickname comes only from a successful reply with a text "nickname", with HTML escapes
  // decoded.
  if (response.retCode != 0 || !response.jsonResponse) return std::nullopt;
  const base::Value* nick = response.jsonResponse->objectForKey("nickname");
  if (!nick || !nick->isString()) return std::nullopt;
  return RezevazOAuth::stringByTCOSDKReplacingHtmlEscapes(nick->str());
}

}  // namespace

void RezevazOAuth::replyGetUserInfo(const std::shared_ptr<APIResponse>& response) {
  if (!response) return;
  // The nickname is cached before delivery. A failed reply keeps the old one.
  if (auto nick = nickname(*response)) userNick_ = nick;
  replyPlain(response, &RezevazSessionDelegate::getUserInfoResponse, false);
}

void RezevazOAuth::replyGetUserInfoNotUser(const std::shared_ptr<APIResponse>& response) {
  if (!response) return;
  // replyPlain is bypassed, so the record is dropped here instead.
  deleteAPIRequestBySeq(base::format("%d", response->seq));
  // The head picture screen asked for the nickname; the session delegate hears nothing.
  auto nick = nickname(*response);
  if (!nick) return;
  userNick_ = nick;
  if (tcUiKit_) tcUiKit_->setViewControllerData(base::Dictionary::create({{"nick", *nick}}));
}

bool RezevazOAuth::rezevazNeedPerformIncrAuth(const std::vector<std::string>& permissions) {
  // Defaults to true in three cases: an empty list, no session delegate, and a delegate without an
  // answer.
  if (permissions.empty()) return true;
  auto delegate = sessionDelegate();
  if (!delegate) return true;
  return delegate->rezevazNeedPerformIncrAuth(nullptr, permissions).value_or(true);
}

bool RezevazOAuth::rezevazNeedPerformReAuth() {
  auto delegate = sessionDelegate();
  if (!delegate) return true;
  return delegate->rezevazNeedPerformReAuth(this).value_or(true);
}

void RezevazOAuth::apiBaseDidSendBodyData(APIBase& api, long long bytesWritten, long long totalBytesWritten,
                                          long long totalBytesExpectedToWrite) {
  // The request's userData goes along so the host can tell which upload is progressing.
  if (auto delegate = sessionDelegate())
    delegate->rezevazOAuthDidSendBodyData(*this, bytesWritten, totalBytesWritten, totalBytesExpectedToWrite,
                                          api.userData());
}

// ---- Free-form requests

std::shared_ptr<RezevazRequest> RezevazOAuth::requestWithGraphPath(
    const std::string& path, const std::shared_ptr<base::Dictionary>& params, const std::string& httpMethod,
    std::weak_ptr<RezevazRequestDelegate> delegate) {
  // The copy leaves the caller's dictionary free of the common parameters openUrl writes.
  return openUrl(graphURL(path), params ? params->mutableCopy() : nullptr, httpMethod, std::move(delegate));
}

std::shared_ptr<RezevazRequest> RezevazOAuth::requestWithMethodName(
    const std::string& method, const std::shared_ptr<base::Dictionary>& params, const std::string& httpMethod,
    std::weak_ptr<RezevazRequestDelegate> delegate) {
  // A copy: openUrl writes the common parameters into what it is given.
  return openUrl(graphOrigin() + "/" + method, params ? params->mutableCopy() : nullptr, httpMethod,
                 std::move(delegate));
}

std::shared_ptr<RezevazRequest> RezevazOAuth::requestWithParams(
    const std::shared_ptr<base::Dictionary>& params, std::weak_ptr<RezevazRequestDelegate> delegate) {
  // Needs a text "method". It is removed from the copy, so {method:"user/x", a:1} becomes a GET of
  // origin + "/user/x" with a=1.
  const base::Value* method = params ? params->objectForKey("method") : nullptr;
  if (!method || !method->isString()) return nullptr;
  auto p = params->mutableCopy();
  const std::string name = method->str();
  p->removeObjectForKey(base::Value("method"));
  return requestWithMethodName(name, p, "GET", std::move(delegate));
}

std::string RezevazOAuth::getOwnBaseUrl() const {
  return base::format("rezevaz%@://%@", appId_.value_or("(null)"), redirectURI_.value_or("(null)"));
}

bool RezevazOAuth::cancel(const base::Value& userData) {
  for (auto it = apiRequests_.begin(); it != apiRequests_.end(); ++it) {
    const base::Value& held = it->second->userData();
    // Objects by identity; a value without one (text, number) by what it holds.
    auto a = held.objectPtr(), b = userData.objectPtr();
    // A nil value never matches. Only the first match is removed and cancelled, and it leaves
    // apiRequests_ before cancel runs.
    const bool same = (a || b) ? a == b : (!held.isNil() && held == userData);
    if (!same) continue;
    auto api = it->second;
    apiRequests_.erase(it);
    api->cancel();
    return true;
  }
  return false;
}

// ---- Request records

bool RezevazOAuth::sendAPIRequest(const std::shared_ptr<TCAPIRequest>& request,
                                  std::weak_ptr<TCAPIRequestDelegate> callback) {
  // A record that tryLoad refuses, or a session or open id that is not valid, sends nothing.
  if (!request || !isSessionValid() || !isOpenIdValid() || !request->tryLoad()) return false;
  const std::string url = request->apiURL().value_or("");
  // The method is upper-cased, so "post" is accepted.
  const std::string method = base::asciiUpper(request->method().value_or(""));
  // A URL that does not parse is refused as an empty one: the record then stays loading, as it
  // does for a wrong method, instead of waiting for a reply that cannot reach it.
  if (url.empty() || !base::URL::parse(url) || (method != "GET" && method != "POST")) return false;
  auto params = request->mutableCopy();
  std::weak_ptr<RezevazOAuth> self = weak_from_this();
  auto api = APIBase::create(
      [self](const std::shared_ptr<APIResponse>& r) {
        if (auto oauth = self.lock()) oauth->onCGIRequestDidResponse(r);
      },
      method, request->paramUserData());
  // The key is the sequence number in decimal, the same form onCGIRequestDidResponse uses to look
  // the request up.
  const std::string key = base::format("%d", api->seq());
  addAPIRequest(api);
  // Started before the record is attached: starting tells an attached record to cancel.
  api->openUrl(url, accessToken_, openId_, appId_, params);
  api->setCgiRequest(request);
  request->setRequestKey(key);
  request->setRezevazOAuth(self);
  request->setCallback(std::move(callback));
  return true;
}

std::shared_ptr<TCAPIRequest> RezevazOAuth::cgiRequestWithURL(const std::string& url,
                                                              const std::string& method,
                                                              const std::shared_ptr<base::Dictionary>& params,
                                                              std::weak_ptr<TCAPIRequestDelegate> callback) {
  auto request = std::make_shared<TCAPIRequest>(url, method);
  // Caller parameters become entries of the record itself, which is then sent as the request
  // parameters.
  if (params) request->addEntriesFromDictionary(*params);
  if (!sendAPIRequest(request, std::move(callback))) return nullptr;
  return request;
}

void RezevazOAuth::onCGIRequestDidResponse(const std::shared_ptr<APIResponse>& response) {
  if (!response) return;
  auto keep = shared_from_this();
  // The record sees a successful reply already converted to the kit's code.
  if (response->retCode == 0) TCOpenSDKErrorUtil::apiResponseConvert(*response);
  const std::string key = base::format("%d", response->seq);
  auto it = apiRequests_.find(key);
  // The reply reaches the record only while its request is still held. A request removed by cancel
  // gets nothing.
  if (it != apiRequests_.end()) {
    auto api = it->second;
    if (auto cgi = api->cgiRequest()) cgi->apiBaseDidResponse(api.get(), response);
  }
  deleteAPIRequestBySeq(key);
}

std::optional<std::string> RezevazOAuth::stringByTCOSDKReplacingHtmlEscapes(
    const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string out = *text;
  // Order matters: "\n" text becomes a newline before "&#92;" becomes a backslash. So "&#92;n"
  // ends as a backslash and an "n", not as a newline.
  replaceAll(out, "\\n", "\n");
  replaceAll(out, "&#92;", "\\");
  replaceAll(out, "&#39;", "'");
  replaceAll(out, "&quot;", "\"");
  replaceAll(out, "&lt;", "<");
  replaceAll(out, "&gt;", ">");
  return out;
}
