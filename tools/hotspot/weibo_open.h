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

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "tests/support/keys/rsa_test_keys.h"
#include "tools/hotspot/form.h"
#include "tools/hotspot/http_server.h"

namespace hotspot {

inline constexpr const char* kWeiboAidPath = "/oauth2/getaid.json";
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
  // The key whose certificate the package carries as "mfp.cer".
  const security::testonly::RsaKeyPair& fingerprintKey() const { return config_.fingerprintKey; }

 private:
  // Why the call fails its checks; empty when it passes. *fingerprint receives the decrypted one.
  std::string check(const FormFields& fields, base::Value* fingerprint) const;

  const Config config_;
  mutable std::mutex mu_;
  AidAnswer answer_ = AidAnswer::AidAndSub;
  std::vector<AidCall> calls_;
};

}  // namespace hotspot
