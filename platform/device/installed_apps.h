#pragma once
// device::InstalledApps: the apps installed on the phone and the URL schemes they answer.
//
// An app (the system under test, or a fake client app of the hotspot world) registers a handler for
// its schemes. openURL() of a URL whose scheme some app answers queues a call of that app's handler on
// the main run loop and answers true; the handler runs on the main thread the next time that loop
// runs. Schemes compare without regard to case, as URL schemes do. When two apps claim one scheme the
// one registered first answers it.
//
// All methods may be called from any thread. Handlers are called without any lock held, so a handler
// may open URLs itself (a client app answering the app that called it).

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace device {

class InstalledApps {
 public:
  // The opened URL's text and the bundle identifier of the app that opened it (may be empty).
  using Handler = std::function<void(const std::string& url, const std::string& sourceBundleId)>;

  struct App {
    std::string bundleId;              // e.g. "com.example.chat"
    std::vector<std::string> schemes;  // "weixin", "wechat"
    Handler handler;                   // may be empty: the app can be probed but ignores URLs
    bool refusesOpen = false;          // probes answer yes, yet the system refuses to open its URLs
  };

  static InstalledApps& shared();

  // Installs an app, replacing one with the same bundle identifier.
  void install(App app);
  void uninstall(const std::string& bundleId);
  bool isInstalled(const std::string& bundleId) const;
  void reset();

  // The scheme of a URL text ("weixin" of "weixin://app/x"), none when it has none.
  static std::optional<std::string> schemeOf(const std::string& url);

  // True when an installed app answers the URL's scheme.
  bool canOpenURL(const std::string& url) const;
  // Queues the answering app's handler on the main loop; false (and nothing queued) when no app
  // answers the scheme.
  bool openURL(const std::string& url, const std::string& sourceBundleId = {});
  // Every URL opened so far, oldest first (for tests).
  std::vector<std::string> openedURLs() const;

 private:
  const App* findLocked(const std::string& scheme) const;

  mutable std::mutex mu_;
  std::vector<App> apps_;
  std::vector<std::string> opened_;
};

}  // namespace device
