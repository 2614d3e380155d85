#pragma once
// browser::QQBrowser: the vendor's browser app on the headless phone, in its new generation
// (answering "mqqbrowser://") or its old one ("mttbrowser://"). An app hands it a page as
// "<scheme>://url=<page URL>". It shows nothing; it records every URL it was asked to open and the
// page each one names, in order.
//
// Main thread only (its handler runs on the main loop). One QQ browser per process: install()
// replaces an installed one of either generation.

#include <memory>
#include <string>
#include <vector>

namespace browser {

inline constexpr const char* kQQBrowserBundleId = "com.loopback.qqbrowser";

class QQBrowser {
 public:
  enum class Generation { New, Old };

  static std::shared_ptr<QQBrowser> install(Generation generation);
  static void uninstall();
  static std::shared_ptr<QQBrowser> installed();

  Generation generation() const { return generation_; }
  // The URLs opened, oldest first, and the pages they named ("" for a URL without "url=").
  const std::vector<std::string>& opened() const { return opened_; }
  const std::vector<std::string>& pages() const { return pages_; }
  // "qq browser opened <page>" each.
  std::vector<std::string> describe() const;

 private:
  Generation generation_ = Generation::New;
  std::vector<std::string> opened_;
  std::vector<std::string> pages_;
};

}  // namespace browser
