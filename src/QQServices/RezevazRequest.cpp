/*
 * Turns a URL, a method and a parameter dictionary into one HTTP exchange for a weakly held
 * delegate. makeURLRequest puts parameters in the query for GET and in a form or multipart body
 * for POST; start hands the request to a URLConnection whose callbacks buffer the reply, and on
 * finish the bytes go to the delegate raw and, if it asks, decoded by parseJsonResponse. While a
 * connection or a deferred refusal is pending the request owns itself through self_, which
 * finished and cancel release. Every connect and cancel bumps refusal_, so a refusal queued by an
 * earlier connect is dropped.
 */
#include "src/QQServices/RezevazRequest.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/log_mask.h"
#include "platform/base/number_text.h"
#include "platform/base/runloop.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/base/text_encoding.h"
#include "platform/net/errors.h"
#include "platform/ui/image.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/QQServices/URLTools.h"

namespace {

// The platform's cache policy that reloads and ignores local cache data.
constexpr int kReloadIgnoringLocalCacheData = 1;

// The quality of the JPEG an image parameter is sent as.
constexpr double kImagePartQuality = 0.4;

// Images and data travel as file parts of a multipart body, never as texts.
bool isFileValue(const base::Value& v) {
  return v.isData() || ui::imageFromValue(v) != nullptr;
}

// The bytes of a file part: an image as JPEG, data as it is.
std::string fileBytes(const base::Value& v) {
  if (auto image = ui::imageFromValue(v)) {
    auto jpeg = ui::jpegRepresentation(*image, kImagePartQuality);
    return jpeg ? jpeg->str() : std::string();
  }
  return v.data().str();
}

base::ErrorPtr rezevazError(long code, std::shared_ptr<base::Dictionary> userInfo) {
  return std::make_shared<base::Error>(kRezevazErrorDomain, code, std::move(userInfo));
}

base::ErrorPtr replyTooLarge() {
  return rezevazError(kRezevazErrorReplyTooLarge,
                      base::Dictionary::create({{"error_msg", errorCodeText(kRezevazErrorReplyTooLarge)}}));
}

// One "key=value" of a query or form body, both escaped: a key from the caller cannot add pairs.
std::string queryPair(const base::Value& key, const base::Value& value) {
  // For example key "a&b" and value "1" give "a%26b=1" rather than two pairs.
  return OAURLEncoding::URLEncodedString(rezevazParamText(key)) + "=" +
         OAURLEncoding::URLEncodedString(rezevazParamText(value));
}

// The content codings the request's Accept-Encoding names (lower case, parameters dropped).
std::vector<std::string> offeredCodings(const net::URLRequest& request) {
  // For "gzip, deflate;q=0.5, Br" the result is gzip, deflate and br; empty items are dropped, and
  // every Accept-Encoding header counts, whatever the case of its name.
  std::vector<std::string> codings;
  for (const auto& [name, value] : request.headers) {
    if (base::asciiLower(name) != "accept-encoding") continue;
    for (const auto& item : base::componentsSeparatedByString(value, ",")) {
      std::string coding = base::asciiLower(base::trim(base::componentsSeparatedByString(item, ";")[0]));
      if (!coding.empty()) codings.push_back(std::move(coding));
    }
  }
  return codings;
}

bool hasKey(const base::Dictionary& d, const char* key) {
  return d.objectForKey(std::string_view(key)) != nullptr;
}

}  // namespace

RezevazRequest::RezevazRequest(std::string url, std::string httpMethod,
                               std::weak_ptr<RezevazRequestDelegate> delegate)
    : delegate_(std::move(delegate)),
      url_(std::move(url)),
      httpMethod_(std::move(httpMethod)),
      params_(base::Dictionary::create()),
      httpHeaders_(base::Dictionary::create()) {
  LW_DCHECK_MAIN_THREAD();
}

std::shared_ptr<RezevazRequest> RezevazRequest::getRequestWithParams(
    const base::Dictionary* params, std::string httpMethod, std::weak_ptr<RezevazRequestDelegate> delegate,
    std::string url) {
  LW_DCHECK_MAIN_THREAD();
  // Null params leave an empty dictionary; otherwise each entry is set into the request's own
  // params_, so adding or removing keys in the caller's dictionary later does not change the
  // request.
  std::shared_ptr<RezevazRequest> request(
      new RezevazRequest(std::move(url), std::move(httpMethod), std::move(delegate)));
  if (params) {
    params->enumerate([&](const base::Value& key, const base::Value& value) {
      request->params_->setObject(value, key);
      return true;
    });
  }
  return request;
}

RezevazRequest::~RezevazRequest() {
  if (connection_) connection_->cancel();
}

