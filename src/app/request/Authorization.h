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
// Class operations; createXClientID on the main thread (SystemManager), the others on any thread.

#include <cstdint>
#include <string>
#include <string_view>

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
  static std::string createUserAgent();
  static std::string createXClientID();
};
