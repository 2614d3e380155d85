/*
 * Answers three kinds of calls from the Weibo kit: the install-id (aid) fetch, gzipped statistics
 * uploads, and the two steps of SMS log-in. handle routes each call by path and method. Each
 * branch validates without the lock (check, checkStatistics, checkSigned), then takes mu_ to
 * record the call and to read the answer set by setAidAnswer, setStatisticsAnswer or
 * setSmsSendError. The SMS send step stores a fresh code and key for the phone in smsCodes_; the
 * submit step must present both, and the entry is then erased. Failed checks are answered with
 * status 200 and a JSON error that names the problem.
 */
#include "tools/hotspot/weibo_open.h"

#include <zlib.h>

#include <cmath>
#include <cstdlib>

#include "platform/base/base64.h"
#include "platform/base/clock.h"
#include "platform/base/hex.h"
#include "platform/base/inflation_bound.h"
#include "platform/base/log.h"
#include "platform/net/http_message.h"
#include "platform/security/digest.h"
#include "platform/security/random.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "tools/hotspot/backend.h"

namespace hotspot {

namespace {

// The gzip stream inflated; none when it is damaged, cut, or expands past `limit`.
std::optional<std::string> gunzip(std::string_view bytes, size_t cap) {
  // What a reader then builds of it stays a small multiple of the bytes received.
  const auto limit = static_cast<size_t>(base::inflatedBytesAllowed(bytes.size(), cap));
  z_stream stream{};
  // 16 + MAX_WBITS makes zlib expect a gzip header and trailer rather than a raw zlib stream.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buffer[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    rc = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
    // The limit is checked after each chunk, so the output can pass it by at most one 16 KiB
    // buffer before inflation stops.
    if (out.size() > limit) rc = Z_DATA_ERROR;
    // If all input is used up and inflate still left room in the buffer without ending the stream,
    // the stream was cut short; marking it as an error ends the loop instead of repeating the same
    // call.
    if (rc == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) rc = Z_BUF_ERROR;  // cut short
  }
  inflateEnd(&stream);
  // Needs a complete stream with no bytes after it, so padded input or a second member after the
  // first is refused.
  if (rc != Z_STREAM_END || stream.avail_in != 0) return std::nullopt;
  return out;
}

// The bytes as one gzip stream.
std::string gzip(std::string_view bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return {};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  // deflateBound sizes the buffer so that a single Z_FINISH call can finish the stream; any
  // failure gives an empty string.
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&stream, Z_FINISH);
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  return rc == Z_STREAM_END ? out : std::string();
}

// Accepts integers and doubles with no fraction: 12.0 passes and 12.5 fails.
bool isWholeNumber(const base::Value& v) {
  return v.isInteger() || (v.isDouble() && v.doubleValue() == std::floor(v.doubleValue()));
}

}  // namespace

WeiboOpen::WeiboOpen(Config config) : config_(std::move(config)) {}

void WeiboOpen::setAidAnswer(AidAnswer answer) {
  std::lock_guard lock(mu_);
  answer_ = answer;
}

std::vector<WeiboOpen::AidCall> WeiboOpen::aidCalls() const {
  std::lock_guard lock(mu_);
  return calls_.all();
}

std::string WeiboOpen::check(const FormFields& fields, base::Value* fingerprint) const {
  std::string mfp = field(fields, "mfp").value_or("");
  // mfp is the version "01" followed by Base64 text; whitespace inside the Base64 is skipped.
  if (mfp.size() < 2 || mfp.compare(0, 2, "01") != 0) return "mfp lacks its version";
  auto cipher = base::base64Decode(std::string_view(mfp).substr(2), base::Base64Decoding::SkipWhiteSpace);
  if (!cipher || cipher->empty()) return "mfp is no Base64";
  auto plain = config_.fingerprintKey.decrypt(*cipher);
  if (!plain) return "mfp does not decrypt";
  base::Value parsed = JSONCodecDeserializing::objectFromJSONString(*plain);
  if (!parsed.isDictionary()) return "mfp holds no JSON object";
  *fingerprint = parsed;
  if (field(fields, "appkey") != config_.appKey) return "appkey";
  if (field(fields, "packagename") != config_.packageName) return "packagename";
  if (field(fields, "key_hash") != config_.keyHash) return "key_hash";
  std::string stamp = field(fields, "oauth_timestamp").value_or("");
  // The timestamp must be 1 to 12 decimal digits and lie within kTimestampSkew of base::now().
  if (stamp.empty() || stamp.size() > 12 || stamp.find_first_not_of("0123456789") != std::string::npos)
    return "oauth_timestamp";
  if (std::fabs(std::strtod(stamp.c_str(), nullptr) - base::now()) > kTimestampSkew) return "oauth_timestamp";
  // This call must come unsigned: any oauth_sign, even an empty one, refuses it.
  if (field(fields, "oauth_sign")) return "oauth_sign on an unsigned call";
  return {};
}

