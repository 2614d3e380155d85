/*
 * Tests KeychainStore, which keeps keychain items in a store file and a key file inside one folder
 * and answers each call with an OSStatus code. Each test gets a fresh temporary folder from the
 * fixture, whose store folder does not yet exist, and builds items and queries with small helpers.
 * The cases run from the basic add, copy, update and remove codes and the matching rules, through
 * what is written to disk and how damaged, unreadable or unusable files and folders are reported,
 * to concurrent writers and how the default and shared folders are chosen from the environment.
 */
#include "platform/security/keychain_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/base/log.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace security;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as bytes; a file that cannot be opened reads as empty.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& path, std::string_view bytes) {
  // Truncates first, so the file holds exactly these bytes.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

unsigned modeOf(const fs::path& path) {
  struct stat st {};
  // lstat, so for a link this is the link's own mode; a failure is reported without stopping the
  // test.
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  // Keeps only the permission bits, e.g. 0600.
  return st.st_mode & 0777;
}

// An item with only service, account and data set; the other fields keep their defaults.
KeychainItem item(std::string service, std::string account, std::string data) {
  KeychainItem it;
  it.service = std::move(service);
  it.account = std::move(account);
  it.data = std::move(data);
  return it;
}

// A missing service or account matches any, so query(std::nullopt) matches items of every service.
KeychainQuery query(std::optional<std::string> service, std::optional<std::string> account = std::nullopt) {
  KeychainQuery q;
  q.service = std::move(service);
  q.account = std::move(account);
  return q;
}

// A fresh folder per test; the store folder is a child that does not exist yet.
class KeychainStoreTest : public testing::Test {
 protected:
  std::optional<std::string> dataOf(KeychainStore& store, const std::string& service,
                                    const std::string& account, OSStatus* status = nullptr) {
    std::vector<KeychainItem> items;
    // Asks for at most one item and returns its data, or nothing on any status but success, which
    // is passed back through status when given.
    OSStatus s = store.copyMatching(query(service, account), &items, 1);
    if (status) *status = s;
    if (s != errSecSuccess) return std::nullopt;
    return items.at(0).data;
  }

  testsupport::TempDir tmp_{"lw-keychain-test"};
  const fs::path root_ = tmp_.path();
  // Not created here, so a test can check that the store creates it only when it writes.
  const fs::path folder_ = root_ / "keychain";
};

TEST_F(KeychainStoreTest, AddCopyUpdateDeleteCodes) {
  KeychainStore store(folder_);
  OSStatus status;
  EXPECT_EQ(dataOf(store, "com.tamsel", "uuid", &status), std::nullopt);
  EXPECT_EQ(status, errSecItemNotFound);
  EXPECT_FALSE(fs::exists(folder_));  // reading makes nothing

  EXPECT_EQ(store.add(item("com.tamsel", "uuid", "abc")), errSecSuccess);
  // Service and account together identify an item, so a second add under the same pair is a
  // duplicate.
  EXPECT_EQ(store.add(item("com.tamsel", "uuid", "other")), errSecDuplicateItem);
  EXPECT_EQ(store.add(item("com.tamsel", "second", "")), errSecSuccess);  // empty secret is fine
  EXPECT_EQ(dataOf(store, "com.tamsel", "uuid"), "abc");
  EXPECT_EQ(dataOf(store, "com.tamsel", "second"), "");

  KeychainChanges changes;
  changes.data = "def";
  changes.label = "the uuid";
  EXPECT_EQ(store.update(query("com.tamsel", "uuid"), changes), errSecSuccess);
  EXPECT_EQ(store.update(query("com.tamsel", "missing"), changes), errSecItemNotFound);
  // An update with no changes is a parameter error.
  EXPECT_EQ(store.update(query("com.tamsel", "uuid"), KeychainChanges{}), errSecParam);
  // Renaming onto an existing identity is refused and changes nothing.
  KeychainChanges rename;
  rename.account = "uuid";
  EXPECT_EQ(store.update(query("com.tamsel", "second"), rename), errSecDuplicateItem);
  EXPECT_EQ(dataOf(store, "com.tamsel", "second"), "");

  std::vector<KeychainItem> items;
  ASSERT_EQ(store.copyMatching(query("com.tamsel"), &items), errSecSuccess);
  ASSERT_EQ(items.size(), 2u);  // oldest first
  EXPECT_EQ(items[0].account, "uuid");
  EXPECT_EQ(items[0].data, "def");
  EXPECT_EQ(items[0].label, "the uuid");
  // Dates are set on add, and the update moved the modification date on, never before creation.
  EXPECT_GT(items[0].creationDate, 0);
  EXPECT_GE(items[0].modificationDate, items[0].creationDate);
  EXPECT_EQ(items[1].account, "second");

  EXPECT_EQ(store.remove(query("com.tamsel", "uuid")), errSecSuccess);
  EXPECT_EQ(store.remove(query("com.tamsel", "uuid")), errSecItemNotFound);
  EXPECT_EQ(dataOf(store, "com.tamsel", "uuid", &status), std::nullopt);
  EXPECT_EQ(status, errSecItemNotFound);
  EXPECT_EQ(store.remove(query(std::nullopt)), errSecSuccess);  // everything
  // The output is cleared even when nothing matches.
  EXPECT_EQ(store.copyMatching(query(std::nullopt), &items), errSecItemNotFound);
  EXPECT_TRUE(items.empty());
}

