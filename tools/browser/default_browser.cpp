/*
 * Stands in for the phone's web browser. install registers an http/https handler with the
 * installed-apps registry and publishes the instance in a shared slot; uninstall removes both. The
 * handler records each URL in opened_ and passes it to login. When a login link text is set and
 * the path ends in the login path, login fetches the page, finds the link with that text and opens
 * it on the phone, recording the outcome in followed_ or problems_.
 */
#include "tools/browser/default_browser.h"

#include "platform/base/format.h"
#include "platform/base/log_mask.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "platform/base/url.h"
#include "platform/device/installed_apps.h"
#include "platform/net/url_loader.h"
#include "platform/ui/html_document.h"

namespace browser {
namespace {
constinit base::SharedInstance<DefaultBrowser> gBrowser{base::SharedScope::kPlatform};
}  // namespace

std::shared_ptr<DefaultBrowser> DefaultBrowser::install() {
  LW_DCHECK_MAIN_THREAD();
  auto browser = std::make_shared<DefaultBrowser>();
  // The handler holds only a weak pointer, so the registry does not keep the browser alive; once
  // it is gone, opened URLs are dropped.
  std::weak_ptr<DefaultBrowser> weak = browser;
  device::InstalledApps::shared().install(
      {kBundleId, {"http", "https"}, [weak](const std::string& url, const std::string&) {
         if (auto b = weak.lock()) {
           b->opened_.push_back(url);
           b->login(url);
         }
       }});
  gBrowser.set(browser);
  return browser;
}

void DefaultBrowser::uninstall() {
  LW_DCHECK_MAIN_THREAD();
  device::InstalledApps::shared().uninstall(kBundleId);
  gBrowser.reset();
}

std::shared_ptr<DefaultBrowser> DefaultBrowser::installed() {
  LW_DCHECK_MAIN_THREAD();
  return gBrowser.peek();
}

std::vector<std::string> DefaultBrowser::describe() const {
  LW_DCHECK_MAIN_THREAD();
  std::vector<std::string> lines;
  for (const auto& url : opened_) lines.push_back("browser opened " + url);
  return lines;
}

void DefaultBrowser::login(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  if (!loginLink_) return;
  auto parsed = base::URL::parse(url);
  const std::string path = parsed ? parsed->path() : std::string();
  static constexpr std::string_view kLoginPath = "/oauth2.0/m_authorize";
  // Suffix test: "/x/oauth2.0/m_authorize" matches, "/oauth2.0/m_authorize/" does not. An
  // unparsable URL has an empty path and returns here, so the fetch below only dereferences a
  // parsed URL.
  if (path.size() < kLoginPath.size() ||
      path.compare(path.size() - kLoginPath.size(), kLoginPath.size(), kLoginPath) != 0)
    return;
  std::weak_ptr<DefaultBrowser> weak = gBrowser.peek();
  // Copied so that a later setLoginLink does not change the text this fetch looks for.
  const std::string link = *loginLink_;
  net::FetchOptions options;
  options.timeout = 30;
  options.maxBodyBytes = 1024 * 1024;
  net::fetch(*parsed, options, [weak, link, url](const net::FetchResult& result) {
    auto self = weak.lock();
    if (!self) return;
    if (!result.ok() || result.statusCode != 200) {
      self->problems_.push_back(
          base::format("login page %d%@", result.statusCode,
                       result.error ? ": " + result.error->localizedDescription() : ""));
      return;
    }
    const std::string target = ui::HTMLDocument::parse(result.body, url).linkWithText(link);
    if (target.empty()) {
      self->problems_.push_back("no link \"" + link + "\"");
      return;
    }
    // The record keeps the masked form; the unmasked target is what gets opened.
    self->followed_.push_back(base::maskQuerySecrets(target));
    device::InstalledApps::shared().openURL(target, kBundleId);
  });
}

}  // namespace browser
