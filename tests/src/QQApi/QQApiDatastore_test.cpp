// The QQ kit's pasteboards: registration records of several apps side by side, ad items, the message
// and large-data slots, the board registry, and archives left by other apps.

#include "src/QQApi/QQApiDatastore.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/runloop.h"
#include "platform/base/shared_instance.h"
#include "platform/device/installed_apps.h"
#include "platform/device/pasteboard.h"
#include "platform/ui/application.h"
#include "src/Libs/AnswerWaits/AnswerWaits.h"
#include "src/QQApi/QQApiObjectCoder.h"
#include "tests/src/QQApi/qq_env.h"
#include "tests/support/app_sandbox.h"
#include "tests/support/heap_peak.h"

namespace {

class QQApiDatastoreTest : public testing::Test {
 protected:
  void SetUp() override {
    device::InstalledApps::shared().reset();
    base::resetSharedInstances(base::SharedScope::kApp);
  }
  void TearDown() override {
    base::resetSharedInstances(base::SharedScope::kApp);
    device::InstalledApps::shared().reset();
  }
  // Another app's process starts: nothing of this one stays in memory, the pasteboard files do.
  static void otherProcess() {
    device::Pasteboard::resetAll();
    QQApiDatastore::resetForTesting();
  }

  static std::shared_ptr<QQPluginMetadata> record(const char* bundleId, const char* scheme) {
    auto m = std::make_shared<QQPluginMetadata>();
    m->bundleIdentifier = bundleId;
    m->scheme = scheme;
    m->displayName = std::string("app ") + bundleId;
    m->iconFiles.emplace("Icon.png", base::Data(std::string("png-bytes")));
    return m;
  }
  static std::vector<std::string> schemes() {
    std::vector<std::string> out;
    for (const auto& r : QQApiDatastore::getPluginMetadataArray()) out.push_back(r->scheme.value_or("?"));
    return out;
  }

  qqtest::Pasteboards pasteboards_{"lw-qq-pasteboards"};
};

TEST_F(QQApiDatastoreTest, AppsRegisteringOneAfterAnotherAllKeepTheirRecords) {
  ASSERT_EQ(QQApiDatastore::registerWithMetadata(record("com.first.app", "QQ00000001")), 0);
  otherProcess();
  ASSERT_EQ(QQApiDatastore::registerWithMetadata(record("com.second.app", "QQ00000002")), 0);
  otherProcess();
  EXPECT_EQ(schemes(), (std::vector<std::string>{"QQ00000001", "QQ00000002"}));

  // The same app again replaces its own record in place.
  ASSERT_EQ(QQApiDatastore::registerWithMetadata(record("com.first.app", "QQ0000000A")), 0);
  EXPECT_EQ(schemes(), (std::vector<std::string>{"QQ0000000A", "QQ00000002"}));
  auto stored = QQApiDatastore::getPluginMetadataArray();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]->iconFiles.at("Icon.png"), base::Data(std::string("png-bytes")));
  EXPECT_EQ(QQApiDatastore::registerWithMetadata(nullptr), -1);
}

