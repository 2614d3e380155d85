// The QZone client on the phone answers the probes of its version and every one below it, and the
// kit message scheme unless told otherwise; a command it finds nothing of it answers as failed.
#include "tools/qzone_client/qzone_client.h"

#include <gtest/gtest.h>

#include "platform/base/runloop.h"
#include "platform/device/installed_apps.h"
#include "platform/device/pasteboard.h"

namespace {

TEST(QZoneClientTest, AnswersEverySchemeFromItsVersionDown) {
  const char* ladder[] = {"mqzone", "mqzoneopensdk", "mqzoneopensdkapi", "mqzoneopensdkapi19",
                          "mqzoneopensdkapiV2"};
  auto& apps = device::InstalledApps::shared();
  apps.reset();
  for (int version = 1; version <= 5; ++version) {
    for (bool kit : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << "version " << version << (kit ? " with" : " without") << " kit messages");
      qzoneclient::QZoneClient::install(version, kit);
      for (int level = 1; level <= 5; ++level)
        EXPECT_EQ(apps.canOpenURL(std::string(ladder[level - 1]) + "://qzapp"), level <= version) << level;
      EXPECT_EQ(apps.canOpenURL("rezevazapi.qzone.reqContent://"), kit);
    }
  }
  qzoneclient::QZoneClient::uninstall();
  EXPECT_FALSE(apps.canOpenURL("mqzone://qzapp"));
  EXPECT_TRUE(qzoneclient::schemesFor(0).empty());
  EXPECT_TRUE(qzoneclient::schemesFor(6).empty());
}

// A client that finds no command where the URL says does not answer as if the user had sent it.
TEST(QZoneClientTest, ACommandItCannotReadIsAnsweredAsFailed) {
  auto& apps = device::InstalledApps::shared();
  apps.reset();
  device::Pasteboard::resetAll();
  std::vector<std::string> answers;
  apps.install({"com.loopback.app", {"rezevaz1"}, [&](const std::string& url, const std::string&) {
                  answers.push_back(url);
                }});
  auto client = qzoneclient::QZoneClient::install(5);
  for (auto chosen : {qzoneclient::CommandAnswer::Success, qzoneclient::CommandAnswer::Cancel}) {
    for (const char* road : {"1", "0"}) {
      SCOPED_TRACE(qzoneclient::commandAnswerName(chosen) + " on road " + road);
      client->setCommandAnswer(chosen);
      // The named pasteboard exists, but nothing is on it; the general one holds nothing either.
      device::Pasteboard::resetAll();
      device::Pasteboard::withName("board-1");
      const size_t before = answers.size();
      client->handle(std::string("mqzoneopensdkapi://qzapp/rezevaz1/") +
                     (*road == '1' ? "com.rezevaz.rezevaz1" : "board-1") +
                     "/AppInvitation?generalpastboard=" + road);
      ASSERT_FALSE(client->commands().empty());
      EXPECT_FALSE(client->commands().back().params);
      EXPECT_EQ(client->commands().back().answer, qzoneclient::CommandAnswer::Fail);
      ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return answers.size() == before + 1; }));
    }
  }
  qzoneclient::QZoneClient::uninstall();
  apps.reset();
  device::Pasteboard::resetAll();
}

}  // namespace
