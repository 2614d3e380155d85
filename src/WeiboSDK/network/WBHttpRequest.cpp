/*
 * Builds the kit's HTTP requests and reports each reply either to a weak delegate or to a
 * completion handler run on an operation queue. The factories copy and usually sign the
 * parameters, then start() builds a net::URLRequest (with a multipart body for a POST without a
 * given body) and hands it to the platform connection. The request holds itself in self_ until
 * Connection::end reports, so a caller need not keep it. Connection gathers the body and inflates
 * gzip. In delegate style it hands over the bytes and then the UTF-8 text; in queue style it
 * parses JSON and turns an "error" key into an error. WeiboEncode percent-escapes text, also in a
 * chosen character encoding.
 */
#include "src/WeiboSDK/network/WBHttpRequest.h"

#include <cstdint>
#include <utility>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/hex.h"
#include "platform/base/log.h"
#include "platform/base/log_mask.h"
#include "platform/base/runloop.h"
#include "platform/base/settings.h"
#include "platform/base/strings.h"
#include "platform/base/text_encoding.h"
#include "platform/base/url.h"
#include "platform/base/utf8.h"
#include "platform/net/cookie_store.h"
#include "platform/net/errors.h"
#include "platform/net/http_message.h"
#include "platform/net/url_connection.h"
#include "src/WeiboSDK/core/WBSDKBase64.h"
#include "src/WeiboSDK/core/WBSDKJSONCodec.h"
#include "src/WeiboSDK/core/WBSDKKitState.h"
#include "src/WeiboSDK/core/WBSDKUtil.h"
#include "src/WeiboSDK/core/WBSettingKeys.h"
#include "src/WeiboSDK/core/WeiboSDK.h"

namespace {

template <class... Args>
void debugLog(const char* fmt, const Args&... args) {
  // Logs only while the kit's debug mode is on.
  if (WBSDKKitState::isDebugModeEnabled()) base::logf(base::LogLevel::Info, fmt, args...);
}

bool isFile(const base::Value& v) {
  // Raw data or a WBHttpImage counts as a file: it is left out of the query and goes as a
  // multipart file part.
  return v.isData() || (v.isObject() && v.as<WBHttpImage>());
}

std::string normalizedMethod(std::string method) {
  // Only the all-lowercase spellings are mapped; any other text, "Post" included, is kept
  // unchanged.
  if (method == "post") return "POST";
  if (method == "get") return "GET";
  return method;
}

std::optional<std::string> textParam(const base::Dictionary& params, const char* key) {
  const base::Value* v = params.objectForKey(key);
  // A missing or nil value gives none; a value that is not a string gives its description.
  if (!v || v->isNil()) return std::nullopt;
  return v->isString() ? v->str() : v->description();
}

std::string cookieDomain() {
  auto settings = base::Settings::shared();
  // With no shared settings the domain is empty, and callers then skip their cookie work.
  return settings ? settings->string(kWeiboCookieDomainSetting).value_or("") : "";
}

std::string signSalt() {
  auto settings = base::Settings::shared();
  return settings ? settings->string(kWeiboSignSaltSetting).value_or(kWeiboDefaultSignSalt)
                  : kWeiboDefaultSignSalt;
}

}  // namespace

// The platform connection's delegate: collects the reply and reports in the request's style.
struct WBHttpRequest::Connection : net::URLConnectionDelegate {
  // Weak, so the connection does not keep the request alive; end() does nothing once the request
  // is gone.
  std::weak_ptr<WBHttpRequest> owner;
  bool delegateStyle = true;
  // Null means the main queue.
  base::OperationQueue* queue = nullptr;
  CompletionHandler handler;
  // Reset on each response, so only the body of the last response is kept.
  std::string buffer;
  bool gzipped = false;
  std::shared_ptr<net::URLConnection> connection;

