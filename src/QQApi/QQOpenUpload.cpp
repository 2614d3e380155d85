/*
 * Runs the share-image upload through one process-wide instance that both builds the request and
 * acts as its own connection delegate. postUploadImage re-encodes uploadImageData, takes the
 * address and the timeout from uploadDict, builds the multipart body and starts a connection. The
 * four connection callbacks then collect the status and the bytes into httpCode_ and
 * responseData_. Every outcome ends in deliver(), either directly or through fail(), which hands a
 * dictionary to the weakly held delegate. cancelUpload() and the shared instance's drop hook stop
 * the connection and clear the page's inputs.
 */
#include "src/QQApi/QQOpenUpload.h"

#include <atomic>
#include <climits>
#include <cstring>

#include "platform/base/format.h"
#include "platform/base/number_text.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/net/http_message.h"
#include "platform/net/url_connection.h"
#include "platform/ui/image.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/QQServices/TCDataReport.h"
#include "src/QQServices/TCSettingKeys.h"
#include "src/QQServices/TcApiTool.h"

namespace {

// The platform's cache policy that reloads and ignores local cache data.
constexpr int kReloadIgnoringLocalCacheData = 1;
// The statistic type passed to TCDataReport::cgiStatisticReport for every report this file makes.
constexpr int32_t kStatisticReportType = 24;

// The uploads' numbers, from 1 in each process (base::resetSharedInstances() starts them again).
constinit base::SharedInstance<std::atomic<uint32_t>> gUploadCounter;

std::shared_ptr<std::atomic<uint32_t>> uploadCounter() {
  // The counter is created on first use with the value 1, so the first getUploadID() answers 1.
  return gUploadCounter.get([] { return std::make_shared<std::atomic<uint32_t>>(1); });
}

// A dropped instance stops its upload: the next one starts clean.
constinit base::SharedInstance<QQOpenUpload> gShared{[](QQOpenUpload& upload) { upload.cancelUpload(); }};

// A key that is present with an empty value counts as missing, so an empty "quality", "url" or
// "timeout" falls back to the default.
const std::string* entry(const std::map<std::string, std::string>& dict, const char* key) {
  auto it = dict.find(key);
  return it != dict.end() && !it->second.empty() ? &it->second : nullptr;
}

}  // namespace

std::shared_ptr<QQOpenUpload> makeQQOpenUpload() {
  // Uses new because the constructor is private and only this friend may call it; ownership by a
  // shared_ptr is what lets postUploadImage() call shared_from_this().
  return std::shared_ptr<QQOpenUpload>(new QQOpenUpload);
}

std::shared_ptr<QQOpenUpload> QQOpenUpload::instance() {
  LW_DCHECK_MAIN_THREAD();
  return gShared.get(makeQQOpenUpload);
}

std::shared_ptr<QQOpenUpload> QQOpenUpload::existingInstance() {
  LW_DCHECK_MAIN_THREAD();
  return gShared.peek();
}

void QQOpenUpload::resetForTesting() {
  LW_DCHECK_MAIN_THREAD();
  gShared.reset();
  gUploadCounter.reset();
}

QQOpenUpload::~QQOpenUpload() {
  // Stops any connection that is still running when the instance is destroyed.
  if (uploadConnection_) uploadConnection_->cancel();
}

uint32_t QQOpenUpload::getUploadID() {
  LW_DCHECK_MAIN_THREAD();
  // fetch_add returns the value from before the increment: the first call answers 1 and leaves the
  // counter at 2.
  return uploadCounter()->fetch_add(1);
}

std::optional<base::Data> QQOpenUpload::compressImage() const {
  LW_DCHECK_MAIN_THREAD();
  if (!uploadImageData) return std::nullopt;
  const base::Data& data = *uploadImageData;
  // Bytes that start with "GIF" and are at least four bytes long are sent unchanged; bytes that do
  // not decode as an image are also sent as they are.
  if (data.size() >= 4 && std::memcmp(data.bytes(), "GIF", 3) == 0) return data;
  ui::ImagePtr image = ui::Image::imageWithData(data);
  if (!image) return data;
  double quality = kQQOpenUploadDefaultQuality;
  if (const std::string* text = entry(uploadDict, "quality")) {
    // The value passes through float, so "0.8" becomes about 0.800000011; values outside (0, 1],
    // such as "1.5" or "0", keep the default of 0.4.
    const double asked = static_cast<float>(base::parseLeadingDouble(*text));
    if (asked > 0 && asked <= 1) quality = asked;
  }
  // If the JPEG encoding fails the code tries PNG, and if that also fails it sends the original
  // bytes.
  if (auto jpeg = ui::jpegRepresentation(*image, quality)) return jpeg;
  if (auto png = ui::pngRepresentation(*image)) return png;
  return data;
}

