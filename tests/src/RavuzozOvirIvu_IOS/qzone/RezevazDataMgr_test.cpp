// The keyed object store: keys per class, keys after removals, keys whose class holds "_", sizes and
// the pasteboard copy.
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazDataMgr.h"

#include <gtest/gtest.h>

#include "platform/base/shared_instance.h"
#include "platform/device/pasteboard.h"
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazApiObject.h"
#include "tests/support/temp_dir.h"
#include "tools/qzone_client/qzone_client.h"

namespace {

// Before and after each test, points the pasteboards at a temporary folder and resets the app's
// shared instances. So getInstance gives an empty store and no pasteboard content crosses tests.
class RezevazDataMgrTest : public testing::Test {
 protected:
  void SetUp() override {
    device::Pasteboard::setStorageFolder(pasteboards_.str());
    device::Pasteboard::resetAll();
    base::resetSharedInstances(base::SharedScope::kApp);
  }
  void TearDown() override {
    base::resetSharedInstances(base::SharedScope::kApp);
    device::Pasteboard::setStorageFolder("");
    device::Pasteboard::resetAll();
  }
  testsupport::TempDir pasteboards_{"lw-datamgr-pasteboards"};
};

TEST_F(RezevazDataMgrTest, KeysCountPerClassAndAreNeverHandedOutAgain) {
  auto mgr = RezevazDataMgr::getInstance();
  auto a = RezevazTextMessageObjV1::initWithText("a");
  auto b = RezevazTextMessageObjV1::initWithText("b");
  auto audio = RezevazAudioMessageObjV1::initWithAudioUrl("http://a/");
  // A key is the class name, "_" and a counter kept per class. The two texts get _0 and _1 while
  // the audio object starts its own _0; a null object gets no key.
  EXPECT_EQ(mgr->addObjectInDataMgr(a), "RezevazTextMessageObjV1_0");
  EXPECT_EQ(mgr->addObjectInDataMgr(b), "RezevazTextMessageObjV1_1");
  EXPECT_EQ(mgr->addObjectInDataMgr(audio), "RezevazAudioMessageObjV1_0");
  EXPECT_EQ(mgr->addObjectInDataMgr(nullptr), std::nullopt);

  // After a removal the next key is new: the key still held by b keeps naming b.
  EXPECT_TRUE(mgr->removeKeyFromDataMgr("RezevazTextMessageObjV1_0"));
  // The counter does not step back after a removal, so c gets _2 and the freed _0 names nothing.
  auto c = RezevazTextMessageObjV1::initWithText("c");
  EXPECT_EQ(mgr->addObjectInDataMgr(c), "RezevazTextMessageObjV1_2");
  EXPECT_EQ(mgr->objByKey("RezevazTextMessageObjV1_1"), b);
  EXPECT_EQ(mgr->objByKey("RezevazTextMessageObjV1_2"), c);
  EXPECT_EQ(mgr->objByKey("RezevazTextMessageObjV1_0"), nullptr);

  struct Case {
    std::optional<std::string> key;
    bool removed;
  } cases[] = {{"RezevazTextMessageObjV1_9", true}, {"nothing", false}, {"_0", false}, {std::nullopt, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.key.value_or("(nil)"));
    EXPECT_EQ(mgr->removeKeyFromDataMgr(k.key), k.removed);
    if (k.key) {
      EXPECT_EQ(mgr->objByKey(*k.key), nullptr);
    }
  }
}

TEST_F(RezevazDataMgrTest, ClassWithUnderscoreSizeAndPasteboardCopy) {
  auto mgr = RezevazDataMgr::getInstance();
  auto record = std::make_shared<qzoneclient::Record>(
      "My_Record", std::vector<std::pair<std::string, base::Value>>{{"v", base::Value("x")}});
  // The class name holds "_", yet its key still maps back to the object. The size is the archived
  // length, and an unknown key has size 0.
  const auto key = mgr->addObjectInDataMgr(record);
  ASSERT_EQ(key, "My_Record_0");
  EXPECT_EQ(mgr->objByKey(*key), record);
  const auto archive = base::KeyedArchiver::archivedDataWithRootObject(base::Value(record));
  ASSERT_TRUE(archive);
  EXPECT_EQ(mgr->objSize(*key), archive->size());
  EXPECT_EQ(mgr->objSize("My_Record_1"), 0u);

  auto board = device::Pasteboard::general();
  board->setString("keep me");
  // An unknown key puts nothing on the pasteboard and leaves its string in place. A known key
  // stores the archive, with the prefixed key as its type.
  EXPECT_EQ(mgr->addObjectInPastboard("My_Record_7"), std::nullopt);
  EXPECT_EQ(board->string(), "keep me");
  const auto type = mgr->addObjectInPastboard(*key);
  EXPECT_EQ(type, std::string(kRezevazDataTypePrefix) + "My_Record_0");
  EXPECT_EQ(board->dataForType(*type), archive);
}

}  // namespace