  void connectionDidReceiveResponse(net::URLConnection&, const net::HTTPMessage& response) override {
    auto request = owner.lock();
    if (!request) return;
    buffer.clear();
    // The system's connection hands over the body decoded, as a reply to "Accept-Encoding: gzip" may
    // come.
    auto encoding = response.headerField("Content-Encoding");
    // The header is trimmed and lowercased, so " GZIP " also counts as gzip.
    gzipped = encoding && base::lowercaseString(base::trim(*encoding)) == "gzip";
    if (!delegateStyle) return;
    // In delegate style, "SUB" cookies of the configured domain are cleared before the delegate
    // hears of the response.
    cleanSubCookies();
    if (auto d = request->delegate_.lock()) d->requestDidReceiveResponse(*request, response);
  }
  bool connectionWillSendRequest(net::URLConnection&, net::URLRequest& next,
                                 const net::HTTPMessage&) override {
    auto request = owner.lock();
    // Following redirects, the platform goes on. Otherwise the delegate, in delegate style only,
    // is given the target and false stops the redirect.
    if (!request || request->followsRedirects_) return true;
    if (auto d = request->delegate_.lock(); d && delegateStyle)
      d->requestDidReciveRedirectResponseWithURI(*request, next.url.absoluteString());
    return false;
  }
  void connectionDidReceiveData(net::URLConnection&, std::string_view data) override { buffer.append(data); }
  void connectionDidFinishLoading(net::URLConnection&) override { end(nullptr); }
  void connectionDidFailWithError(net::URLConnection&, const base::ErrorPtr& error) override {
    // The platform's too-large error is mapped to the kit's own domain and code, so both styles
    // report the same error.
    end(net::isResponseTooLarge(error) ? base::Error::make(kWBHttpRequestErrorDomain, kWBHttpReplyTooLarge,
                                                           errorCodeText(kWBHttpReplyTooLarge))
                                       : error);
  }

  void end(base::ErrorPtr error) {
    auto request = owner.lock();
    if (!request) return;
    // Empties the buffer, so a second end() sees no bytes.
    std::string bytes = std::exchange(buffer, {});
    if (!error && gzipped && !bytes.empty()) {
      bool tooLarge = false;
      // Inflation is bounded by the same limit as the raw reply. An empty body is not inflated; a
      // failure reports too large or undecodable.
      auto plain = WBSDKGZIP::wbsdk_gunzippedData(bytes, kWBHttpMaxReplyBytes, &tooLarge);
      bytes = plain ? std::string(plain->view()) : std::string();
      if (!plain) {
        const WBHttpRequestErrorCode code = tooLarge ? kWBHttpReplyTooLarge : kWBHttpReplyUndecodable;
        error = base::Error::make(kWBHttpRequestErrorDomain, code, errorCodeText(code));
      }
    }
    // On any error no bytes are handed on.
    if (error) bytes.clear();
    request->connection_.reset();
    // self_ moves into keep. The request then lives through this call, and in queue style until
    // the handler has run.
    auto keep = std::exchange(request->self_, nullptr);
    if (delegateStyle) {
      auto d = request->delegate_.lock();
      if (error) {
        // A failure also clears the domain's "SUB" cookies.
        cleanSubCookies();
        if (d) d->requestDidFailWithError(*request, error);
        return;
      }
      // Without a live delegate a success is not reported.
      if (!d) return;
      base::Data data(bytes);
      // The raw bytes go first, then the text, which is none when the bytes are not valid UTF-8.
      d->requestDidFinishLoadingWithDataResult(*request, data);
      std::optional<std::string> text;
      if (base::isValidUTF8(bytes)) text = bytes;
      d->requestDidFinishLoadingWithResult(*request, text);
      return;
    }
    base::ErrorPtr replyError;
    // A transport error gives a nil result. Otherwise the reply's own "error" replaces it, so the
    // handler sees the server's error.
    base::Value result = error ? base::Value() : completionResult(bytes, &replyError);
    base::ErrorPtr outcome = replyError ? replyError : error;
    // The lambda owns keep, so the request outlives end() until the handler runs.
    auto run = [request = std::move(keep), handler = std::move(handler), result, outcome] {
      if (handler) handler(*request, result, outcome);
    };
    (queue ? *queue : base::OperationQueue::mainQueue()).addOperation(std::move(run));
  }
};