std::string RezevazRequest::serializeURL(const std::string& url, const base::Dictionary* params,
                                         const std::string& /*httpMethod*/) {
  LW_DCHECK_MAIN_THREAD();
  const auto parsed = base::URL::parse(url);
  // An unparsable URL falls back to a plain search for '?'.
  const bool hasQuery = parsed ? parsed->query().has_value() : url.find('?') != std::string::npos;
  std::string pairs;
  if (params) {
    params->enumerate([&](const base::Value& key, const base::Value& value) {
      if (isFileValue(value)) return true;
      if (!pairs.empty()) pairs += "&";
      pairs += queryPair(key, value);
      return true;
    });
  }
  return url + (hasQuery ? "&" : "?") + pairs;
}

std::string RezevazRequest::multipartBody() const {
  // Text fields go out first and file parts after them; the opening boundary is written now, so
  // each later part adds a separator only when a part was already written.
  const std::string boundary = kRezevazMultipartBoundary;
  std::string body = "--" + boundary + "\r\n";
  bool wrote = false;
  std::string fileName = "picture";
  if (const base::Value* name = params_->objectForKey(std::string_view("filename"));
      name && name->isString() && !name->stringView().empty())
    fileName = name->str();
  params_->enumerate([&](const base::Value& key, const base::Value& value) {
    if (isFileValue(value)) return true;
    // A string "filename", even an empty one, is used only as the part name and is not sent as a
    // field.
    if (key.isString() && key.stringView() == "filename" && value.isString()) return true;
    if (wrote) body += "\r\n--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + net::quotedHeaderParameter(rezevazParamText(key)) +
            "\"\r\n\r\n";
    body += rezevazParamText(value);
    wrote = true;
    return true;
  });
  params_->enumerate([&](const base::Value& key, const base::Value& value) {
    if (!isFileValue(value)) return true;
    if (wrote) body += "\r\n--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + net::quotedHeaderParameter(rezevazParamText(key)) +
            "\"; filename=\"" + net::quotedHeaderParameter(fileName) + "\"\r\n";
    body += "Content-Type: image/jpeg\r\n\r\n";
    body += fileBytes(value);
    wrote = true;
    return true;
  });
  body += "\r\n--" + boundary + "--\r\n";
  return body;
}

std::optional<net::URLRequest> RezevazRequest::makeURLRequest() const {
  LW_DCHECK_MAIN_THREAD();
  const bool isGet = httpMethod_ == "GET";
  // Non-GET methods use url_ as given: their parameters go only into a POST body, so for other
  // methods such as "PUT" they are not sent at all.
  auto url = base::URL::parse(isGet ? serializeURL(url_, params_.get(), httpMethod_) : url_);
  // A URL that does not parse yields nullopt, which connect reports as an unsupported URL.
  if (!url) return std::nullopt;
  net::URLRequest request{.url = std::move(*url)};
  request.method = httpMethod_;
  request.timeoutInterval = kRezevazRequestTimeout;
  request.cachePolicy = kReloadIgnoringLocalCacheData;
  request.headers.emplace_back("User-Agent", kRezevazUserAgent);
  const base::Value* skey = params_->objectForKey(std::string_view("skey"));
  const base::Value* uin = params_->objectForKey(std::string_view("uin"));
  // The cookie needs both values to be non-empty strings; with either missing no Cookie header is
  // set.
  if (skey && uin && skey->isString() && uin->isString() && !skey->stringView().empty() &&
      !uin->stringView().empty()) {
    request.headers.emplace_back("Cookie", base::format("_uin=%@;_oskey=%@;uin=%@;skey=%@;", uin->str(),
                                                        skey->str(), uin->str(), skey->str()));
  }
  // Caller headers are appended after User-Agent and Cookie, not replacing them; non-string keys
  // or values are skipped.
  httpHeaders_->enumerate([&](const base::Value& key, const base::Value& value) {
    if (key.isString() && value.isString()) request.headers.emplace_back(key.str(), value.str());
    return true;
  });
  if (httpMethod_ == "POST") {
    bool multipart = false;
    params_->enumerate([&](const base::Value&, const base::Value& value) {
      multipart = multipart || isFileValue(value);
      return !multipart;
    });
    if (multipart) {
      request.headers.emplace_back(
          "Content-Type", base::format("multipart/form-data; boundary=%@", kRezevazMultipartBoundary));
      request.body = multipartBody();
    } else {
      std::string body;
      params_->enumerate([&](const base::Value& key, const base::Value& value) {
        if (!body.empty()) body += "&";
        body += queryPair(key, value);
        return true;
      });
      request.body = std::move(body);
    }
  }
  return request;
}