TEST_F(QQApiDatastoreTest, ArrayBoardRemovesOnlyTheIndexGiven) {
  auto board = QQPasteboardMgr::instance()->getArrayPasteboardByName(kQQRegisterAppPluginPasteboard);
  for (const char* id : {"a", "b", "c"}) board->addObject(base::Value(record(id, id)));
  EXPECT_EQ(board->removeObjectAtIndex(1), 0);
  EXPECT_EQ(schemes(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(board->removeObjectAtIndex(2), -1);
  EXPECT_EQ(schemes(), (std::vector<std::string>{"a", "c"}));
}

TEST_F(QQApiDatastoreTest, AllAdItemsStayAndNoneClears) {
  std::vector<std::shared_ptr<QQApiAdItem>> items;
  for (const char* title : {"one", "two", "three"}) {
    items.push_back(std::make_shared<QQApiAdItem>());
    items.back()->title = title;
  }
  ASSERT_EQ(QQApiDatastore::setAdItemArray(items), 0);
  otherProcess();
  auto stored = QQApiDatastore::getAdItemArray();
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 3u);
  EXPECT_EQ((*stored)[2]->title, "three");

  ASSERT_EQ(QQApiDatastore::setAdItemArray(std::nullopt), 0);
  EXPECT_FALSE(QQApiDatastore::getAdItemArray());
}

TEST_F(QQApiDatastoreTest, MessageAndLargeDataSlots) {
  auto message = QQApiMessage::messageWithObject(QQApiTextObject::objectWithText("hi"), 7);
  ASSERT_EQ(QQApiDatastore::setApiMessage(message), 0);
  // A stray copy of the type on the general pasteboard, beside the user's own text.
  device::Pasteboard::general()->setItems(
      {{{kQQApiMessagePasteboard, base::Value(base::Data(std::string("x")))},
        {device::kPasteboardTypeText, base::Value("user text")}}});
  otherProcess();
  auto back = QQApiDatastore::getApiMessage();
  ASSERT_TRUE(back && back->object);
  EXPECT_EQ(back->type, 7u);
  EXPECT_EQ(dynamic_cast<QQApiTextObject&>(*back->object).text, "hi");

  ASSERT_EQ(QQApiDatastore::setApiMessage(nullptr), 0);
  EXPECT_FALSE(QQApiDatastore::getApiMessage());
  EXPECT_FALSE(device::Pasteboard::withName(kQQApiMessagePasteboard)->dataForType(kQQApiMessagePasteboard));
  EXPECT_TRUE(device::Pasteboard::general()->valueForType(kQQApiMessagePasteboard).isNil());
  EXPECT_EQ(device::Pasteboard::general()->string(), "user text");

  // Large data goes to the general pasteboard only for a client that reads it there.
  auto large = base::Dictionary::create({{"file_data", base::Value(base::Data(std::string("f")))}});
  ASSERT_EQ(QQApiDatastore::setApiLargeData(large), 0);
  EXPECT_TRUE(QQApiDatastore::getApiLargeData());
  EXPECT_FALSE(QQApiDatastore::getApiLargeDataByGeneralPastboard());
  QQApiDatastore::clearApiLargeData();
  device::InstalledApps::shared().install({"com.loopback.mqq", {"mqqopensdkapiV2"}, {}});
  ASSERT_EQ(QQApiDatastore::setApiLargeData(large), 0);
  EXPECT_FALSE(QQApiDatastore::getApiLargeData());
  auto general = QQApiDatastore::getApiLargeDataByGeneralPastboard();
  ASSERT_TRUE(general);
  EXPECT_EQ(general->valueForKey("file_data").data(), base::Data(std::string("f")));
}

TEST_F(QQApiDatastoreTest, BoardRegistryAndDataArrayBounds) {
  auto mgr = QQPasteboardMgr::instance();
  auto array = mgr->getArrayPasteboardByName("shared.name");
  EXPECT_EQ(mgr->getArrayPasteboardByName("shared.name"), array);
  EXPECT_FALSE(mgr->getObjectPasteboardByName("shared.name"));
  EXPECT_FALSE(mgr->getObjectPasteboardByName(""));
  mgr->getArrayPasteboardByName(kQQAdItemsPasteboard)->addObject(base::Value(record("x", "x")));
  EXPECT_TRUE(device::Pasteboard::withName(kQQAdItemsPasteboard)->isPersistent());

  auto data = QQDataArray::arrayWithObjectArray({base::Value(record("a", "a"))});
  EXPECT_FALSE(data->replaceObjectAtIndex(1, base::Value(record("b", "b"))));
  EXPECT_FALSE(data->replaceObjectAtIndex(-1, base::Value(record("b", "b"))));
  EXPECT_FALSE(data->replaceObjectAtIndex(0, base::Value()));
  EXPECT_TRUE(data->replaceObjectAtIndex(0, base::Value(record("b", "b"))));
  EXPECT_FALSE(data->removeObjectAtIndex(1));
  EXPECT_EQ(data->objectArray()[0].as<QQPluginMetadata>()->scheme, "b");
}

TEST_F(QQApiDatastoreTest, ArchivesLeftByOtherAppsReadAsAbsent) {
  auto board = device::Pasteboard::withName(kQQRegisterAppPluginPasteboard);
  // Not an archive; then an array whose element is a message (not a record) and garbage.
  board->setData(base::Data(std::string("garbage")), kQQRegisterAppPluginPasteboard);
  EXPECT_TRUE(QQApiDatastore::getPluginMetadataArray().empty());
  ASSERT_EQ(QQApiDatastore::registerWithMetadata(record("com.mine", "QQ00000001")), 0);
  EXPECT_EQ(schemes(), (std::vector<std::string>{"QQ00000001"}));

  auto odd = std::make_shared<QQDataArray>();
  odd->dataArray.push_back(*QQApiArchive::encode(base::Value(QQApiMessage::messageWithObject(nullptr))));
  odd->dataArray.push_back(base::Value(base::Data(std::string("junk"))));
  odd->addObject(base::Value(record("com.other", "QQ00000002")));
  board->setData(*QQApiArchive::encode(base::Value(odd)), kQQRegisterAppPluginPasteboard);
  EXPECT_EQ(schemes(), (std::vector<std::string>{"QQ00000002"}));
  auto raw =
      QQPasteboardMgr::instance()->getArrayPasteboardByName(kQQRegisterAppPluginPasteboard)->objectArray();
  ASSERT_TRUE(raw);
  ASSERT_EQ(raw->size(), 3u);
  EXPECT_TRUE((*raw)[0].isNull());
  EXPECT_TRUE((*raw)[1].isNull());

  // A message slot holding an array archive is no message.
  device::Pasteboard::withName(kQQApiMessagePasteboard)
      ->setData(*QQApiArchive::encode(base::Value(odd)), kQQApiMessagePasteboard);
  EXPECT_FALSE(QQApiDatastore::getApiMessage());
}

// Entries that name one archive of something other than an element get one answer: none.
TEST_F(QQApiDatastoreTest, EntriesNamingOneNonElementArchiveReadAlike) {
  auto odd = std::make_shared<QQDataArray>();
  const base::Value text(*QQApiArchive::encode(base::Value("not an element")));
  odd->dataArray = {text, text, text};
  device::Pasteboard::withName(kQQRegisterAppPluginPasteboard)
      ->setData(*QQApiArchive::encode(base::Value(odd)), kQQRegisterAppPluginPasteboard);
  auto read =
      QQPasteboardMgr::instance()->getArrayPasteboardByName(kQQRegisterAppPluginPasteboard)->objectArray();
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 3u);
  for (const base::Value& entry : *read) EXPECT_TRUE(entry.isNull()) << entry.description();
}