// A dictionary with an "error" key gives nil and an error. For example
// {"error":"bad","error_code":100} gives message "bad", code 100 and the dictionary as details.
// Without "error_code" the code is 0. Any other JSON value is returned unchanged.
base::Value WBHttpRequest::completionResult(std::string_view bytes, base::ErrorPtr* error) {
  base::Value result =
      WBSDKJSONCodecDeserializing::weibosdk_objectFromWBSDKJSONData(base::Data(std::string(bytes)));
  if (!result.isDictionary()) return result;
  const base::Value* text = result.dictionary()->objectForKey("error");
  if (!text) return result;
  const base::Value* code = result.dictionary()->objectForKey("error_code");
  if (error)
    *error = std::make_shared<base::Error>(text->isString() ? text->str() : text->description(),
                                           code ? static_cast<long>(code->longLongValue()) : 0,
                                           result.dictionaryPtr());
  return base::Value();
}

// The parameters are copied, so later changes to the caller's dictionary do not reach the request.
WBHttpRequest::WBHttpRequest(std::string url, std::string httpMethod, Params params)
    : url_(std::move(url)),
      httpMethod_(normalizedMethod(std::move(httpMethod))),
      params_(params ? params->mutableCopy() : base::Dictionary::create()) {}

WBHttpRequest::~WBHttpRequest() {
  // Cancelling here stops the platform connection once the last owner lets the request go.
  if (connection_ && connection_->connection) connection_->connection->cancel();
}

std::shared_ptr<WBHttpRequest> WBHttpRequest::createWithDelegate(
    std::string url, std::string httpMethod, Params params, std::weak_ptr<WBHttpRequestDelegate> delegate,
    std::string tag) {
  // The constructor is private, so the request is made with new.
  std::shared_ptr<WBHttpRequest> request(new WBHttpRequest(std::move(url), std::move(httpMethod), params));
  request->delegate_ = std::move(delegate);
  request->tag_ = std::move(tag);
  request->connect();
  return request;
}

void WBHttpRequest::startWithDelegate(std::weak_ptr<WBHttpRequestDelegate> delegate, std::string tag) {
  delegate_ = std::move(delegate);
  tag_ = std::move(tag);
  connect();
}

std::shared_ptr<WBHttpRequest> WBHttpRequest::createWithQueue(std::string url, std::string httpMethod,
                                                              Params params, base::OperationQueue* queue,
                                                              CompletionHandler handler) {
  std::shared_ptr<WBHttpRequest> request(new WBHttpRequest(std::move(url), std::move(httpMethod), params));
  request->connectOnQueue(queue, std::move(handler));
  return request;
}

std::shared_ptr<WBHttpRequest> WBHttpRequest::createWithBody(
    std::string url, std::string httpMethod, Params params, std::string body,
    std::vector<std::pair<std::string, std::string>> headers, double timeoutInterval,
    base::OperationQueue* queue, CompletionHandler handler) {
  // A given body replaces the form body in start(), and the extra headers are sent only with it.
  std::shared_ptr<WBHttpRequest> request(new WBHttpRequest(std::move(url), std::move(httpMethod), params));
  request->body_ = std::move(body);
  request->headers_ = std::move(headers);
  request->timeoutInterval_ = timeoutInterval;
  request->connectOnQueue(queue, std::move(handler));
  return request;
}

std::shared_ptr<WBHttpRequest> WBHttpRequest::requestWithURL(std::string url, std::string httpMethod,
                                                             Params params,
                                                             std::weak_ptr<WBHttpRequestDelegate> delegate,
                                                             std::string tag) {
  // completeAndSign adds "aid" when known, the timestamp and, when a token is present,
  // "oauth_sign".
  return createWithDelegate(std::move(url), std::move(httpMethod), completeAndSign(params),
                            std::move(delegate), std::move(tag));
}

