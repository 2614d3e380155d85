#include "platform/base/user_defaults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "platform/base/bundle.h"
#include "platform/base/exception.h"
#include "platform/base/files.h"
#include "platform/base/log.h"
#include "platform/base/plist.h"
#include "platform/base/sandbox.h"
#include "tests/support/temp_dir.h"

namespace base {
namespace {

class UserDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox::setRoot(dir_);
    UserDefaults::resetStandardUserDefaults();
  }
  void TearDown() override {
    UserDefaults::resetStandardUserDefaults();
    sandbox::setRoot("");
  }
  // What a restarted process would see.
  std::shared_ptr<UserDefaults> restart() {
    UserDefaults::resetStandardUserDefaults();
    return UserDefaults::standardUserDefaults();
  }
  testsupport::TempDir tmp_{"lw-defaults-test"};
  const std::string dir_ = tmp_.str();
};

TEST_F(UserDefaultsTest, EveryKindSurvivesARestart) {
  auto d = UserDefaults::standardUserDefaults();
  EXPECT_EQ(d->path(), dir_ + "/Library/Preferences/com.lingwifi.app.plist");
  d->setObject("token-小翎", "token");
  d->setObject(42, "count");
  d->setObject(-1, "negative");
  d->setObject(true, "flag");
  d->setObject(2.5, "ratio");
  d->setObject(Data("\x00\xFF", 2), "blob");
  d->setObject(Value::date(1700000000), "when");
  d->setObject(Array::create({1, "two"}), "list");
  d->setObject(Dictionary::create({{"nested", Array::create()}}), "map");

  auto r = restart();
  ASSERT_NE(r, d);
  EXPECT_EQ(r->stringForKey("token"), "token-小翎");
  EXPECT_EQ(r->integerForKey("count"), 42);
  EXPECT_EQ(r->integerForKey("negative"), -1);
  EXPECT_TRUE(r->boolForKey("flag"));
  EXPECT_EQ(r->doubleForKey("ratio"), 2.5);
  EXPECT_EQ(r->dataForKey("blob")->str(), std::string("\x00\xFF", 2));
  EXPECT_EQ(r->objectForKey("when").dateValue(), 1700000000);
  ASSERT_TRUE(r->arrayForKey("list"));
  EXPECT_TRUE(Value(r->arrayForKey("list")).isEqual(Value(Array::create({1, "two"}))));
  ASSERT_TRUE(r->dictionaryForKey("map"));
  EXPECT_EQ(r->dictionaryRepresentation()->count(), 9u);

  // The file is a binary property list.
  auto bytes = files::read(r->path());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->view().substr(0, 8), "bplist00");
}

TEST_F(UserDefaultsTest, TypedReadingsAndRemoval) {
  auto d = UserDefaults::standardUserDefaults();
  d->setObject("123abc", "text");
  d->setObject(7, "number");
  d->setObject(Array::create(), "list");
  EXPECT_EQ(d->integerForKey("text"), 123);
  EXPECT_EQ(d->stringForKey("number"), "7");
  EXPECT_FALSE(d->stringForKey("list"));
  EXPECT_FALSE(d->arrayForKey("text"));
  EXPECT_FALSE(d->dictionaryForKey("list"));
  EXPECT_FALSE(d->dataForKey("text"));
  EXPECT_EQ(d->integerForKey("list"), 0);
  EXPECT_FALSE(d->boolForKey("missing"));
  EXPECT_TRUE(d->objectForKey("missing").isNil());

  d->setObject(Value(), "text");  // nil removes
  d->removeObjectForKey("number");
  d->removeObjectForKey("never there");
  auto r = restart();
  EXPECT_TRUE(r->objectForKey("text").isNil());
  EXPECT_TRUE(r->objectForKey("number").isNil());
  EXPECT_TRUE(r->objectForKey("list").isArray());
}