void WeiboOpen::setStatisticsAnswer(StatisticsAnswer answer) {
  std::lock_guard lock(mu_);
  statisticsAnswer_ = answer;
}

std::vector<WeiboOpen::StatisticsUpload> WeiboOpen::statisticsUploads() const {
  std::lock_guard lock(mu_);
  return uploads_.all();
}

std::vector<base::Value> WeiboOpen::keptStatisticsRecords() const {
  std::lock_guard lock(mu_);
  return kept_.all();
}

std::string WeiboOpen::statisticsSign(const std::string& aid, const std::string& appKey,
                                      const std::string& salt, long long time) {
  auto md5 = [](const std::string& text) { return base::hexEncode(security::md5(text)); };
  // A hex MD5 has 32 digits, so substr(26) keeps the last six. The sign is those six plus the last
  // hex digit of the MD5 of the six followed by their first four, giving seven characters in all.
  const std::string tail = md5(aid + appKey + salt + std::to_string(time)).substr(26);
  return tail + md5(tail + tail.substr(0, 4)).back();
}

std::string WeiboOpen::checkStatistics(const HttpRequest& request, StatisticsUpload* upload) const {
  // upload is filled in as the checks pass, so a refused upload still logs the inflated size and
  // document that were reached.
  if (field(upload->query, "source") != config_.appKey) return "source";
  if (!net::HTTPMessage::listHasToken(request.header("Content-Encoding").value_or(""), "gzip"))
    return "Content-Encoding";
  auto plain = gunzip(request.body, kMaxStatisticsBytes);
  if (!plain) return "body does not inflate";
  upload->inflatedBytes = plain->size();
  base::Value document = JSONCodecDeserializing::objectFromJSONString(*plain);
  if (!document.isDictionary()) return "body holds no JSON object";
  upload->document = document;
  auto text = [&](const char* key) -> std::optional<std::string> {
    const base::Value& v = document[key];
    return v.isString() ? std::optional<std::string>(v.str()) : std::nullopt;
  };
  // text gives nothing for a value that is not a string, so a numeric appkey fails as well.
  if (text("appkey") != config_.appKey) return "appkey";
  if (text("packagename") != config_.packageName) return "packagename";
  if (text("key_hash") != config_.keyHash) return "key_hash";
  if (text("platform") != "iOS") return "platform";
  const base::Value& time = document["time"];
  if (!isWholeNumber(time) || std::fabs(time.doubleValue() - base::now()) > kTimestampSkew) return "time";
  const base::Value& content = document["content"];
  if (!content.isArray() || content.array()->count() == 0) return "content";
  for (size_t i = 0; i < content.array()->count(); ++i) {
    const base::Value& entry = content[i];
    if (!entry.isString()) return "content entry is no text";
    base::Value record = JSONCodecDeserializing::objectFromJSONString(entry.str());
    if (!record.isDictionary()) return "content entry is no JSON object";
    const base::Value& type = record["type"];
    // Each record needs an integer type from 0 to 3 and a whole-number time.
    if (!type.isInteger() || type.longLongValue() < 0 || type.longLongValue() > 3) return "record type";
    if (!isWholeNumber(record["time"])) return "record time";
    upload->records.push_back(record);
  }
  const base::Value& length = document["length"];
  // length must equal the number of records; a negative length, cast to size_t, becomes huge and
  // never matches.
  if (!length.isInteger() || static_cast<size_t>(length.longLongValue()) != upload->records.size())
    return "length";
  // A missing aid is signed as ""; a whole-number double time is converted with longLongValue.
  const std::string expected =
      statisticsSign(text("aid").value_or(""), config_.appKey, config_.statisticsSalt, time.longLongValue());
  if (text("sign") != expected) return "sign";
  return {};
}

