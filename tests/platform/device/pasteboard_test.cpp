#include "platform/device/pasteboard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/files.h"
#include "platform/base/plist.h"
#include "platform/base/uuid.h"
#include "platform/device/pasteboard_store.h"
#include "tests/support/temp_dir.h"

namespace device {
namespace {

namespace fs = std::filesystem;

class PasteboardFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    Pasteboard::setStorageFolder(folder.str());
    Pasteboard::resetAll();
  }
  void TearDown() override {
    Pasteboard::setStorageFolder("");
    Pasteboard::resetAll();
  }
  // A new process of every app: only the files remain.
  void restart() { Pasteboard::resetAll(); }
  std::string fileOf(const std::string& name) const { return *PasteboardStore(folder.str()).pathFor(name); }
  void writeFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(fileOf(name), std::ios::binary) << bytes;
  }
  static std::string plistBytes(const base::Value& v) { return base::plist::writeBinary(v)->str(); }

  testsupport::TempDir folder{"lw-pasteboards"};
};

TEST_F(PasteboardFilesTest, PersistentPasteboardsSurviveARestartAndOthersDoNot) {
  auto record = base::Dictionary::create({{"command", "1010"}, {"thumbData", base::Data("\xff\xd8", 2)}});
  auto kept = Pasteboard::withName("wechat_register");
  kept->setPersistent(true);
  kept->setValue(base::Value::fromDictionary(record), "content");
  auto passing = Pasteboard::withName("scratch");
  passing->setString("gone after a restart");
  Pasteboard::general()->setString("copied text");

  restart();
  auto back = Pasteboard::withName("wechat_register", false);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isPersistent());
  EXPECT_EQ(back->valueForType("content"), base::Value::fromDictionary(record));
  EXPECT_FALSE(Pasteboard::withName("scratch", false));
  EXPECT_EQ(Pasteboard::general()->string(), "copied text") << "the general pasteboard is persistent";

  // Clearing the item is a change like any other; ending persistence or removing forgets the file.
  back->setData(base::Data(), "content");
  restart();
  EXPECT_EQ(Pasteboard::withName("wechat_register", false)->dataForType("content")->size(), 0u);
  Pasteboard::withName("wechat_register", false)->setPersistent(false);
  restart();
  EXPECT_FALSE(Pasteboard::withName("wechat_register", false));
  auto removed = Pasteboard::withName("to-remove");
  removed->setPersistent(true);
  Pasteboard::remove("to-remove");
  restart();
  EXPECT_FALSE(Pasteboard::withName("to-remove", false));
}

TEST_F(PasteboardFilesTest, NamesBecomeFileNamesInsideTheFolder) {
  struct Case {
    std::string name, file;
  };
  for (const Case& c : std::vector<Case>{{"wechat_data", "wechat_data.pasteboard"},
                                         {"com.example.slot-1", "com%2Eexample%2Eslot-1.pasteboard"},
                                         {"..", "%2E%2E.pasteboard"},
                                         {"../../etc/passwd", "%2E%2E%2F%2E%2E%2Fetc%2Fpasswd.pasteboard"},
                                         {"a b/\xe5\xbe\xae", "a%20b%2F%E5%BE%AE.pasteboard"}}) {
    EXPECT_EQ(PasteboardStore::fileNameFor(c.name), c.file) << c.name;
    auto board = Pasteboard::withName(c.name);
    board->setPersistent(true);
    board->setString(c.name);
    EXPECT_TRUE(fs::is_regular_file(folder.path() / c.file)) << c.name;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 5);
  restart();
  EXPECT_EQ(Pasteboard::withName("../../etc/passwd", false)->string(), "../../etc/passwd");

  // A name too long for a file, or an empty one, stays in memory only.
  EXPECT_FALSE(PasteboardStore::fileNameFor(""));
  const std::string longName(100, '.');
  EXPECT_FALSE(PasteboardStore::fileNameFor(longName));
  auto inMemory = Pasteboard::withName(longName);
  inMemory->setPersistent(true);
  inMemory->setString("x");
  EXPECT_EQ(inMemory->string(), "x");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 5);
}