TEST_F(UserDefaultsTest, NonPropertyListValuesAreRefused) {
  auto d = UserDefaults::standardUserDefaults();
  d->setObject("kept", "k");
  EXPECT_THROW(d->setObject(Value::null(), "k"), Exception);
  EXPECT_THROW(d->setObject(Array::create({Value::null()}), "k"), Exception);
  // Text the file cannot hold as it is, in a value, inside one or as the key, is refused when set,
  // never kept to fail every later write.
  EXPECT_THROW(d->setObject("caf\xE9", "k"), Exception);
  EXPECT_THROW(d->setObject(Dictionary::create({{"caf\xE9", 1}}), "k"), Exception);
  EXPECT_THROW(d->setObject("v", "caf\xE9"), Exception);
  EXPECT_EQ(d->stringForKey("k"), "kept");
  d->setObject("later", "other");
  EXPECT_EQ(restart()->stringForKey("other"), "later");
}

TEST_F(UserDefaultsTest, StoresACopyOfMutableCollections) {
  auto d = UserDefaults::standardUserDefaults();
  auto list = Array::create({1});
  d->setObject(list, "list");
  list->addObject(2);
  EXPECT_EQ(d->arrayForKey("list")->count(), 1u);
  EXPECT_EQ(restart()->arrayForKey("list")->count(), 1u);
}

