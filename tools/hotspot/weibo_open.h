#pragma once
// hotspot::WeiboOpen: the Weibo Open API host the Weibo kit reaches, served over TLS by the world:
//
//   GET /oauth2/getaid.json             the install-id fetch
//   POST /2/proxy/sdk/statistic.json    the statistics upload
//
// The fetch carries no token, so no "oauth_sign". The world decrypts its "mfp" (the version "01", then
// the Base64 text, line breaks allowed, of RSA blocks under the key whose certificate it wrote into
// the kit bundle as "mfp.cer") and reads the JSON fingerprint inside; it checks "appkey",
// "packagename", "key_hash" and "oauth_timestamp" (decimal seconds within kTimestampSkew of the
// world's clock, base::now(), which an in-process test shares with the phone). A call that fails a
// check is answered {"error":"invalid_request","error_code":21323,"problem":...}. Otherwise the
// answer is the scenario's (setAidAnswer): the aid and sub (default), an error
// {"error":"aid_refused","error_code":10008}, or a JSON object with neither. Every call is recorded
// with what was decrypted.
//
// A statistics upload must carry "source" = the app key in its query and "Content-Encoding: gzip";
// its body inflates (bounded) to a JSON object whose "appkey", "packagename", "key_hash" and
// "platform" ("iOS") match, whose "time" is whole seconds within kTimestampSkew, whose "content" is
// an array of JSON object texts (each with an integer "type" 0..3 and "time"), whose "length" counts
// them, and whose "sign" is the one made from the aid (when present), app key, statistics salt and
// time. A failed check is answered {"error":"invalid_request","error_code":21323,"problem":...};
// otherwise the answer is the scenario's (setStatisticsAnswer): {"result":"OK"} (default), and the
// records are kept (a window of the latest, bounded as the calls are), or {"result":"fail"}; gzipped
// when the upload's "Accept-Encoding" names gzip. Every upload is recorded.
//
// The SMS log-in (its own block below):
//   GET  /oauth2/sms_authorize/send     a code for "phone": the world prints it, appends
//        "<phone> <code>" to the SMS inbox (Config::smsInboxPath) and answers with a key
//   POST /oauth2/sms_authorize/submit   the phone, the code and the key the send answered with
// Both carry "appkey", "packagename", "key_hash", "version", "oauth_timestamp" and an "oauth_sign"
// made over the phone (the world computes it itself from "aid", the phone, the app key, the signing
// salt and the timestamp). A failed check answers {"error":"invalid_request","error_code":21323,
// "error_description":...}; a wrong or stale code {"error":"invalid_code","error_code":21331,
// "error_description":"验证码错误，还可以尝试2次"}; a good submit the user's uid, oauth_token,
// refresh_token and "expires" "7200". A code is good for one submit.
//
// Anything else is a 404. Thread-safe.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "tests/support/keys/rsa_test_keys.h"
#include "tools/hotspot/call_log.h"
#include "tools/hotspot/form.h"
#include "tools/hotspot/http_server.h"

namespace hotspot {

inline constexpr const char* kWeiboAidPath = "/oauth2/getaid.json";
inline constexpr const char* kWeiboStatisticsPath = "/2/proxy/sdk/statistic.json";
inline constexpr const char* kWeiboSmsSendPath = "/oauth2/sms_authorize/send";
inline constexpr const char* kWeiboSmsSubmitPath = "/oauth2/sms_authorize/submit";
// What the world answers a good fetch with.
inline constexpr const char* kLoopbackWeiboAid = "01AnLoopbackInstallId0000000000000000000000000000001";
inline constexpr const char* kLoopbackWeiboSub = "_2ALoopbackGuestSub00000000000000000001";

class WeiboOpen {
 public:
  enum class AidAnswer { AidAndSub, Error, Neither };
  enum class StatisticsAnswer { Ok, Fail };
  // An inflated upload larger than this is refused.
  static constexpr size_t kMaxStatisticsBytes = 4 * 1024 * 1024;
  static constexpr double kTimestampSkew = 300;

  struct Config {
    std::string appKey, packageName, keyHash;
    security::testonly::RsaKeyPair fingerprintKey;
    std::string statisticsSalt;
    std::string signSalt = {};
    std::string smsInboxPath = {};  // empty: codes are only printed
  };
  struct AidCall {
    FormFields fields;        // the query's fields, decoded
    base::Value fingerprint;  // the decrypted JSON (a dictionary), nil when it did not decrypt
    std::string problem;      // the failed check; empty when all passed
  };
  struct StatisticsUpload {
    FormFields query;
    base::Value document;              // the inflated JSON (a dictionary), nil when it did not read
    std::vector<base::Value> records;  // the records of "content", each parsed (dictionaries)
    std::string problem;               // the failed check; empty when all passed
    size_t inflatedBytes = 0;          // the length of the inflated body
  };

  explicit WeiboOpen(Config config);
  HttpResponse handle(const HttpRequest& request);

  void setAidAnswer(AidAnswer answer);
  std::vector<AidCall> aidCalls() const;
  void setStatisticsAnswer(StatisticsAnswer answer);
  std::vector<StatisticsUpload> statisticsUploads() const;
  // The records of the uploads answered OK, in arrival order: the latest of them, at most
  // CallLog's count and bytes (a record weighs its text in the upload), the last always kept.
  std::vector<base::Value> keptStatisticsRecords() const;
  // The 7 lower-case hexadecimal digits an upload made at `time` is signed with.
  static std::string statisticsSign(const std::string& aid, const std::string& appKey,
                                    const std::string& salt, long long time);
  // The key whose certificate the package carries as "mfp.cer".
  const security::testonly::RsaKeyPair& fingerprintKey() const { return config_.fingerprintKey; }

  // ---- SMS log-in
  struct SmsCall {
    std::string path;
    FormFields fields;
    std::string problem;  // empty when the call passed its checks
  };
  // The send answers with this error instead (error code, description); none: normally.
  void setSmsSendError(std::optional<std::pair<int, std::string>> error);
  std::vector<SmsCall> smsCalls() const;
  // The last code made for the phone.
  std::optional<std::string> lastSmsCode(const std::string& phone) const;

 private:
  // Why the call fails its checks; empty when it passes. *fingerprint receives the decrypted one.
  std::string check(const FormFields& fields, base::Value* fingerprint) const;
  HttpResponse handleStatistics(const HttpRequest& request);
  std::string checkStatistics(const HttpRequest& request, StatisticsUpload* upload) const;

  HttpResponse handleSms(const HttpRequest& request);
  std::string checkSigned(const FormFields& fields) const;

  const Config config_;
  mutable std::mutex mu_;
  struct SmsCode {
    std::string code, key;
  };
  std::map<std::string, SmsCode> smsCodes_;  // by phone
  CallLog<SmsCall> smsCalls_;
  std::optional<std::pair<int, std::string>> smsSendError_;
  AidAnswer answer_ = AidAnswer::AidAndSub;
  CallLog<AidCall> calls_;
  StatisticsAnswer statisticsAnswer_ = StatisticsAnswer::Ok;
  CallLog<StatisticsUpload> uploads_;
  CallLog<base::Value> kept_;
};

}  // namespace hotspot
