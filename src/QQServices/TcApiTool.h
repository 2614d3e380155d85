#pragma once
// TcApiTool: the QQ kits' toolbox: the SDK information sent with every Open API call, device and
// app-package facts, the URL-scheme check, the access token's XOR coding between the browser login
// and the app, a random key, MD5 text, and the moves of the kits' own windows.
//
// Main thread for the window moves and seq(); the rest any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "platform/ui/geometry.h"

namespace ui {
class View;
class Window;
}  // namespace ui

inline constexpr const char* kTcSdkVersion = "2.9";
inline constexpr const char* kTcSdkPlatform = "i";

class TcApiTool {
 public:
  // "sdkv" "2.9", "sdkp" "i", "status_os" the system version, "status_machine" the model code,
  // "status_version" the system version's integer part.
  static std::shared_ptr<base::Dictionary> SDKInfo();
  // The device's model code ("iPhone6,1"); "i386" when the device gives none.
  static std::string TCOSDKdeviceMachine();
  static float systemVersion();
  static std::string systemVersionString();
  // The app package's "CFBundleDisplayName", else its "CFBundleName"; none when it has neither.
  static std::optional<std::string> getAppDisplayName();
  // The package's "rezevazSDKResource" when it is a dictionary.
  static std::shared_ptr<base::Dictionary> getAppDefinePath();
  // Whether a "CFBundleURLTypes" entry of the package lists the scheme (exact match).
  static bool isRegistSchemeInfoPlistFile(const std::optional<std::string>& scheme);
  // URLTools::GetURLWithParam.
  static std::optional<std::string> GetURLWithParam(const std::optional<std::string>& url,
                                                    const base::Dictionary* params);
  // Each UTF-16 unit of the token XOR the key's unit (the key reused from its start), written as
  // lower-case hex ("0%x" below 16); none for no token or an empty key.
  static std::optional<std::string> encryAccessToken(const std::optional<std::string>& token,
                                                     const std::string& key);
  // The reverse: each pair of digits XOR the key's unit, the low 8 bits as a character; none for no
  // token, an empty key or an odd length.
  static std::optional<std::string> decodeAccessToken(const std::optional<std::string>& token,
                                                      const std::string& key);
  // Two hexadecimal digits (either case) as a byte; 0 for any other length.
  static uint8_t NSString16toNSNumber(const std::string& pair);
  // 16 lower-case hex digits of the platform's random bytes.
  static std::string random16Str();
  // The process-wide counter, incremented, as decimal text.
  static std::string seq();
  // 32 lower-case hex digits of the UTF-8 bytes' MD5; none for none.
  static std::optional<std::string> md5(const std::optional<std::string>& text);

  // The view's frame moved one width right (true) or left (false); all zero for no view.
  static ui::Rect calcFrameByOrientation(const ui::View* view, bool right);
  // Moves the application's windows that are in `windows` one width right (out of the screen) or
  // left (into it), animated over 0.3 s when asked.
  static void MoveAllWindowOutOfScreen(const std::vector<std::shared_ptr<ui::Window>>& windows,
                                       bool animation);
  static void MoveAllWindowIntoScreen(const std::vector<std::shared_ptr<ui::Window>>& windows,
                                      bool animation);
  // Animates the window to `rect` over `duration` seconds (the frame is set when there is no
  // animation id).
  static void MoveWindowAnimation(const std::shared_ptr<ui::Window>& window, const void* animationId,
                                  const ui::Rect& rect, double duration);
};