void RezevazRequest::connect() {
  LW_DCHECK_MAIN_THREAD();
  // Loading is reported before the URL is checked, so even an unsupported URL gets requestLoading
  // first.
  if (auto d = delegate()) d->requestLoading(*this);
  auto request = makeURLRequest();
  if (connection_) connection_->cancel();
  connection_.reset();
  buffer_.clear();
  expectedLength_ = -1;
  // Bumping refusal_ here makes a refusal still queued from an earlier connect stale.
  ++refusal_;
  if (!request) {
    // Holds the request through the synchronous failure callback, in case the delegate drops its
    // last reference there.
    auto keep = shared_from_this();
    if (auto d = delegate())
      d->requestDidFailWithError(*this, net::networkError(net::kURLErrorUnsupportedURL));
    return;
  }
  // A token travels only over TLS: over plain http the network would read it, so the call fails as
  // a connection that could not be made secure, and nothing goes out.
  // It is reported from the run loop, as a connection's failure is: a delegate that tries again from
  // its failure callback does not recurse.
  if (carriesToken() && !net::mayCarrySecret(request->url)) {
    self_ = shared_from_this();
    // The task is tied to this refusal_ value: a cancel or another connect before it runs bumps
    // the counter and the task returns without reporting. self_ keeps the request alive until
    // then.
    base::RunLoop::current()->perform([weak = weak_from_this(), refusal = ++refusal_] {
      auto self = weak.lock();
      if (!self || refusal != self->refusal_) return;
      auto keep = std::move(self->self_);
      if (auto d = self->delegate())
        d->requestDidFailWithError(*self, net::networkError(net::kURLErrorSecureConnectionFailed));
    });
    return;
  }
  start(std::move(*request));
}

bool RezevazRequest::carriesToken() const {
  LW_DCHECK_MAIN_THREAD();
  // The one list of secret names, as a kit's sign-in pages read it: every token and the "skey" an skey
  // session signs in with.
  bool carries = false;
  params_->forEach([&](const base::Value& key, const base::Value& value) {
    // Stops at the first string key the sign-in list marks secret whose value has a non-empty
    // description; an empty value does not count.
    carries = key.isString() && base::isSecretField(key.str(), base::SecretScope::SignIn) &&
              !value.description().empty();
    return !carries;
  });
  return carries;
}

void RezevazRequest::connectWithRequest(net::URLRequest request) {
  LW_DCHECK_MAIN_THREAD();
  // Skips makeURLRequest and the token check: the given request goes out with only the reply
  // bounds start adds.
  if (auto d = delegate()) d->requestLoading(*this);
  if (connection_) connection_->cancel();
  connection_.reset();
  buffer_.clear();
  expectedLength_ = -1;
  start(std::move(request));
}

void RezevazRequest::start(net::URLRequest request) {
  self_ = shared_from_this();
  // The connection bounds the reply: its length, and its whole time of the request's time-out from
  // the body's last byte going out (so a server sending a byte now and then cannot hold it for ever).
  request.maxResponseBytes = maxReplyBytes_;
  request.responseDeadline = request.timeoutInterval;
  request.deadlineFromBodySent = true;
  offeredCodings_ = offeredCodings(request);
  // An aliasing pointer: it shares ownership with self_ while pointing at the connection-delegate
  // base, so the connection's reference also keeps the request alive.
  std::shared_ptr<net::URLConnectionDelegate> bridge(self_, static_cast<net::URLConnectionDelegate*>(this));
  connection_ = net::URLConnection::start(std::move(request), bridge);
}

void RezevazRequest::cancel() {
  LW_DCHECK_MAIN_THREAD();
  ++refusal_;  // a refusal on its way is not reported either
  if (!connection_) {
    // With no connection, self_ is set only while a refusal is queued; its delegate is cleared
    // along with it.
    if (self_) delegate_.reset();
    // Taking self_ into a local may make it the last reference, which ends the request when cancel
    // returns.
    auto keep = std::move(self_);
    return;
  }
  connection_->cancel();
  delegate_.reset();
  // No callback comes any more: nothing needs the request alive for its connection.
  auto keep = std::move(self_);
}

void RezevazRequest::finished() {
  connection_.reset();
  auto keep = std::move(self_);
}

void RezevazRequest::connectionDidReceiveResponse(net::URLConnection& /*connection*/,
                                                  const net::HTTPMessage& response) {
  buffer_.clear();
  expectedLength_ = -1;
  if (auto length = response.headerField("Content-Length"))
    expectedLength_ = base::parseLeadingInteger(*length, 0, INT64_MAX);
  // A coding the request offered is its delegate's to decode (within its own bound); any other is refused.
  std::string coding = base::asciiLower(base::trim(response.headerField("Content-Encoding").value_or("")));
  if (coding == "x-gzip") coding = "gzip";
  // Example: offered "gzip" and a reply of "X-Gzip" lowers and maps to gzip, which is accepted; a
  // reply of "br" not offered marks the reply encoded. Empty and "identity" are never refused.
  replyEncoded_ = !coding.empty() && coding != "identity" &&
                  std::find(offeredCodings_.begin(), offeredCodings_.end(), coding) == offeredCodings_.end();
  if (auto d = delegate()) d->requestDidReceiveResponse(*this, response);
}

