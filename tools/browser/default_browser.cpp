#include "tools/browser/default_browser.h"

#include "platform/base/shared_instance.h"
#include "platform/device/installed_apps.h"

namespace browser {
namespace {
constinit base::SharedInstance<DefaultBrowser> gBrowser;
}  // namespace

std::shared_ptr<DefaultBrowser> DefaultBrowser::install() {
  auto browser = std::make_shared<DefaultBrowser>();
  std::weak_ptr<DefaultBrowser> weak = browser;
  device::InstalledApps::shared().install(
      {kBundleId, {"http", "https"}, [weak](const std::string& url, const std::string&) {
         if (auto b = weak.lock()) b->opened_.push_back(url);
       }});
  gBrowser.set(browser);
  return browser;
}

void DefaultBrowser::uninstall() {
  device::InstalledApps::shared().uninstall(kBundleId);
  gBrowser.reset();
}

std::shared_ptr<DefaultBrowser> DefaultBrowser::installed() {
  return gBrowser.peek();
}

std::vector<std::string> DefaultBrowser::describe() const {
  std::vector<std::string> lines;
  for (const auto& url : opened_) lines.push_back("browser opened " + url);
  return lines;
}

}  // namespace browser
