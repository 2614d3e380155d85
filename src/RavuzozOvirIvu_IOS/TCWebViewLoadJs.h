#pragma once
// TCWebViewLoadJs: puts the encrypted token into the vendor page's local storage (key
// "<openId>_<appId>") through a hidden web view. This build carries the calls the login facade
// makes; until the token page comes it keeps the last write (never logged) and loads nothing.
// Main thread only.

#include <memory>
#include <optional>
#include <string>

class TCWebViewLoadJs {
 public:
  static std::shared_ptr<TCWebViewLoadJs> getInstance();
  // Drops the process-wide loader.
  static void clear();
  // Whether a loader exists (for tests).
  static bool exists();

  void loadJS(const std::optional<std::string>& appId, const std::optional<std::string>& openId,
              const std::string& key);
  // The storage key of the last write ("<openId>_<appId>"); none before any.
  const std::optional<std::string>& lastStorageKey() const { return lastStorageKey_; }

 private:
  std::optional<std::string> lastStorageKey_;
};
