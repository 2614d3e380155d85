/*
 * Keeps the kit's install id ("aid") and "sub" in the user defaults, and fetches both from the
 * server when no aid is stored. fetchAid moves itself to the main thread, takes aidStatus_ from 0
 * to 1 and queues startFetch, which sends a GET carrying the encrypted device fingerprint. The
 * reply comes back through the WBHttpRequest delegate calls, which hand it to handleAidReply or
 * post the failure. endFetch sets the status again from what is stored, so a failed fetch leaves 0
 * and a later call can start another. WBMFPRSA reads the certificate afresh on each call.
 */
#include "src/WeiboSDK/network/WBAidManager.h"

#include <algorithm>
#include <string_view>

#include "platform/base/bundle.h"
#include "platform/base/dispatch.h"
#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/notification_center.h"
#include "platform/base/runloop.h"
#include "platform/base/settings.h"
#include "platform/base/shared_instance.h"
#include "platform/base/user_defaults.h"
#include "platform/device/environment.h"
#include "platform/security/rsa.h"
#include "platform/ui/screen.h"
#include "src/WeiboSDK/core/WBSDKBase64.h"
#include "src/WeiboSDK/core/WBSDKJSONCodec.h"
#include "src/WeiboSDK/core/WBSDKKitState.h"
#include "src/WeiboSDK/core/WBSettingKeys.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/WeiboSDK/network/WBSDKReachability.h"
#include "src/WeiboSDK/network/WBSDKSharedUDID.h"

namespace {

// Logs only while the kit's debug mode is on, so nothing reaches the log otherwise.
template <class... Args>
void debugLog(const char* fmt, const Args&... args) {
  if (WBSDKKitState::isDebugModeEnabled()) base::logf(base::LogLevel::Info, fmt, args...);
}

// The certificate is a few hundred bytes; anything far larger is not one.
constexpr size_t kMaxCertificateBytes = 64 * 1024;
// PKCS #1 v1.5 needs 11 bytes of a block; the server expects chunks one byte smaller still.
constexpr size_t kMFPChunkOverhead = 12;

// Asked for from any thread (the statistics stamp their records on their own queue).
constinit base::SharedInstance<WBAidManager> gShared;
// Retries of this process; main thread only.
constinit base::SharedInstance<int> gRetries;

std::shared_ptr<base::UserDefaults> defaults() {
  return base::UserDefaults::standardUserDefaults();
}

// An aid is sent in every signed request and kept for good: only visible ASCII (no blank, no control
// character, nothing else) is one.
bool isStorableAid(std::string_view aid) {
  // Any byte outside 0x21-0x7E makes the text unstorable, whether char is signed or not. So "ab c"
  // is refused for its blank, and every byte of a non-ASCII character is refused too.
  return !aid.empty() && std::all_of(aid.begin(), aid.end(), [](char c) { return c > ' ' && c < '\x7f'; });
}

}  // namespace

std::string WBMFPRSA::certificatePath() const {
  // A path given to the constructor wins; otherwise the certificate is looked for inside the main
  // bundle.
  if (pubKeyFilePath_) return *pubKeyFilePath_;
  return base::files::stringByAppendingPathComponent(base::Bundle::mainBundle()->bundlePath(),
                                                     "WeiboSDK.bundle/others/mfp.cer");
}

std::optional<std::string> WBMFPRSA::encryptUsingKey(std::string_view text, base::ErrorPtr* error) const {
  auto fail = [&](const char* why) -> std::optional<std::string> {
    if (error) *error = base::Error::make("errorDomain", -1, why);
    return std::nullopt;
  };
  // The read is bounded by kMaxCertificateBytes, so an oversized file fails here instead of being
  // loaded whole.
  auto der = base::files::readRegularFile(certificatePath(), kMaxCertificateBytes);
  if (!der) return fail("The fingerprint certificate cannot be read.");
  // Each chunk is the key size less kMFPChunkOverhead. With a 256-byte key, a 500-byte text is cut
  // into 244 + 244 + 12 bytes and gives three 256-byte blocks.
  auto blocks = security::rsaEncryptWithCertificate(text, der->view(), kMFPChunkOverhead);
  if (!blocks) return fail("The fingerprint cannot be encrypted.");
  return blocks;
}

std::optional<std::string> WBMFPRSA::decryptUsingKey(std::string_view cipher, base::ErrorPtr* error) const {
  auto fail = [&](const char* why) -> std::optional<std::string> {
    if (error) *error = base::Error::make("errorDomain", -1, why);
    return std::nullopt;
  };
  auto der = base::files::readRegularFile(certificatePath(), kMaxCertificateBytes);
  if (!der) return fail("The fingerprint certificate cannot be read.");
  // Opens blocks made with the private key by using the certificate's public key.
  auto plain = security::rsaDecryptWithCertificate(cipher, der->view());
  if (!plain) return fail("The blocks cannot be decrypted.");
  return plain;
}

