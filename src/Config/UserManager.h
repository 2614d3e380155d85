#pragma once
// UserManager: the process-wide keeper of the logged-in user and of the last user who logged in.
//
// Records are the back end's user records (dictionaries) with the decrypted "session" and the
// "account" and "pwd" the log-in screens add. They are kept across launches through ZQCache
// under "currentUser" and "lastUser", except for the two secrets "pwd" and "session": those go to
// the keychain (service kUserSecretsService, account "currentUser" / "lastUser"), never into the
// defaults file. Reading a record back joins the two again. "isSavePassword" keeps the
// remember-password flag.
//
// The password ("pwd") is kept only while the remember-password flag is on: a record stored with the
// flag off loses it, and turning the flag off removes it from the stored current and last users.
//
// Logged in exactly while a current user exists; logout() forgets the current user's record and
// its secrets, and keeps the last user without its session. Main thread only; every change is
// stored before the call returns.

#include <memory>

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

  void savePassword(bool flag);
  bool isSavePassword() const { return isSavePassword_; }

 private:
  std::shared_ptr<User> currentUser_;
  std::shared_ptr<User> lastUser_;
  bool isSavePassword_ = false;
};
