/*
 * Runs one Open API call and turns its reply into an APIResponse. The parameters are the caller's
 * dictionary plus the toolbox's SDK information, "format", the app id and either token and open id
 * or skey and uin. start hands them to a RezevazRequest that has this object as its delegate. The
 * request's callbacks retry while hasTriedCounts_ is below needTriedCounts_, then build the
 * response. deliver lets the weakly held login facade withhold it or drop the call before the
 * callback sees it. The only state shared between calls is the atomic sequence counter;
 * APIResponse archives itself and registers its factory once.
 */
#include "src/QQServices/APIBase.h"

#include <atomic>
#include <mutex>

#include "platform/base/format.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "src/QQServices/TCAPIRequest.h"
#include "src/QQServices/TCOpenSDKErrorUtil.h"
#include "src/QQServices/TcApiTool.h"

namespace {

// Starts at 0, so the first sequence handed out is 1.
std::atomic<int32_t> gApiBaseSeq{0};

// An absent value leaves the key out instead of storing an empty entry; setObject takes the value
// first, then the key.
void setParam(base::Dictionary& params, const char* key, const std::optional<std::string>& value) {
  if (value) params.setObject(base::Value(*value), base::Value(key));
}

// The SDK information is copied first, so "format" and "oauth_consumer_key" written after it win
// over entries of the same name. The caller's own keys are already in the dictionary and are
// overwritten by any of these.
void addCommonParams(base::Dictionary& params, const std::optional<std::string>& appId) {
  TcApiTool::SDKInfo()->enumerate([&](const base::Value& key, const base::Value& value) {
    params.setObject(value, key);
    return true;
  });
  params.setObject(base::Value("json"), base::Value("format"));
  setParam(params, "oauth_consumer_key", appId);
}

}  // namespace

// ---- APIResponse

void APIResponse::encodeWithCoder(base::KeyedArchiver& coder) const {
  LW_DCHECK_MAIN_THREAD();
  coder.encodeInteger(detailRetCode, "detailRetCode");
  coder.encodeInteger(retCode, "retCode");
  coder.encodeInteger(seq, "seq");
  // An absent field is archived as an empty Value; initWithCoder restores only strings and
  // dictionaries, so it comes back as none. userData is not archived.
  coder.encodeObject(errorMsg ? base::Value(*errorMsg) : base::Value(), "errorMsg");
  coder.encodeObject(jsonResponse ? base::Value(jsonResponse) : base::Value(), "jsonResponse");
  coder.encodeObject(message ? base::Value(*message) : base::Value(), "message");
}

std::shared_ptr<APIResponse> APIResponse::initWithCoder(base::KeyedUnarchiver& coder) {
  LW_DCHECK_MAIN_THREAD();
  auto r = std::make_shared<APIResponse>();
  // The archive's integers are narrowed to int32_t with static_cast.
  r->detailRetCode = static_cast<int32_t>(coder.decodeIntegerForKey("detailRetCode"));
  r->retCode = static_cast<int32_t>(coder.decodeIntegerForKey("retCode"));
  r->seq = static_cast<int32_t>(coder.decodeIntegerForKey("seq"));
  if (base::Value v = coder.decodeObjectForKey("errorMsg"); v.isString()) r->errorMsg = v.str();
  if (base::Value v = coder.decodeObjectForKey("jsonResponse"); v.isDictionary())
    r->jsonResponse = v.dictionaryPtr();
  if (base::Value v = coder.decodeObjectForKey("message"); v.isString()) r->message = v.str();
  return r;
}

void APIResponse::registerClass() {
  LW_DCHECK_MAIN_THREAD();
  // Registration happens once however often this is called; the name matches className() so
  // archives can find the factory.
  static std::once_flag once;
  std::call_once(once, [] {
    base::KeyedUnarchiver::registerClass("APIResponse",
                                         [](base::KeyedUnarchiver& coder) { return initWithCoder(coder); });
  });
}

// ---- APIBase

APIBase::APIBase(Callback callback, std::string httpMethod, base::Value userData,
                 std::weak_ptr<APIBaseDelegate> delegate)
    : httpMethod_(std::move(httpMethod)),
      callback_(std::move(callback)),
      seq_(getApiBaseSeq()),
      delegate_(std::move(delegate)),
      userData_(std::move(userData)) {}