// Files are shared with every app of the phone: whatever one holds, reading it never throws, never
// waits and never trusts it; a file that does not read well is no pasteboard.
TEST_F(PasteboardFilesTest, AFileThatDoesNotReadWellIsNoPasteboard) {
  auto items = [](base::Value list) {
    return base::Value::fromDictionary(base::Dictionary::create({{"name", "slot"}, {"items", list}}));
  };
  auto one = base::Value::fromArray(
      base::Array::create({base::Value::fromDictionary(base::Dictionary::create({{"content", "x"}}))}));
  ASSERT_TRUE(PasteboardStore(folder.str()).load("slot") == std::nullopt);
  writeFile("slot", plistBytes(items(one)));
  ASSERT_TRUE(PasteboardStore(folder.str()).load("slot")) << "the well-formed file the cases break";

  struct Case {
    const char* what;
    std::function<void()> plant;
  };
  const std::string good = plistBytes(items(one));
  std::vector<Case> cases = {
      {"garbage", [&] { writeFile("slot", "bplist00\xff\xff\xff garbage"); }},
      {"truncated", [&] { writeFile("slot", good.substr(0, good.size() / 2)); }},
      {"empty", [&] { writeFile("slot", ""); }},
      {"not a dictionary", [&] { writeFile("slot", plistBytes(one)); }},
      {"another pasteboard's file",
       [&] {
         writeFile("slot", plistBytes(base::Value::fromDictionary(
                               base::Dictionary::create({{"name", "other"}, {"items", one}}))));
       }},
      {"items not a list", [&] { writeFile("slot", plistBytes(items("x"))); }},
      {"an item not a dictionary",
       [&] { writeFile("slot", plistBytes(items(base::Value::fromArray(base::Array::create({"x"}))))); }},
      {"larger than the bound",
       [&] {
         writeFile("slot", good);
         fs::resize_file(fileOf("slot"), PasteboardStore::kMaxFileBytes + 1);
       }},
      {"a link to a good file",
       [&] {
         writeFile("elsewhere", good);
         fs::create_symlink(fileOf("elsewhere"), fileOf("slot"));
       }},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(fileOf("slot").c_str(), 0600), 0); }},
      {"a folder", [&] { fs::create_directory(fileOf("slot")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(fileOf("slot"), ec);
    c.plant();
    restart();
    EXPECT_FALSE(PasteboardStore(folder.str()).load("slot"));
    EXPECT_FALSE(Pasteboard::withName("slot", false));
    auto fresh = Pasteboard::withName("slot", true);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->items().empty());
    EXPECT_FALSE(fresh->isPersistent());
  }
  // Writing a persistent pasteboard replaces whatever was there.
  fs::remove_all(fileOf("slot"));
  writeFile("slot", "junk");
  restart();
  auto board = Pasteboard::withName("slot");
  board->setPersistent(true);
  board->setString("mine");
  restart();
  EXPECT_EQ(Pasteboard::withName("slot", false)->string(), "mine");
}

TEST_F(PasteboardFilesTest, AValueNoFileCanHoldStaysInMemoryAndTheOldFileGoes) {
  auto board = Pasteboard::withName("slot");
  board->setPersistent(true);
  board->setString("old");
  struct Thing : base::Object {
    std::string className() const override { return "Thing"; }
  };
  board->setValue(base::Value(std::make_shared<Thing>()), "thing");
  EXPECT_TRUE(board->valueForType("thing").isObject());
  restart();
  EXPECT_FALSE(Pasteboard::withName("slot", false)) << "the stale \"old\" must not come back";
}

// The device folder and its files are private with the umask at 0, in a parent open to all; a FIFO
// or a link in a pasteboard's place is neither replaced nor removed.
TEST_F(PasteboardFilesTest, FilesArePrivateAndOnlyRegularFilesAreReplaced) {
  ASSERT_EQ(::chmod(folder.str().c_str(), 0777), 0);
  const std::string device = folder / "device";
  Pasteboard::setStorageFolder(device);
  const mode_t old = ::umask(0);
  auto board = Pasteboard::withName("slot");
  board->setPersistent(true);
  board->setString("kept");
  ::umask(old);
  struct stat st;
  ASSERT_EQ(::stat(device.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat((device + "/" + *PasteboardStore::fileNameFor("slot")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  const std::string target = folder / "target";
  std::ofstream(target) << "target";
  ASSERT_EQ(::mkfifo((device + "/" + *PasteboardStore::fileNameFor("fifo")).c_str(), 0600), 0);
  ASSERT_EQ(::symlink(target.c_str(), (device + "/" + *PasteboardStore::fileNameFor("link")).c_str()), 0);
  for (const char* name : {"fifo", "link"}) {
    EXPECT_FALSE(PasteboardStore(device).save(name, {{{"public.text", base::Value("x")}}})) << name;
    ASSERT_EQ(::lstat((device + "/" + *PasteboardStore::fileNameFor(name)).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & S_IFMT, std::string(name) == "fifo" ? S_IFIFO : S_IFLNK) << name;
  }
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "target");
}

TEST_F(PasteboardFilesTest, UniqueNamesSkipThoseKeptInFiles) {
  auto first = Pasteboard::unique();
  first->setPersistent(true);
  restart();
  auto second = Pasteboard::unique();
  EXPECT_NE(second->name(), first->name());
  EXPECT_TRUE(Pasteboard::withName(first->name(), false));
}

// A unique pasteboard may carry a secret for one other app: its name is 128 random bits, so an app
// that counts or guesses names does not find it.
TEST(PasteboardUniqueNames, AreRandomUuidsNotACount) {
  constexpr size_t kBoards = 32;
  std::set<std::string> names;
  std::vector<std::set<char>> digits(32);
  for (size_t i = 0; i < kBoards; ++i) {
    auto board = Pasteboard::unique();
    auto uuid = base::parseUuid(board->name());
    ASSERT_TRUE(uuid) << board->name();
    names.insert(board->name());
    const std::string compact = base::uuidString(*uuid, base::UuidStyle::Compact);
    for (size_t d = 0; d < compact.size(); ++d) digits[d].insert(compact[d]);
    Pasteboard::remove(board->name());
  }
  EXPECT_EQ(names.size(), kBoards);
  // Every digit varies: no part of the name is fixed or counts slowly.
  for (size_t d = 0; d < digits.size(); ++d) EXPECT_GT(digits[d].size(), 1u) << "digit " << d;
}

TEST(PasteboardWithoutStorage, NothingIsWritten) {
  ASSERT_EQ(Pasteboard::storageFolder(), "");
  auto board = Pasteboard::withName("kept");
  board->setPersistent(true);
  board->setString("x");
  Pasteboard::resetAll();
  EXPECT_FALSE(Pasteboard::withName("kept", false));
}

}  // namespace
}  // namespace device