std::shared_ptr<WBHttpRequest> WBHttpRequest::requestWithURL(std::string url, std::string httpMethod,
                                                             Params params, base::OperationQueue* queue,
                                                             CompletionHandler handler) {
  return createWithQueue(std::move(url), std::move(httpMethod), completeAndSign(params), queue,
                         std::move(handler));
}

std::shared_ptr<WBHttpRequest> WBHttpRequest::requestWithURLNotFollowingRedirects(
    std::string url, std::string httpMethod, Params params, std::weak_ptr<WBHttpRequestDelegate> delegate,
    std::string tag) {
  std::shared_ptr<WBHttpRequest> request(
      new WBHttpRequest(std::move(url), std::move(httpMethod), completeAndSign(params)));
  // Set before starting, since start() is where the connection first asks about redirects.
  request->followsRedirects_ = false;
  request->startWithDelegate(std::move(delegate), std::move(tag));
  return request;
}

namespace {

// The token forms' parameters: a guest's token becomes the "SUB" cookie, anyone else's a parameter.
WBHttpRequest::Params tokenParams(const std::optional<std::string>& accessToken,
                                  const WBHttpRequest::Params& params, bool isGuest) {
  // A missing token is sent as empty text.
  const std::string token = accessToken.value_or("");
  if (isGuest) {
    // A guest's token goes only into the "SUB" cookie on the lowercased domain with path "/".
    // Without a configured domain no cookie is set and the request carries no token.
    const std::string domain = cookieDomain();
    if (domain.empty()) {
      debugLog("WBHttpRequest: no guest cookie domain is configured");
    } else {
      net::Cookie cookie;
      cookie.name = "SUB";
      cookie.value = token;
      cookie.domain = base::lowercaseString(domain);
      cookie.path = "/";
      net::CookieStore::shared().setCookie(cookie);
    }
    return params;
  }
  // For anyone else, stale "SUB" cookies are cleared first, so the parameter is the only token
  // sent.
  WBHttpRequest::cleanSubCookies();
  auto out = params ? params->mutableCopy() : base::Dictionary::create();
  out->setObject(base::Value(token), base::Value("access_token"));
  return out;
}

// Whether the parameters hold a token or a sign-in code (the one list of secret names, as a kit's
// sign-in pages read it).
bool carriesToken(const base::Dictionary& params) {
  bool carries = false;
  // The scan stops at the first secret name whose value is non-empty, nil and empty values do not
  // count.
  params.forEach([&](const base::Value& key, const base::Value& value) {
    carries = key.isString() && base::isSecretField(key.str(), base::SecretScope::SignIn) && !value.isNil() &&
              !(value.isString() ? value.str() : value.description()).empty();
    return !carries;
  });
  return carries;
}

}  // namespace

std::shared_ptr<WBHttpRequest> WBHttpRequest::requestWithAccessToken(
    const std::optional<std::string>& accessToken, std::string url, std::string httpMethod, Params params,
    std::weak_ptr<WBHttpRequestDelegate> delegate, std::string tag, bool isGuest) {
  return requestWithURL(std::move(url), std::move(httpMethod), tokenParams(accessToken, params, isGuest),
                        std::move(delegate), std::move(tag));
}

std::shared_ptr<WBHttpRequest> WBHttpRequest::requestWithAccessToken(
    const std::optional<std::string>& accessToken, std::string url, std::string httpMethod, Params params,
    base::OperationQueue* queue, CompletionHandler handler, bool isGuest) {
  return requestWithURL(std::move(url), std::move(httpMethod), tokenParams(accessToken, params, isGuest),
                        queue, std::move(handler));
}