// The constructor is private, so every call lives in a shared_ptr; shared_from_this and
// weak_from_this in start and the callbacks depend on that.
std::shared_ptr<APIBase> APIBase::create(Callback callback, std::string httpMethod, base::Value userData,
                                         std::weak_ptr<APIBaseDelegate> delegate) {
  LW_DCHECK_MAIN_THREAD();
  return std::shared_ptr<APIBase>(
      new APIBase(std::move(callback), std::move(httpMethod), std::move(userData), std::move(delegate)));
}

// Clearing the request's delegate after cancelling keeps a late callback from reaching this
// destroyed object.
APIBase::~APIBase() {
  if (request_) {
    request_->cancel();
    request_->setDelegate({});
  }
  detachCgiRequest();
}

int32_t APIBase::getApiBaseSeq() {
  LW_DCHECK_MAIN_THREAD();
  // fetch_add returns the old value; for example 0 becomes 1, and the call returns 1.
  return gApiBaseSeq.fetch_add(1) + 1;
}

void APIBase::releaseCgiRecord() {
  LW_DCHECK_MAIN_THREAD();
  if (!cgiRequest_) return;
  cgiRequest_->setRequestKey(std::nullopt);
  cgiRequest_->setRezevazOAuth({});
}

void APIBase::detachCgiRequest() {
  releaseCgiRecord();
  cgiRequest_.reset();
}

std::shared_ptr<base::Dictionary> APIBase::callParams(const std::shared_ptr<base::Dictionary>& params,
                                                      const std::optional<std::string>& appId) {
  // A given dictionary is changed in place, so the caller sees the added keys. Example:
  // {"userData": 7, "a": "b"} leaves userData_ as 7 and the dictionary as "a" plus the common
  // parameters.
  auto p = params ? params : base::Dictionary::create();
  if (const base::Value* data = p->objectForKey(std::string_view("userData"))) {
    userData_ = *data;
    p->removeObjectForKey(base::Value("userData"));
  }
  addCommonParams(*p, appId);
  return p;
}

std::shared_ptr<RezevazRequest> APIBase::start(const std::string& url,
                                               const std::shared_ptr<base::Dictionary>& params) {
  // Any earlier request is cancelled before it is replaced. hasTriedCounts_ is never reset here,
  // so tries add up across openUrl calls on the same object; with the default needTriedCounts_ of
  // 1, the first connect already uses up every try.
  if (request_) {
    request_->cancel();
    request_.reset();
  }
  request_ = RezevazRequest::getRequestWithParams(params.get(), httpMethod_, weak_from_this(), url);
  request_->connect();
  ++hasTriedCounts_;
  return request_;
}

std::shared_ptr<RezevazRequest> APIBase::openUrl(const std::string& url,
                                                 const std::optional<std::string>& token,
                                                 const std::optional<std::string>& openId,
                                                 const std::optional<std::string>& appId,
                                                 const std::shared_ptr<base::Dictionary>& params) {
  LW_DCHECK_MAIN_THREAD();
  auto p = callParams(params, appId);
  setParam(*p, "access_token", token);
  setParam(*p, "openid", openId);
  // Cancelling the record may make the facade drop this call and the record: both stay alive here.
  auto keep = shared_from_this();
  if (auto cgi = cgiRequest_) cgi->cancel();
  return start(url, p);
}

std::shared_ptr<RezevazRequest> APIBase::openUrlBySkey(const std::string& url,
                                                       const std::optional<std::string>& skey,
                                                       const std::optional<std::string>& uin,
                                                       const std::optional<std::string>& appId,
                                                       const std::shared_ptr<base::Dictionary>& params) {
  LW_DCHECK_MAIN_THREAD();
  auto p = callParams(params, appId);
  setParam(*p, "skey", skey);
  setParam(*p, "uin", uin);
  // Unlike openUrl, which cancels the record but keeps it attached, this moves the record out and
  // resets it, so the call no longer has a CGI record.
  if (auto cgi = std::move(cgiRequest_)) cgi->reset();
  return start(url, p);
}

void APIBase::cancel() {
  LW_DCHECK_MAIN_THREAD();
  if (request_) request_->cancel();
  if (auto cgi = std::move(cgiRequest_)) cgi->reset();
}

