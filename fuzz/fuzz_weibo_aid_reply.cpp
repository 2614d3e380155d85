// The Weibo host's reply to the install-id fetch is outside input. It may not crash the kit, and
// the manager's state must follow what it holds: a reply without an error (none, or null) whose "aid"
// is a text of visible ASCII only (no blank, no control character) stores it and ends the fetch with
// status 2; anything else leaves the status at 0 (nothing stored) and stores no aid. The whole input
// is the reply text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "platform/base/sandbox.h"
#include "platform/base/user_defaults.h"
#include "src/WeiboSDK/core/WBSDKJSONCodec.h"
#include "src/WeiboSDK/network/WBAidManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    base::sandbox::setRoot(fuzz::scratchFolder("lw-fuzz-weibo-aid"));
    return true;
  }();
  (void)ready;
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto defaults = base::UserDefaults::standardUserDefaults();
  defaults->removeObjectForKey(kWBSDKAidDefaultsKey);
  defaults->removeObjectForKey(kWBSDKSubDefaultsKey);
  WBAidManager::resetForTesting();
  auto manager = WBAidManager::sharedInstance();
  fuzz::check(manager->aidStatus() == 0);

  manager->handleAidReply(text, false);

  const base::Value reply = WBSDKJSONCodecDeserializing::weibosdk_objectFromWBSDKJSONString(text);
  const base::Dictionary* dict = reply.dictionary();
  const base::Value* aid = dict ? dict->objectForKey("aid") : nullptr;
  const base::Value* error = dict ? dict->objectForKey("error") : nullptr;
  const auto visible = [](const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
      if (c <= 0x20 || c >= 0x7f) return false;
    return true;
  };
  if ((!error || error->isNull()) && aid && aid->isString() && visible(aid->str())) {
    fuzz::check(manager->aidStatus() == 2);
    fuzz::check(manager->aid() == aid->str());
  } else {
    fuzz::check(manager->aidStatus() == 0);
    fuzz::check(!manager->aid());
  }
  return 0;
}