WBHttpRequest::Params WBHttpRequest::completeAndSign(const Params& params) {
  // Asking for the aid may start its fetch, and this request is then signed without one.
  auto aid = WeiboSDK::getWeiboAid();
  return completeAndSign(params, aid, WBSDKKitState::registeredAppKey(), signSalt(), base::now());
}

WBHttpRequest::Params WBHttpRequest::completeAndSign(const Params& params,
                                                     const std::optional<std::string>& aid,
                                                     const std::optional<std::string>& appKey,
                                                     const std::string& salt, double now) {
  auto out = params ? params->mutableCopy() : base::Dictionary::create();
  if (aid) out->setObject(base::Value(*aid), base::Value("aid"));
  // Whole seconds, truncated: 12.7 gives "12".
  const std::string timestamp = std::to_string(static_cast<long long>(now));
  out->setObject(base::Value(timestamp), base::Value("oauth_timestamp"));
  // refresh_token is preferred, then phone, then access_token; the first present one is signed.
  std::optional<std::string> token = textParam(*out, "refresh_token");
  if (!token) token = textParam(*out, "phone");
  if (!token) token = textParam(*out, "access_token");
  // Without a token or a registered app key the parameters go unsigned, though still stamped.
  if (!token || !appKey) return out;
  out->setObject(base::Value(oauthSign(aid, *token, *appKey, salt, timestamp)), base::Value("oauth_sign"));
  return out;
}

std::string WBHttpRequest::oauthSign(const std::optional<std::string>& aid, const std::string& token,
                                     const std::string& appKey, const std::string& salt,
                                     const std::string& timestamp) {
  // A missing aid adds nothing, so the source then starts with the token.
  const std::string source = aid.value_or("") + token + appKey + salt + timestamp;
  const std::string first = WBSDKUtil::md5(source);
  // If the first digest ends in "a1b2c3", the second is taken of "a1b2c3a1b2". Its last character
  // is appended, giving a seven-character sign.
  const std::string tail = first.substr(first.size() - 6);
  const std::string second = WBSDKUtil::md5(tail + tail.substr(0, 4));
  return tail + second.back();
}

std::string WBHttpRequest::serializeURL(const std::string& url, const base::Dictionary& params,
                                        const std::string& httpMethod) {
  auto parsed = base::URL::parse(url);
  const bool hasQuery = parsed && parsed->query().has_value();
  std::string pairs;
  params.forEach([&](const base::Value& key, const base::Value& value) {
    // Files never enter the query; under GET that is only logged.
    if (isFile(value)) {
      if (httpMethod == "GET") debugLog("can not use GET to upload a file");
      return;
    }
    if (!pairs.empty()) pairs += "&";
    const std::string text = value.isString() ? value.str() : value.description();
    // Only values are escaped; keys are written as they are.
    pairs += (key.isString() ? key.str() : key.description()) + "=" + base::percentEscapeForQuery(text);
  });
  return url + (hasQuery ? "&" : "?") + pairs;
}

std::string WBHttpRequest::loggableURL(const std::string& url) {
  std::string out;
  size_t at = 0;
  // Each pair after "?" or "&" is copied, with the value of a secret name replaced by
  // base::kNotShown. A pair with no "=" or an empty value is copied unchanged.
  while (at < url.size()) {
    size_t sep = url.find_first_of("?&", at);
    if (sep == std::string::npos) {
      out.append(url, at);
      break;
    }
    out.append(url, at, sep + 1 - at);
    size_t end = url.find_first_of("&#", sep + 1);
    if (end == std::string::npos) end = url.size();
    std::string_view pair(url.data() + sep + 1, end - sep - 1);
    size_t eq = pair.find('=');
    bool masked = false;
    // Names are unescaped before the check, so an escaped secret name is still masked.
    if (eq != std::string_view::npos && eq + 1 < pair.size()) {
      // The one list of secret names, as every log reads it.
      masked = base::isSecretField(base::percentUnescapeLenient(pair.substr(0, eq)), base::SecretScope::Log);
      if (masked) out.append(pair.substr(0, eq + 1)).append(base::kNotShown);
    }
    if (!masked) out.append(pair);
    at = end;
  }
  return out;
}

