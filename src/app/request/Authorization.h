#pragma once
// Authorization: the header values that identify the app, the device and the user to the back end.
//
//   "Authorization" = " APIV3 app=vivaviriro&sid=<sid>&nonce=<nonce>&sig=<sig>&device=18&uid=<uid>"
//       (one blank before APIV3), where sig is HMAC-SHA1 keyed with the user's session over
//       "app=vivaviriro" "device=18" "nonce=<nonce>" "sid=<sid>" with nothing between the pairs, as
//       40 lower-case hex digits, and the nonce is a decimal number used once: the time in
//       milliseconds since 1970 times kNoncesPerMillisecond, plus a per-process random start, and
//       always above the process's last one (nextNonce), so no two signed requests share it, in one
//       millisecond or across a restart, and the back end can refuse a header seen before;
//   "User-Agent" = "daruvoruvidivave/<short version>;IOS/<OS version, two
//   decimals>;apple/<model>;zh;iphone_vivaviriro"; "X-CLIENT-ID" = SystemManager's device id.
//
// A call is signed at each send, never once for all of them: sendSigner is the hook the HTTP client
// calls before every send (a retry, a redirect within the back end's origin, an authentication round),
// so no two sends carry one nonce.
//
// Class operations; createXClientID on the main thread (SystemManager), the others on any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "src/Config/UserManager.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestSettings.h"

inline constexpr const char* kAuthorizationAppName = "vivaviriro";
inline constexpr int kAuthorizationDeviceType = 18;

// Nonces per millisecond: the time in a nonce is the nonce divided by this.
inline constexpr int64_t kNoncesPerMillisecond = 1000000;

class Authorization {
 public:
  // Signed with a fresh nonce (nextNonce).
  static std::string createAuthorization(std::string_view session, int32_t userId, std::string_view sid);
  // A nonce of its own for each call, from any thread (see above).
  static int64_t nextNonce();
  // The same with a given nonce.
  static std::string createAuthorization(std::string_view session, int32_t userId, std::string_view sid,
                                         int64_t nonce);
  // The signer of a call made while `session` was the current user's: at each send an
  // "Authorization" with a fresh nonce, while `session` is still the current one. Once the user
  // logged out (or another logged in) the call is not sent again: it fails with
  // notSignedAgainError(). Any thread.
  static HCSendSigner sendSigner(std::weak_ptr<UserManager> users, UserManager::SigningSession session);
  // The signer of a call whose nonce is in its body (the log-in): it goes out once, and a send after
  // the first fails with notSignedAgainError().
  static HCSendSigner sendOnceSigner();
  static base::ErrorPtr notSignedAgainError();
  static std::string createUserAgent();
  static std::string createXClientID();
};
