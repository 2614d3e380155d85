#include "src/app/request/BaseRequest.h"

#include "platform/base/log.h"
#include "platform/base/notification_center.h"
#include "platform/base/runloop.h"
#include "platform/base/url.h"
#include "src/Config/SystemManager.h"
#include "src/Config/UserManager.h"
#include "src/app/request/Authorization.h"
#include "src/app/request/BackendSettings.h"
#include "src/app/request/LogMask.h"

namespace {

constexpr std::string_view kLoginPathSuffix = "/v2/api/user/login";

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Encrypted calls carry {"KEY": ...} in their user info; their bodies and replies stay out of the log.
bool isEncryptedCall(const HCHTTPRequest& request) {
  base::Value info = request.userInfo();
  return info.isDictionary() && !info["KEY"].isNil();
}

std::string loggableHeaders(const HCHeaderMap& headers) {
  auto shown = base::Dictionary::create();
  for (const auto& [name, value] : headers) {
    shown->setObject(LogMask::isSecretHeader(name) ? base::Value(LogMask::kNotShown) : base::Value(value),
                     name);
  }
  return base::Value(shown).description();
}

}  // namespace

BaseRequest::~BaseRequest() {
  // A screen that leaves mid-request: its requests stop, and a reply that still arrives finds no
  // delegate (the client holds it weakly).
  for (auto& weak : running_)
    if (auto request = weak.lock()) request->clearDelegatesAndCancel();
}

size_t BaseRequest::runningRequestCount() const {
  size_t n = 0;
  for (const auto& weak : running_)
    if (auto request = weak.lock(); request && !request->complete() && !request->isCancelled()) ++n;
  return n;
}

void BaseRequest::applySettings(const std::shared_ptr<HCHTTPRequest>& request,
                                std::string_view notificationName, bool identity) {
  request->setTimeOutSeconds(kTimeOutSeconds);
  request->setShouldContinueWhenAppEntersBackground(false);
  request->setDelegate(shared_from_this());
  request->setDidFinishSelector(HCSelector<>(&BaseRequest::onFinish));
  request->setDidFailSelector(HCSelector<>(&BaseRequest::onFail));
  request->setUsername(std::string(notificationName));
  addCommonHeaders(request, identity);
}

std::shared_ptr<HCHTTPRequest> BaseRequest::getData(std::string_view url, std::string_view notificationName) {
  return get(url, notificationName, true);
}

std::shared_ptr<HCHTTPRequest> BaseRequest::getAnonymousData(std::string_view url,
                                                             std::string_view notificationName) {
  return get(url, notificationName, false);
}

std::shared_ptr<HCHTTPRequest> BaseRequest::get(std::string_view url, std::string_view notificationName,
                                                bool identity) {
  base::logf(base::LogLevel::Info, "httpRequest url==========%@", LogMask::maskURL(url));
  auto request = HCHTTPRequest::requestWithURL(base::URL::parse(url));
  request->setAllowCompressedResponse(true);
  applySettings(request, notificationName, identity);
  postData(request);
  return request;
}

std::shared_ptr<HCFormDataRequest> BaseRequest::postInitData(std::string_view url,
                                                             std::string_view notificationName) {
  base::logf(base::LogLevel::Info, "httpRequest url==========%@", LogMask::maskURL(url));
  auto request = HCFormDataRequest::requestWithURL(base::URL::parse(url));
  applySettings(request, notificationName);
  return request;
}

void BaseRequest::postData(const std::shared_ptr<HCHTTPRequest>& request) {
  if (!request) return;
  std::erase_if(running_, [](const std::weak_ptr<HCHTTPRequest>& w) { return w.expired(); });
  running_.push_back(request);
  request->startAsynchronous();
}

void BaseRequest::forget(const HCHTTPRequestPtr& request) {
  std::erase_if(running_, [&](const std::weak_ptr<HCHTTPRequest>& w) {
    auto r = w.lock();
    return !r || r == request;
  });
}

