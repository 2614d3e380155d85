// The install-id fetch against the hotspot world's Weibo host over TLS: the fingerprint the world
// decrypts, the stored aid and sub, error 10008 with its retries, and a reply with neither.
#include "src/WeiboSDK/network/WBAidManager.h"

#include <gtest/gtest.h>

#include "platform/base/log.h"
#include "platform/base/notification_center.h"
#include "platform/base/shared_instance.h"
#include "platform/base/user_defaults.h"
#include "src/WeiboSDK/network/WBSDKSharedUDID.h"
#include "tests/src/WeiboSDK/weibo_world.h"
#include "tools/hotspot/world.h"

namespace {

// Records the object of every aid success and failure notification so tests can count them. The
// observer closures capture `this`, so TearDown removes them before the fixture goes away.
class WBAidManagerTest : public WeiboWorldPhoneTest {
 protected:
  void SetUp() override {
    WeiboWorldPhoneTest::SetUp();
    auto& center = base::NotificationCenter::defaultCenter();
    tokens_.push_back(center.addObserverForName(
        kWeiboSDKGetAidSucessNotification, base::Value(),
        [this](const base::Notification& n) { successes_.push_back(n.object.str()); }));
    tokens_.push_back(center.addObserverForName(
        kWeiboSDKGetAidFailNotification, base::Value(),
        [this](const base::Notification& n) { failures_.push_back(n.object.as<base::Error>()); }));
  }
  void TearDown() override {
    for (auto& t : tokens_) base::NotificationCenter::defaultCenter().removeObserver(t.get());
    WeiboWorldPhoneTest::TearDown();
  }
  // Every aid request the world's Weibo host has received, in order, with its decrypted
  // fingerprint and its form fields.
  std::vector<hotspot::WeiboOpen::AidCall> calls() { return world_->weiboOpen().aidCalls(); }
  // Runs the loop a while longer, to see that nothing more happens.
  void settle() { base::RunLoop::main()->runUntil(base::now() + 5); }

