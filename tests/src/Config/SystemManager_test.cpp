/*
 * Checks how SystemManager builds and keeps the device id "<install time>-<UUID>". The install
 * time comes from the ZQCache record "appInstallTime" in whole seconds. The UUID is 32 uppercase
 * hex digits stored in the keychain under service "com.tamsel", account "uuid". restart() keeps
 * both parts, while reinstall() keeps only what the keychain holds. Further tests cover
 * persistence of the proxy node, the location list and the shop cart grouping.
 */
#include "src/Config/SystemManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app_env.h"
#include "platform/base/clock.h"
#include "src/Config/UUIDUtilites.h"
#include "src/Config/ZQCache.h"
#include "src/Libs/KSKeychain/KSKeychain.h"

namespace {

class SystemManagerTest : public AppEnvTest {};

// Splits at the first '-': "1400000000-ABC…" gives "1400000000". With no '-', both helpers return
// the whole string, since npos + 1 wraps to 0.
std::string installTimeOf(const std::string& deviceId) {
  return deviceId.substr(0, deviceId.find('-'));
}
std::string uuidOf(const std::string& deviceId) {
  return deviceId.substr(deviceId.find('-') + 1);
}

TEST_F(SystemManagerTest, FirstStartWritesTheInstallTimeAndMakesTheDeviceId) {
  // The fractional .75 must be dropped: the install time is stored and used as "1400000000".
  base::VirtualClock clock(1400000000.75);
  EXPECT_TRUE(ZQCache::getCache("appInstallTime").isNil());
  std::string id = SystemManager::sharedManager()->DeviceId();
  EXPECT_THAT(id, testing::MatchesRegex("1400000000-[0-9A-F]{32}"));
  EXPECT_EQ(ZQCache::getCache("appInstallTime")["appInstallTime"].str(), "1400000000");
  EXPECT_EQ(KSKeychain::passwordForService("com.tamsel", "uuid"), uuidOf(id));
}

// After 100 s, a restart still gives the same id. A reinstall rewrites the install time to
// 1400000100, but the UUID comes back from the keychain.
TEST_F(SystemManagerTest, RestartKeepsBothPartsReinstallKeepsOnlyTheUUID) {
  base::VirtualClock clock(1400000000);
  std::string first = SystemManager::sharedManager()->DeviceId();
  clock.advance(100);
  restart();
  EXPECT_EQ(SystemManager::sharedManager()->DeviceId(), first);

  reinstall();
  std::string again = SystemManager::sharedManager()->DeviceId();
  EXPECT_EQ(installTimeOf(again), "1400000100");
  EXPECT_EQ(uuidOf(again), uuidOf(first));
}

// An empty stored UUID counts as none, so a new one is made and written back.
TEST_F(SystemManagerTest, AnEmptyKeychainValueIsReplaced) {
  ASSERT_TRUE(KSKeychain::setPassword("", "com.tamsel", "uuid"));
  std::string uuid = UUIDUtilites::UUID();
  EXPECT_THAT(uuid, testing::MatchesRegex("[0-9A-F]{32}"));
  EXPECT_EQ(KSKeychain::passwordForService("com.tamsel", "uuid"), uuid);
}

// Even when every keychain store fails, the UUID made first is reused for later calls in the same
// process.
TEST_F(SystemManagerTest, UUIDStaysPutWhenTheKeychainCannotStoreIt) {
  // A keychain folder that is a plain file: every store fails.
  security::KeychainStore::setSharedFolderForTesting(root_ / "not-a-folder");
  { std::ofstream(root_ / "not-a-folder") << "x"; }
  std::string id = SystemManager::sharedManager()->DeviceId();
  EXPECT_EQ(SystemManager::sharedManager()->DeviceId(), id);
  EXPECT_EQ(UUIDUtilites::UUID(), uuidOf(id));
}

TEST_F(SystemManagerTest, ProxyNodePersistsUntilClearedByNone) {
  SystemManager::sharedManager()->setProxyNode("node-7");
  restart();
  EXPECT_EQ(SystemManager::sharedManager()->getProxyNode(), "node-7");

  // Clearing stores an empty record rather than nothing, and the node stays cleared across a
  // restart.
  SystemManager::sharedManager()->setProxyNode(std::nullopt);
  EXPECT_FALSE(SystemManager::sharedManager()->getProxyNode());
  EXPECT_EQ(ZQCache::getCache("proxy_node").dictionary()->count(), 0u);  // an empty record
  restart();
  EXPECT_FALSE(SystemManager::sharedManager()->getProxyNode());
}

TEST_F(SystemManagerTest, LocationListPutsTheNewRecordFirst) {
  auto manager = SystemManager::sharedManager();
  manager->setLocationList(base::Value(base::Array::create({"old"})));
  manager->setLocation("new");
  EXPECT_EQ(manager->getLocation().str(), "new");
  EXPECT_EQ(manager->getLocationList().description(), base::Array::create({"new", "old"})->description());
}

// Products group under their merchant's Id: items (1,10), (2,20) and (1,11) give two groups,
// merchant 1's holding 2 products. Deleting a merchant's last product removes its group.
TEST_F(SystemManagerTest, ShopcartGroupsByMerchant) {
  auto manager = SystemManager::sharedManager();
  auto item = [](int merchant, int product) {
    return base::Value(base::Dictionary::create(
        {{"merchant", base::Value(base::Dictionary::create({{"Id", merchant}}))},
         {"data", base::Value(base::Dictionary::create({{"Id", product}, {"Name", "p"}}))}}));
  };
  manager->addProductToShopcartList(item(1, 10));
  manager->addProductToShopcartList(item(2, 20));
  manager->addProductToShopcartList(item(1, 11));
  ASSERT_EQ(manager->getShopcartList()->count(), 2u);
  EXPECT_EQ(manager->getShopcartList()->objectAtIndex(0)["data"].array()->count(), 2u);
  manager->deleteProductFromShopcartList(item(2, 20));
  ASSERT_EQ(manager->getShopcartList()->count(), 1u);
  manager->deleteProductFromShopcartList(item(1, 10));
  EXPECT_EQ(manager->getShopcartList()->objectAtIndex(0)["data"][0]["Id"].intValue(), 11);
}

}  // namespace
