#pragma once
// hotspot::WeiboOpen: the Weibo Open API host the Weibo kit reaches, served over TLS by the world:
//
//   GET /oauth2/getaid.json   the install-id fetch
//
// The fetch carries no token, so no "oauth_sign". The world decrypts its "mfp" (the version "01", then
// the Base64 text, line breaks allowed, of RSA blocks under the key whose certificate it wrote into
// the kit bundle as "mfp.cer") and reads the JSON fingerprint inside; it checks "appkey",
// "packagename", "key_hash" and "oauth_timestamp" (decimal seconds within kTimestampSkew of the
// world's clock, base::now(), which an in-process test shares with the phone). A call that fails a
// check is answered {"error":"invalid_request","error_code":21323,"problem":...}. Otherwise the
// answer is the scenario's (setAidAnswer): the aid and sub (default), an error
// {"error":"aid_refused","error_code":10008}, or a JSON object with neither. Every call is recorded
// with what was decrypted. Anything else is a 404. Thread-safe.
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

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "tests/support/keys/rsa_test_keys.h"
#include "tools/hotspot/form.h"
#include "tools/hotspot/http_server.h"

namespace hotspot {

inline constexpr const char* kWeiboAidPath = "/oauth2/getaid.json";
inline constexpr const char* kWeiboSmsSendPath = "/oauth2/sms_authorize/send";
inline constexpr const char* kWeiboSmsSubmitPath = "/oauth2/sms_authorize/submit";
// What the world answers a good fetch with.
inline constexpr const char* kLoopbackWeiboAid = "01AnLoopbackInstallId0000000000000000000000000000001";
inline constexpr const char* kLoopbackWeiboSub = "_2ALoopbackGuestSub00000000000000000001";

class WeiboOpen {
 public:
  enum class AidAnswer { AidAndSub, Error, Neither };
  static constexpr double kTimestampSkew = 300;

  struct Config {
    std::string appKey, packageName, keyHash;
    security::testonly::RsaKeyPair fingerprintKey;
    std::string signSalt = {};
    std::string smsInboxPath = {};  // empty: codes are only printed
  };
  struct AidCall {
    FormFields fields;        // the query's fields, decoded
    base::Value fingerprint;  // the decrypted JSON (a dictionary), nil when it did not decrypt
    std::string problem;      // the failed check; empty when all passed
  };

  explicit WeiboOpen(Config config);
  HttpResponse handle(const HttpRequest& request);

  void setAidAnswer(AidAnswer answer);
  std::vector<AidCall> aidCalls() const;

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

  HttpResponse handleSms(const HttpRequest& request);
  std::string checkSigned(const FormFields& fields) const;

  const Config config_;
  mutable std::mutex mu_;
  struct SmsCode {
    std::string code, key;
  };
  std::map<std::string, SmsCode> smsCodes_;  // by phone
  std::vector<SmsCall> smsCalls_;
  std::optional<std::pair<int, std::string>> smsSendError_;
  AidAnswer answer_ = AidAnswer::AidAndSub;
  std::vector<AidCall> calls_;
};

}  // namespace hotspot