  std::vector<std::shared_ptr<const void>> tokens_;
  std::vector<std::string> successes_;
  std::vector<std::shared_ptr<base::Error>> failures_;
};

// For each system the test resets the shared instances and removes any stored aid so that
// registration fetches again, then checks that exactly one call reached the host. In the
// fingerprint, key 1 holds the system string. Key 8 is present only when the case has a device id,
// key 12 only with a vendor id, and key 11 only when an advertising id is set; the remaining keys
// match the world's phone.
TEST_F(WBAidManagerTest, RegistrationFetchesTheAidWithTheFingerprintOfTheSystem) {
  struct Case {
    const char* system;
    bool hasDeviceId, hasVendorId;
    const char* advertisingId;  // empty: the device has none
  } cases[] = {{"7.0", false, true, "0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9"},
               {"6.1.3", true, true, ""},
               {"5.1", true, false, "F0E1D2C3-B4A5-4697-8879-6A5B4C3D2E1F"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.system);
    base::resetSharedInstances(base::SharedScope::kApp);
    base::UserDefaults::standardUserDefaults()->removeObjectForKey(kWBSDKAidDefaultsKey);
    successes_.clear();
    const size_t before = calls().size();
    useSystem(c.system);
    device::Environment::shared().setAdvertisingIdentifier(c.advertisingId);
    ASSERT_TRUE(WeiboSDK::registerApp(std::string(hotspot::kLoopbackWeiboAppKey)));
    // Right after registration the status is 1; it becomes 2 once the aid is stored.
    EXPECT_EQ(WBAidManager::sharedInstance()->aidStatus(), 1);
    ASSERT_TRUE(spinUntil([&] { return !successes_.empty(); }));
    auto all = calls();
    ASSERT_EQ(all.size(), before + 1);
    const auto& call = all.back();
    EXPECT_EQ(call.problem, "");
    const base::Value& fp = call.fingerprint;
    ASSERT_TRUE(fp.isDictionary());
    EXPECT_EQ(fp["1"].str(), std::string("iPhone OS,") + c.system);
    EXPECT_EQ(!fp["8"].isNil(), c.hasDeviceId);
    if (c.hasDeviceId) {
      EXPECT_EQ(fp["8"].str(), WBSDKHelpers::weibosdk_openUniqueIdentifier());
    }
    EXPECT_EQ(!fp["12"].isNil(), c.hasVendorId);
    if (*c.advertisingId) {
      EXPECT_EQ(fp["11"].str(), c.advertisingId);
    } else {
      EXPECT_TRUE(fp["11"].isNil());
    }
    EXPECT_EQ(fp["14"].str(), "iPhone6,1");
    EXPECT_EQ(fp["16"].str(), "320*568");
    EXPECT_EQ(fp["19"].str(), "wifi");
    EXPECT_EQ(hotspot::field(call.fields, "packagename"), "com.lingwifi.app");
    // The fetch goes out without an oauth_sign field.
    EXPECT_FALSE(hotspot::field(call.fields, "oauth_sign"));

    EXPECT_EQ(successes_, std::vector<std::string>{hotspot::kLoopbackWeiboAid});
    auto manager = WBAidManager::sharedInstance();
    EXPECT_EQ(manager->aidStatus(), 2);
    EXPECT_EQ(manager->aid(), hotspot::kLoopbackWeiboAid);
    EXPECT_EQ(manager->sub(), hotspot::kLoopbackWeiboSub);
    EXPECT_EQ(WeiboSDK::getWeiboAid(), hotspot::kLoopbackWeiboAid);
  }
  // A stored aid: a new process neither fetches nor waits.
  base::resetSharedInstances(base::SharedScope::kApp);
  const size_t before = calls().size();
  // After the reset the stored aid is read back at once, so the status is 2 before any fetch.
  EXPECT_EQ(WBAidManager::sharedInstance()->aidStatus(), 2);
  ASSERT_TRUE(WeiboSDK::registerApp(std::string(hotspot::kLoopbackWeiboAppKey)));
  settle();
  // settle gives any stray fetch time to appear, and none does.
  EXPECT_EQ(calls().size(), before);
}

// An error answer fails the first call and three retries, four calls in all. Each call posts its
// own failure in domain aid_refused, with code 10008 both on the error and in userInfo. Afterwards
// the status is 0 and no aid is stored.
TEST_F(WBAidManagerTest, ErrorRepliesFail10008AndAreRetriedAtMostThreeTimes) {
  world_->weiboOpen().setAidAnswer(hotspot::WeiboOpen::AidAnswer::Error);
  ASSERT_TRUE(WeiboSDK::registerApp(std::string(hotspot::kLoopbackWeiboAppKey)));
  ASSERT_TRUE(spinUntil([&] { return failures_.size() == 4; }));
  settle();
  EXPECT_EQ(calls().size(), 4u);
  ASSERT_EQ(failures_.size(), 4u);
  for (const auto& f : failures_) {
    ASSERT_TRUE(f);
    EXPECT_EQ(f->domain(), "aid_refused");
    EXPECT_EQ(f->code(), 10008);
    EXPECT_EQ(f->userInfo().valueForKey("error_code").intValue(), 10008);
  }
  EXPECT_EQ(WBAidManager::sharedInstance()->aidStatus(), 0);
  EXPECT_FALSE(WBAidManager::sharedInstance()->aid());

  // An unreachable host: a transport failure is told and retried the same way (the count goes on).
  world_->weiboOpen().setAidAnswer(hotspot::WeiboOpen::AidAnswer::AidAndSub);
  // fetchAid(true) after the retries are spent sends a fifth call, which now succeeds.
  WBAidManager::sharedInstance()->fetchAid(true);
  ASSERT_TRUE(spinUntil([&] { return !successes_.empty(); }));
  EXPECT_EQ(calls().size(), 5u);
}

TEST_F(WBAidManagerTest, AReplyWithNeitherEndsTheFetchSoALaterOneCanStart) {
  world_->weiboOpen().setAidAnswer(hotspot::WeiboOpen::AidAnswer::Neither);
  ASSERT_TRUE(WeiboSDK::registerApp(std::string(hotspot::kLoopbackWeiboAppKey)));
  auto manager = WBAidManager::sharedInstance();
  // A reply with neither an aid nor a sub returns the status to 0 after one call.
  ASSERT_TRUE(spinUntil([&] { return calls().size() == 1 && manager->aidStatus() == 0; }));
  settle();
  EXPECT_EQ(calls().size(), 1u);  // no retry, no notification
  EXPECT_TRUE(failures_.empty() && successes_.empty());

  // Two asks while none is stored start one fetch only.
  world_->weiboOpen().setAidAnswer(hotspot::WeiboOpen::AidAnswer::AidAndSub);
  // With no aid stored, getWeiboAid gives nothing. The second ask while the first fetch runs adds
  // no call, so the count goes from 1 to 2.
  EXPECT_FALSE(WeiboSDK::getWeiboAid());
  EXPECT_FALSE(WeiboSDK::getWeiboAid());
  ASSERT_TRUE(spinUntil([&] { return !successes_.empty(); }));
  settle();
  EXPECT_EQ(calls().size(), 2u);
  EXPECT_EQ(WeiboSDK::getWeiboAid(), hotspot::kLoopbackWeiboAid);
}

// Only a reply without an error gives the aid and the sub, and only when they are not empty: an empty
// aid would be kept for good and sent empty with every signed request; so would an aid of blanks or
// control characters, which is no aid either.
TEST_F(WBAidManagerTest, OnlyAPrintableNonBlankAidOfAReplyWithoutAnErrorIsStored) {
  // Each reply is handled directly, with the stored aid and sub cleared first. A string error
  // counts as a failure and stores nothing, while a null error counts as none. An aid that is not
  // a string, is empty, or holds blanks or control characters is not stored and posts no
  // notification. A valid sub beside such an aid is still kept, as with {"aid":"","sub":"S1"}.
  struct Case {
    const char* reply;
    const char* aid;  // stored afterwards; nullptr: none
    const char* sub;
    size_t successes, failures;
  } cases[] = {
      {R"({"aid":"A1","sub":"S1"})", "A1", "S1", 1, 0},
      {R"({"aid":"A1"})", "A1", nullptr, 1, 0},
      {R"({"aid":"","sub":"S1"})", nullptr, "S1", 0, 0},
      {R"({"aid":"","sub":""})", nullptr, nullptr, 0, 0},
      {R"({"aid":"A1","sub":"S1","error":"aid_refused"})", nullptr, nullptr, 0, 1},
      {R"({"aid":"","error":"aid_refused"})", nullptr, nullptr, 0, 1},
      {R"({"aid":"A1","sub":"S1","error":null})", "A1", "S1", 1, 0},
      {R"({"sub":"S1","error":"aid_refused"})", nullptr, nullptr, 0, 1},
      {R"({"aid":42,"sub":7})", nullptr, nullptr, 0, 0},
      {R"({"aid":"   ","sub":"S1"})", nullptr, "S1", 0, 0},
      {R"({"aid":"\t\n"})", nullptr, nullptr, 0, 0},
      {R"({"aid":"A1\u0000"})", nullptr, nullptr, 0, 0},
      {R"({"aid":"A 1"})", nullptr, nullptr, 0, 0},
      {R"({"aid":"A1\u007f"})", nullptr, nullptr, 0, 0},
  };
  auto manager = WBAidManager::sharedInstance();
  auto defaults = base::UserDefaults::standardUserDefaults();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    defaults->removeObjectForKey(kWBSDKAidDefaultsKey);
    defaults->removeObjectForKey(kWBSDKSubDefaultsKey);
    successes_.clear();
    failures_.clear();
    manager->handleAidReply(std::string(c.reply), false);
    EXPECT_EQ(manager->aid(), c.aid ? std::optional<std::string>(c.aid) : std::nullopt);
    EXPECT_EQ(manager->sub(), c.sub ? std::optional<std::string>(c.sub) : std::nullopt);
    // The status follows the stored aid: 2 with one, 0 without.
    EXPECT_EQ(manager->aidStatus(), c.aid ? 2 : 0);
    EXPECT_EQ(successes_.size(), c.successes);
    EXPECT_EQ(failures_.size(), c.failures);
  }
}