void BaseRequest::addCommonHeaders(const std::shared_ptr<HCHTTPRequest>& request, bool identity) {
  auto url = request->url();
  // The device id, the account's signature and the node are the back end's business alone, and go
  // only over TLS: the probe site and whatever a hotspot names (its gateway, a URL built from its
  // redirect) belong to whoever runs the hotspot, and a plain http call is read by anyone on its path.
  identity = identity && url && BackendSettings::mayCarryIdentity(*url, BackendSettings::backendOrigins());
  if (const auto& node = SystemManager::sharedManager()->getProxyNode(); identity && node)
    request->addRequestHeader("X-Proxy-Node", *node);
  if (url && endsWith(url->absoluteString(), kLoginPathSuffix)) return;
  if (identity) addIdentityHeaders(*request);
  request->addRequestHeader("User-Agent", Authorization::createUserAgent());
}

void BaseRequest::addIdentityHeaders(HCHTTPRequest& request) {
  request.addRequestHeader("X-CLIENT-ID", Authorization::createXClientID());
  auto users = UserManager::sharedManager();
  if (!users->getCurrentUser()) return;
  // The session is the signature's key: without one there is nothing to sign with, and the
  // back end treats the call as anonymous.
  if (auto signing = users->signingSession()) {
    // Signed at each send (a retry, a redirect, an authentication round), each time with a nonce of
    // its own, and only while this session is the current one. The field takes its place among the
    // common headers now; each send puts its own signature there.
    request.addRequestHeader("Authorization", "");
    request.setSigner(Authorization::sendSigner(users, *signing));
  } else {
    base::log(base::LogLevel::Warning, "the current user has no session; the request goes out unsigned");
  }
}

void BaseRequest::setCookies(const std::shared_ptr<HCHTTPRequest>& request) {
  std::vector<net::Cookie> cookies;
  auto user = UserManager::sharedManager()->getCurrentUser();
  if (user && user->cookies()) {
    for (size_t i = 0; i < user->cookies()->count(); ++i) {
      const base::Value& c = user->cookies()->objectAtIndex(i);
      if (!c.isDictionary() || !c["name"].isString()) continue;
      net::Cookie cookie;
      cookie.name = c["name"].str();
      cookie.value = c["value"].str();
      cookie.domain = c["domain"].str();
      if (c["path"].isString()) cookie.path = c["path"].str();
      cookies.push_back(std::move(cookie));
    }
  }
  request->setRequestCookies(std::move(cookies));
}

void BaseRequest::onFinish(const HCHTTPRequestPtr& request) {
  forget(request);
  bool encrypted = isEncryptedCall(*request);
  std::string body = request->postBody();
  if (!body.empty()) {
    if (encrypted)
      base::logf(base::LogLevel::Info, "postBody------------(encrypted, %zu bytes, not shown)", body.size());
    else
      base::logf(base::LogLevel::Info, "postBody------------%@", LogMask::maskForm(body));
  }
  base::logf(base::LogLevel::Info, "requestHeaders------------%@",
             loggableHeaders(request->requestHeaders()));

  int status = request->responseStatusCode();
  auto result = JsonResult::loadJsonResult(request, encrypted);
  if (status == 200) {
    result->setUserInfo(request->userInfo().dictionaryPtr());
  } else if (status == 301 || status == 302 || status == 307) {
    result->setStatus(status);
    auto info = base::Dictionary::create();
    if (auto location = request->responseHeaders().get("Location")) info->setObject(*location, "Location");
    result->setUserInfo(info);
  }
  base::NotificationCenter::defaultCenter().post(request->username(), base::Value(result));
}

void BaseRequest::onFail(const HCHTTPRequestPtr& request) {
  forget(request);
  if (auto error = request->error()) {
    base::logf(base::LogLevel::Info, "http==error====domain=%@", error->domain());
    base::logf(base::LogLevel::Info, "http==error====code=%d", static_cast<int>(error->code()));
  }
  base::NotificationCenter::defaultCenter().post(request->username());
}

void BaseRequest::postFailureLater(std::string notificationName) {
  std::weak_ptr<BaseRequest> weak = weak_from_this();
  base::RunLoop::main()->perform([weak, name = std::move(notificationName)] {
    if (weak.lock()) base::NotificationCenter::defaultCenter().post(name);
  });
}
