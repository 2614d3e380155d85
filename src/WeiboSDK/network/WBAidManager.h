#pragma once
// The kit's install id ("aid") and the device fingerprint it is fetched with.
//
// WBMFPRSA encrypts text with the RSA public key of the kit bundle's "mfp.cer" (PKCS #1 v1.5, in
// chunks of the key size - 12 bytes) and gives the blocks as Base64 in CRLF lines; it also reads
// blocks the key's holder made with the private key.
//
// WBAidManager keeps the aid and the sub in the user defaults ("WEIBOSDKAID", "WEIBOSDKSUB") and fetches
// them when none is stored: a GET of "oauth2/getaid.json" under the Open API URL of the settings, with
// the fingerprint ("mfp": "01" and the encrypted JSON of the device's facts), "appkey", "packagename"
// and "key_hash". aidStatus: 0 no aid and no fetch, 1 a fetch running, 2 an aid stored. A reply with
// an "error" other than null stores nothing; one without stores a non-empty "sub" and a non-empty
// "aid", and with the aid posts kWeiboSDKGetAidSucessNotification with it; else one with "error"
// posts kWeiboSDKGetAidFailNotification with an error of that domain and code 10008; a transport
// failure posts the failure notification with its error. Failed fetches of registration are retried at
// once, at most 3 times per process (the count is not reset by a success). A reply with neither (an
// empty aid counts as none) ends the fetch without a notification, so a later one can start.
//
// The check-and-start runs on the main thread (a call from elsewhere is moved there), one fetch at a
// time; sharedInstance() and advertisementIdentifier() may be called from any thread. The aid and
// sub never reach the log.

#include <memory>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "src/WeiboSDK/core/WeiboSDK3rdApp.h"
#include "src/WeiboSDK/network/WBHttpRequest.h"

inline constexpr const char* kWeiboSDKGetAidSucessNotification = "kWeiboSDKGetAidSucessNotification";
inline constexpr const char* kWeiboSDKGetAidFailNotification = "kWeiboSDKGetAidFailNotification";
inline constexpr const char* kWBSDKAidFetchRetryTag = "WBSDKAidFetchRequestIfErrorWillRetry";
inline constexpr const char* kWBSDKAidFetchNoRetryTag = "WBSDKAidFetchRequestNoRetry";
inline constexpr const char* kWBSDKAidDefaultsKey = "WEIBOSDKAID";
inline constexpr const char* kWBSDKSubDefaultsKey = "WEIBOSDKSUB";
inline constexpr const char* kWBSDKGetAidPath = "oauth2/getaid.json";
inline constexpr long kWBSDKAidErrorCode = 10008;
inline constexpr int kWBSDKAidMaxRetries = 3;

class WBMFPRSA {
 public:
  // None: the bundle's "WeiboSDK.bundle/others/mfp.cer".
  explicit WBMFPRSA(std::optional<std::string> pubKeyFilePath = std::nullopt)
      : pubKeyFilePath_(std::move(pubKeyFilePath)) {}
  // The certificate's path as used.
  std::string certificatePath() const;
  // The blocks, chunks of k - 12 bytes each; none (and *error) when the certificate cannot be read or
  // holds no RSA key. Empty text gives empty bytes.
  std::optional<std::string> encryptUsingKey(std::string_view text, base::ErrorPtr* error) const;
  // The contents of blocks made with the certificate's private key, read in blocks of the key size
  // with its public key; none (and *error) when the certificate cannot be read or a block does not open
  // (a short last block included). Empty bytes give empty text.
  std::optional<std::string> decryptUsingKey(std::string_view cipher, base::ErrorPtr* error) const;
  // Base64 of the blocks in CRLF lines; none on failure.
  std::optional<std::string> encrypt(std::string_view text) const;

 private:
  std::optional<std::string> pubKeyFilePath_;
};

class WBAidManager : public WBHttpRequestDelegate, public std::enable_shared_from_this<WBAidManager> {
 public:
  static std::shared_ptr<WBAidManager> sharedInstance();

  std::optional<std::string> aid() const;
  void setAid(const std::optional<std::string>& aid);
  std::optional<std::string> sub() const;
  void setSub(const std::optional<std::string>& sub);
  int aidStatus() const { return aidStatus_; }

  // The stored aid; without one, starts a fetch (no retries) and answers none.
  std::optional<std::string> advertisementIdentifier();
  // Keeps the app; gives it the stored aid, or starts a fetch with retries.
  void fetchAidIfNeededWithApp(const std::shared_ptr<WeiboSDK3rdApp>& app);
  void fetchAid(bool retry);
  // The fingerprint dictionary of this device, and its "mfp" text (none when it cannot be encrypted).
  static std::shared_ptr<base::Dictionary> fingerprint();
  static std::optional<std::string> generateMFPString();
  void retryFetchAidSinceErrorHappened();

  void requestDidFinishLoadingWithResult(WBHttpRequest& request,
                                         const std::optional<std::string>& result) override;
  void requestDidFailWithError(WBHttpRequest& request, const base::ErrorPtr& error) override;
  // A finished fetch's reply text (none: not UTF-8), as the delegate call above hands it on.
  void handleAidReply(const std::optional<std::string>& result, bool retry);

  // Test hook: a new process: no instance, no retries counted.
  static void resetForTesting();

 private:
  WBAidManager();
  void startFetch(bool retry);
  void endFetch();

  std::shared_ptr<WeiboSDK3rdApp> app_;
  int aidStatus_ = 0;
};