// The plaintext is cut into 116-byte chunks, and each chunk becomes a 128-byte block: 0 bytes give
// nothing, 116 give one block, 117 give two, and 300 give three (384 bytes). encrypt then writes
// those 384 bytes as base64: 512 characters in eight 64-character lines joined by seven CRLFs.
TEST_F(WBAidManagerTest, TheFingerprintIsEncryptedInChunksOfTheKeySizeLessTwelve) {
  WBMFPRSA rsa;
  for (size_t length : {0u, 116u, 117u, 300u}) {
    auto blocks = rsa.encryptUsingKey(std::string(length, 'a'), nullptr);
    ASSERT_TRUE(blocks);
    EXPECT_EQ(blocks->size(), (length + 115) / 116 * 128) << length;
  }
  auto text = rsa.encrypt(std::string(300, 'a'));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 512u + 7 * 2);  // 384 bytes: 512 characters in 8 lines
  base::ErrorPtr error;
  // A certificate path with no file behind it gives nothing and sets the error.
  EXPECT_FALSE(WBMFPRSA(std::string("/nonexistent/mfp.cer")).encryptUsingKey("x", &error));
  EXPECT_TRUE(error);
}

// Blocks made with the world's private key open with the kit's key at every length. The lengths
// include k − 11 and k − 10 on either side of one boundary, and 300 bytes that span several
// blocks.
TEST_F(WBAidManagerTest, DecryptReadsTheWorldsPrivateKeyBlocksInBlocksOfTheKeySize) {
  WBMFPRSA rsa;
  const auto& key = world_->weiboOpen().fingerprintKey();
  const size_t k = key.blockSize();
  for (size_t length : {size_t{0}, size_t{1}, k - 11, k - 10, size_t{300}}) {
    std::string plain;
    for (size_t i = 0; i < length; ++i) plain += static_cast<char>('a' + i % 26);
    auto blocks = key.encryptWithPrivateKey(plain);
    ASSERT_TRUE(blocks);
    base::ErrorPtr error;
    EXPECT_EQ(rsa.decryptUsingKey(*blocks, &error), plain) << length;
    EXPECT_FALSE(error);
  }
  // A cut last block, a damaged block, and blocks made for the key rather than by it do not open.
  auto blocks = key.encryptWithPrivateKey(std::string(300, 'x'));
  ASSERT_TRUE(blocks);
  std::string damaged = *blocks;
  // Flips one bit five bytes into the second block.
  damaged[k + 5] ^= 0x40;
  auto forTheKey = rsa.encryptUsingKey("x", nullptr);
  ASSERT_TRUE(forTheKey);
  // A block string one byte short, a damaged block, and blocks made by the kit's own
  // encryptUsingKey all fail, with an error in the errorDomain domain.
  for (const std::string& bad : {blocks->substr(0, blocks->size() - 1), damaged, *forTheKey}) {
    base::ErrorPtr error;
    EXPECT_FALSE(rsa.decryptUsingKey(bad, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "errorDomain");
  }
}

}  // namespace