std::optional<std::string> WBMFPRSA::encrypt(std::string_view text) const {
  auto blocks = encryptUsingKey(text, nullptr);
  if (!blocks) return std::nullopt;
  // Only the blocks' bytes are encoded; failure of either step gives none.
  return WBSDKBase64::wbsdk_base64EncodedString(*blocks);
}

std::shared_ptr<WBAidManager> WBAidManager::sharedInstance() {
  // Created lazily once per process. The constructor is private, so the instance is made with new
  // rather than make_shared.
  return gShared.get([] { return std::shared_ptr<WBAidManager>(new WBAidManager()); });
}

void WBAidManager::resetForTesting() {
  gShared.reset();
  gRetries.reset();
}

// Starts at 2 when an aid is already stored from an earlier run, else at 0.
WBAidManager::WBAidManager() : aidStatus_(aid() ? 2 : 0) {}

std::optional<std::string> WBAidManager::aid() const {
  return defaults()->stringForKey(kWBSDKAidDefaultsKey);
}

void WBAidManager::setAid(const std::optional<std::string>& aid) {
  // None, or the value already stored, writes nothing to the defaults.
  if (!aid || this->aid() == aid) return;
  defaults()->setObject(base::Value(*aid), kWBSDKAidDefaultsKey);
}

std::optional<std::string> WBAidManager::sub() const {
  return defaults()->stringForKey(kWBSDKSubDefaultsKey);
}

void WBAidManager::setSub(const std::optional<std::string>& sub) {
  if (!sub || this->sub() == sub) return;
  defaults()->setObject(base::Value(*sub), kWBSDKSubDefaultsKey);
}

std::optional<std::string> WBAidManager::advertisementIdentifier() {
  // With nothing stored, this returns at once and the fetch it starts cannot change the answer of
  // this call.
  if (auto stored = aid()) return stored;
  fetchAid(false);
  return std::nullopt;
}

void WBAidManager::fetchAidIfNeededWithApp(const std::shared_ptr<WeiboSDK3rdApp>& app) {
  // A null app keeps the app passed earlier, so later replies still stamp it.
  if (app) app_ = app;
  if (auto stored = aid()) {
    if (app_) app_->aid = stored;
    return;
  }
  fetchAid(true);
}

void WBAidManager::fetchAid(bool retry) {
  if (!base::RunLoop::isMainThread()) {
    base::dispatchMain([self = shared_from_this(), retry] { self->fetchAid(retry); });
    return;
  }
  // Only status 0 starts a fetch. While one runs (1) or an aid is stored (2) the call does
  // nothing, and its retry flag is lost.
  if (aidStatus_ != 0) return;
  aidStatus_ = 1;
  // The status is already 1 when the queued start runs, so every call made in between returns at
  // the check above.
  base::dispatchMain([self = shared_from_this(), retry] { self->startFetch(retry); });
}

void WBAidManager::startFetch(bool retry) {
  auto settings = base::Settings::shared();
  // Missing settings count as an empty URL. The fetch then ends with status 0 and posts no
  // notification.
  std::string base = settings ? settings->string(kWeiboOpenApiURLSetting).value_or("") : "";
  if (base.empty()) {
    debugLog("WBAidManager: no Open API URL is configured");
    endFetch();
    return;
  }
  if (base.back() != '/') base += '/';
  auto params = base::Dictionary::create();
  // A fingerprint that cannot be made is left out, and the request is still sent without "mfp".
  if (auto mfp = generateMFPString())
    params->setObject(base::Value(*mfp), base::Value("mfp"));
  else
    debugLog("WBAidManager: the device fingerprint cannot be made");
  if (app_ && app_->appKey) params->setObject(base::Value(*app_->appKey), base::Value("appkey"));
  if (app_ && app_->bundleID) params->setObject(base::Value(*app_->bundleID), base::Value("packagename"));
  params->setObject(base::Value(WBSDKKitState::hashKey()), base::Value("key_hash"));
  // requestWithURL signs through completeAndSign, which asks getWeiboAid and so calls
  // fetchAid(false) again; that nested call returns because the status is already 1. The delegate
  // is weak, so a released manager receives no reply. The tag carries the retry choice into the
  // callbacks.
  WBHttpRequest::requestWithURL(base + kWBSDKGetAidPath, "GET", params, weak_from_this(),
                                retry ? kWBSDKAidFetchRetryTag : kWBSDKAidFetchNoRetryTag);
}

void WBAidManager::endFetch() {
  aidStatus_ = aid() ? 2 : 0;
}

