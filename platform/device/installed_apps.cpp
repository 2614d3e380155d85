/*
 * Keeps the installed apps, unique by bundleId, and the URLs opened so far, both under mu_. A URL
 * is routed by its scheme. schemeOf() parses the URL without the lock, and findLocked() matches
 * the scheme case-insensitively against each app's schemes. openURL() records the URL, then queues
 * the app's handler on the main run loop after releasing the lock.
 */
#include "platform/device/installed_apps.h"

#include <algorithm>

#include "platform/base/runloop.h"
#include "platform/base/strings.h"

namespace device {

InstalledApps& InstalledApps::shared() {
  static InstalledApps& instance = *new InstalledApps;
  return instance;
}

// Reinstalling a bundleId replaces its entry in place, keeping its position. findLocked() returns
// the first app listing a scheme, so an earlier install wins.
void InstalledApps::install(App app) {
  std::lock_guard lock(mu_);
  for (auto& a : apps_) {
    if (a.bundleId == app.bundleId) {
      a = std::move(app);
      return;
    }
  }
  apps_.push_back(std::move(app));
}

void InstalledApps::uninstall(const std::string& bundleId) {
  std::lock_guard lock(mu_);
  // Removes every entry with that bundleId; an unknown id changes nothing. opened_ keeps the URLs
  // that app received.
  std::erase_if(apps_, [&](const App& a) { return a.bundleId == bundleId; });
}

bool InstalledApps::isInstalled(const std::string& bundleId) const {
  std::lock_guard lock(mu_);
  return std::any_of(apps_.begin(), apps_.end(), [&](const App& a) { return a.bundleId == bundleId; });
}

void InstalledApps::reset() {
  std::lock_guard lock(mu_);
  apps_.clear();
  opened_.clear();
}

std::optional<std::string> InstalledApps::schemeOf(const std::string& url) {
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
  size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  for (size_t i = 0; i < colon; ++i) {
    char c = url[i];
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool ok = alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return std::nullopt;
  }
  return url.substr(0, colon);
}

const InstalledApps::App* InstalledApps::findLocked(const std::string& scheme) const {
  // Both sides are lowercased, so "MyApp" matches a listed "myapp". The pointer points into apps_
  // and is valid only while mu_ is held.
  std::string wanted = base::lowercaseString(scheme);
  for (const auto& a : apps_)
    for (const auto& s : a.schemes)
      if (base::lowercaseString(s) == wanted) return &a;
  return nullptr;
}

bool InstalledApps::canOpenURL(const std::string& url) const {
  auto scheme = schemeOf(url);
  if (!scheme) return false;
  std::lock_guard lock(mu_);
  return findLocked(*scheme) != nullptr;
}

bool InstalledApps::openURL(const std::string& url, const std::string& sourceBundleId) {
  auto scheme = schemeOf(url);
  if (!scheme) return false;
  Handler handler;
  {
    std::lock_guard lock(mu_);
    const App* app = findLocked(*scheme);
    // An unknown scheme or an app that refuses records nothing. canOpenURL() can still be true for
    // a refusing app.
    if (!app || app->refusesOpen) return false;
    opened_.push_back(url);
    // The handler is copied out so it runs after mu_ is released, on the main run loop and never
    // inside openURL().
    handler = app->handler;
  }
  if (handler)
    base::RunLoop::main()->perform([handler, url, sourceBundleId] { handler(url, sourceBundleId); });
  return true;
}

std::vector<std::string> InstalledApps::openedURLs() const {
  std::lock_guard lock(mu_);
  return opened_;
}

}  // namespace device