std::string QQOpenUpload::uploadURL() const {
  LW_DCHECK_MAIN_THREAD();
  if (const std::string* asked = entry(uploadDict, "url")) {
    // The upload carries the user's open id and token: the page may name another of the vendor's
    // hosts, never a host of its own.
    std::string decoded = base::percentUnescapeLenient(*asked);
    // The page's value is percent-decoded before the checks; an address that fails either check
    // falls back to the share origin setting plus kQQOpenUploadPath.
    if (base::hasPrefix(decoded, "http") && isQQVendorPageURL(decoded)) return decoded;
  }
  return qqSetting(kQQShareOriginSetting, kQQShareOriginDefault) + kQQOpenUploadPath;
}

double QQOpenUpload::timeout() const {
  LW_DCHECK_MAIN_THREAD();
  if (const std::string* text = entry(uploadDict, "timeout")) {
    const long long seconds = base::parseLeadingInteger(*text, INT_MIN, INT_MAX);
    // The value is clamped to int range. For example, "45" gives 45 seconds, while "20" or "400"
    // give the default of 90.
    if (seconds >= 30 && seconds <= 300) return static_cast<double>(seconds);
  }
  return kQQOpenUploadDefaultTimeout;
}

void QQOpenUpload::postUploadImage() {
  LW_DCHECK_MAIN_THREAD();
  // Clears the last status and answer so that this upload never reports the values of the previous
  // one.
  httpCode_ = 200;
  responseData_.clear();
  // The re-encoded bytes replace uploadImageData, so a second call re-encodes the JPEG produced by
  // the first.
  uploadImageData = compressImage();
  if (!uploadImageData || uploadImageData->empty()) {
    fail(kQQOpenUploadDataEmpty, "upload data empty");
    return;
  }
  const std::string address = uploadURL();
  auto url = base::URL::parse(address);
  // The body carries the user's open id and token: never over plain http, whatever the settings say.
  if (!url || !net::mayCarrySecret(*url)) {
    fail(kQQOpenUploadErrorResponse, "upload error response");
    return;
  }

  // Missing identity fields are sent as empty strings. In the SDK info pass below, an entry with
  // the same name overwrites the existing one in place instead of adding a second part.
  std::vector<std::pair<std::string, std::string>> params = {{"appid", appId.value_or("")},
                                                             {"openid", openId.value_or("")},
                                                             {"accesstoken", accessToken.value_or("")}};
  if (const std::string* opts = entry(uploadDict, "upload_opts")) params.emplace_back("upload_opts", *opts);
  TcApiTool::SDKInfo()->enumerate([&](const base::Value& key, const base::Value& value) {
    const std::string k = key.description(), v = value.description();
    for (auto& p : params) {
      if (p.first == k) {
        p.second = v;
        return true;
      }
    }
    params.emplace_back(k, v);
    return true;
  });

  const std::string line = base::format("--%@", kQQOpenUploadBoundary);
  std::string body;
  for (const auto& [key, value] : params) {
    body += base::format("%@\r\n", line);
    body +=
        base::format("Content-Disposition: form-data; name=\"%@\"\r\n\r\n", net::quotedHeaderParameter(key));
    body += base::format("%@\r\n", value);
  }
  // The name uses the counter's current value without advancing it, which is the id that
  // getUploadID() would hand out next.
  const std::string fileName = base::format("%@_%u_image.jpg", openId.value_or(""), uploadCounter()->load());
  body += base::format("%@\r\n", line);
  body += base::format("Content-Disposition: form-data; name=\"share_image\"; filename=\"%@.jpg\"\r\n",
                       net::quotedHeaderParameter(fileName));
  body += "Content-Type: image/jpg\r\n\r\n";
  body += uploadImageData->view();
  // The body ends with the closing delimiter, which is the boundary line followed by "--".
  body += base::format("\r\n%@", base::format("%@--", line));

  net::URLRequest request{.url = *url, .method = "POST", .timeoutInterval = timeout()};
  request.cachePolicy = kReloadIgnoringLocalCacheData;
  request.headers = {
      {"Host", url->host()},
      {"Content-Type", base::format("multipart/form-data; boundary=%@", kQQOpenUploadBoundary)},
      {"Content-Length", base::format("%lu", static_cast<unsigned long>(body.size()))}};
  request.body = std::move(body);
  // Only one connection runs at a time: any previous connection is cancelled before the new one
  // replaces it.
  if (uploadConnection_) uploadConnection_->cancel();
  // The delegate pointer is an alias of shared_from_this(), so the whole instance stays alive for
  // as long as the connection holds its delegate.
  uploadConnection_ = net::URLConnection::start(
      std::move(request), std::shared_ptr<net::URLConnectionDelegate>(
                              shared_from_this(), static_cast<net::URLConnectionDelegate*>(this)));
}