void WBHttpRequest::cleanSubCookies() {
  // Lowercased to match the domain that tokenParams stores.
  const std::string domain = base::lowercaseString(cookieDomain());
  if (domain.empty()) return;
  auto& store = net::CookieStore::shared();
  for (const auto& cookie : store.cookies())
    if (cookie.domain == domain && cookie.name == "SUB") store.deleteCookie(cookie);
}

std::string WBHttpRequest::postBodyHasRawData(bool* hasRawData) const {
  // Every text field is followed by another opening boundary, so the file parts can follow
  // straight on.
  const std::string opening = base::format("--%s\r\n", kWBHttpRequestBoundary);
  std::string body = opening;
  std::vector<std::pair<std::string, base::Value>> files;
  params_->forEach([&](const base::Value& key, const base::Value& value) {
    const std::string name = key.isString() ? key.str() : key.description();
    if (isFile(value)) {
      files.emplace_back(name, value);
      return;
    }
    const std::string text = value.isString() ? value.str() : value.description();
    body += base::format("Content-Disposition: form-data; name=\"%@\"\r\n\r\n%@\r\n",
                         net::quotedHeaderParameter(name), text);
    body += opening;
  });
  // Files are written after all text fields, in the order they were met.
  if (hasRawData) *hasRawData = !files.empty();
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& [name, value] = files[i];
    body += base::format("Content-Disposition: form-data; name=\"%@\"; filename=\"file\"\r\n",
                         net::quotedHeaderParameter(name));
    if (value.isData()) {
      body += "Content-Type: content/unknown\r\nContent-Transfer-Encoding: binary\r\n\r\n";
      body += value.data().view();
    } else {
      body += "Content-Type: image/png\r\nContent-Transfer-Encoding: binary\r\n\r\n";
      auto image = value.as<WBHttpImage>();
      // An image without a PNG form leaves its part empty.
      if (image && image->image)
        if (auto png = ui::pngRepresentation(*image->image)) body += png->view();
    }
    // Between files a fresh boundary is written, after the last the closing one. With no files the
    // body ends with an opening boundary and no closing one.
    body += i + 1 < files.size() ? "\r\n" + opening : base::format("\r\n--%s--\r\n", kWBHttpRequestBoundary);
  }
  return body;
}

void WBHttpRequest::connect() {
  start(true);
}

void WBHttpRequest::connectOnQueue(base::OperationQueue* queue, CompletionHandler handler) {
  connection_ = std::make_shared<Connection>();
  connection_->queue = queue;
  connection_->handler = std::move(handler);
  start(false);
}