TEST_F(UserDefaultsTest, ADamagedFileIsKeptAsideBeforeTheFirstWrite) {
  const std::string path = UserDefaults::standardUserDefaults()->path();
  struct Case {
    const char* what;
    std::string bytes;
    const char* aside;  // the copy the first write keeps
  } cases[] = {
      {"garbage", "bplist00 garbage", ".damaged"},
      {"not a dictionary", plist::writeBinary(Value(Array::create({1, 2})))->str(), ".damaged-2"},
      {"truncated", plist::writeBinary(Value(Dictionary::create({{"k", "v"}})))->str().substr(0, 20),
       ".damaged-3"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(files::writeAtomically(path, c.bytes)) << c.what;
    LogCapture capture;
    auto d = restart();
    EXPECT_EQ(d->dictionaryRepresentation()->count(), 0u) << c.what;
    EXPECT_TRUE(capture.contains("user defaults: bad")) << c.what;
    // Reading alone changes nothing on disk.
    EXPECT_EQ(files::read(path)->str(), c.bytes) << c.what;
    EXPECT_FALSE(files::exists(path + c.aside)) << c.what;

    d->setObject(1, "fresh");
    EXPECT_TRUE(capture.contains("user defaults: kept the damaged " + path + " as " + path + c.aside))
        << c.what;
    auto kept = files::read(path + c.aside);
    ASSERT_TRUE(kept) << c.what;
    EXPECT_EQ(kept->str(), c.bytes) << c.what;
    d->setObject(2, "again");  // one copy per damaged file
    EXPECT_EQ(restart()->integerForKey("fresh"), 1) << c.what;
  }
  EXPECT_EQ(files::contentsOfDirectory(sandbox::preferencesPath())->size(), 4u);
}

// Changes made together reach the file in one write: before the last Together ends the file holds none
// of them (a process ended then keeps the old state whole), after it all of them.
TEST_F(UserDefaultsTest, ChangesMadeTogetherAreWrittenInOneWrite) {
  auto d = UserDefaults::standardUserDefaults();
  d->setObject("living", "wait");
  const auto onDisk = [&] { return UserDefaults(d->path()).dictionaryRepresentation(); };
  {
    UserDefaults::Together outer(d);
    d->removeObjectForKey("wait");
    {
      UserDefaults::Together inner(d);
      d->setObject(7, "credit");
    }
    EXPECT_TRUE(d->objectForKey("wait").isNil());
    EXPECT_EQ(d->integerForKey("credit"), 7) << "read back before the write";
    EXPECT_FALSE(d->synchronize());
    auto file = onDisk();
    EXPECT_EQ(file->valueForKey("wait").str(), "living");
    EXPECT_TRUE(file->valueForKey("credit").isNil());
  }
  auto file = onDisk();
  EXPECT_TRUE(file->valueForKey("wait").isNil());
  EXPECT_EQ(file->valueForKey("credit").intValue(), 7);
  EXPECT_TRUE(d->synchronize());
}

// A Together is all or nothing: a body that throws half-way leaves none of its changes, neither on file
// nor in memory, whether it ends the last Together or a nested one whose exception the outer body takes;
// the outer body's own changes are written when it ends.
TEST_F(UserDefaultsTest, ATogetherWhoseBodyThrowsLeavesNoneOfItsChanges) {
  auto d = UserDefaults::standardUserDefaults();
  d->setObject("living", "wait");
  const auto onDisk = [&] { return UserDefaults(d->path()).dictionaryRepresentation(); };
  const auto body = [&](const char* credit) {
    UserDefaults::Together together(d);
    d->removeObjectForKey("wait");
    d->setObject(7, credit);
    throw std::runtime_error("cut half-way");
  };
  EXPECT_THROW(body("credit"), std::runtime_error);
  EXPECT_EQ(d->stringForKey("wait"), "living");
  EXPECT_TRUE(d->objectForKey("credit").isNil());
  EXPECT_TRUE(d->synchronize());
  EXPECT_EQ(onDisk()->valueForKey("wait").str(), "living");
  EXPECT_TRUE(onDisk()->valueForKey("credit").isNil());
  {
    UserDefaults::Together outer(d);
    d->setObject(1, "outer");
    EXPECT_THROW(body("inner"), std::runtime_error);
    EXPECT_EQ(d->stringForKey("wait"), "living");
    EXPECT_TRUE(d->objectForKey("inner").isNil());
  }
  auto file = onDisk();
  EXPECT_EQ(file->valueForKey("wait").str(), "living");
  EXPECT_TRUE(file->valueForKey("inner").isNil());
  EXPECT_EQ(file->valueForKey("outer").intValue(), 1);
  EXPECT_TRUE(restart()->objectForKey("inner").isNil());
}

// Any thread may write: a value another thread set while a Together of the main thread lived is not that
// Together's change, so its rollback keeps it, in memory and on file.
TEST_F(UserDefaultsTest, ATogetherRolledBackKeepsWhatAnotherThreadSetMeanwhile) {
  auto d = UserDefaults::standardUserDefaults();
  const auto body = [&] {
    UserDefaults::Together together(d);
    d->setObject(7, "credit");
    std::thread([&] { d->setObject("T0K3N", "deviceToken"); }).join();
    throw std::runtime_error("cut half-way");
  };
  EXPECT_THROW(body(), std::runtime_error);
  EXPECT_TRUE(d->objectForKey("credit").isNil());
  EXPECT_EQ(d->stringForKey("deviceToken"), "T0K3N");
  EXPECT_TRUE(d->synchronize());
  EXPECT_EQ(restart()->stringForKey("deviceToken"), "T0K3N");
}

// A restart while changes are held loses them, as a process ended then would, and the old instance never
// writes over what the new run wrote.
TEST_F(UserDefaultsTest, ARestartWhileChangesAreHeldLosesThemAndNothingOfTheNextRun) {
  auto old = UserDefaults::standardUserDefaults();
  old->setObject("living", "wait");
  {
    UserDefaults::Together together(old);
    old->removeObjectForKey("wait");
    auto next = restart();
    EXPECT_EQ(next->stringForKey("wait"), "living");
    next->setObject(1, "next");
  }
  old->setObject(2, "late");
  auto file = UserDefaults(old->path()).dictionaryRepresentation();
  EXPECT_EQ(file->valueForKey("wait").str(), "living");
  EXPECT_EQ(file->valueForKey("next").intValue(), 1);
  EXPECT_TRUE(file->valueForKey("late").isNil());
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
  auto d = UserDefaults::standardUserDefaults();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([d, t] {
      for (int i = 0; i < 25; ++i) {
        d->setObject(i, "t" + std::to_string(t) + "-" + std::to_string(i));
        (void)d->integerForKey("t0-0");
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_TRUE(d->synchronize());
  EXPECT_EQ(restart()->dictionaryRepresentation()->count(), 100u);
}

}  // namespace
}  // namespace base
