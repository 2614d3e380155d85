// The QQ kits' policy file, "TCSdkConfig.plist" in Documents, holds whatever was written there (an
// older kit, a restored backup, another tool). Reading it may not crash; the policy is the file's
// dictionary when it holds one and the defaults otherwise (with a log line); its switches read; and a
// change saved over it reads back as the same policy in a new manager, or, when XML cannot carry the
// policy, leaves the file as it was. The whole input is the file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/check.h"
#include "platform/base/files.h"
#include "platform/base/log.h"
#include "platform/base/plist.h"
#include "platform/base/sandbox.h"
#include "src/QQServices/ConfigManager.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::shared_ptr<base::Dictionary> defaults = [] {
    base::sandbox::setRoot(fuzz::scratchFolder("lw-fuzz-qq-sdk-config"));
    ConfigManager none;
    none.loadLocalConfig();
    return none.config()->mutableCopy();
  }();
  if (size > 65536) return 0;  // the manager reads at most 256 KiB
  base::LogCapture quiet;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ConfigManager manager;
  check(base::files::writeAtomically(manager.path(), bytes).hasValue());
  manager.loadLocalConfig();

  const auto file = base::plist::read(bytes);
  check(manager.config() != nullptr);
  if (file && file->isDictionary()) {
    check(base::Value(manager.config()) == *file);
  } else {
    check(base::Value(manager.config()) == base::Value(defaults));
    check(quiet.contains("TCSdkConfig.plist is no policy dictionary"));
  }
  (void)manager.isDataReportEnable();
  const int32_t share = manager.getServerSDKWebQQShare();

  // A change is saved over the file; a new manager reads the same policy.
  manager.updateServerSDKWebQQShare(share == 1 ? 2 : 1);
  check(manager.getServerSDKWebQQShare() == (share == 1 ? 2 : 1));
  ConfigManager again;
  again.loadLocalConfig();
  if (base::plist::writeXML(base::Value(manager.config())))
    check(base::Value(again.config()) == base::Value(manager.config()));
  else
    check(base::files::read(manager.path())->str() == bytes);  // a policy XML cannot carry: the old file
  return 0;
}