std::shared_ptr<base::Dictionary> WBAidManager::fingerprint() {
  // The keys are the server's numbered fields. The unique identifier goes only below system 7 and
  // the vendor identifier only from 6 on, so system 6 sends both; the advertising identifier goes
  // only when it is non-empty.
  auto& device = device::Environment::shared();
  const int major = device.systemMajorVersion();
  auto dict = base::Dictionary::create();
  auto put = [&](const char* key, const std::string& value) {
    dict->setObject(base::Value(value), base::Value(key));
  };
  put("1", base::format("%@,%@", device.systemName(), device.systemVersion()));
  if (major < 7) put("8", WBSDKHelpers::weibosdk_openUniqueIdentifier());
  if (auto advertising = device.advertisingIdentifier(); !advertising.empty()) put("11", advertising);
  if (major >= 6) put("12", device.identifierForVendor());
  put("14", device.model());
  const auto bounds = ui::Screen::bounds();
  // The bounds are truncated to integers, e.g. 375.0 by 667.0 gives "375*667".
  put("16", base::format("%d*%d", static_cast<int>(bounds.size.width), static_cast<int>(bounds.size.height)));
  put("18", device.name());
  auto reachability = WBSDKReachability::reachabilityForInternetConnection();
  // Any other status, including no connection, is reported as "mobile".
  put("19", reachability->currentReachabilityStatus() == WBSDKReachableViaWiFi ? "wifi" : "mobile");
  return dict;
}

std::optional<std::string> WBAidManager::generateMFPString() {
  auto json = WBSDKJSONCodecSerializing::weibosdk_WBSDKJSONString(base::Value(fingerprint()));
  if (!json) return std::nullopt;
  auto encrypted = WBMFPRSA().encrypt(*json);
  if (!encrypted) return std::nullopt;
  // The "01" prefix comes before the Base64 text; a failure in either the JSON or the encryption
  // gives none.
  return "01" + *encrypted;
}

void WBAidManager::retryFetchAidSinceErrorHappened() {
  // The counter is per process and the success path never resets it. Three failures in a row each
  // start a retry and bring it to 3; the fourth failure starts nothing and sets it back to 0.
  auto retries = gRetries.get();
  if (*retries < kWBSDKAidMaxRetries) {
    fetchAid(true);
    ++*retries;
  } else {
    *retries = 0;
  }
}

void WBAidManager::requestDidFinishLoadingWithResult(WBHttpRequest& request,
                                                     const std::optional<std::string>& result) {
  // Replies from requests with another tag are ignored.
  const bool retry = request.tag() == kWBSDKAidFetchRetryTag;
  if (!retry && request.tag() != kWBSDKAidFetchNoRetryTag) return;
  handleAidReply(result, retry);
}

void WBAidManager::handleAidReply(const std::optional<std::string>& result, bool retry) {
  // None becomes empty text. A reply that is not a dictionary is replaced by an empty one, so it
  // holds neither an aid nor an error and ends at the last branch.
  base::Value reply = WBSDKJSONCodecDeserializing::weibosdk_objectFromWBSDKJSONString(result.value_or(""));
  std::shared_ptr<base::Dictionary> dict =
      reply.isDictionary() ? reply.dictionaryPtr() : base::Dictionary::create();
  const base::Value& error = dict->valueForKey("error");
  // Only a reply without an error (a null one is none) gives values, and only values that are there: an
  // empty aid would be kept for good and sent empty with every signed request.
  const bool failed = !error.isNil() && !error.isNull();
  auto given = [&](const char* key) {
    const base::Value& v = dict->valueForKey(key);
    // After a failure every key gives none, so nothing from an error reply is stored.
    return !failed && v.isString() && !v.str().empty() ? std::optional<std::string>(v.str()) : std::nullopt;
  };
  if (auto sub = given("sub")) setSub(*sub);
  // An aid that fails isStorableAid falls through, as if none were given.
  if (auto aid = given("aid"); aid && isStorableAid(*aid)) {
    setAid(*aid);
    if (app_) app_->aid = *aid;
    aidStatus_ = 2;
    base::NotificationCenter::defaultCenter().post(kWeiboSDKGetAidSucessNotification, base::Value(*aid));
    return;
  }
  // A JSON null "error" without an aid also takes this branch. Its description becomes the
  // message.
  if (!error.isNil()) {
    auto failure = std::make_shared<base::Error>(error.isString() ? error.str() : error.description(),
                                                 kWBSDKAidErrorCode, dict);
    // The status must drop to 0 before the retry, since fetchAid only starts from 0. Observers of
    // the notification may also start a fetch themselves.
    endFetch();
    base::NotificationCenter::defaultCenter().post(kWeiboSDKGetAidFailNotification, base::Value(failure));
    if (retry) retryFetchAidSinceErrorHappened();
    return;
  }
  // Neither: this fetch is over; a later call may start another.
  debugLog("WBAidManager: the reply held neither an aid nor an error");
  endFetch();
}

void WBAidManager::requestDidFailWithError(WBHttpRequest& request, const base::ErrorPtr& error) {
  const bool retry = request.tag() == kWBSDKAidFetchRetryTag;
  if (!retry && request.tag() != kWBSDKAidFetchNoRetryTag) return;
  // As with an error reply: the status is reset before the notification and before any retry.
  endFetch();
  base::NotificationCenter::defaultCenter().post(kWeiboSDKGetAidFailNotification, base::Value(error));
  if (retry) retryFetchAidSinceErrorHappened();
}

std::optional<std::string> WeiboSDK::getWeiboAid() {
  return WBAidManager::sharedInstance()->advertisementIdentifier();
}
