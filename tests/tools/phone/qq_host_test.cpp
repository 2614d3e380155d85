// The phone as the QQ login kit's host app: the kit's scheme routed to the kit while the app's own
// schemes still reach the application, one facade with its recorded callbacks across `kit` actions,
// and a login through the QQ client seen end to end.
#include "tools/phone/qq_host.h"

#include <gtest/gtest.h>

#include "platform/base/runloop.h"
#include "platform/base/settings.h"
#include "platform/base/shared_instance.h"
#include "platform/device/installed_apps.h"
#include "platform/device/pasteboard.h"
#include "platform/ui/application.h"
#include "src/Config/SettingKeys.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQOpenUpload.h"
#include "src/QQApi/QQWebViewKit.h"
#include "src/QQServices/ConfigManager.h"
#include "src/QQServices/TCSettingKeys.h"
#include "src/RavuzozOvirIvu_IOS/core/TCOError.h"
#include "src/RavuzozOvirIvu_IOS/facade/RezevazOAuth.h"
#include "src/RavuzozOvirIvu_IOS/openapi/OpenApi.h"
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazDataMgr.h"
#include "src/RavuzozOvirIvu_IOS/weblogin/TCWebViewLoadJs.h"
#include "tests/support/app_sandbox.h"
#include "tests/support/temp_dir.h"
#include "tools/phone/kit_entries.h"
#include "tools/qq_client/qq_client.h"
#include "tools/qzone_client/qzone_client.h"