TEST_F(KeychainStoreTest, MatchingByGroupAndSynchronizable) {
  KeychainStore store(folder_);
  KeychainItem grouped = item("s", "a", "grouped");
  grouped.accessGroup = "team.shared";
  KeychainItem synced = item("s", "a", "synced");
  synced.synchronizable = true;
  ASSERT_EQ(store.add(item("s", "a", "plain")), errSecSuccess);
  ASSERT_EQ(store.add(grouped), errSecSuccess);  // another group: another item
  ASSERT_EQ(store.add(synced), errSecSuccess);   // synchronizable: another item
  ASSERT_EQ(store.add(item("t", "a", "other service")), errSecSuccess);

  auto datas = [&](KeychainQuery q) {
    std::vector<KeychainItem> items;
    store.copyMatching(q, &items);
    std::vector<std::string> out;
    for (const auto& it : items) out.push_back(it.data);
    return out;
  };
  using V = std::vector<std::string>;
  // A query naming no group or synchronizable setting matches every group but only items that are
  // not synchronizable, in the order they were added.
  EXPECT_EQ(datas(query("s", "a")), (V{"plain", "grouped"}));
  KeychainQuery any = query("s");
  any.synchronizable = Synchronizable::Any;
  EXPECT_EQ(datas(any), (V{"plain", "grouped", "synced"}));
  any.synchronizable = Synchronizable::Yes;
  EXPECT_EQ(datas(any), (V{"synced"}));
  KeychainQuery group = query("s");
  group.accessGroup = "team.shared";
  EXPECT_EQ(datas(group), (V{"grouped"}));
  group.accessGroup = "";  // the default group
  EXPECT_EQ(datas(group), (V{"plain"}));
  // No service matches across services; the synchronizable item still stays out.
  EXPECT_EQ(datas(query(std::nullopt, "a")), (V{"plain", "grouped", "other service"}));
  std::vector<KeychainItem> one;
  // A limit of 1 stops after the first match.
  EXPECT_EQ(store.copyMatching(query("s"), &one, 1), errSecSuccess);
  EXPECT_EQ(one.size(), 1u);
}

TEST_F(KeychainStoreTest, InvalidTextIsAParameterError) {
  KeychainStore store(folder_);
  // Service text must be valid UTF-8; a lone 0xff byte makes it a parameter error.
  EXPECT_EQ(store.add(item("s\xff", "a", "x")), errSecParam);
  KeychainItem badLabel = item("s", "a", "\xff binary data is fine");
  // A label must be valid UTF-8 too: 0xc3 alone starts a two-byte sequence that never ends, while
  // the data may hold any bytes.
  badLabel.label = "\xc3";
  EXPECT_EQ(store.add(badLabel), errSecParam);
  badLabel.label.reset();
  EXPECT_EQ(store.add(badLabel), errSecSuccess);
  KeychainChanges changes;
  changes.account = "\xed\xa0\x80";  // a surrogate
  // The failed update changes nothing, as the read below shows.
  EXPECT_EQ(store.update(query("s"), changes), errSecParam);
  EXPECT_EQ(dataOf(store, "s", "a"), "\xff binary data is fine");
}

