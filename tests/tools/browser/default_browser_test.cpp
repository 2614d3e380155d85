// The default browser: it answers web URLs the app opens (the client's app store page) and records
// them; other schemes stay unanswered, and without it no web URL opens.

#include "tools/browser/default_browser.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/base/runloop.h"
#include "platform/base/sequence_checker.h"
#include "platform/device/installed_apps.h"
#include "platform/ui/application.h"
#include "src/QQApi/QQApi.h"

namespace {

class DefaultBrowserTest : public testing::Test {
 protected:
  void SetUp() override { device::InstalledApps::shared().reset(); }
  void TearDown() override {
    browser::DefaultBrowser::uninstall();
    device::InstalledApps::shared().reset();
  }
};

TEST_F(DefaultBrowserTest, OpensAndRecordsWebPagesOnly) {
  auto& app = ui::Application::sharedApplication();
  const std::string store = QQApi::getQQInstallURL();
  EXPECT_FALSE(app.canOpenURL(store));
  EXPECT_FALSE(app.openURL(store));

  auto browser = browser::DefaultBrowser::install();
  EXPECT_EQ(browser::DefaultBrowser::installed(), browser);
  EXPECT_TRUE(app.canOpenURL("HTTPS://share.example/page?a=1"));
  EXPECT_FALSE(app.canOpenURL("mqq://"));
  EXPECT_TRUE(app.openURL(store));
  EXPECT_TRUE(app.openURL("https://share.example/page?a=1"));
  EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return browser->opened().size() == 2; }));
  EXPECT_EQ(browser->opened(), (std::vector<std::string>{store, "https://share.example/page?a=1"}));
  EXPECT_EQ(browser->describe().front(), "browser opened " + store);

  browser::DefaultBrowser::uninstall();
  EXPECT_FALSE(browser::DefaultBrowser::installed());
  EXPECT_FALSE(app.openURL(store));
}

// The stand-in is main-thread only and says so at its entries. Registered only where the checks exist.
#if LW_DCHECK_IS_ON()
TEST_F(DefaultBrowserTest, EntriesAbortOnAWorker) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(std::thread([] { browser::DefaultBrowser::install(); }).join(),
               "DefaultBrowser::install.*expected the main thread");
}
#endif

}  // namespace
