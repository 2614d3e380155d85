/*
 * Turns a declarative request class's name and accessor list into its CGI path, method and entry
 * keys, and runs the request that stores those entries. The request's map operations all go to
 * params_, and the generated accessors reach it through getterKey and setterKey. One state word,
 * moved only by compare-and-swap, orders the calls: tryLoad before sending, then either
 * apiBaseDidResponse or cancel, and only the winner acts. An off-main-thread cancel posts its
 * cleanup to the main run loop. Replies are merged by responseProcess, and the callback hears at
 * most one.
 */
#include "src/QQServices/TCAPIRequest.h"

#include "platform/base/dispatch.h"
#include "platform/base/exception.h"
#include "platform/base/format.h"
#include "platform/base/runloop.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "src/QQServices/APIBase.h"

namespace {

// The entry that mirrors paramUserData, so the user data travels with the CGI parameters.
constexpr const char* kUserDataKey = "userData";
// The key under which an earlier reply's JSON is nested inside the next reply.
constexpr const char* kMergedResponseKey = "jsonResponse";

bool endsWith(std::string_view text, std::string_view suffix) {
  // The size check comes first so that substr never starts past the end.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Every declaration or name error ends set-up through this single throw.
[[noreturn]] void raise(std::string reason) {
  throw base::Exception(base::kInternalInconsistencyException, std::move(reason));
}

}  // namespace

// ---- TCRequestDescriptor

TCRequestDescriptor TCRequestDescriptor::make(std::string className, std::string_view superName,
                                              const std::vector<TCParamDeclaration>& declared,
                                              BaseURL baseURL) {
  LW_DCHECK_MAIN_THREAD();
  TCRequestDescriptor d;
  d.className = std::move(className);
  d.apiBaseURL = baseURL;
  for (const TCParamDeclaration& p : declared) {
    // Accessors without the "param_" prefix are not parameters and are skipped. Exactly "param_"
    // passes the prefix check but has no getterKey, so it adds no key.
    if (!base::hasPrefix(p.name, kTCParamPrefix)) continue;
    if (!p.isObject) raise(base::format(kTCParamNotObject, p.name.c_str(), d.className));
    if (!p.isDynamic) raise(base::format(kTCParamNotDynamic, p.name.c_str(), d.className));
    if (auto key = getterKey(p.name)) d.keys.push_back(*key);
  }
  // A base name without "_" gives a descriptor with no path or method, so url() is then none.
  const size_t underscore = superName.find('_');
  if (underscore == std::string_view::npos) return d;
  const std::string prefix(superName.substr(0, underscore + 1));
  std::string_view name = d.className;
  std::optional<std::string> method;
  if (base::hasPrefix(name, prefix)) {
    if (endsWith(name, "_POST")) {
      method = "POST";
    } else if (endsWith(name, "_GET")) {
      method = "GET";
    }
  }
  // The path lies between the prefix and the suffix: a name that is only the two has none.
  if (!method || name.size() < prefix.size() + method->size() + 1)
    raise(base::format(kTCClassNameBadForm, d.className, prefix));
  // Example: base "TCAPI_Base" gives prefix "TCAPI_"; class "TCAPI_user_info_GET" (19 chars) gives
  // the path substr(6, 19-6-3-1=9), which is "user_info". A name not starting with the prefix has
  // no method and raised above.
  d.apiPath = std::string(name.substr(prefix.size(), name.size() - prefix.size() - method->size() - 1));
  d.apiMethod = std::move(method);
  return d;
}

std::optional<std::string> TCRequestDescriptor::url() const {
  LW_DCHECK_MAIN_THREAD();
  // apiBaseURL is a function pointer, called only when both it and a path exist; a base that
  // answers none gives no URL.
  if (!apiPath || !apiBaseURL) return std::nullopt;
  auto base = apiBaseURL();
  if (!base) return std::nullopt;
  std::string url = *base;
  if (url.empty() || url.back() != '/') url += '/';
  return url + *apiPath;
}

std::optional<std::string> TCRequestDescriptor::getterKey(std::string_view accessor) {
  LW_DCHECK_MAIN_THREAD();
  // Cuts the 6 chars of "param_": "param_openid" gives "openid".
  const size_t cut = std::string_view(kTCParamPrefix).size();
  if (accessor.size() <= cut) return std::nullopt;
  return std::string(accessor.substr(cut));
}

std::optional<std::string> TCRequestDescriptor::setterKey(std::string_view accessor) {
  LW_DCHECK_MAIN_THREAD();
  // "setParam_openid:" gives "openid". Only one trailing ":" is removed, and "setParam_:" yields
  // an empty key rather than none.
  const size_t cut = std::string_view(kTCParamSetterPrefix).size();
  if (accessor.size() <= cut) return std::nullopt;
  std::string_view key = accessor.substr(cut);
  if (!key.empty() && key.back() == ':') key.remove_suffix(1);
  return std::string(key);
}

// ---- TCAPIRequest

TCAPIRequest::TCAPIRequest(std::optional<std::string> url, std::optional<std::string> method)
    : url_(std::move(url)), method_(std::move(method)) {
  LW_DCHECK_MAIN_THREAD();
}

TCAPIRequest::TCAPIRequest(const TCRequestDescriptor& descriptor)
    : TCAPIRequest(descriptor.url(), descriptor.apiMethod) {
  LW_DCHECK_MAIN_THREAD();
}

TCAPIRequest::~TCAPIRequest() = default;

// These forwards keep every entry in params_, so the base Dictionary's own storage is never used.
size_t TCAPIRequest::count() const {
  LW_DCHECK_MAIN_THREAD();
  return params_->count();
}

const base::Value* TCAPIRequest::objectForKey(const base::Value& key) const {
  LW_DCHECK_MAIN_THREAD();
  return params_->objectForKey(key);
}

const base::Value* TCAPIRequest::objectForKey(std::string_view key) const {
  LW_DCHECK_MAIN_THREAD();
  return params_->objectForKey(key);
}

const base::Value* TCAPIRequest::objectForPlacedKey(const base::Value& key, size_t placement,
                                                    base::FunctionRef<bool(const base::Value&)> same) const {
  LW_DCHECK_MAIN_THREAD();
  return params_->objectForPlacedKey(key, placement, same);
}

void TCAPIRequest::enumerate(Visitor visit) const {
  LW_DCHECK_MAIN_THREAD();
  params_->enumerate(visit);
}

void TCAPIRequest::setObject(const base::Value& object, const base::Value& key) {
  LW_DCHECK_MAIN_THREAD();
  params_->setObject(object, key);
}

void TCAPIRequest::removeObjectForKey(const base::Value& key) {
  LW_DCHECK_MAIN_THREAD();
  params_->removeObjectForKey(key);
}

void TCAPIRequest::setParamUserData(base::Value userData) {
  LW_DCHECK_MAIN_THREAD();
  userData_ = std::move(userData);
  // A nil value drops the "userData" entry instead of storing nil.
  if (userData_.isNil()) {
    removeObjectForKey(base::Value(kUserDataKey));
  } else {
    setObject(userData_, base::Value(kUserDataKey));
  }
}

base::Value TCAPIRequest::paramGet(std::string_view getter) const {
  LW_DCHECK_MAIN_THREAD();
  auto key = TCRequestDescriptor::getterKey(getter);
  // An accessor name too short to hold a key gives nil, as does a missing entry.
  if (!key) return {};
  const base::Value* v = objectForKey(std::string_view(*key));
  return v ? *v : base::Value();
}

void TCAPIRequest::paramSet(std::string_view setter, const base::Value& value) {
  LW_DCHECK_MAIN_THREAD();
  auto key = TCRequestDescriptor::setterKey(setter);
  if (!key) return;
  // As in setParamUserData, setting nil removes the entry.
  if (value.isNil()) {
    removeObjectForKey(base::Value(*key));
  } else {
    setObject(value, base::Value(*key));
  }
}

bool TCAPIRequest::tryLoad() {
  LW_DCHECK_MAIN_THREAD();
  int32_t expected = kNew;
  // Only the first call on a new request wins. A repeat, or a call after a cancel, returns false.
  return state_.compare_exchange_strong(expected, kLoading);
}

bool TCAPIRequest::finishLoading() {
  int32_t expected = kLoading;
  return state_.compare_exchange_strong(expected, kAnswered);
}

void TCAPIRequest::cancel() {
  int32_t expected = kNew;
  // Cancel wins from new or from loading. From answered or cancelled it returns with no other
  // work.
  if (!state_.compare_exchange_strong(expected, kCancelled)) {
    expected = kLoading;
    if (!state_.compare_exchange_strong(expected, kCancelled)) return;
  }
  if (base::RunLoop::isMainThread()) {
    cancelOnMainThread();
    return;
  }
  // The main thread's work needs the request alive until it runs: a request off the main thread is
  // shared (the facade's transport holds it while it is in flight).
  auto self = std::static_pointer_cast<TCAPIRequest>(weak_from_this().lock());
  if (self) base::dispatchMain([self] { self->cancelOnMainThread(); });
}

void TCAPIRequest::cancelOnMainThread() {
  // The facade's table owns the transport, which owns this request: keep it through the work.
  auto keep = weak_from_this().lock();
  auto facade = facade_.lock();
  // Lets the facade drop the transport it keeps under this key.
  if (facade && requestKey_) facade->cancelWithRequestKey(*requestKey_);
  // The facade, key and callback are cleared before the subclass's didCancel runs.
  reset();
  didCancel();
}

void TCAPIRequest::reset() {
  LW_DCHECK_MAIN_THREAD();
  facade_.reset();
  requestKey_.reset();
  callback_.reset();
}

void TCAPIRequest::responseProcess(const std::shared_ptr<APIResponse>& response) {
  LW_DCHECK_MAIN_THREAD();
  if (!response) return;
  if (response_ && response_->jsonResponse) {
    // Example: a stored reply with JSON A and a new one with JSON B make B's copy plus
    // "jsonResponse": A. A new reply without JSON becomes {"jsonResponse": A}.
    auto merged = response->jsonResponse ? response->jsonResponse->mutableCopy() : base::Dictionary::create();
    merged->setObject(base::Value(response_->jsonResponse), base::Value(kMergedResponseKey));
    response->jsonResponse = merged;
  }
  response_ = response;
}

void TCAPIRequest::apiBaseDidResponse(APIBase* /*api*/, const std::shared_ptr<APIResponse>& response) {
  LW_DCHECK_MAIN_THREAD();
  // Holds this request through the merge and the callback, whatever they release.
  auto keep = weak_from_this().lock();
  responseProcess(response);
  // A reply after a cancel, or a second reply, is still stored but reaches no callback.
  if (!finishLoading()) return;
  if (auto callback = callback_.lock()) callback->cgiRequestDidResponse(*this, response_);
}
