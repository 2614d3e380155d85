/*
 * Sends Open API calls for one login facade and routes their replies back to the session delegate
 * or the head picture screen. Each table method builds a static Call once and passes it to send,
 * which copies the parameters, picks the token or skey URL form and starts an APIBase. Every
 * started call waits in apiRequests_ under its decimal sequence until its reply or a cancel
 * removes it. Free-form requests go through openUrl, which keeps only the latest one in request_,
 * and request records go through sendAPIRequest and come back through onCGIRequestDidResponse.
 * Replies reach the sender only through weak links, so a reply that arrives after the sender is
 * gone is dropped.
 */
#include "src/RavuzozOvirIvu_IOS/openapi/RezevazOpenApiSender.h"

#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "src/QQServices/TCAPIRequest.h"
#include "src/QQServices/TCDataReport.h"
#include "src/QQServices/TCOpenSDKErrorUtil.h"
#include "src/QQServices/TCSettingKeys.h"
#include "src/RavuzozOvirIvu_IOS/core/RezevazSession.h"
#include "src/RavuzozOvirIvu_IOS/core/RezevazSessionDelegate.h"
#include "src/RavuzozOvirIvu_IOS/headpic/TCUiKit.h"

namespace {

// Used by uploadUserFace when the caller passes an empty file name.
constexpr const char* kDefaultFaceFileName = "qqPic";

// Read again on every call, so a changed setting applies to the next call without rebuilding the
// sender.
std::string graphOrigin() {
  return qqSetting(kQQGraphOriginSetting, kQQGraphOriginDefault);
}

// The search resumes after the inserted text, so replacement text is never scanned again. For
// example, "a&lt;b&lt;" with "&lt;" to "<" becomes "a<b&lt;" and then "a<b<".
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

// Fixed description of one table call, built once as a function-local static in each public method
// and read by send.
struct RezevazOpenApiSender::Call {
  const char* path;
  const char* method;
  // Null only for the screen form of user info; send uses that null to choose the screen reply
  // path.
  Deliver deliver;
  bool convert;           // a retCode 0 reply takes the server's "ret" as its kit code first
  bool upload;            // the body's progress reaches the session delegate
  bool report;            // the call is reported (TCDataReport::staReportApi)
  bool userInfo = false;  // the reply may go to the head picture screen instead
};

// A shared_ptr is required because send and addAPIRequest use weak_from_this and shared_from_this,
// and the private constructor enforces that.
std::shared_ptr<RezevazOpenApiSender> RezevazOpenApiSender::create(std::weak_ptr<RezevazOAuth> facade,
                                                                   std::shared_ptr<RezevazSession> session,
                                                                   std::shared_ptr<TCUiKit> uiKit) {
  LW_DCHECK_MAIN_THREAD();
  return std::shared_ptr<RezevazOpenApiSender>(
      new RezevazOpenApiSender(std::move(facade), std::move(session), std::move(uiKit)));
}

RezevazOpenApiSender::RezevazOpenApiSender(std::weak_ptr<RezevazOAuth> facade,
                                           std::shared_ptr<RezevazSession> session,
                                           std::shared_ptr<TCUiKit> uiKit)
    : facade_(std::move(facade)), session_(std::move(session)), uiKit_(std::move(uiKit)) {
  LW_DCHECK_MAIN_THREAD();
}

// The delegate is cleared before the reset, so a request still held elsewhere stops reporting to
// its old delegate; every call in flight is then cancelled.
void RezevazOpenApiSender::shutDown() {
  LW_DCHECK_MAIN_THREAD();
  if (request_) request_->setDelegate({});
  request_.reset();
  cancelAllAPIRequest();
}

// Returns the started call, or null when the session may not call. The table methods turn this
// into true or false, and uploadUserFace turns it into the sequence number or 0.
std::shared_ptr<APIBase> RezevazOpenApiSender::send(const Call& call,
                                                    const std::shared_ptr<base::Dictionary>& params) {
  const RezevazSession& session = *session_;
  if (!session.mayCall()) return nullptr;
  // A copy: the host app's dictionary never receives the common parameters.
  auto copy = params ? params->mutableCopy() : base::Dictionary::create();
  // Replies hold the sender only weakly, so a reply after the sender is destroyed does nothing.
  std::weak_ptr<RezevazOpenApiSender> self = weak_from_this();
  APIBase::Callback callback;
  if (call.userInfo) {
    // A null deliver marks getUserInfoForScreen. Its reply goes only to the screen, while
    // getUserInfo's reply also stores the nickname and then goes to the delegate.
    callback = [self, forScreen = call.deliver == nullptr](const std::shared_ptr<APIResponse>& r) {
      if (auto sender = self.lock())
        forScreen ? sender->replyGetUserInfoForScreen(r) : sender->replyGetUserInfo(r);
    };
  } else {
    callback = [self, deliver = call.deliver, convert = call.convert](const std::shared_ptr<APIResponse>& r) {
      if (auto sender = self.lock()) sender->replyPlain(r, deliver, convert);
    };
  }
  std::weak_ptr<APIBaseDelegate> progress;
  // Only upload calls register the sender as progress delegate, which routes body progress to
  // apiBaseDidSendBodyData.
  if (call.upload) progress = std::static_pointer_cast<APIBaseDelegate>(shared_from_this());
  auto api = APIBase::create(std::move(callback), call.method, {}, progress);
  // Kept before it starts: a call that fails at once is dropped by its own reply.
  addAPIRequest(api);
  // The skey form adds "/api/". For path "photo/list_album", a token session opens
  // "<origin>/photo/list_album" and an skey session opens "<origin>/api/photo/list_album".
  const std::string origin = graphOrigin();
  if (session.isSkeySession()) {
    api->openUrlBySkey(origin + "/api/" + call.path, session.skey(), session.uin(), session.appId(), copy);
  } else {
    api->openUrl(origin + "/" + call.path, session.accessToken(), session.openId(), session.appId(), copy);
  }
  // Reported only after the call has been opened, using the cgi path as the report name.
  if (call.report) TCDataReport::staReportApi(call.path);
  return api;
}

// Pastes the name onto "Response" to pick the delegate method, so getListAlbum delivers to
// &RezevazSessionDelegate::getListAlbumResponse. userInfo keeps its default false.
#define LW_OPEN_API_CALL(name, path, method, convert, upload, report)              \
  static const Call call {                                                         \
    path, method, &RezevazSessionDelegate::name##Response, convert, upload, report \
  }

bool RezevazOpenApiSender::getUserInfo() {
  LW_DCHECK_MAIN_THREAD();
  // Spelled out in full because userInfo must be true, which routes the reply through
  // replyGetUserInfo.
  static const Call call{"user/get_simple_userinfo",
                         "GET",
                         &RezevazSessionDelegate::getUserInfoResponse,
                         false,
                         false,
                         false,
                         true};
  return send(call, nullptr) != nullptr;
}

bool RezevazOpenApiSender::getUserInfoForScreen() {
  LW_DCHECK_MAIN_THREAD();
  // The null deliver is the only thing that distinguishes this from getUserInfo inside send.
  static const Call call{"user/get_simple_userinfo", "GET", nullptr, false, false, false, true};
  return send(call, nullptr) != nullptr;
}

bool RezevazOpenApiSender::getListAlbum() {
  LW_DCHECK_MAIN_THREAD();
  LW_OPEN_API_CALL(getListAlbum, "photo/list_album", "GET", false, false, false);
  return send(call, nullptr) != nullptr;
}

bool RezevazOpenApiSender::getListPhotoWithParams(const std::shared_ptr<base::Dictionary>& params) {
  LW_DCHECK_MAIN_THREAD();
  LW_OPEN_API_CALL(getListPhoto, "photo/list_photo", "GET", false, false, false);
  return send(call, params) != nullptr;
}

bool RezevazOpenApiSender::addShareWithParams(const std::shared_ptr<base::Dictionary>& params) {
  LW_DCHECK_MAIN_THREAD();
  LW_OPEN_API_CALL(addShare, "share/add_share", "POST", false, false, true);
  return send(call, params) != nullptr;
}

bool RezevazOpenApiSender::uploadPicWithParams(const std::shared_ptr<base::Dictionary>& params) {
  LW_DCHECK_MAIN_THREAD();
  LW_OPEN_API_CALL(uploadPic, "photo/upload_pic", "POST", false, true, true);
  return send(call, params) != nullptr;
}

bool RezevazOpenApiSender::addAlbumWithParams(const std::shared_ptr<base::Dictionary>& params) {
  LW_DCHECK_MAIN_THREAD();
  LW_OPEN_API_CALL(addAlbum, "photo/add_album", "POST", false, false, false);
  return send(call, params) != nullptr;
}

bool RezevazOpenApiSender::addOneBlogWithParams(const std::shared_ptr<base::Dictionary>& params) {
  LW_DCHECK_MAIN_THREAD();
  LW_OPEN_API_CALL(addOneBlog, "blog/add_one_blog", "POST", false, false, false);
  return send(call, params) != nullptr;
}

bool RezevazOpenApiSender::checkPageFansWithParams(const std::shared_ptr<base::Dictionary>& params) {
  LW_DCHECK_MAIN_THREAD();
  LW_OPEN_API_CALL(checkPageFans, "user/check_page_fans", "GET", false, false, false);
  return send(call, params) != nullptr;
}

bool RezevazOpenApiSender::addTopicWithParams(const std::shared_ptr<base::Dictionary>& params) {
  LW_DCHECK_MAIN_THREAD();
  LW_OPEN_API_CALL(addTopic, "shuoshuo/add_topic", "POST", false, false, true);
  return send(call, params) != nullptr;
}

bool RezevazOpenApiSender::getVipInfo() {
  LW_DCHECK_MAIN_THREAD();
  // The convert flag is set here and in the three calls below, so a retCode 0 reply is run through
  // apiResponseConvert before delivery.
  LW_OPEN_API_CALL(getVipInfo, "user/get_vip_info", "GET", true, false, false);
  return send(call, nullptr) != nullptr;
}

bool RezevazOpenApiSender::getVipRichInfo() {
  LW_DCHECK_MAIN_THREAD();
  LW_OPEN_API_CALL(getVipRichInfo, "user/get_vip_rich_info", "GET", true, false, false);
  return send(call, nullptr) != nullptr;
}

bool RezevazOpenApiSender::matchNickTips(const std::shared_ptr<base::Dictionary>& params) {
  LW_DCHECK_MAIN_THREAD();
  LW_OPEN_API_CALL(matchNickTips, "friends/match_nick_tips_weibo", "GET", true, false, false);
  return send(call, params) != nullptr;
}

bool RezevazOpenApiSender::getIntimateFriends(const std::shared_ptr<base::Dictionary>& params) {
  LW_DCHECK_MAIN_THREAD();
  LW_OPEN_API_CALL(getIntimateFriends, "friends/get_intimate_friends_weibo", "GET", true, false, false);
  return send(call, params) != nullptr;
}

int32_t RezevazOpenApiSender::uploadUserFace(const base::Data& png, const std::string& fileName) {
  LW_DCHECK_MAIN_THREAD();
  // The static is declared before the data check, which only means the empty case returns -1
  // without sending anything.
  LW_OPEN_API_CALL(setUserHeadpic, "user/set_user_face", "POST", true, true, true);
  if (png.empty()) return -1;
  auto params = base::Dictionary::create(
      {{"picture", base::Value(png)},
       {"filename", fileName.empty() ? std::string(kDefaultFaceFileName) : fileName}});
  auto api = send(call, params);
  // 0 means send refused the call because the session may not call.
  return api ? api->seq() : 0;
}

#undef LW_OPEN_API_CALL

// Shared last step for table-call replies. It removes the call from apiRequests_, lets the head
// picture screen see its own reply, optionally converts the reply, then calls the chosen delegate
// method.
void RezevazOpenApiSender::replyPlain(const std::shared_ptr<APIResponse>& response, Deliver deliver,
                                      bool convert) {
  if (!response) return;
  // A reply after the facade has gone is dropped, and holding the lock keeps the facade alive for
  // the whole delivery.
  auto keep = facade_.lock();
  if (!keep) return;
  // The call is removed before any delegate code runs, so a cancel issued from inside the delegate
  // no longer finds it.
  deleteAPIRequestBySeq(base::format("%d", response->seq));
  // The head picture's answer reaches its screen first (the toast, then the close).
  if (deliver == &RezevazSessionDelegate::setUserHeadpicResponse) uiKit_->setViewControllerResponse(response);
  auto delegate = session_->sessionDelegate();
  if (!delegate) return;
  // Conversion applies only to a retCode 0 reply; error replies reach the delegate unchanged.
  if (convert && response->retCode == 0) TCOpenSDKErrorUtil::apiResponseConvert(*response);
  ((*delegate).*deliver)(response);
}

namespace {

// Gives no value for an error reply, a reply without JSON, or a "nickname" that is missing or not
// a string; otherwise the HTML escapes are undone.
std::optional<std::string> nickname(const APIResponse& response) {
  if (response.retCode != 0 || !response.jsonResponse) return std::nullopt;
  const base::Value* nick = response.jsonResponse->objectForKey("nickname");
  if (!nick || !nick->isString()) return std::nullopt;
  return RezevazOpenApiSender::stringByTCOSDKReplacingHtmlEscapes(nick->str());
}

}  // namespace

// The nickname is stored before delivery, so the delegate already sees it on the session.
void RezevazOpenApiSender::replyGetUserInfo(const std::shared_ptr<APIResponse>& response) {
  if (!response) return;
  if (auto nick = nickname(*response)) session_->setUserNick(nick);
  replyPlain(response, &RezevazSessionDelegate::getUserInfoResponse, false);
}

// Unlike replyPlain, this path does not check the facade and never calls the session delegate.
void RezevazOpenApiSender::replyGetUserInfoForScreen(const std::shared_ptr<APIResponse>& response) {
  if (!response) return;
  deleteAPIRequestBySeq(base::format("%d", response->seq));
  // The head picture screen asked for the nickname; the session delegate hears nothing.
  auto nick = nickname(*response);
  // On a failed or nameless reply the screen gets nothing; the call has already been removed
  // above.
  if (!nick) return;
  session_->setUserNick(nick);
  uiKit_->setViewControllerData(base::Dictionary::create({{"nick", *nick}}));
}

bool RezevazOpenApiSender::rezevazNeedPerformIncrAuth(const std::vector<std::string>& permissions) {
  LW_DCHECK_MAIN_THREAD();
  // With no permissions, or no delegate to ask, the answer is true.
  if (permissions.empty()) return true;
  auto delegate = session_->sessionDelegate();
  if (!delegate) return true;
  // A null facade is passed here, while rezevazNeedPerformReAuth passes the locked facade. An
  // unanswered question counts as true.
  return delegate->rezevazNeedPerformIncrAuth(nullptr, permissions).value_or(true);
}

bool RezevazOpenApiSender::rezevazNeedPerformReAuth() {
  LW_DCHECK_MAIN_THREAD();
  auto delegate = session_->sessionDelegate();
  if (!delegate) return true;
  return delegate->rezevazNeedPerformReAuth(facade_.lock().get()).value_or(true);
}

// Progress is forwarded only while both the delegate and the facade exist. The call's user data
// goes along so the receiver can tell uploads apart.
void RezevazOpenApiSender::apiBaseDidSendBodyData(APIBase& api, long long bytesWritten,
                                                  long long totalBytesWritten,
                                                  long long totalBytesExpectedToWrite) {
  LW_DCHECK_MAIN_THREAD();
  auto facade = facade_.lock();
  if (auto delegate = session_->sessionDelegate(); delegate && facade)
    delegate->rezevazOAuthDidSendBodyData(*facade, bytesWritten, totalBytesWritten, totalBytesExpectedToWrite,
                                          api.userData());
}

// ---- Calls in flight

void RezevazOpenApiSender::addAPIRequest(const std::shared_ptr<APIBase>& api) {
  LW_DCHECK_MAIN_THREAD();
  // Links the call back to this sender weakly, through RezevazOAuthLink.
  api->setOAuth(weak_from_this());
  // Sequence 42 is stored under "42", the same "%d" text that the reply and record paths use for
  // lookup. A repeated sequence replaces the earlier entry.
  apiRequests_[base::format("%d", api->seq())] = api;
}

// The map is moved out before anything is cancelled, so code reached from cancel that touches
// apiRequests_ sees an empty map and cannot invalidate this loop. The clear puts the moved-from
// map into a defined empty state.
void RezevazOpenApiSender::cancelAllAPIRequest() {
  LW_DCHECK_MAIN_THREAD();
  auto requests = std::move(apiRequests_);
  apiRequests_.clear();
  for (auto& [seq, api] : requests) {
    // A record is detached first, losing its key and its link to this sender, so it cannot reach
    // back into the sender.
    if (const auto& cgi = api->cgiRequest()) {
      cgi->setRequestKey(std::nullopt);
      cgi->setRezevazOAuth({});
    }
    api->cancel();
  }
}

void RezevazOpenApiSender::cancelWithRequestKey(const std::string& key) {
  LW_DCHECK_MAIN_THREAD();
  auto it = apiRequests_.find(key);
  if (it == apiRequests_.end()) return;
  // The call is copied before the erase, which keeps it alive through cancel.
  auto api = it->second;
  apiRequests_.erase(it);
  api->cancel();
}

void RezevazOpenApiSender::deleteAPIRequestBySeq(const std::string& seq) {
  LW_DCHECK_MAIN_THREAD();
  auto it = apiRequests_.find(seq);
  if (it == apiRequests_.end()) return;
  // Unlike a cancel, this only releases the call's record and forgets the call; the call itself is
  // not stopped.
  it->second->releaseCgiRecord();
  apiRequests_.erase(it);
}

// ---- Free-form requests

std::string RezevazOpenApiSender::graphURL(const std::string& path) {
  LW_DCHECK_MAIN_THREAD();
  // Built on the OAuth origin setting, not on graphOrigin.
  return qqSetting(kQQOAuthOriginSetting, kQQOAuthOriginDefault) + "/oauth2.0/" + path;
}

std::shared_ptr<RezevazRequest> RezevazOpenApiSender::openUrl(
    const std::string& url, const std::shared_ptr<base::Dictionary>& params, const std::string& httpMethod,
    std::weak_ptr<RezevazRequestDelegate> delegate) {
  LW_DCHECK_MAIN_THREAD();
  const RezevazSession& session = *session_;
  // A facade that is not set up sends nothing: its answer would reach no delegate.
  if (!session.appId()) return nullptr;
  // The caller's dictionary stays as it was: the token goes into a copy.
  auto p = params ? params->mutableCopy() : base::Dictionary::create();
  // setObject takes the value first and the key second.
  p->setObject(base::Value("json"), base::Value("format"));
  p->setObject(base::Value(session.appId().value_or("")), base::Value("oauth_consumer_key"));
  // The token and open id are added only when the session reports them valid and they are present.
  if (session.isSessionValid() && session.accessToken())
    p->setObject(base::Value(*session.accessToken()), base::Value("access_token"));
  if (session.isOpenIdValid() && session.openId())
    p->setObject(base::Value(*session.openId()), base::Value("openid"));
  // Only one free-form request is tracked, and the one it replaces stops hearing from its
  // delegate.
  if (request_) request_->setDelegate({});
  request_ = RezevazRequest::getRequestWithParams(p.get(), httpMethod, std::move(delegate), url);
  request_->connect();
  return request_;
}

std::shared_ptr<RezevazRequest> RezevazOpenApiSender::requestWithGraphPath(
    const std::string& path, const std::shared_ptr<base::Dictionary>& params,
    std::weak_ptr<RezevazRequestDelegate> delegate) {
  LW_DCHECK_MAIN_THREAD();
  return openUrl(graphURL(path), params, "GET", std::move(delegate));
}

std::shared_ptr<RezevazRequest> RezevazOpenApiSender::requestWithGraphPath(
    const std::string& path, const std::shared_ptr<base::Dictionary>& params, const std::string& httpMethod,
    std::weak_ptr<RezevazRequestDelegate> delegate) {
  LW_DCHECK_MAIN_THREAD();
  // Copies the caller's dictionary here, and openUrl copies it again.
  return openUrl(graphURL(path), params ? params->mutableCopy() : nullptr, httpMethod, std::move(delegate));
}

std::shared_ptr<RezevazRequest> RezevazOpenApiSender::requestWithMethodName(
    const std::string& method, const std::shared_ptr<base::Dictionary>& params, const std::string& httpMethod,
    std::weak_ptr<RezevazRequestDelegate> delegate) {
  LW_DCHECK_MAIN_THREAD();
  // A copy: openUrl writes the common parameters into what it is given.
  return openUrl(graphOrigin() + "/" + method, params ? params->mutableCopy() : nullptr, httpMethod,
                 std::move(delegate));
}

std::shared_ptr<RezevazRequest> RezevazOpenApiSender::requestWithParams(
    const std::shared_ptr<base::Dictionary>& params, std::weak_ptr<RezevazRequestDelegate> delegate) {
  LW_DCHECK_MAIN_THREAD();
  // For {"method": "user/x", "a": 1}, the request goes to "<graph origin>/user/x" by GET with
  // {"a": 1} plus the common parameters. A missing or non-string "method" sends nothing.
  const base::Value* method = params ? params->objectForKey("method") : nullptr;
  if (!method || !method->isString()) return nullptr;
  auto p = params->mutableCopy();
  const std::string name = method->str();
  p->removeObjectForKey(base::Value("method"));
  return requestWithMethodName(name, p, "GET", std::move(delegate));
}

std::string RezevazOpenApiSender::getOwnBaseUrl() const {
  LW_DCHECK_MAIN_THREAD();
  // Uses "(null)" in place of a missing app id or redirect URI.
  return base::format("rezevaz%@://%@", session_->appId().value_or("(null)"),
                      session_->redirectURI().value_or("(null)"));
}

bool RezevazOpenApiSender::cancel(const base::Value& userData) {
  LW_DCHECK_MAIN_THREAD();
  // Searches linearly and cancels only the first match.
  for (auto it = apiRequests_.begin(); it != apiRequests_.end(); ++it) {
    const base::Value& held = it->second->userData();
    // Objects by identity; a value without one (text, number) by what it holds.
    auto a = held.objectPtr(), b = userData.objectPtr();
    // Comparison by object identity wins if either side holds an object, so an object never equals
    // a plain value. Plain values compare by content, and a nil held value never matches.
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

bool RezevazOpenApiSender::sendAPIRequest(const std::shared_ptr<TCAPIRequest>& request,
                                          std::weak_ptr<TCAPIRequestDelegate> callback) {
  LW_DCHECK_MAIN_THREAD();
  const RezevazSession& session = *session_;
  // tryLoad runs only after the session check passes, so a refused session leaves the record
  // untouched.
  if (!request || !session.mayCall() || !request->tryLoad()) return false;
  const std::string url = request->apiURL().value_or("");
  // Upper-cased first, so "post" is accepted as POST.
  const std::string method = base::asciiUpper(request->method().value_or(""));
  // A URL that does not parse is refused as an empty one: the record then stays loading, as it
  // does for a wrong method, instead of waiting for a reply that cannot reach it.
  if (url.empty() || !base::URL::parse(url) || (method != "GET" && method != "POST")) return false;
  auto params = request->mutableCopy();
  std::weak_ptr<RezevazOpenApiSender> self = weak_from_this();
  auto api = APIBase::create(
      [self](const std::shared_ptr<APIResponse>& r) {
        if (auto sender = self.lock()) sender->onCGIRequestDidResponse(r);
      },
      method, request->paramUserData());
  // Same text key that addAPIRequest files the call under, given to the record below.
  const std::string key = base::format("%d", api->seq());
  addAPIRequest(api);
  // Started before the record is attached: starting tells an attached record to cancel.
  api->openUrl(url, session.accessToken(), session.openId(), session.appId(), params);
  // These links are what cancelAllAPIRequest clears again when it detaches a record.
  api->setCgiRequest(request);
  request->setRequestKey(key);
  request->setRezevazOAuth(self);
  request->setCallback(std::move(callback));
  return true;
}

std::shared_ptr<TCAPIRequest> RezevazOpenApiSender::cgiRequestWithURL(
    const std::string& url, const std::string& method, const std::shared_ptr<base::Dictionary>& params,
    std::weak_ptr<TCAPIRequestDelegate> callback) {
  LW_DCHECK_MAIN_THREAD();
  auto request = std::make_shared<TCAPIRequest>(url, method);
  if (params) request->addEntriesFromDictionary(*params);
  // A refused record is not returned, even though tryLoad may already have marked it loading.
  if (!sendAPIRequest(request, std::move(callback))) return nullptr;
  return request;
}

void RezevazOpenApiSender::onCGIRequestDidResponse(const std::shared_ptr<APIResponse>& response) {
  LW_DCHECK_MAIN_THREAD();
  if (!response) return;
  auto keep = facade_.lock();
  if (!keep) return;
  // Unlike replyPlain, every retCode 0 reply to a record is converted.
  if (response->retCode == 0) TCOpenSDKErrorUtil::apiResponseConvert(*response);
  const std::string key = base::format("%d", response->seq);
  auto it = apiRequests_.find(key);
  if (it != apiRequests_.end()) {
    auto api = it->second;
    // The record is reached before deleteAPIRequestBySeq, because that step releases the call's
    // link to it.
    if (auto cgi = api->cgiRequest()) cgi->apiBaseDidResponse(api.get(), response);
  }
  deleteAPIRequestBySeq(key);
}

std::optional<std::string> RezevazOpenApiSender::stringByTCOSDKReplacingHtmlEscapes(
    const std::optional<std::string>& text) {
  LW_DCHECK_MAIN_THREAD();
  // No text gives no value; other text always gives a value.
  if (!text) return std::nullopt;
  std::string out = *text;
  // The line-feed pass runs first, so "&#92;n" becomes a backslash followed by "n", not a line
  // feed.
  replaceAll(out, "\\n", "\n");
  replaceAll(out, "&#92;", "\\");
  replaceAll(out, "&#39;", "'");
  replaceAll(out, "&quot;", "\"");
  replaceAll(out, "&lt;", "<");
  replaceAll(out, "&gt;", ">");
  // Other entities, such as "&amp;", stay as they are.
  return out;
}
