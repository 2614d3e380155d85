#include "src/Libs/SharedUDID/SharedUDID.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/base/keyed_archive.h"
#include "platform/base/sandbox.h"
#include "platform/base/user_defaults.h"
#include "platform/device/pasteboard.h"
#include "tests/support/app_sandbox.h"

namespace {

class SharedUDIDTest : public testing::Test {
 protected:
  void SetUp() override { device::Pasteboard::resetAll(); }
  void relaunch() { sandbox_.restart(); }

  // What another app wrote into a slot.
  void otherApp(int slot, const std::string& id, const std::string& appUID) {
    auto dict = base::Dictionary::create({{"SharedUDID", id}, {"SharedUDID_appUID", appUID}});
    ASSERT_TRUE(
        SharedUDID::engine()->setDictForPasteboard(*dict, *device::Pasteboard::withName(slotName(slot))));
  }
  static std::string slotName(int i) { return "org.SharedUDID.slot." + std::to_string(i); }
  static long code(const base::ErrorPtr& e) { return e ? e->code() : -1; }
  static std::string text(const base::ErrorPtr& e) {
    const base::Value* v = e ? e->userInfo().objectForKey("description") : nullptr;
    return v ? v->str() : "";
  }
  testsupport::AppSandbox sandbox_;
};

TEST_F(SharedUDIDTest, FreshIdentifierFillsSlotZeroAndTheDefaults) {
  base::ErrorPtr error;
  std::string id = SharedUDID::valueWithError(&error);
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{40}"))) << id;
  EXPECT_NE(id.substr(32), "ffffffff");
  EXPECT_EQ(error->domain(), "org.SharedUDID");
  EXPECT_EQ(code(error), 0);
  EXPECT_EQ(text(error), "SharedUDID succesfully retrieved");

  auto local = base::UserDefaults::standardUserDefaults()->dictionaryForKey("SharedUDID");
  ASSERT_TRUE(local);
  EXPECT_EQ((*local->objectForKey("SharedUDID")).str(), id);
  EXPECT_EQ((*local->objectForKey("SharedUDID_slot")).str(), slotName(0));
  EXPECT_TRUE(local->objectForKey("SharedUDID_createdTS")->isDate());
  auto slot = device::Pasteboard::withName(slotName(0), false);
  ASSERT_TRUE(slot);
  EXPECT_TRUE(slot->isPersistent());
  EXPECT_EQ((*SharedUDID::engine()->getDictFromPasteboard(*slot)->objectForKey("SharedUDID")).str(), id);

  // The second call: the same value from the cache.
  EXPECT_EQ(SharedUDID::valueWithError(&error), id);
  EXPECT_EQ(text(error), "SharedUDID in cache from first call");
  // A new launch reads it back.
  relaunch();
  EXPECT_EQ(SharedUDID::value(), id);
}

TEST_F(SharedUDIDTest, MostFrequentCopyOfOtherAppsWins) {
  std::string a(40, 'a'), b(40, 'b');
  otherApp(0, a, "app-1");
  otherApp(1, b, "app-2");
  otherApp(3, a, "app-3");
  EXPECT_EQ(SharedUDID::value(), a);
  // This app took the first free slot.
  auto local = base::UserDefaults::standardUserDefaults()->dictionaryForKey("SharedUDID");
  EXPECT_EQ((*local->objectForKey("SharedUDID_slot")).str(), slotName(2));

  // A stored identifier that disagrees with the others is kept and reported.
  otherApp(4, b, "app-4");
  otherApp(5, b, "app-5");
  relaunch();
  base::ErrorPtr error;
  EXPECT_EQ(SharedUDID::valueWithError(&error), a);
  EXPECT_EQ(code(error), 2);
}

TEST_F(SharedUDIDTest, OptOutAnswersZerosUntilOptedIn) {
  std::string id = SharedUDID::value();
  SharedUDID::setOptOut(true);
  base::ErrorPtr error;
  EXPECT_EQ(SharedUDID::valueWithError(&error), std::string(40, '0'));
  EXPECT_EQ(code(error), 1);
  EXPECT_EQ(text(error).rfind("Application with unique id ", 0), 0u);
  SharedUDID::setOptOut(false);
  EXPECT_EQ(SharedUDID::valueWithError(&error), id);
  EXPECT_EQ(code(error), 0);
}

TEST_F(SharedUDIDTest, UntrustedSlotsCountAsEmpty) {
  std::string good(40, 'c');
  otherApp(0, good, "app-1");
  // Not an archive, an archive of the wrong shape, an archive with a nested collection, oversize.
  device::Pasteboard::withName(slotName(1))->setData(base::Data(std::string("garbage")), "org.SharedUDID");
  auto array =
      base::KeyedArchiver::archivedDataWithRootObject(base::Value::fromArray(base::Array::create({"x"})));
  device::Pasteboard::withName(slotName(2))->setData(*array, "org.SharedUDID");
  auto nested = base::Dictionary::create(
      {{"SharedUDID", std::string(40, 'd')}, {"x", base::Value::fromArray(base::Array::create({"y"}))}});
  auto nestedArchive = base::KeyedArchiver::archivedDataWithRootObject(base::Value::fromDictionary(nested));
  device::Pasteboard::withName(slotName(3))->setData(*nestedArchive, "org.SharedUDID");
  device::Pasteboard::withName(slotName(4))
      ->setData(base::Data(std::string(64 * 1024, 'z')), "org.SharedUDID");
  otherApp(5, std::string(40, 'e'), "app-5");
  otherApp(6, good, "app-6");
  EXPECT_EQ(SharedUDID::value(), good);
  // The first unreadable slot was free, so this app wrote over it.
  auto local = base::UserDefaults::standardUserDefaults()->dictionaryForKey("SharedUDID");
  EXPECT_EQ((*local->objectForKey("SharedUDID_slot")).str(), slotName(1));
}

// Another app can write any text into a slot. Only 40 lower-case hex characters (not all zeros) are
// an identifier: anything else is an empty slot, never counted, adopted or kept, however many apps
// seem to agree on it.
TEST_F(SharedUDIDTest, OnlyIdentifiersOfTheRightFormAreCounted) {
  const std::string good = "0123456789abcdef0123456789abcdef01234567";
  const std::string planted[] = {"",
                                 std::string(12000, 'a'),
                                 "x&ui=1\n\"}",
                                 std::string(40, '0'),
                                 "0123456789ABCDEF0123456789ABCDEF01234567",
                                 good.substr(1),
                                 good + "8",
                                 " " + good.substr(1)};
  for (const auto& bad : planted) {
    SCOPED_TRACE(bad.substr(0, 48));
    device::Pasteboard::resetAll();
    base::UserDefaults::standardUserDefaults()->removeObjectForKey("SharedUDID");
    relaunch();
    for (int slot = 0; slot < 3; ++slot) otherApp(slot, bad, "planter-" + std::to_string(slot));
    otherApp(3, good, "app-3");
    EXPECT_EQ(SharedUDID::value(), good);
    // The first planted slot was free: this app's copy is there now, and the kept copy is the good one.
    auto local = base::UserDefaults::standardUserDefaults()->dictionaryForKey("SharedUDID");
    ASSERT_TRUE(local);
    EXPECT_EQ((*local->objectForKey("SharedUDID")).str(), good);
    EXPECT_EQ((*local->objectForKey("SharedUDID_slot")).str(), slotName(0));
    auto slot = device::Pasteboard::withName(slotName(0), false);
    ASSERT_TRUE(slot);
    EXPECT_EQ((*SharedUDID::engine()->getDictFromPasteboard(*slot)->objectForKey("SharedUDID")).str(), good);

    // Planted slots alone: a fresh identifier.
    device::Pasteboard::resetAll();
    base::UserDefaults::standardUserDefaults()->removeObjectForKey("SharedUDID");
    relaunch();
    for (int slot = 0; slot < 3; ++slot) otherApp(slot, bad, "planter-" + std::to_string(slot));
    const std::string fresh = SharedUDID::value();
    EXPECT_TRUE(SharedUDIDEngine::isIdentifier(fresh)) << fresh;
  }
}

// A copy an earlier version kept from a planted slot is replaced, and stays replaced.
TEST_F(SharedUDIDTest, AKeptCopyThatIsNoIdentifierIsReplaced) {
  const std::string good(40, 'b');
  base::UserDefaults::standardUserDefaults()->setObject(
      base::Value::fromDictionary(base::Dictionary::create({{"SharedUDID", std::string(40, '0')},
                                                            {"SharedUDID_appUID", "me"},
                                                            {"SharedUDID_slot", slotName(7)}})),
      "SharedUDID");
  otherApp(0, good, "app-0");
  base::ErrorPtr error;
  EXPECT_EQ(SharedUDID::valueWithError(&error), good);
  EXPECT_EQ(code(error), 0);
  auto local = base::UserDefaults::standardUserDefaults()->dictionaryForKey("SharedUDID");
  ASSERT_TRUE(local);
  EXPECT_EQ((*local->objectForKey("SharedUDID")).str(), good);
  EXPECT_EQ((*local->objectForKey("SharedUDID_appUID")).str(), "me");
  device::Pasteboard::resetAll();
  relaunch();
  EXPECT_EQ(SharedUDID::value(), good);
}

}  // namespace