namespace phone {
namespace {

// Application delegate that keeps every URL handed to the app and claims each one; an empty list
// proves a kit URL never reached the application.
class RecordingApp : public ui::ApplicationDelegate {
 public:
  bool applicationOpenURL(ui::Application&, const std::string& url, const std::string&) override {
    urls.push_back(url);
    return true;
  }
  std::vector<std::string> urls;
};

// Each test gets a phone of its own: an installed package declaring the kit's rezevaz scheme, kit
// settings, RecordingApp as the application's delegate and the app's own QQ-prefixed scheme, all
// undone in TearDown.
class QQHostTest : public testing::Test {
 protected:
  void SetUp() override {
    // Pasteboards live in this test's own temporary folder and start empty, so a record left by an
    // earlier test cannot be read here.
    device::Pasteboard::setStorageFolder(pasteboards_.str());
    device::Pasteboard::resetAll();
    device::InstalledApps::shared().reset();
    ASSERT_TRUE(sandbox_.installPackage(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.loopback.lingwifi</string>
<key>CFBundleDisplayName</key><string>小翎WiFi</string><key>CFBundleURLTypes</key><array><dict>
<key>CFBundleURLSchemes</key><array><string>rezevaz1104528960</string></array></dict></array></dict></plist>)"));
    // No vendor server answers here: the reports and policy requests fail quietly.
    base::Settings::setShared(std::make_shared<base::Settings>(base::Dictionary::create({
        {kQQAppIdSetting, "1104528960"},
        {kQQOpenApiOriginSetting, "https://127.0.0.1:9"},
        {kQQShareOriginSetting, "https://127.0.0.1:9"},
        {kQQActionReportOriginSetting, "http://127.0.0.1:9"},
        {kQQStatsReportOriginSetting, "http://127.0.0.1:9"},
        {kQQCodeReportOriginSetting, "http://127.0.0.1:9"},
    })));
    // The delegate sees only URLs the host does not route to the kit; registering the QQ-prefixed
    // scheme is what lets that scheme reach it.
    ui::Application::sharedApplication().setDelegate(app_);
    ui::Application::sharedApplication().registerURLSchemes({"QQ41D5C640"});
  }
  void TearDown() override {
    // App-scoped shared instances are dropped before the clients and the application, and settings
    // and the pasteboard folder go last, so the next test finds no kit, client or stored
    // pasteboard from this one.
    base::resetSharedInstances(base::SharedScope::kApp);
    qqclient::QQClient::uninstall();
    qzoneclient::QZoneClient::uninstall();
    ui::Application::sharedApplication().reset();
    device::InstalledApps::shared().reset();
    base::Settings::setShared(nullptr);
    device::Pasteboard::setStorageFolder("");
    device::Pasteboard::resetAll();
  }
  // Calls a kit entry as the runner would: a failed call is a non-fatal failure carrying the
  // entry's error text, and the answer, empty then, is still returned so the caller's comparison
  // also reports.
  std::string kit(const std::string& name, std::vector<std::string> args = {}) {
    std::string answer, error;
    EXPECT_TRUE(callKitEntry(name, args, &answer, &error)) << error;
    return answer;
  }

  testsupport::TempDir pasteboards_{"lw-qq-host-pasteboards"};
  testsupport::AppSandbox sandbox_;
  std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
};

TEST_F(QQHostTest, LogsInThroughTheClientAcrossKitActions) {
  auto client = qqclient::QQClient::installVersions(6, 0);
  EXPECT_EQ(kit(kQQLoginEntry, {"get_user_info,add_share"}), "YES, authorize state 1");
  // The login callback arrives after the client's reply URL is delivered on the main run loop, so
  // the loop is spun until the host has recorded an event.
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([] { return !QQHost::shared().events().empty(); }));
  EXPECT_EQ(QQHost::shared().events(), std::vector<std::string>{"rezevazDidLogin"});
  ASSERT_EQ(client->logins().size(), 1u);
  EXPECT_EQ(client->logins()[0].request.at("scope"), "get_user_info,add_share");
  EXPECT_EQ(kit(kQQSessionEntry), "callbacks: rezevazDidLogin; open id " +
                                      qqclient::LoginAnswer().grant.at("openid") + "; session valid");
  ASSERT_EQ(QQHost::shared().urls().size(), 1u);
  // Each URL the host saw is recorded with whether the kit took it: yes here, since a login was
  // waiting for this reply.
  EXPECT_EQ(QQHost::shared().urls()[0], "rezevaz1104528960://qzapp/sso/0?generalpastboard=1 yes");
  // The app never saw the kit's URL.
  EXPECT_TRUE(app_->urls.empty());
}

TEST_F(QQHostTest, TheAppsOwnSchemesStillReachTheApplication) {
  // Obtaining the facade sets the kit up before either URL is opened, so the rezevaz URL below is
  // routed to the kit.
  ASSERT_TRUE(QQHost::shared().oauth());
  auto& apps = device::InstalledApps::shared();
  ASSERT_TRUE(apps.openURL("QQ41D5C640://response_from_qq?source=qq&error=0", "x"));
  ASSERT_TRUE(apps.openURL("rezevaz1104528960://qzapp/sso/0?generalpastboard=1", "x"));
  // Both URLs are delivered on the main run loop; the wait needs both lists filled and assumes no
  // order between them.
  ASSERT_TRUE(base::RunLoop::main()->spinUntil(
      [&] { return !app_->urls.empty() && !QQHost::shared().urls().empty(); }));
  EXPECT_EQ(app_->urls, std::vector<std::string>{"QQ41D5C640://response_from_qq?source=qq&error=0"});
  // Nobody waited for that login reply: the kit did not take it.
  EXPECT_EQ(QQHost::shared().urls(),
            std::vector<std::string>{"rezevaz1104528960://qzapp/sso/0?generalpastboard=1 no"});
  EXPECT_EQ(kit(kQQSessionEntry), "callbacks: none; open id none; session not valid");
}

// The social actions from the runner: each command reaches the QZone client, whose answer comes back
// through the host's routing to the session delegate.
TEST_F(QQHostTest, SocialCommandsGoToTheQZoneClientAndTheirAnswersComeBack) {
  qqclient::QQClient::installVersions(6, 0);
  // The social actions need a logged-in session, so they run only after the login's callback
  // event.
  ASSERT_EQ(kit(kQQLoginEntry, {"get_user_info"}), "YES, authorize state 1");
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([] { return !QQHost::shared().events().empty(); }));
  auto zone = qzoneclient::QZoneClient::install(5);
  zone->setCommandAnswer(qzoneclient::CommandAnswer::Cancel);
  // Each pair is the runner's action word and the command name the QZone client receives, which
  // also names the response URL path and the delegate event.
  const std::pair<const char*, const char*> actions[] = {
      {"invite", "AppInvitation"}, {"brag", "AppChallenge"}, {"freegift", "AppGiftRequest"}};
  for (const auto& [action, command] : actions) {
    SCOPED_TRACE(action);
    // Counting events first makes the wait stop on this action's answer, not on the login event or
    // an earlier action's.
    const size_t before = QQHost::shared().events().size();
    EXPECT_EQ(kit(kQQSocialEntry, {action}), "YES");
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return QQHost::shared().events().size() > before; }));
    EXPECT_EQ(QQHost::shared().events().back(), std::string("responseDidReceived ") + command + " 1");
    EXPECT_EQ(QQHost::shared().urls().back(),
              std::string("rezevaz1104528960://qzapp/response/") + command + "?generalpastboard=1 yes");
  }
  EXPECT_EQ(zone->commands().size(), 3u);
  std::string answer, error;
  // An unknown action fails the entry, and its error lists the accepted action words.
  EXPECT_FALSE(callKitEntry(kQQSocialEntry, {"poke"}, &answer, &error));
  EXPECT_EQ(error, "story, invite, challenge, brag, gift or freegift");
}