HttpResponse WeiboOpen::handleStatistics(const HttpRequest& request) {
  // Validation runs before the lock is taken; only recording and reading the answer happen under
  // it.
  StatisticsUpload upload{parseForm(request.query), base::Value(), {}, {}};
  upload.problem = checkStatistics(request, &upload);
  std::lock_guard lock(mu_);
  uploads_.add(upload, requestBytes(request) + 2 * upload.inflatedBytes);  // the text and its values
  if (!upload.problem.empty()) {
    base::logf(base::LogLevel::Info, "weibo statistics refused: %@", upload.problem);
    return HttpResponse::json(
        200,
        base::format(R"({"error":"invalid_request","error_code":21323,"problem":"%@"})", upload.problem));
  }
  HttpResponse response = HttpResponse::json(
      200, statisticsAnswer_ == StatisticsAnswer::Fail ? R"({"result":"fail"})" : R"({"result":"OK"})");
  if (statisticsAnswer_ == StatisticsAnswer::Ok) {
    const base::Value& content = upload.document["content"];  // the records' texts, one each
    // content[i] pairs with records[i] because every entry that passed was appended in order; each
    // record is weighted by the length of its text.
    for (size_t i = 0; i < upload.records.size(); ++i) kept_.add(upload.records[i], content[i].str().size());
  }
  // The answer is gzipped for a client that takes it so.
  if (auto accepted = request.header("Accept-Encoding");
      accepted && net::HTTPMessage::listHasToken(*accepted, "gzip")) {
    response.body = gzip(response.body);
    response.headers.emplace_back("Content-Encoding", "gzip");
  }
  return response;
}

HttpResponse WeiboOpen::handle(const HttpRequest& request) {
  // Statistics are served only for POST. Both SMS paths go to handleSms for any method, since it
  // checks the method itself; the aid path must be a GET, and anything else is 404.
  if (request.path == kWeiboStatisticsPath && request.method == "POST") return handleStatistics(request);
  if (request.path == kWeiboSmsSendPath || request.path == kWeiboSmsSubmitPath) return handleSms(request);
  if (request.path != kWeiboAidPath || request.method != "GET") return HttpResponse::text(404, "not found");
  AidCall call{parseForm(request.query), base::Value(), {}};
  call.problem = check(call.fields, &call.fingerprint);
  std::lock_guard lock(mu_);
  // Every aid call is recorded, refused ones included.
  calls_.add(call, requestBytes(request));
  if (!call.problem.empty()) {
    base::logf(base::LogLevel::Info, "weibo getaid refused: %@", call.problem);
    return HttpResponse::json(
        200, base::format(R"({"error":"invalid_request","error_code":21323,"problem":"%@"})", call.problem));
  }
  // answer_ picks the reply; Neither falls through to {"result":"pending"}.
  switch (answer_) {
    case AidAnswer::AidAndSub:
      return HttpResponse::json(
          200, base::format(R"({"aid":"%s","sub":"%s"})", kLoopbackWeiboAid, kLoopbackWeiboSub));
    case AidAnswer::Error:
      return HttpResponse::json(200, R"({"error":"aid_refused","error_code":10008})");
    case AidAnswer::Neither:
      break;
  }
  return HttpResponse::json(200, R"({"result":"pending"})");
}

// ---- SMS log-in

namespace {

// The short signature: the last six hex digits of MD5(aid phone appkey salt timestamp) and the last
// hex digit of MD5 of those six and their first four.
std::string shortSign(const std::string& source) {
  const std::string first = base::hexEncode(security::md5(source));
  // Same construction as statisticsSign: the last six hex digits, plus one check digit, seven
  // characters.
  const std::string tail = first.substr(first.size() - 6);
  const std::string second = base::hexEncode(security::md5(tail + tail.substr(0, 4)));
  return tail + second.back();
}

std::string smsRandomDigits(size_t count) {
  std::string out;
  // Each digit is a 32-bit random value modulo 10, so from 0 to 9.
  for (size_t i = 0; i < count; ++i) out += static_cast<char>('0' + security::random32() % 10);
  return out;
}

HttpResponse smsError(const char* error, int code, const std::string& description) {
  // Built through the serializer so the description is escaped inside the JSON; "{}" is sent if
  // serializing fails.
  auto body = base::Dictionary::create(
      {{"error", error}, {"error_code", code}, {"error_description", base::Value(description)}});
  return HttpResponse::json(200, JSONCodecSerializing::JSONString(base::Value(body)).value_or("{}"));
}

}  // namespace

void WeiboOpen::setSmsSendError(std::optional<std::pair<int, std::string>> error) {
  std::lock_guard lock(mu_);
  smsSendError_ = std::move(error);
}

std::vector<WeiboOpen::SmsCall> WeiboOpen::smsCalls() const {
  std::lock_guard lock(mu_);
  return smsCalls_.all();
}

std::optional<std::string> WeiboOpen::lastSmsCode(const std::string& phone) const {
  std::lock_guard lock(mu_);
  auto it = smsCodes_.find(phone);
  return it == smsCodes_.end() ? std::nullopt : std::optional(it->second.code);
}