// A re-created store (a new process, or the app reinstalled) reads what the last one wrote.
TEST_F(KeychainStoreTest, PersistsAcrossRecreation) {
  std::string secret(300, '\0');
  // Every byte value, NUL included, cycled over 300 bytes.
  for (size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<char>(i);
  {
    KeychainStore store(folder_);
    // A non-ASCII account checks that UTF-8 text survives the round trip.
    KeychainItem it = item("com.tamsel", "用户", secret);
    it.label = "label";
    it.accessGroup = "group";
    it.accessible = "ak";
    ASSERT_EQ(store.add(it), errSecSuccess);
  }
  KeychainStore again(folder_);
  std::vector<KeychainItem> items;
  ASSERT_EQ(again.copyMatching(query("com.tamsel", "用户"), &items), errSecSuccess);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].data, secret);
  EXPECT_EQ(items[0].label, "label");
  EXPECT_EQ(items[0].accessGroup, "group");
  EXPECT_EQ(items[0].accessible, "ak");
  // Synchronizable was never set and reads back false.
  EXPECT_FALSE(items[0].synchronizable);
}

TEST_F(KeychainStoreTest, FilesArePrivateAndSecretsNotInTheClear) {
  KeychainStore store(folder_);
  ASSERT_EQ(store.add(item("service-name", "account-name", "secret-password-text")), errSecSuccess);
  ASSERT_EQ(store.add(item("service-name", "second", "x")), errSecSuccess);  // a rewrite keeps the modes
  // The folder is private to its owner (0700) and both files are 0600.
  EXPECT_EQ(modeOf(folder_), 0700u);
  EXPECT_EQ(modeOf(folder_ / KeychainStore::kStoreFileName), 0600u);
  EXPECT_EQ(modeOf(folder_ / KeychainStore::kKeyFileName), 0600u);
  std::string onDisk = readAll(folder_ / KeychainStore::kStoreFileName);
  // The service and account names are hidden as well as the secret.
  for (const char* clear : {"secret-password-text", "account-name", "service-name"}) {
    EXPECT_EQ(onDisk.find(clear), std::string::npos) << clear;
  }
  // No temporary files are left behind.
  for (const auto& entry : fs::directory_iterator(folder_)) {
    // A name starting with a dot is taken as a leftover temporary file.
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
}

TEST_F(KeychainStoreTest, DamagedStoreReportsDecodeAndIsSetAsideOnAdd) {
  struct Damage {
    const char* name;
    void (*apply)(const fs::path& folder);
  };
  const Damage damages[] = {
      {"garbage", [](const fs::path& f) { writeAll(f / KeychainStore::kStoreFileName, "not a keychain"); }},
      {"empty", [](const fs::path& f) { writeAll(f / KeychainStore::kStoreFileName, ""); }},
      {"flipped bit",
       [](const fs::path& f) {
         std::string bytes = readAll(f / KeychainStore::kStoreFileName);
         // Flips bit 0x20 of the middle byte.
         bytes[bytes.size() / 2] ^= 0x20;
         writeAll(f / KeychainStore::kStoreFileName, bytes);
       }},
      {"truncated",
       [](const fs::path& f) {
         std::string bytes = readAll(f / KeychainStore::kStoreFileName);
         writeAll(f / KeychainStore::kStoreFileName, bytes.substr(0, bytes.size() - 1));
       }},
      {"key lost", [](const fs::path& f) { fs::remove(f / KeychainStore::kKeyFileName); }},
      {"key replaced",
       [](const fs::path& f) { writeAll(f / KeychainStore::kKeyFileName, std::string(32, 'k')); }},
      {"key short", [](const fs::path& f) { writeAll(f / KeychainStore::kKeyFileName, "short"); }},
  };
  // Each damage starts from a new folder holding one good item, so what follows sees only that
  // damage.
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    fs::remove_all(folder_);
    KeychainStore store(folder_);
    ASSERT_EQ(store.add(item("s", "a", "before")), errSecSuccess);
    const std::string original = readAll(folder_ / KeychainStore::kStoreFileName);
    damage.apply(folder_);

    std::vector<KeychainItem> items;
    {
      base::LogCapture log;
      // Reading damaged data is a decode error, logged with the store file's path.
      EXPECT_EQ(store.copyMatching(query("s"), &items), errSecDecode);
      EXPECT_TRUE(
          log.contains("keychain: the store " + (folder_ / "keychain.db").string() + " is damaged ("));
    }
    KeychainChanges changes;
    changes.data = "x";
    EXPECT_EQ(store.update(query("s"), changes), errSecDecode);
    // Update and remove refuse too, rather than writing over the damaged file.
    EXPECT_EQ(store.remove(query("s")), errSecDecode);
    EXPECT_FALSE(fs::exists(folder_ / "keychain.db.corrupt"));  // nothing overwritten yet

    // Only an add moves the damaged store aside as keychain.db.corrupt and starts a new one; the
    // same service and account would otherwise be a duplicate, so the old item is gone.
    EXPECT_EQ(store.add(item("s", "a", "after")), errSecSuccess);
    EXPECT_EQ(dataOf(store, "s", "a"), "after");
    EXPECT_TRUE(fs::exists(folder_ / "keychain.db.corrupt"));
    // The key file, rewritten or not, stays private.
    EXPECT_EQ(modeOf(folder_ / KeychainStore::kKeyFileName), 0600u);
  }
}