// The host ended while the QZone client still holds the command: once the kit is set up again the
// command's record, with the access token, is off the general pasteboard.
TEST_F(QQHostTest, NoQZoneCommandIsLeftOnTheGeneralPasteboardAfterTheKitIsSetUpAgain) {
  auto qq = qqclient::QQClient::installVersions(6, 0);
  ASSERT_EQ(kit(kQQLoginEntry, {"get_user_info"}), "YES, authorize state 1");
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([] { return !QQHost::shared().events().empty(); }));
  auto zone = qzoneclient::QZoneClient::install(5);
  zone->setCommandAnswer(qzoneclient::CommandAnswer::None);
  EXPECT_EQ(kit(kQQSocialEntry, {"invite"}), "YES");
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !zone->commands().empty(); }));
  // The command's record lies on the general pasteboard under the type built from the app's
  // rezevaz scheme, the type login requests use in the client's tests.
  const std::string type = "com.rezevaz.rezevaz1104528960";
  auto left = device::Pasteboard::general()->dataForType(type);
  const std::string token = qqclient::LoginAnswer().grant.at("access_token");
  // The token must be found first, so the empty value after the reset proves the record was
  // removed, not that it was never written.
  ASSERT_TRUE(left && left->view().find(token) != std::string_view::npos);

  QQHost::resetKits();
  ASSERT_TRUE(QQHost::shared().oauth());
  EXPECT_TRUE(device::Pasteboard::general()->valueForType(type).isNil());
}

// Between runs in one process the kits start again from nothing, as after a restart of the app.
TEST_F(QQHostTest, ResettingTheKitsDropsEveryProcessWideState) {
  // Every kit singleton is captured before the reset so the inequality checks below prove fresh
  // instances were built.
  auto oauth = QQHost::shared().oauth();
  ASSERT_TRUE(oauth);
  // A pending login is planted directly so that hasPendingLogin turning false proves the reset
  // cleared it.
  OpenApi::setPendingLoginForTesting(oauth->loginRoads());
  const auto webKit = QQWebViewKit::instance();
  const auto upload = QQOpenUpload::instance();
  const auto config = ConfigManager::GetInstance();
  const auto datastore = QQApiDatastore::instance();
  const auto dataMgr = RezevazDataMgr::getInstance();
  ASSERT_FALSE(OpenApi::ownScheme().empty());
  // State kept beside the kits' instances: the last error, the upload numbers, this host's replies.
  TCOError::setLastOAuthError(7, "denied");
  // The first call moves the upload counter past its start, so reading 1 after the reset proves it
  // restarted.
  QQOpenUpload::getUploadID();
  ASSERT_GT(QQOpenUpload::getUploadID(), 1u);
  QQHost::shared().addOpenApiReply("getUserInfoResponse: retCode 0");

  QQHost::resetKits();
  const auto settings = base::Settings::shared();  // the phone's, which stay
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->string(kQQAppIdSetting).value_or(""), "1104528960");
  EXPECT_FALSE(TCOError::getLastOAuthError());
  EXPECT_EQ(QQOpenUpload::getUploadID(), 1u);
  EXPECT_TRUE(QQHost::shared().openApiReplies().empty());
  EXPECT_TRUE(OpenApi::ownScheme().empty());
  EXPECT_FALSE(OpenApi::hasPendingLogin());
  EXPECT_FALSE(RezevazURLRouter::routes());
  EXPECT_FALSE(TCWebViewLoadJs::exists());
  EXPECT_NE(QQWebViewKit::instance(), webKit);
  EXPECT_NE(QQOpenUpload::instance(), upload);
  EXPECT_NE(ConfigManager::GetInstance(), config);
  EXPECT_NE(QQApiDatastore::instance(), datastore);
  EXPECT_NE(RezevazDataMgr::getInstance(), dataMgr);
  EXPECT_NE(QQHost::shared().oauth(), oauth);
}

}  // namespace
}  // namespace phone