std::string WeiboOpen::checkSigned(const FormFields& fields) const {
  if (field(fields, "appkey") != config_.appKey) return "appkey";
  if (field(fields, "packagename") != config_.packageName) return "packagename";
  if (field(fields, "key_hash") != config_.keyHash) return "key_hash";
  // version only has to be present; its value is not checked.
  if (!field(fields, "version")) return "version";
  const std::string stamp = field(fields, "oauth_timestamp").value_or("");
  if (stamp.empty() || stamp.size() > 12 || stamp.find_first_not_of("0123456789") != std::string::npos)
    return "oauth_timestamp";
  if (std::fabs(std::strtod(stamp.c_str(), nullptr) - base::now()) > kTimestampSkew) return "oauth_timestamp";
  const std::string phone = field(fields, "phone").value_or("");
  // The number as typed: blanks at its ends are allowed, digits in between.
  const size_t first = phone.find_first_not_of(' '), last = phone.find_last_not_of(' ');
  if (first == std::string::npos || last - first + 1 > 20 ||
      phone.substr(first, last - first + 1).find_first_not_of("0123456789") != std::string::npos)
    return "phone";
  // The signed source uses the phone as sent, ends included, not the trimmed digits.
  const std::string source =
      field(fields, "aid").value_or("") + phone + config_.appKey + config_.signSalt + stamp;
  if (field(fields, "oauth_sign") != shortSign(source)) return "oauth_sign";
  return {};
}

HttpResponse WeiboOpen::handleSms(const HttpRequest& request) {
  const bool send = request.path == kWeiboSmsSendPath;
  // The send step must be GET and the submit step POST.
  if (request.method != (send ? "GET" : "POST")) return HttpResponse::text(405, "method not allowed");
  // The kit sends its text parameters in the query for every method.
  SmsCall call{request.path, parseForm(request.query), {}};
  call.problem = checkSigned(call.fields);
  const std::string phone = field(call.fields, "phone").value_or("");
  std::lock_guard lock(mu_);
  if (!call.problem.empty()) {
    // Refused calls are recorded and logged before the error answer.
    smsCalls_.add(call, requestBytes(request));
    base::logf(base::LogLevel::Info, "weibo sms refused: %@", call.problem);
    return smsError("invalid_request", 21323, "请求参数错误：" + call.problem);
  }
  if (send) {
    smsCalls_.add(call, requestBytes(request));
    // A configured send error is answered after the call is recorded, and no code is made.
    if (smsSendError_) return smsError("sms_refused", smsSendError_->first, smsSendError_->second);
    // A six-digit code and a 16-hex-digit key.
    SmsCode made{smsRandomDigits(6), base::hexEncode(security::randomBytes(8))};
    // A new send replaces the phone's earlier code, so the earlier key stops working; the map is
    // keyed by the phone string exactly as sent.
    smsCodes_[phone] = made;
    std::printf("weibo: SMS code for %s: %s\n", phone.c_str(), made.code.c_str());
    std::fflush(stdout);
    // The code is printed, and when an inbox path is configured it is also appended to that file.
    if (!config_.smsInboxPath.empty()) appendSms(config_.smsInboxPath, phone, made.code);
    return HttpResponse::json(200, base::format(R"({"sms_key":"%@","expires_in":300})", made.key));
  }
  auto it = smsCodes_.find(phone);
  // The key must match the latest send for this phone; a phone with no send is refused the same
  // way.
  if (it == smsCodes_.end() || field(call.fields, "sms_key") != it->second.key) {
    call.problem = "sms_key";
    smsCalls_.add(call, requestBytes(request));
    return smsError("invalid_request", 21323, "请求参数错误：sms_key");
  }
  // A wrong code leaves the entry in place, so the same key can be tried again.
  if (field(call.fields, "code") != it->second.code) {
    call.problem = "code";
    smsCalls_.add(call, requestBytes(request));
    return smsError("invalid_code", 21331, "验证码错误，还可以尝试2次");
  }
  // A correct code erases the entry, so each code logs in once.
  smsCodes_.erase(it);
  smsCalls_.add(call, requestBytes(request));
  // uid is "58" plus the phone's last eight characters: "13800138000" gives "5800138000". Each
  // token is "2.00" plus 24 random hex digits.
  return HttpResponse::json(
      200, base::format(R"({"uid":"%@","oauth_token":"%@","refresh_token":"%@","expires":"7200"})",
                        "58" + phone.substr(phone.size() > 8 ? phone.size() - 8 : 0),
                        "2.00" + base::hexEncode(security::randomBytes(12)),
                        "2.00" + base::hexEncode(security::randomBytes(12))));
}

}  // namespace hotspot