void RezevazRequest::connectionDidReceiveData(net::URLConnection& /*connection*/, std::string_view data) {
  buffer_.append(data);
  if (auto d = delegate())
    d->requestDidWriteData(*this, static_cast<long long>(data.size()), static_cast<long long>(buffer_.size()),
                           expectedLength_);
}

void RezevazRequest::connectionDidSendBodyData(net::URLConnection& /*connection*/, int64_t bytesWritten,
                                               int64_t totalBytesWritten, int64_t totalBytesExpectedToWrite) {
  if (auto d = delegate())
    d->requestDidSendBodyData(*this, bytesWritten, totalBytesWritten, totalBytesExpectedToWrite);
}

void RezevazRequest::connectionDidFinishLoading(net::URLConnection& /*connection*/) {
  // Taken before finished, which releases self_ and may drop the last other reference.
  auto keep = shared_from_this();
  finished();
  if (replyEncoded_) {
    buffer_.clear();
    if (auto d = delegate()) {
      d->requestDidFailWithError(
          *this,
          rezevazError(kRezevazErrorReplyEncoded,
                       base::Dictionary::create({{"error_msg", errorCodeText(kRezevazErrorReplyEncoded)}})));
    }
    return;
  }
  // The bytes live in responseText_ only while the delegate handles them; clearing buffer_ gives
  // the moved-from string a known empty state.
  responseText_ = base::Data(std::move(buffer_));
  buffer_.clear();
  handleResponseData(responseText_);
  responseText_ = base::Data();
}

void RezevazRequest::connectionDidFailWithError(net::URLConnection& /*connection*/,
                                                const base::ErrorPtr& error) {
  auto keep = shared_from_this();
  finished();
  if (auto d = delegate())
    d->requestDidFailWithError(*this, net::isResponseTooLarge(error) ? replyTooLarge() : error);
  buffer_.clear();
}

void RezevazRequest::handleResponseData(const base::Data& data) {
  auto d = delegate();
  if (!d) return;
  // The raw bytes always go out first; decoding happens only for delegates that ask.
  d->requestDidLoadRawResponse(*this, data);
  if (!d->wantsDecodedReply()) return;
  Reply reply = parseJsonResponse(data);
  // Errors win: a dictionary carrying both a result and "error_msg" reaches the delegate as a
  // failure.
  if (reply.error) {
    d->requestDidFailWithError(*this, reply.error);
  } else {
    d->requestDidLoad(*this, reply.result, data);
  }
}

std::optional<std::string> RezevazRequest::replyText(std::string_view bytes) {
  LW_DCHECK_MAIN_THREAD();
  // Valid UTF-8 is kept as is; anything else is tried as GB18030.
  if (base::isValidUTF8(bytes)) return std::string(bytes);
  return base::decodeGB18030(bytes);
}

RezevazRequest::Reply RezevazRequest::parseJsonResponse(const base::Data& data) {
  LW_DCHECK_MAIN_THREAD();
  Reply reply;
  const auto text = replyText(data.view());
  // Undecodable bytes give a reply with neither result nor error, which handleResponseData passes
  // to requestDidLoad.
  if (!text) return reply;
  // Only the exact texts true and false are special; " true" goes through the JSON parser.
  if (*text == "true") {
    reply.result = base::Value(base::Dictionary::create({{"result", "true"}}));
    return reply;
  }
  if (*text == "false") {
    reply.error =
        rezevazError(kRezevazErrorOperationFailed,
                     base::Dictionary::create({{"error_msg", "This operation can not be completed"}}));
    return reply;
  }
  base::Value parsed = JSONCodecDeserializing::mutableObjectFromJSONString(*text);
  if (parsed.isArray()) {
    reply.result = parsed;
    return reply;
  }
  // Any parsed value other than an array or a dictionary gives an empty reply.
  if (!parsed.isDictionary()) return reply;
  auto dict = parsed.dictionaryPtr();
  // "error" takes precedence: {"error": "x", "error_code": 100} gives
  // kRezevazErrorOperationFailed, not 100.
  if (hasKey(*dict, "error")) {
    reply.error = rezevazError(kRezevazErrorOperationFailed, dict);
    return reply;
  }
  if (const base::Value* code = dict->objectForKey(std::string_view("error_code"))) {
    // Any present error_code is a failure, 0 included; its number becomes the error code.
    reply.error = rezevazError(static_cast<long>(code->longLongValue()), dict);
    return reply;
  }
  reply.result = parsed;
  if (hasKey(*dict, "error_msg") || hasKey(*dict, "error_reason"))
    reply.error = rezevazError(kRezevazErrorOperationFailed, dict);
  return reply;
}