std::optional<std::string> APIBase::permissionName(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  // Example: " /v3/user/get_info/ " is trimmed to "v3/user/get_info" and gives "get_info"; "///"
  // trims to nothing and gives none; a URL with no "/" is returned whole.
  size_t begin = 0, end = url.size();
  auto trimmed = [](char c) { return c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (begin < end && trimmed(url[begin])) ++begin;
  while (end > begin && trimmed(url[end - 1])) --end;
  std::string_view rest(url.data() + begin, end - begin);
  if (size_t slash = rest.rfind('/'); slash != std::string_view::npos) rest = rest.substr(slash + 1);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

void APIBase::retry() {
  // The same request object is reconnected. This is reached only from the request's own callbacks,
  // so start has already set request_.
  auto request = request_;
  request->setDelegate(weak_from_this());
  request->connect();
  ++hasTriedCounts_;
}

void APIBase::requestDidFailWithError(RezevazRequest& /*request*/, const base::ErrorPtr& error) {
  // The callback may drop the owner's table entry, which can release the last reference to this
  // object.
  auto keep = shared_from_this();
  // Example with needTriedCounts 3: start makes it 1, two failures retry to 2 and 3, and the third
  // failure reports retCode 1. This path calls the callback directly and never consults the
  // facade.
  if (hasTriedCounts_ < needTriedCounts_) {
    retry();
    return;
  }
  auto response = std::make_shared<APIResponse>();
  response->retCode = 1;
  // A null error gives an empty message rather than none.
  response->errorMsg = error ? error->localizedDescription() : std::string();
  response->seq = seq_;
  response->userData = userData_;
  if (callback_) callback_(response);
}

void APIBase::requestDidLoad(RezevazRequest& /*request*/, const base::Value& result, const base::Data& data) {
  auto keep = shared_from_this();
  auto response = std::make_shared<APIResponse>();
  response->seq = seq_;
  response->message = RezevazRequest::replyText(data.view());
  response->userData = userData_;
  // An empty dictionary fails at once without a retry; only a reply that is not a dictionary at
  // all is retried.
  if (result.isDictionary() && result.dictionary()->count() > 0) {
    response->retCode = 0;
    response->jsonResponse = result.dictionaryPtr();
  } else {
    if (!result.isDictionary() && hasTriedCounts_ < needTriedCounts_) {
      retry();
      return;
    }
    response->retCode = 1;
    response->errorMsg = kAPIBaseBadReplyMessage;
  }
  deliver(response);
}

void APIBase::deliver(const std::shared_ptr<APIResponse>& response) {
  auto facade = facade_.lock();
  bool delivered = false;
  if (facade) {
    // The permission is the last path component of the request's URL. When the facade declines,
    // the call is dropped from its table and the callback never runs.
    const auto permission = permissionName(request_ ? request_->url() : std::string());
    const base::Value* ret =
        response->jsonResponse ? response->jsonResponse->objectForKey(std::string_view("ret")) : nullptr;
    if (permission && ret && ret->isNumber() && TCOpenSDKErrorUtil::isServerCode(ret) &&
        ret->longLongValue() == kAPIBaseIncrAuthRet) {
      if (!facade->rezevazNeedPerformIncrAuth({*permission})) {
        facade->deleteAPIRequestBySeq(base::format("%d", seq_));
        return;
      }
    }
    // A boolean "ret" is excluded before the re-authorisation test, which compares the number
    // against both token-rejection codes.
    if (ret && ret->isNumber() && !ret->isBool() &&
        (ret->longLongValue() == kAPIBaseTokenExpiredRet ||
         ret->longLongValue() == kAPIBaseTokenRevokedRet) &&
        !facade->rezevazNeedPerformReAuth()) {
      facade->deleteAPIRequestBySeq(base::format("%d", seq_));
      return;
    }
  }
  if (callback_) {
    callback_(response);
    delivered = true;
  }
  // A response that reaches no callback still makes the facade drop the call, so its table does
  // not keep it.
  if (!delivered && facade) facade->deleteAPIRequestBySeq(base::format("%d", seq_));
}

void APIBase::requestDidSendBodyData(RezevazRequest& /*request*/, long long bytesWritten,
                                     long long totalBytesWritten, long long totalBytesExpectedToWrite) {
  // Progress is forwarded only while the delegate is still alive; the delegate is held weakly, so
  // it is not kept alive by this call.
  if (auto d = delegate_.lock())
    d->apiBaseDidSendBodyData(*this, bytesWritten, totalBytesWritten, totalBytesExpectedToWrite);
}

void APIBase::requestDidWriteData(RezevazRequest& /*request*/, long long bytesWritten,
                                  long long totalBytesWritten, long long expectedTotalBytes) {
  if (auto d = delegate_.lock())
    d->apiBaseDidWriteData(*this, bytesWritten, totalBytesWritten, expectedTotalBytes);
}
