// A browser's reply to the web login is outside input: any app may open the app's
// "rezevaz<app id>://" URL with any fragment or query. It must not crash the kit; a reply the kit
// refuses reaches no one and leaves the pending login in place; one it takes ends that login with
// exactly one outcome, success only with a decoded token and an expiry.
// Input: the URL as it comes, and again after "rezevaz<app id>://<redirect>#serial=<pending serial>&".
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz/check.h"
#include "platform/base/bundle.h"
#include "platform/device/installed_apps.h"
#include "src/RavuzozOvirIvu_IOS/weblogin/TCLoginViewKit.h"

using fuzz::check;

namespace {

constexpr const char* kAppId = "1104528960";
constexpr const char* kSerial = "7";

struct Recorder : TCLoginViewDelegate {
  void loginViewKitDidSucceedLogin(TCLoginViewKit&, const std::optional<std::string>&) override {
    ++successes;
  }
  void loginViewKitDidFailuredWithError(TCLoginViewKit&, const base::ErrorPtr&,
                                        const std::optional<std::string>&) override {
    ++failures;
  }
  int successes = 0, failures = 0;
};

// The app package declaring its scheme, and a browser that takes https pages.
void setUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::string folder = fuzz::scratchFolder("qq-login-browser");
  std::ofstream(folder + "/Info.plist")
      << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
         R"(<key>CFBundleIdentifier</key><string>com.loopback.lingwifi</string>)"
         R"(<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key><array>)"
         R"(<string>rezevaz1104528960</string></array></dict></array></dict></plist>)";
  base::Bundle::setMainBundle(std::make_shared<base::Bundle>(folder));
  device::InstalledApps::shared().install({"com.loopback.fuzz.browser", {"http", "https"}, {}});
}

void reply(const std::string& url) {
  auto recorder = std::make_shared<Recorder>();
  auto kit =
      TCLoginViewKit::initWithAppId(std::string(kAppId), std::string("www.rezevaz.com"), {"all"}, recorder);
  kit->setSerial(std::string(kSerial));
  check(kit->openWithSafari());
  check(kit->pendingBrowserLogins() == 1);
  const bool taken = kit->handleOpenURL(url);
  const int outcomes = recorder->successes + recorder->failures;
  if (!taken) {
    check(outcomes == 0);
    check(kit->pendingBrowserLogins() == 1);
    return;
  }
  check(outcomes <= 1);
  if (recorder->successes == 1)
    check(kit->accessToken() && !kit->accessToken()->empty() && kit->expirationDate());
  if (outcomes == 0) return;  // the service sent the login to a browser again
  // The same reply again finds no pending login.
  check(kit->pendingBrowserLogins() == 0);
  check(!kit->handleOpenURL(url));
  check(recorder->successes + recorder->failures == outcomes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUpOnce();
  const std::string input(reinterpret_cast<const char*>(data), size);
  reply(input);
  reply(std::string("rezevaz") + kAppId + "://www.rezevaz.com#serial=" + kSerial + "&" + input);
  return 0;
}
