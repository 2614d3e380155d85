/*
 * Gathers the SDK's static helpers: the SDK and device facts, reads of the app package's info
 * dictionary, the token's XOR coding, random and counter values, MD5 text and window moves. Each
 * helper stands alone except the window moves, which all go through moveWindows,
 * calcFrameByOrientation and MoveWindowAnimation, and encryAccessToken and decodeAccessToken,
 * which are each other's reverse for the same key. The only shared state is the seq() counter.
 */
#include "src/QQServices/TcApiTool.h"

#include <algorithm>
#include <cstdlib>

#include "platform/base/bundle.h"
#include "platform/base/format.h"
#include "platform/base/hex.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/device/environment.h"
#include "platform/security/digest.h"
#include "platform/security/random.h"
#include "platform/ui/application.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "src/QQServices/URLTools.h"

namespace {

// The last number seq() handed out; a restart of the app counts from 0 again.
constinit base::SharedInstance<uint32_t> gSeq;

// Walks the application's own windows rather than the given list, so a listed window that the
// application no longer holds is not moved, and the moves follow the application's window order.
void moveWindows(const std::vector<std::shared_ptr<ui::Window>>& windows, bool animation, bool right) {
  for (const auto& window : ui::Application::sharedApplication().windows()) {
    if (!window) continue;
    if (std::find(windows.begin(), windows.end(), window) == windows.end()) continue;
    ui::Rect frame = TcApiTool::calcFrameByOrientation(window.get(), right);
    if (animation) {
      TcApiTool::MoveWindowAnimation(window, nullptr, frame, 0.3);
    } else {
      window->setFrame(frame);
    }
  }
}

}  // namespace

// "status_version" takes the float version cut to its integer part by the cast: "17.2.1" parses as
// 17.2 and is sent as "17".
std::shared_ptr<base::Dictionary> TcApiTool::SDKInfo() {
  const std::string version = systemVersionString();
  return base::Dictionary::create({
      {"sdkv", kTcSdkVersion},
      {"sdkp", kTcSdkPlatform},
      {"status_os", version},
      {"status_machine", TCOSDKdeviceMachine()},
      {"status_version", base::format("%ld", static_cast<long>(systemVersion()))},
  });
}

std::string TcApiTool::TCOSDKdeviceMachine() {
  std::string model = device::Environment::shared().model();
  return model.empty() ? "i386" : model;
}

float TcApiTool::systemVersion() {
  // strtof reads only the leading number, so "17.2.1" gives 17.2; text with no leading number
  // gives 0.
  return std::strtof(systemVersionString().c_str(), nullptr);
}

std::string TcApiTool::systemVersionString() {
  return device::Environment::shared().systemVersion();
}

std::optional<std::string> TcApiTool::getAppDisplayName() {
  auto bundle = base::Bundle::mainBundle();
  // The first key whose value is a string wins; a value of another type is passed over, not
  // returned.
  for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
    const base::Value& v = bundle->objectForInfoDictionaryKey(key);
    if (v.isString()) return v.str();
  }
  return std::nullopt;
}

std::shared_ptr<base::Dictionary> TcApiTool::getAppDefinePath() {
  const base::Value& v = base::Bundle::mainBundle()->objectForInfoDictionaryKey("rezevazSDKResource");
  return v.isDictionary() ? v.dictionaryPtr() : nullptr;
}

bool TcApiTool::isRegistSchemeInfoPlistFile(const std::optional<std::string>& scheme) {
  if (!scheme) return false;
  const base::Value& types = base::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleURLTypes");
  if (!types.isArray()) return false;
  // Entries that are not dictionaries and schemes that are not strings are skipped; the comparison
  // is case-sensitive.
  for (size_t i = 0; i < types.array()->count(); ++i) {
    const base::Value& type = types[i];
    if (!type.isDictionary()) continue;
    const base::Value& schemes = type["CFBundleURLSchemes"];
    if (!schemes.isArray()) continue;
    for (size_t j = 0; j < schemes.array()->count(); ++j)
      if (schemes[j].isString() && schemes[j].stringView() == *scheme) return true;
  }
  return false;
}

