// The QZone client on the phone answers the probes of its version and every one below it, and the
// kit message scheme unless told otherwise.
#include "tools/qzone_client/qzone_client.h"

#include <gtest/gtest.h>

#include "platform/device/installed_apps.h"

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

}  // namespace