void QQOpenUpload::cancelUpload() {
  LW_DCHECK_MAIN_THREAD();
  if (uploadConnection_) uploadConnection_->cancel();
  uploadConnection_.reset();
  uploadDelegate.reset();
  uploadImageData.reset();
  // Clearing uploadDict keeps a later upload from inheriting this page's "url", "timeout" or
  // "context".
  uploadDict.clear();
}

void QQOpenUpload::deliver(base::Value data) {
  // When no live delegate exists, the result is dropped.
  auto delegate = uploadDelegate.lock();
  if (!delegate) return;
  auto result = base::Dictionary::create();
  result->setObject(std::move(data), "data");
  // The page's "context" is passed back unchanged, so the page can match the answer to its
  // request.
  if (auto it = uploadDict.find("context"); it != uploadDict.end()) result->setObject(it->second, "context");
  delegate->onQQOpenUploadResult(result);
}

void QQOpenUpload::fail(int32_t code, const std::string& message) {
  // With no delegate nothing is done at all, not even the statistic report.
  if (uploadDelegate.expired()) return;
  // A code of 0, as from a connection error with no error object, still delivers the failure but
  // makes no statistic report.
  if (code != 0) TCDataReport::cgiStatisticReport(1, kStatisticReportType);
  deliver(base::Dictionary::create({{"retcode", base::format("%ld", static_cast<long>(code))},
                                    {"msg", message},
                                    {"httpcode", base::format("%ld", static_cast<long>(httpCode_))}}));
}

void QQOpenUpload::connectionDidReceiveResponse(net::URLConnection& /*connection*/,
                                                const net::HTTPMessage& response) {
  httpCode_ = response.statusCode();
}

void QQOpenUpload::connectionDidReceiveData(net::URLConnection& connection, std::string_view data) {
  // This compares against the space that remains; responseData_ never goes past the limit, so the
  // subtraction cannot wrap. For example, with 1,048,000 bytes held, a 1,000-byte chunk exceeds
  // the 576 bytes left and fails the upload.
  if (data.size() > kQQOpenUploadMaxResponseBytes - responseData_.size()) {
    connection.cancel();
    uploadConnection_.reset();
    responseData_.clear();
    fail(kQQOpenUploadErrorResponse, "upload error response");
    return;
  }
  responseData_.append(data);
}

void QQOpenUpload::connectionDidFinishLoading(net::URLConnection& /*connection*/) {
  // Drops the finished connection first, so that uploadConnection_ is empty for whatever follows.
  uploadConnection_.reset();
  if (responseData_.empty()) {
    fail(kQQOpenUploadErrorResponse, "upload error response");
    return;
  }
  base::Value answer = JSONCodecDeserializing::objectFromJSONString(responseData_);
  // Only a JSON object or array counts as an answer; a bare string or number is reported as a JSON
  // error.
  if (!answer.isDictionary() && !answer.isArray()) {
    fail(kQQOpenUploadErrorJson, "upload error json");
    return;
  }
  // The answer is delivered before the statistic is reported. An array answer has no "retcode", so
  // it reports 1.
  deliver(answer);
  const base::Value* retcode = answer.isDictionary() ? answer.dictionary()->objectForKey("retcode") : nullptr;
  TCDataReport::cgiStatisticReport(retcode && retcode->intValue() == 0 ? 0 : 1, kStatisticReportType);
}

void QQOpenUpload::connectionDidFailWithError(net::URLConnection& /*connection*/,
                                              const base::ErrorPtr& error) {
  uploadConnection_.reset();
  // Passes on the error's code and description; a null error gives code 0 and an empty message.
  fail(static_cast<int32_t>(error ? error->code() : 0),
       error ? error->localizedDescription() : std::string());
}
