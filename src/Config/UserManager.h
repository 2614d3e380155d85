#pragma once
// UserManager: the process-wide keeper of the logged-in user and of the last user who logged in.
//
// Records are the back end's user records (dictionaries) with the decrypted "session" and the
// "account" and "pwd" the log-in screens add. They are kept across launches through ZQCache
// under "currentUser" and "lastUser", except for the two secrets "pwd" and "session": those go to
// the keychain (service kUserSecretsService, account "currentUser" / "lastUser"), never into the
// defaults file, as the JSON text of {"pwd", "session", "owner"}, where "owner" holds the record's
// "uid" and "account" (those it has). Reading a record back joins the two again only when the owner
// kept with the secrets is the record's, and the two come from the same store: each store draws a
// tag kept in the stored record ("secretsTag") and with the secrets ("tag"), so secrets written for a
// record that never reached the defaults file (a stop between the two writes) are not joined to the
// record stored before. Secrets of another user, stored without an owner (an older version) or of
// another store are not joined; records and secrets stored before the tag was kept carry none and are
// joined by their owner. A current user without a session of its own starts logged out, whatever the
// record says. The stored record says whether its secrets went to the keychain ("secretsInKeychain")
// so that the log tells a keychain item that is gone (another run on the same keychain logged out).
// Neither member is ever in the record handed out.
// "isSavePassword" keeps the remember-password flag.
//
// When the keychain cannot take a record's secrets (or the JSON writer cannot write them), the whole
// record lasts only for this process:
// the secrets stored earlier under the name are removed (where the keychain lets them be), the last
// user is stored without secrets and the current user not at all, so the next start shows nobody
// logged in rather than a user without a session.
//
// The password ("pwd") is kept only while the remember-password flag is on: a record stored with the
// flag off loses it, and turning the flag off removes it from the stored current and last users.
//
// Logged in exactly while a current user exists; logout() forgets the current user's record and
// its secrets, and keeps the last user without its session. Main thread only (but signingSession(),
// any thread); every change is stored before the call returns.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/value.h"
#include "src/models/User.h"

inline constexpr const char* kUserSecretsService = "com.tamsel.user";

class UserManager {
 public:
  // Made on first use; making it restores the state (initData).
  static std::shared_ptr<UserManager> sharedManager();
  // Test hook: drops the instance, as a restart would; the next sharedManager() restores again.
  static void resetSharedManagerForTesting();

  void initData();
  // A User filled from the record (anything but a dictionary gives an empty User).
  std::shared_ptr<User> createUser(const base::Value& record) const;

  // Stores the record, makes it the current user and the last user. A value that is no
  // dictionary logs the user out instead: there is no user to be logged in as.
  void setCurrentUser(const base::Value& record);
  std::shared_ptr<User> getCurrentUser() const { return currentUser_; }
  base::Value getCurrentUserInfo() const;
  void setLastUser(const base::Value& record);
  std::shared_ptr<User> getLastUser() const { return lastUser_; }
  base::Value getLastUserInfo() const;
  void saveCurrentUser() {}
  void saveLastUser() {}

  bool checkUserIsLogin() const { return currentUser_ != nullptr; }
  void logout();

  // What the current user's calls are signed with: the session, the user id and the sid; none while
  // nobody is logged in with a session. Any thread: a request signs itself again at each send on the
  // network thread, and goes out only while the session it was made for is still the current one.
  struct SigningSession {
    std::string session;
    int32_t userId = 0;
    std::string sid;
    bool operator==(const SigningSession&) const = default;
  };
  std::optional<SigningSession> signingSession() const {
    std::lock_guard lock(signingMu_);
    return signing_;
  }

  void savePassword(bool flag);
  bool isSavePassword() const { return isSavePassword_; }

 private:
  enum class Secrets;
  void storeRecord(const char* name, const base::Value& record);
  base::Value loadRecord(const char* name, Secrets* secretsState = nullptr) const;
  // The one way the current user changes: signingSession() follows it.
  void replaceCurrentUser(std::shared_ptr<User> user);

  std::shared_ptr<User> currentUser_;
  std::shared_ptr<User> lastUser_;
  bool isSavePassword_ = false;
  // Records whose secrets the keychain could not take, whole, by name: read back in this process
  // in place of what is stored.
  std::map<std::string, base::Value> unsaved_;
  mutable std::mutex signingMu_;
  std::optional<SigningSession> signing_;  // under signingMu_
};
