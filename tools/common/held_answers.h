#pragma once
// tools::HeldAnswers: the answers a client app on the headless phone keeps while the user stays in it,
// so that the app can be ended in the background (and started again) before an answer reaches it.
//
//   open(url, source)  opens the answer in the app now, or, while holding, keeps it (false: not opened)
//   release()          stops holding and opens the kept answers in order; how many were opened
//
// Main thread only.

#include <string>
#include <utility>
#include <vector>

#include "platform/device/installed_apps.h"

namespace tools {

class HeldAnswers {
 public:
  void hold() { holding_ = true; }
  bool holding() const { return holding_; }

  bool open(const std::string& url, const std::string& source) {
    if (holding_) {
      kept_.emplace_back(url, source);
      return false;
    }
    return device::InstalledApps::shared().openURL(url, source);
  }

  size_t release() {
    holding_ = false;
    size_t opened = 0;
    for (const auto& [url, source] : std::exchange(kept_, {}))
      opened += device::InstalledApps::shared().openURL(url, source) ? 1 : 0;
    return opened;
  }

 private:
  bool holding_ = false;
  std::vector<std::pair<std::string, std::string>> kept_;
};

}  // namespace tools