std::optional<std::string> TcApiTool::GetURLWithParam(const std::optional<std::string>& url,
                                                      const base::Dictionary* params) {
  return URLTools::GetURLWithParam(url, params);
}

std::optional<std::string> TcApiTool::encryAccessToken(const std::optional<std::string>& token,
                                                       const std::string& key) {
  if (!token || key.empty()) return std::nullopt;
  const std::u16string t = base::utf8ToUTF16(*token);
  const std::u16string k = base::utf8ToUTF16(key);
  if (k.empty()) return std::nullopt;
  std::string out;
  // The key's units repeat from its start: token "A" (0x41) with key "B" (0x42) gives 0x03,
  // written "03" thanks to the "0%x" form.
  for (size_t i = 0; i < t.size(); ++i) {
    unsigned v = static_cast<unsigned>(t[i] ^ k[i % k.size()]);
    out += base::format(v < 16 ? "0%x" : "%x", v);
  }
  return out;
}

std::optional<std::string> TcApiTool::decodeAccessToken(const std::optional<std::string>& token,
                                                        const std::string& key) {
  // An odd length is refused before the loop, so every pass reads a full pair of digits.
  if (!token || key.empty() || token->size() % 2 != 0) return std::nullopt;
  const std::u16string k = base::utf8ToUTF16(key);
  if (k.empty()) return std::nullopt;
  std::u16string out;
  for (size_t i = 0; 2 * i + 1 < token->size(); ++i) {
    uint8_t b = NSString16toNSNumber(token->substr(2 * i, 2));
    // Index i matches the unit index used in encryAccessToken, so "03" with key "B" gives 0x42 ^
    // 0x03 = 0x41, "A".
    out += static_cast<char16_t>(static_cast<uint8_t>(k[i % k.size()] ^ b));
  }
  return base::utf16ToUTF8(out);
}

uint8_t TcApiTool::NSString16toNSNumber(const std::string& pair) {
  if (pair.size() != 2) return 0;
  // Letters and digits fold into 0 to 15: 'a' is 97, (97 + 9) & 15 = 10, and 'A' gives 10 in the
  // same way, while '7' gives 55 & 15 = 7.
  auto digit = [](unsigned char c) -> unsigned { return c >= 58 ? (c + 9) & 15 : c & 15; };
  return static_cast<uint8_t>(16 * digit(static_cast<unsigned char>(pair[0])) +
                              digit(static_cast<unsigned char>(pair[1])));
}

std::string TcApiTool::random16Str() {
  // Eight random bytes give exactly 16 hex digits.
  return base::hexEncode(security::randomBytes(8));
}

std::string TcApiTool::seq() {
  // Pre-increment: the first call in a run returns "1", not "0".
  return base::format("%u", ++*gSeq.get());
}

std::optional<std::string> TcApiTool::md5(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return base::hexEncode(security::md5(*text));
}

ui::Rect TcApiTool::calcFrameByOrientation(const ui::View* view, bool right) {
  if (!view) return ui::Rect(0, 0, 0, 0);
  ui::Rect frame = view->frame();
  // A frame at x 0 and 320 wide moves to x 320 (right) or to x -320 (left); its size is kept.
  frame.origin.x += right ? frame.width() : -frame.width();
  return frame;
}

void TcApiTool::MoveAllWindowOutOfScreen(const std::vector<std::shared_ptr<ui::Window>>& windows,
                                         bool animation) {
  moveWindows(windows, animation, true);
}

void TcApiTool::MoveAllWindowIntoScreen(const std::vector<std::shared_ptr<ui::Window>>& windows,
                                        bool animation) {
  moveWindows(windows, animation, false);
}

void TcApiTool::MoveWindowAnimation(const std::shared_ptr<ui::Window>& window, const void* animationId,
                                    const ui::Rect& rect, double duration) {
  if (!window) return;
  // The window is captured by value, so it stays alive until the animation block has run.
  ui::View::animate(duration, [window, animationId, rect] {
    if (!animationId) window->setFrame(rect);
  });
}
