#pragma once
// Authorization: the header values that identify the app, the device and the user to the back end.
//
//   "Authorization" = " APIV3 app=vivaviriro&sid=<sid>&nonce=<ms>&sig=<sig>&device=18&uid=<uid>"
//       (one blank before APIV3), where sig is HMAC-SHA1 keyed with the user's session over
//       "app=vivaviriro" "device=18" "nonce=<ms>" "sid=<sid>" with nothing between the pairs, as
//       40 lower-case hex digits, and the nonce is the time in milliseconds since 1970;
//   "User-Agent" = "daruvoruvidivave/<short version>;IOS/<OS version, two
//   decimals>;apple/<model>;zh;iphone_vivaviriro"; "X-CLIENT-ID" = SystemManager's device id.
//
// Class operations; createXClientID on the main thread (SystemManager), the others on any thread.

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr const char* kAuthorizationAppName = "vivaviriro";
inline constexpr int kAuthorizationDeviceType = 18;

class Authorization {
 public:
  static std::string createAuthorization(std::string_view session, int32_t userId, std::string_view sid);
  // The same with a given nonce (milliseconds since 1970).
  static std::string createAuthorization(std::string_view session, int32_t userId, std::string_view sid,
                                         int64_t nonce);
  static std::string createUserAgent();
  static std::string createXClientID();
};
