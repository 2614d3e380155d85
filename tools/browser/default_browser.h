#pragma once
// browser::DefaultBrowser: the phone's web browser, as apps meet it: an installed app answering the
// "http" and "https" schemes, so the app's openURL of a web page (the app store's page of a client
// app, a share page) opens somewhere and says yes. It shows nothing; it records every URL it was
// asked to open, in order.
//
// Main thread only (its handler runs on the main loop). One browser per process: install() replaces
// an installed one.

#include <memory>
#include <string>
#include <vector>

namespace browser {

inline constexpr const char* kBundleId = "com.loopback.browser";

class DefaultBrowser {
 public:
  static std::shared_ptr<DefaultBrowser> install();
  static void uninstall();
  static std::shared_ptr<DefaultBrowser> installed();

  // The URLs opened in the browser, oldest first.
  const std::vector<std::string>& opened() const { return opened_; }
  // The report lines of what was opened: "browser opened <url>" each.
  std::vector<std::string> describe() const;

 private:
  std::vector<std::string> opened_;
};

}  // namespace browser
