/*
 * Stands in for a vendor browser answering one custom scheme, chosen by generation at install. The
 * registered handler records each opened URL and the page it names, and a shared slot holds the
 * installed instance for installed() to return.
 */
#include "tools/browser/qq_browser.h"

#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "platform/device/installed_apps.h"

namespace browser {
namespace {
constinit base::SharedInstance<QQBrowser> gQQBrowser{base::SharedScope::kPlatform};

// The page of "<scheme>://url=<page>": everything after the first "url=" that follows "://".
std::string pageOf(const std::string& url) {
  const size_t mark = url.find("://");
  if (mark == std::string::npos) return {};
  const size_t at = url.find("url=", mark + 3);
  return at == std::string::npos ? std::string() : url.substr(at + 4);
}
}  // namespace

std::shared_ptr<QQBrowser> QQBrowser::install(Generation generation) {
  LW_DCHECK_MAIN_THREAD();
  auto browser = std::make_shared<QQBrowser>();
  browser->generation_ = generation;
  std::weak_ptr<QQBrowser> weak = browser;
  const char* scheme = generation == Generation::New ? "mqqbrowser" : "mttbrowser";
  device::InstalledApps::shared().install(
      {kQQBrowserBundleId, {scheme}, [weak](const std::string& url, const std::string&) {
         if (auto b = weak.lock()) {
           b->opened_.push_back(url);
           // Pushed together with opened_, so both lists stay the same length and index i of
           // pages_ belongs to URL i.
           b->pages_.push_back(pageOf(url));
         }
       }});
  gQQBrowser.set(browser);
  return browser;
}

void QQBrowser::uninstall() {
  LW_DCHECK_MAIN_THREAD();
  device::InstalledApps::shared().uninstall(kQQBrowserBundleId);
  gQQBrowser.reset();
}

std::shared_ptr<QQBrowser> QQBrowser::installed() {
  LW_DCHECK_MAIN_THREAD();
  return gQQBrowser.peek();
}

std::vector<std::string> QQBrowser::describe() const {
  LW_DCHECK_MAIN_THREAD();
  std::vector<std::string> lines;
  for (const auto& page : pages_) lines.push_back("qq browser opened " + page);
  return lines;
}

}  // namespace browser