// Equal items are written as one archive, and read back as items of their own: a change to one shows
// in no other.
TEST_F(QQApiDatastoreTest, EqualAdItemsReadBackAsItemsOfTheirOwn) {
  std::vector<std::shared_ptr<QQApiAdItem>> items;
  for (int i = 0; i < 2; ++i) {
    items.push_back(std::make_shared<QQApiAdItem>());
    items.back()->title = "same";
  }
  ASSERT_EQ(QQApiDatastore::setAdItemArray(items), 0);
  otherProcess();
  auto stored = QQApiDatastore::getAdItemArray();
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 2u);
  (*stored)[0]->title = "changed";
  EXPECT_EQ((*stored)[1]->title, "same");
}

// Another app's registration board whose array names one element archive many times: the element is
// read once, and what reading the board holds at its peak stays a small multiple of the board,
// doubling with it.
TEST_F(QQApiDatastoreTest, AnElementNamedManyTimesIsReadOnce) {
  auto board = device::Pasteboard::withName(kQQRegisterAppPluginPasteboard);
  auto element = record("com.other", "QQ00000002");
  element->iconFiles["Icon.png"] = base::Data(std::string(8192, 'p'));
  const base::Value archive(*QQApiArchive::encode(base::Value(element)));
  size_t last = 0;
  for (size_t n : {100, 200, 400}) {
    SCOPED_TRACE(n);
    auto array = std::make_shared<QQDataArray>();
    array->dataArray.assign(n, archive);
    const base::Data bytes = *QQApiArchive::encode(base::Value(array));
    board->setData(bytes, kQQRegisterAppPluginPasteboard);
    testsupport::HeapPeak peak;
    const auto records = QQApiDatastore::getPluginMetadataArray();
    const size_t held = peak.bytes();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0]->scheme, "QQ00000002");
    EXPECT_LE(held, 64 * bytes.size());
    if (last) {
      EXPECT_LE(held, last * 5 / 2);
    }
    last = held;
  }
}

// The user back in the app without an answer after the grace ends the client's wait; a browser's and
// the kit's page's wait on, for the page the user may go back to.
TEST_F(QQApiDatastoreTest, OnlyTheClientsWaitEndsWhenTheUserIsBackWithoutAnAnswer) {
  base::VirtualClock clock;
  testsupport::AppSandbox sandbox;
  for (auto road : {QQAnswerRoad::Client, QQAnswerRoad::Web, QQAnswerRoad::Page})
    QQApiDatastore::noteAnswerWaiting(road);
  ui::Application::sharedApplication().becomeActive();
  base::RunLoop::main()->runUntil(base::now() + kAnswerReturnGrace + 1);
  EXPECT_FALSE(QQApiDatastore::takeWaitingAnswer(QQAnswerRoad::Client));
  EXPECT_TRUE(QQApiDatastore::takeWaitingAnswer(QQAnswerRoad::Web));
  EXPECT_TRUE(QQApiDatastore::takeWaitingAnswer(QQAnswerRoad::Page));
  ui::Application::sharedApplication().reset();
}

}  // namespace
