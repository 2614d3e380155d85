#include "src/Config/UserManager.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app_env.h"
#include "platform/base/files.h"
#include "platform/base/log.h"
#include "platform/base/user_defaults.h"
#include "src/Config/ZQCache.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/Libs/KSKeychain/KSKeychain.h"

namespace {

base::Value record(const char* json) {
  return JSONCodecDeserializing::objectFromJSONString(json);
}

const char* kRecord =
    R"({"sid":"s-1","uid":"123","session":"0123456789abcdef0123456789abcdef","device":"d","expire":1700000000,)"
    R"("mobile":"13800138000","nick":"Li","gender":"1","account":"13800138000","pwd":"secret-pwd","status":null})";

const char* kOtherRecord =
    R"({"sid":"s-2","uid":456,"session":"fedcba9876543210fedcba9876543210","account":"13900000000",)"
    R"("pwd":"other-pwd"})";

// A folder that cannot be written, by root either: a regular file stands in its place until
// restore() (or the end of the scope) puts the folder back.
class FolderOutOfUse {
 public:
  explicit FolderOutOfUse(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::rename(folder_, aside());
    EXPECT_TRUE(base::files::writeAtomically(folder_.string(), std::string_view("not a folder")));
  }
  ~FolderOutOfUse() { restore(); }
  void restore() {
    if (restored_) return;
    restored_ = true;
    std::filesystem::remove(folder_);
    std::filesystem::rename(aside(), folder_);
  }

