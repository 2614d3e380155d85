#pragma once
// MMApiRegister: registers the app with the WeChat client. Each registration writes the app's entry
// into the persistent pasteboard "wechat_register" ({app id: entry}, a binary property list under the
// type "content"), keeping the entries of other apps and the first launch time of this one, and
// starts the usage analytics, whose background event the shared instance reports on every move of
// the app to the background.
//
// The shared instance observes the background notification once, however often the app registers.
// What "wechat_register" held before is another app's data: it is read bounded, and anything that is
// not a dictionary (or an entry that is not one) is treated as absent. Main thread only.

#include <memory>
#include <string>

#include "platform/base/collections.h"
#include "platform/device/pasteboard.h"
#include "src/wechat/WXApiObject.h"

class MMApiRegister : public std::enable_shared_from_this<MMApiRegister> {
 public:
  // Descriptions of this many characters (UTF-16 units) at most are stored.
  static constexpr size_t kMaxDescription = 1024;

  static std::shared_ptr<MMApiRegister> shareInstance();

  static bool registerApp(const WXText& appId);
  static bool registerApp(const WXText& appId, const WXText& description);

  // Starts the analytics for the app id and observes the move to the background (once).
  void startSTA(const WXText& appId);
  void DidEnterBackground();

  static std::string getRegisterPasteboardName() { return "wechat_register"; }
  // The pasteboard's "content" decoded; null unless it is a dictionary.
  static std::shared_ptr<base::Dictionary> getRegisterDictionary(
      const std::shared_ptr<device::Pasteboard>& board);
  // The path of the app's icon file in the app package; none without an info dictionary.
  static WXText getIconString();
  // A new entry for the app id, keeping the old entry's "firstLaunchTime".
  static std::shared_ptr<base::Dictionary> buildAppDictionary(const std::string& appId,
                                                              const base::Dictionary* oldAppDictionary);

  // Test hook: drops the shared instance and its observer.
  static void resetForTesting();

 private:
  bool observing_ = false;
};