void WBHttpRequest::start(bool delegateStyle) {
  // connectOnQueue may already have made the connection with its queue and handler, which must be
  // kept.
  if (!connection_) connection_ = std::make_shared<Connection>();
  connection_->owner = weak_from_this();
  connection_->delegateStyle = delegateStyle;
  const std::string target = requestTarget();
  debugLog("WBHttpRequest %@ %@", httpMethod_, loggableURL(target));
  // When the kit is not set up, the request keeps itself and fails with kWBHttpKitNotSetUp on a
  // later run-loop turn, after the factory has returned. The weak capture lets disconnect()
  // prevent the report.
  if (auto refusal = WBSDKKitState::setupRefusal()) {
    self_ = shared_from_this();
    base::RunLoop::current()->perform([weak = std::weak_ptr<Connection>(connection_), refusal = *refusal] {
      if (auto connection = weak.lock())
        connection->end(base::Error::make(kWBHttpRequestErrorDomain, kWBHttpKitNotSetUp, refusal));
    });
    return;
  }
  // A text that is no URL fails through the connection, as any other URL it cannot load; so does a
  // token bound for plain http (net::mayCarrySecret), which the network would read: nothing goes out.
  auto url = base::URL::parse(target);
  // Dropping the URL sends nothing, and the failure comes back through the connection.
  if (url && carriesToken(*params_) && !net::mayCarrySecret(*url)) url.reset();
  if (!url) url = base::URL::parse("about:invalid");
  net::URLRequest request{*url};
  request.method = httpMethod_;
  request.timeoutInterval = timeoutInterval_;
  request.cachePolicy = 1;  // reload, ignoring local data
  request.followsRedirects = true;
  request.handlesCookies = true;
  // The connection bounds the reply: its length (before inflating), and its whole time.
  request.maxResponseBytes = kWBHttpMaxReplyBytes;
  // Bounds the whole reply time as well as each wait.
  request.responseDeadline = timeoutInterval_;
  if (body_) {
    request.body = *body_;
    request.headers.insert(request.headers.end(), headers_.begin(), headers_.end());
  } else if (httpMethod_ == "POST") {
    bool hasRawData = false;
    request.body = postBodyHasRawData(&hasRawData);
    // With no files and no multipart demand, no Content-Type is set here.
    if (hasRawData || sendsMultipartAlways())
      request.headers.emplace_back("Content-Type",
                                   base::format("multipart/form-data; boundary=%s", kWBHttpRequestBoundary));
  }
  setHttpHeaderForRequest(request.headers);
  // Keeps the request alive until Connection::end takes it.
  self_ = shared_from_this();
  connection_->connection = net::URLConnection::start(std::move(request), connection_);
}

void WBHttpRequest::disconnect() {
  // Cancels and drops the self-reference without reporting to the delegate or handler.
  if (connection_) {
    connection_->buffer.clear();
    if (connection_->connection) connection_->connection->cancel();
  }
  connection_.reset();
  self_.reset();
}

namespace WeiboEncode {

namespace {

// The ASCII ones of the 23 characters that the platform's escaping leaves alone; the rest of them
// (U+FFFC, line feed, the double quote, "<>", tab and space) are never legal in a URL.
constexpr const char* kAlsoEscaped = "=,!$&'()*+;@?#:/";

}  // namespace

std::string wbsdk_URLEncodedString(std::string_view text) {
  // Like the platform's escaping, with kAlsoEscaped added, so "/" and "=" are escaped too.
  return base::percentEscape(text, nullptr, kAlsoEscaped);
}

std::optional<std::string> wbsdk_URLEncodedStringWithCFStringEncoding(std::string_view text,
                                                                      const char* encoding) {
  // A null encoding gives none.
  if (!encoding) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  const auto* at = reinterpret_cast<const uint8_t*>(text.data());
  const auto* end = at + text.size();
  while (at < end) {
    const base::utf8::Sequence sequence = base::utf8::decode(at, end);
    // Text that is not valid UTF-8 gives none.
    if (sequence.length == 0) return std::nullopt;
    const std::string_view character(reinterpret_cast<const char*>(at), sequence.length);
    at += sequence.length;
    // Escaped by character: every byte of a character the encoding writes as more than its ASCII
    // byte is escaped, so a trailing byte that happens to be a letter is never left bare.
    auto bytes = base::convertText(character, encoding, "UTF-8");
    // A character the encoding cannot write gives none for the whole text.
    if (!bytes || bytes->empty()) return std::nullopt;
    // An ASCII character written as its own byte is escaped like wbsdk_URLEncodedString: "a" stays
    // "a" and "/" becomes "%2F". Any other character has each of its bytes escaped, e.g. "é" in
    // ISO-8859-1 becomes "%E9".
    if (*bytes == character && sequence.codePoint < 0x80) {
      out += base::percentEscape(*bytes, nullptr, kAlsoEscaped);
      continue;
    }
    for (char byte : *bytes) {
      out += '%';
      base::appendHexByte(out, static_cast<uint8_t>(byte), base::HexCase::Upper);
    }
  }
  return out;
}

}  // namespace WeiboEncode