 private:
  std::filesystem::path aside() const { return folder_.string() + ".aside"; }
  std::filesystem::path folder_;
  bool restored_ = false;
};

class UserManagerTest : public AppEnvTest {
 protected:
  std::string defaultsFileText() {
    auto data = base::files::read(base::UserDefaults::standardUserDefaults()->path());
    return data ? data->str() : std::string();
  }
};

TEST_F(UserManagerTest, LoggedInUserSurvivesARestart) {
  UserManager::sharedManager()->savePassword(true);
  UserManager::sharedManager()->setCurrentUser(record(kRecord));
  restart();

  auto manager = UserManager::sharedManager();
  ASSERT_TRUE(manager->checkUserIsLogin());
  auto user = manager->getCurrentUser();
  EXPECT_EQ(user->userId(), 123);  // "uid" given as text
  EXPECT_EQ(user->sid(), "s-1");
  EXPECT_EQ(user->session(), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(user->pwd(), "secret-pwd");
  EXPECT_EQ(user->expireTime(), "1700000000");
  EXPECT_EQ(user->nickName(), "Li");
  EXPECT_EQ(user->sex(), "1");
  EXPECT_FALSE(user->status());  // JSON null
  EXPECT_TRUE(user->isSave());
  EXPECT_FALSE(user->autoLogin());
  EXPECT_EQ(manager->getLastUser()->account(), "13800138000");
  // The record reads back whole, secrets included.
  EXPECT_TRUE(manager->getCurrentUserInfo().isEqual(record(kRecord)));
  EXPECT_TRUE(manager->getLastUserInfo().isEqual(record(kRecord)));
}

// Two runs on one keychain: a log-out in one removes the current user's secrets under the other's
// stored record. That record says its secrets went to the keychain, so finding none it starts logged
// out instead of showing a user whose every call goes out unsigned.
TEST_F(UserManagerTest, ACurrentUserWhoseKeychainItemIsGoneStartsLoggedOut) {
  UserManager::sharedManager()->setCurrentUser(record(kRecord));
  ASSERT_TRUE(KSKeychain::deletePasswordForService(kUserSecretsService, "currentUser"));
  restart();
  base::LogCapture log;
  auto manager = UserManager::sharedManager();
  EXPECT_FALSE(manager->checkUserIsLogin());
  EXPECT_TRUE(
      log.contains("the current user's session is missing from the keychain; the user is logged out"));
  // The marker stays inside: the record handed out is the user's own.
  EXPECT_TRUE(manager->getLastUserInfo()["secretsInKeychain"].isNil());
}

// Secrets the JSON writer refuses cannot be stored: as with a keychain that refuses them, the user lasts
// for this process only, and the next start shows nobody logged in rather than a user without a session.
TEST_F(UserManagerTest, SecretsTheJsonWriterRefusesAreAFailedKeychainWrite) {
  UserManager::sharedManager()->savePassword(true);
  auto unwritable = record(kRecord).dictionary()->mutableCopy();
  unwritable->setObject(base::Value(std::nan("")), "pwd");
  {
    base::LogCapture log;
    UserManager::sharedManager()->setCurrentUser(base::Value(unwritable->copy()));
    EXPECT_TRUE(log.contains("the secrets of currentUser could not be stored in the keychain"));
  }
  EXPECT_TRUE(UserManager::sharedManager()->checkUserIsLogin());
  EXPECT_FALSE(KSKeychain::passwordForService(kUserSecretsService, "currentUser"));
  restart();
  EXPECT_FALSE(UserManager::sharedManager()->checkUserIsLogin());
}

TEST_F(UserManagerTest, SecretsNeverReachTheDefaultsFile) {
  UserManager::sharedManager()->savePassword(true);
  UserManager::sharedManager()->setCurrentUser(record(kRecord));
  std::string file = defaultsFileText();
  ASSERT_NE(file.find("Data_currentUser"), std::string::npos);
  EXPECT_NE(file.find("13800138000"), std::string::npos);
  EXPECT_EQ(file.find("secret-pwd"), std::string::npos);
  EXPECT_EQ(file.find("0123456789abcdef"), std::string::npos);
  base::Value stored = ZQCache::getCache("currentUser");
  EXPECT_TRUE(stored["pwd"].isNil());
  EXPECT_TRUE(stored["session"].isNil());
  EXPECT_EQ(stored["sid"].str(), "s-1");
}

TEST_F(UserManagerTest, LogoutForgetsTheCurrentUserAndItsSecretsButKeepsTheLastUser) {
  UserManager::sharedManager()->savePassword(true);
  UserManager::sharedManager()->setCurrentUser(record(kRecord));
  UserManager::sharedManager()->logout();
  EXPECT_FALSE(UserManager::sharedManager()->checkUserIsLogin());
  EXPECT_FALSE(KSKeychain::passwordForService(kUserSecretsService, "currentUser"));
  restart();

  auto manager = UserManager::sharedManager();
  EXPECT_FALSE(manager->checkUserIsLogin());
  EXPECT_FALSE(manager->getCurrentUser());
  EXPECT_TRUE(manager->getCurrentUserInfo().isNil());
  ASSERT_TRUE(manager->getLastUser());
  EXPECT_EQ(manager->getLastUser()->account(), "13800138000");
  EXPECT_EQ(manager->getLastUser()->pwd(), "secret-pwd");
  // No session outlives the log-out, in the keychain or anywhere else.
  EXPECT_FALSE(manager->getLastUser()->session());
  auto secrets = KSKeychain::passwordForService(kUserSecretsService, "lastUser");
  ASSERT_TRUE(secrets);
  EXPECT_EQ(secrets->find("0123456789abcdef"), std::string::npos);
}

TEST_F(UserManagerTest, ThePasswordIsKeptOnlyUnderTheRememberFlag) {
  auto secretsOf = [](const char* name) {
    return KSKeychain::passwordForService(kUserSecretsService, name).value_or("");
  };
  // Flag off: the password is stored nowhere, the session only in the keychain.
  UserManager::sharedManager()->setCurrentUser(record(kRecord));
  EXPECT_FALSE(UserManager::sharedManager()->getCurrentUser()->pwd());
  EXPECT_EQ(secretsOf("currentUser").find("secret-pwd"), std::string::npos);
  EXPECT_EQ(secretsOf("lastUser").find("secret-pwd"), std::string::npos);
  EXPECT_EQ(defaultsFileText().find("secret-pwd"), std::string::npos);

  // Flag on: kept in the keychain for both records, across a restart.
  UserManager::sharedManager()->savePassword(true);
  UserManager::sharedManager()->setCurrentUser(record(kRecord));
  restart();
  EXPECT_EQ(UserManager::sharedManager()->getLastUser()->pwd(), "secret-pwd");
  EXPECT_EQ(UserManager::sharedManager()->getCurrentUser()->pwd(), "secret-pwd");
  EXPECT_EQ(defaultsFileText().find("secret-pwd"), std::string::npos);

  // Turning the flag off removes it from both stored records at once; the session stays.
  UserManager::sharedManager()->savePassword(false);
  EXPECT_EQ(secretsOf("currentUser").find("secret-pwd"), std::string::npos);
  EXPECT_EQ(secretsOf("lastUser").find("secret-pwd"), std::string::npos);
  restart();
  auto manager = UserManager::sharedManager();
  EXPECT_FALSE(manager->isSavePassword());
  EXPECT_FALSE(manager->getLastUser()->pwd());
  EXPECT_FALSE(manager->getCurrentUser()->pwd());
  EXPECT_EQ(manager->getCurrentUser()->session(), "0123456789abcdef0123456789abcdef");
}

// The new user gets none of the old one's secrets; having no session, the new user starts logged out.
TEST_F(UserManagerTest, ANewUserReplacesTheOldOneAndItsSecrets) {
  auto manager = UserManager::sharedManager();
  manager->setCurrentUser(record(kRecord));
  manager->setCurrentUser(record(R"({"uid":7,"account":"13900000000"})"));
  restart();
  EXPECT_FALSE(UserManager::sharedManager()->checkUserIsLogin());
  auto user = UserManager::sharedManager()->getLastUser();
  ASSERT_TRUE(user);
  EXPECT_EQ(user->userId(), 7);
  EXPECT_FALSE(user->pwd());
  EXPECT_FALSE(user->session());
}

// A current user without a session starts logged out, whatever the stored record says of its secrets:
// a record stored by an older version says nothing (no "secretsInKeychain"), and its keychain item may
// be gone; an empty session is none either.
TEST_F(UserManagerTest, ACurrentUserWithoutASessionStartsLoggedOut) {
  struct Case {
    const char* what;
    const char* stored;   // the record in the defaults file, as an older version kept it
    const char* secrets;  // the keychain item, or null for none
  } cases[] = {
      {"older record, item gone", R"({"sid":"s-1","uid":"123","account":"13800138000"})", nullptr},
      {"older record, an empty session", R"({"sid":"s-1","uid":"123","account":"13800138000"})",
       R"({"session":"","owner":{"uid":"123","account":"13800138000"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZQCache::saveCache("currentUser", record(c.stored));
    if (c.secrets) {
      ASSERT_TRUE(KSKeychain::setPassword(c.secrets, kUserSecretsService, "currentUser"));
    } else
      KSKeychain::deletePasswordForService(kUserSecretsService, "currentUser");
    base::LogCapture log;
    restart();
    EXPECT_FALSE(UserManager::sharedManager()->checkUserIsLogin());
    EXPECT_TRUE(log.contains("the current user has no session; the user is logged out"));
  }
}

// An older record and its older secrets (an owner, no tag on either side) are still joined.
TEST_F(UserManagerTest, AnOlderRecordAndItsSecretsStillLoad) {
  ZQCache::saveCache("currentUser",
                     record(R"({"sid":"s-1","uid":"123","account":"13800138000","secretsInKeychain":true})"));
  ASSERT_TRUE(KSKeychain::setPassword(
      R"({"session":"0123456789abcdef0123456789abcdef","owner":{"uid":"123","account":"13800138000"}})",
      kUserSecretsService, "currentUser"));
  restart();
  auto user = UserManager::sharedManager()->getCurrentUser();
  ASSERT_TRUE(user);
  EXPECT_EQ(user->sid(), "s-1");
  EXPECT_EQ(user->session(), "0123456789abcdef0123456789abcdef");
}

// The same user logs in again (a new sid and session): the secrets reach the keychain, the record never
// reaches the defaults file, which still holds the earlier sid. The next start must not sign with the
// earlier sid and the new session (the back end takes neither pair): the user starts logged out.
TEST_F(UserManagerTest, AStopBetweenTheSecretsAndTheRecordJoinsNoSidToAnotherSession) {
  UserManager::sharedManager()->setCurrentUser(record(kRecord));
  auto again = record(kRecord).dictionary()->mutableCopy();
  again->setObject(base::Value("s-9"), "sid");
  again->setObject(base::Value("99999999999999999999999999999999"), "session");
  const auto preferences =
      std::filesystem::path(base::UserDefaults::standardUserDefaults()->path()).parent_path();
  FolderOutOfUse defaults(preferences);
  UserManager::sharedManager()->setCurrentUser(base::Value(again->copy()));
  restart();  // the process ends with the record still unwritten
  defaults.restore();
  base::LogCapture log;
  restart();

  auto manager = UserManager::sharedManager();
  EXPECT_FALSE(manager->checkUserIsLogin());
  EXPECT_TRUE(
      log.contains("the keychain holds no session of the current user's own; the user is logged out"));
  ASSERT_TRUE(manager->getLastUser());
  EXPECT_EQ(manager->getLastUser()->sid(), "s-1");
  EXPECT_FALSE(manager->getLastUser()->session());
  // The tag stays inside: the records handed out are the user's own.
  EXPECT_TRUE(manager->getLastUserInfo()["secretsTag"].isNil());
}

TEST_F(UserManagerTest, ANonRecordLogsOut) {
  auto manager = UserManager::sharedManager();
  manager->setCurrentUser(record(kRecord));
  manager->setCurrentUser(base::Value());
  EXPECT_FALSE(manager->checkUserIsLogin());
  restart();
  EXPECT_FALSE(UserManager::sharedManager()->checkUserIsLogin());
}

TEST_F(UserManagerTest, ReinstallLogsOutEvenThoughTheKeychainKeepsSecrets) {
  UserManager::sharedManager()->setCurrentUser(record(kRecord));
  reinstall();
  EXPECT_TRUE(KSKeychain::passwordForService(kUserSecretsService, "currentUser"));
  auto manager = UserManager::sharedManager();
  EXPECT_FALSE(manager->checkUserIsLogin());
  EXPECT_FALSE(manager->getLastUser());
}

// A keychain that cannot be read (damaged, or its key file unreadable) leaves the stored user
// without a session: the next start treats the user as logged out instead of showing the user
// logged in and sending unsigned calls. The record stays, so a repaired keychain brings it back.
TEST_F(UserManagerTest, AnUnreadableKeychainLogsOut) {
  struct Case {
    const char* what;
    const char* file;
    void (*damage)(const std::filesystem::path& file);
  } cases[] = {
      {"damaged store", "keychain.db",
       [](const std::filesystem::path& f) {
         ASSERT_TRUE(base::files::writeAtomically(f.string(), std::string_view("garbage")));
       }},
      {"key file unreadable", "device.key",
       [](const std::filesystem::path& f) { std::filesystem::create_directory(f); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(sandbox_.keychainPath());
    UserManager::sharedManager()->setCurrentUser(record(kRecord));
    const std::filesystem::path file = sandbox_.keychainPath() / c.file;
    std::filesystem::rename(file, sandbox_.keychainPath() / "saved");
    c.damage(file);
    base::LogCapture log;
    restart();
    auto manager = UserManager::sharedManager();
    EXPECT_FALSE(manager->checkUserIsLogin());
    EXPECT_FALSE(manager->getCurrentUser());
    EXPECT_TRUE(
        log.contains("the current user's session cannot be read from the keychain; the user is logged out"));

    std::filesystem::remove_all(file);
    std::filesystem::rename(sandbox_.keychainPath() / "saved", file);
    restart();
    ASSERT_TRUE(UserManager::sharedManager()->checkUserIsLogin());
    EXPECT_EQ(UserManager::sharedManager()->getCurrentUser()->session(), "0123456789abcdef0123456789abcdef");
  }
}

// The first keychain write after the damage (the device UUID a request stores) sets the damaged
// store aside and starts an empty one: the session is gone, not "never saved", so the user is logged
// out. Once logged in again, the user stays logged in across a restart.
TEST_F(UserManagerTest, AKeychainSetAsideAsDamagedLogsOutEvenAfterAnotherWrite) {
  const std::string garbage(64, 'x');
  struct Case {
    const char* what;
    const char* file;
    bool remove;  // else overwritten with garbage
  } cases[] = {
      {"damaged store", "keychain.db", false},
      {"damaged key", "device.key", false},
      {"missing key", "device.key", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(sandbox_.keychainPath());
    UserManager::sharedManager()->setCurrentUser(record(kRecord));
    const std::filesystem::path file = sandbox_.keychainPath() / c.file;
    if (c.remove) {
      std::filesystem::remove(file);
    } else {
      ASSERT_TRUE(base::files::writeAtomically(file.string(), std::string_view(garbage)));
    }
    base::LogCapture log;
    restart();
    EXPECT_FALSE(UUIDUtilites::UUID().empty());  // stored before the user manager starts
    auto manager = UserManager::sharedManager();
    EXPECT_FALSE(manager->checkUserIsLogin());
    EXPECT_TRUE(
        log.contains("the current user's session went with a damaged keychain; the user is logged out"));

    manager->setCurrentUser(record(kRecord));
    restart();
    ASSERT_TRUE(UserManager::sharedManager()->checkUserIsLogin());
    EXPECT_EQ(UserManager::sharedManager()->getCurrentUser()->session(), "0123456789abcdef0123456789abcdef");
  }
}

// User A logged in with the password remembered; the keychain cannot take user B's secrets. The
// next start must not join A's session and password to B's record, nor show B logged in without a
// session (when A had logged out, nothing of A's is left to join): B is logged out, and the log-in
// form offers B's account without A's password.
TEST_F(UserManagerTest, AFailedKeychainWriteLeavesNoEarlierUsersSecretsToTheNextUser) {
  for (bool loggedOut : {false, true}) {
    SCOPED_TRACE(loggedOut ? "A logged out first" : "A still logged in");
    reinstall();
    std::filesystem::remove_all(sandbox_.keychainPath());
    UserManager::sharedManager()->savePassword(true);
    UserManager::sharedManager()->setCurrentUser(record(kRecord));
    if (loggedOut) UserManager::sharedManager()->logout();
    FolderOutOfUse keychain(sandbox_.keychainPath());
    UserManager::sharedManager()->setCurrentUser(record(kOtherRecord));
    // For the rest of this process B is whole: the secrets last in memory.
    EXPECT_TRUE(UserManager::sharedManager()->getCurrentUserInfo().isEqual(record(kOtherRecord)));
    EXPECT_TRUE(UserManager::sharedManager()->getLastUserInfo().isEqual(record(kOtherRecord)));
    restart();
    keychain.restore();
    restart();

    auto manager = UserManager::sharedManager();
    EXPECT_FALSE(manager->checkUserIsLogin());
    EXPECT_TRUE(manager->getCurrentUserInfo().isNil());
    ASSERT_TRUE(manager->getLastUser());
    EXPECT_EQ(manager->getLastUser()->account(), "13900000000");
    EXPECT_FALSE(manager->getLastUser()->pwd());
    EXPECT_FALSE(manager->getLastUser()->session());
  }
}

// The other order: B's secrets reach the keychain, B's record never reaches the defaults file, which
// still holds A's. The next start must not give A B's session and password.
TEST_F(UserManagerTest, AFailedDefaultsWriteLeavesNoLaterUsersSecretsToTheEarlierUser) {
  UserManager::sharedManager()->savePassword(true);
  UserManager::sharedManager()->setCurrentUser(record(kRecord));
  const auto preferences =
      std::filesystem::path(base::UserDefaults::standardUserDefaults()->path()).parent_path();
  FolderOutOfUse defaults(preferences);
  UserManager::sharedManager()->setCurrentUser(record(kOtherRecord));
  base::LogCapture log;
  restart();  // the process ends with the file still unwritten
  defaults.restore();
  restart();

  auto manager = UserManager::sharedManager();
  EXPECT_FALSE(manager->checkUserIsLogin());
  EXPECT_TRUE(
      log.contains("the keychain holds no session of the current user's own; the user is logged out"));
  ASSERT_TRUE(manager->getLastUser());
  EXPECT_EQ(manager->getLastUser()->account(), "13800138000");
  EXPECT_FALSE(manager->getLastUser()->pwd());
  EXPECT_FALSE(manager->getLastUser()->session());
}

// Secrets are joined to a stored record only when the owner kept with them is the record's. Secrets
// that name no owner (stored by an older version) cannot show whose they are and are not joined.
TEST_F(UserManagerTest, SecretsOfAnotherOwnerAreNotJoined) {
  struct Case {
    const char* what;
    const char* secrets;
  } cases[] = {
      {"no owner", R"({"pwd":"secret-pwd","session":"0123456789abcdef0123456789abcdef"})"},
      {"another uid", R"({"pwd":"p","session":"s","owner":{"uid":"124","account":"13800138000"}})"},
      {"uid as a number", R"({"pwd":"p","session":"s","owner":{"uid":123,"account":"13800138000"}})"},
      {"another account", R"({"pwd":"p","session":"s","owner":{"uid":"123","account":"13800138001"}})"},
      {"an owner without the account", R"({"pwd":"p","session":"s","owner":{"uid":"123"}})"},
      {"no dictionary", R"({"pwd":"p","session":"s","owner":"123"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UserManager::sharedManager()->savePassword(true);
    UserManager::sharedManager()->setCurrentUser(record(kRecord));
    // The secrets carry the tag of the record's store: only their owner differs.
    for (const char* name : {"currentUser", "lastUser"}) {
      auto secrets = record(c.secrets).dictionary()->mutableCopy();
      secrets->setObject(ZQCache::getCache(name)["secretsTag"], "tag");
      auto text = JSONCodecSerializing::JSONString(base::Value(secrets->copy()));
      ASSERT_TRUE(text);
      ASSERT_TRUE(KSKeychain::setPassword(*text, kUserSecretsService, name));
    }
    restart();
    auto manager = UserManager::sharedManager();
    EXPECT_FALSE(manager->checkUserIsLogin());
    ASSERT_TRUE(manager->getLastUser());
    EXPECT_EQ(manager->getLastUser()->account(), "13800138000");
    EXPECT_FALSE(manager->getLastUser()->pwd());
    EXPECT_FALSE(manager->getLastUser()->session());
  }
}

TEST_F(UserManagerTest, SavePasswordFlag) {
  struct Case {
    const char* stored;  // the "isSavePassword" record, or null for none
    bool want;
  } cases[] = {
      {nullptr, false},
      {R"({"isSavePassword":true})", true},
      {R"({"isSavePassword":false})", false},
      {R"({})", false},  // the record without its member
      {R"({"isSavePassword":null})", false},
  };
  for (const auto& c : cases) {
    ZQCache::saveCache("isSavePassword", c.stored ? record(c.stored) : base::Value());
    restart();
    EXPECT_EQ(UserManager::sharedManager()->isSavePassword(), c.want) << (c.stored ? c.stored : "none");
  }
  UserManager::sharedManager()->savePassword(true);
  restart();
  EXPECT_TRUE(UserManager::sharedManager()->isSavePassword());
}

}  // namespace