// A store or key file that cannot be read says nothing about its contents: it is reported and left
// exactly as it is, even by an add. (The tests run as root, so "unreadable" is a name that is not a
// regular file: a folder, a FIFO, a symbolic link.)
TEST_F(KeychainStoreTest, UnreadableFilesAreLeftUntouched) {
  struct Case {
    const char* what;
    const char* file;
    void (*apply)(const fs::path& file);
  } cases[] = {
      {"key is a folder", KeychainStore::kKeyFileName, [](const fs::path& f) { fs::create_directory(f); }},
      {"key is a FIFO", KeychainStore::kKeyFileName,
       [](const fs::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }},
      {"key is a link", KeychainStore::kKeyFileName,
       [](const fs::path& f) { fs::create_symlink(f.parent_path() / "key.real", f); }},
      {"store is a folder", KeychainStore::kStoreFileName,
       [](const fs::path& f) { fs::create_directory(f); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    KeychainStore store(folder_);
    ASSERT_EQ(store.add(item("s", "a", "before")), errSecSuccess);
    const fs::path file = folder_ / c.file;
    // Moves the real file to key.real and puts a folder, FIFO or link in its place; the link
    // points at the real key, so even a readable target behind a link is refused.
    fs::rename(file, folder_ / "key.real");
    c.apply(file);
    // The bytes to guard are the store file's, which live in key.real when the store itself was
    // moved.
    const fs::path storeFile =
        folder_ /
        (c.file == std::string(KeychainStore::kStoreFileName) ? "key.real" : KeychainStore::kStoreFileName);
    const std::string storeBytes = readAll(storeFile);

    base::LogCapture log;
    std::vector<KeychainItem> items;
    // Every call reports not available, not a decode error, and add sets nothing aside.
    EXPECT_EQ(store.copyMatching(query("s"), &items), errSecNotAvailable);
    EXPECT_EQ(store.add(item("s", "b", "x")), errSecNotAvailable);
    EXPECT_EQ(store.remove(query("s")), errSecNotAvailable);
    EXPECT_TRUE(log.contains("keychain: cannot read " + file.string() + ": "));
    EXPECT_FALSE(fs::exists(folder_ / "keychain.db.corrupt"));
    EXPECT_FALSE(fs::exists(folder_ / "device.key.corrupt"));
    // The store bytes are unchanged.
    EXPECT_EQ(readAll(storeFile), storeBytes);

    // Once readable again, nothing was lost.
    fs::remove(file);
    fs::rename(folder_ / "key.real", file);
    EXPECT_EQ(dataOf(store, "s", "a"), "before");
  }
}

// A plain file given as the folder, or a folder others may write to, is refused.
TEST_F(KeychainStoreTest, UnusableFolderIsNotAvailable) {
  writeAll(root_ / "file", "x");
  // A regular file where the folder should be makes every call unavailable.
  KeychainStore onFile(root_ / "file");
  EXPECT_EQ(onFile.add(item("s", "a", "x")), errSecNotAvailable);
  std::vector<KeychainItem> items;
  EXPECT_EQ(onFile.copyMatching(query("s"), &items), errSecNotAvailable);

  fs::create_directory(folder_);
  // A folder that everyone may write to is refused even though it exists.
  fs::permissions(folder_, fs::perms(0777));
  KeychainStore open(folder_);
  EXPECT_EQ(open.add(item("s", "a", "x")), errSecNotAvailable);

  // The path is a link to a private 0700 folder and is still refused.
  fs::create_symlink(root_ / "elsewhere", root_ / "link");
  fs::create_directory(root_ / "elsewhere", root_);
  fs::permissions(root_ / "elsewhere", fs::perms(0700));
  KeychainStore linked(root_ / "link");
  EXPECT_EQ(linked.add(item("s", "a", "x")), errSecNotAvailable);
}

TEST_F(KeychainStoreTest, ConcurrentWritersLoseNothing) {
  KeychainStore first(folder_), second(folder_);  // two stores: only the file lock orders them
  std::vector<std::thread> threads;
  // Four threads add ten items each under distinct accounts "t-i", alternating between the two
  // stores; all 40 must be there at the end.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        KeychainStore& store = (i % 2) ? first : second;
        EXPECT_EQ(store.add(item("s", std::to_string(t) + "-" + std::to_string(i), "v")), errSecSuccess);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<KeychainItem> items;
  EXPECT_EQ(first.copyMatching(query("s"), &items), errSecSuccess);
  EXPECT_EQ(items.size(), 40u);
}

TEST_F(KeychainStoreTest, SharedStoreFolder) {
  // The environment names the default folder; tests point the shared store elsewhere.
  setenv("LW_KEYCHAIN", (root_ / "from-env").c_str(), 1);
  // LW_KEYCHAIN names the folder directly.
  EXPECT_EQ(KeychainStore::defaultFolder(), root_ / "from-env");
  unsetenv("LW_KEYCHAIN");
  setenv("XDG_DATA_HOME", root_.c_str(), 1);
  // Otherwise the folder is lw-keychain under XDG_DATA_HOME.
  EXPECT_EQ(KeychainStore::defaultFolder(), root_ / "lw-keychain");
  // The XDG rule: a relative XDG_DATA_HOME is ignored; the home folder's .local/share is next.
  const char* home = getenv("HOME");
  const std::string savedHome = home ? home : "";
  setenv("HOME", (root_ / "home").c_str(), 1);
  for (const char* data : {"relative/data", ""}) {
    setenv("XDG_DATA_HOME", data, 1);
    EXPECT_EQ(KeychainStore::defaultFolder(), root_ / "home/.local/share/lw-keychain") << data;
  }
  unsetenv("XDG_DATA_HOME");
  // Without XDG_DATA_HOME the home folder rule applies too.
  EXPECT_EQ(KeychainStore::defaultFolder(), root_ / "home/.local/share/lw-keychain");
  unsetenv("HOME");
  // Without HOME the folder must still not fall back under /tmp.
  EXPECT_EQ(KeychainStore::defaultFolder().string().rfind("/tmp", 0), std::string::npos);
  // Restores HOME and points XDG_DATA_HOME at the temp folder, so the default shared folder stays
  // inside it.
  if (home) setenv("HOME", savedHome.c_str(), 1);
  setenv("XDG_DATA_HOME", root_.c_str(), 1);

  KeychainStore::setSharedFolderForTesting(folder_);
  // shared() follows the override.
  EXPECT_EQ(KeychainStore::shared().folder(), folder_);
  ASSERT_EQ(KeychainStore::shared().add(item("s", "a", "shared")), errSecSuccess);
  EXPECT_EQ(dataOf(KeychainStore::shared(), "s", "a"), "shared");
  // An empty path clears the override; with XDG_DATA_HOME set, the default is root_/lw-keychain.
  KeychainStore::setSharedFolderForTesting({});
  EXPECT_EQ(KeychainStore::shared().folder(), root_ / "lw-keychain");
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
