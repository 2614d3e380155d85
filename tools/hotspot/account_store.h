#pragma once
// hotspot::AccountStore: the accounts of the world's back end in an SQLite database, so that an
// account registered on the phone survives a restart of the world. A fresh store holds no account;
// the world adds the demo account.
//
// Passwords are kept as salted PBKDF2-HMAC-SHA256 digests, never as typed. Phone numbers and
// passwords reach SQLite only as bound parameters.
//
// One connection, used under the caller's lock (the back end's mutex); not thread-safe itself.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/error_list.h"
#include "platform/base/error_or.h"
#include "platform/base/sqlite_statement.h"

namespace hotspot {

inline constexpr const char* kAccountStoreErrorDomain = "AccountStoreErrorDomain";
// Why a store operation failed. The error's description is the code's text, then SQLite's message
// when there is one.
#define ACCOUNT_STORE_ERRORS(X)                                           \
  /* The database file could not be opened or made. */                    \
  X(OpenFailed, 1, "The account database could not be opened")            \
  /* The schema could not be made, or the file is no database of ours. */ \
  X(SchemaFailed, 2, "The account database has no usable schema")         \
  /* A statement failed (disk full, file locked or damaged, ...). */      \
  X(QueryFailed, 3, "An account query failed")                            \
  /* The phone number is registered already. */                           \
  X(PhoneTaken, 4, "The phone number is registered already")
enum class AccountStoreError : long { ACCOUNT_STORE_ERRORS(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(AccountStoreError, kAccountStoreErrorCodes, ACCOUNT_STORE_ERRORS)
LW_ERROR_DOMAIN(kAccountStoreErrorCodes, kAccountStoreErrorDomain)

class AccountStore {
 public:
  struct Account {
    int64_t uid = 0;
    std::string phone, nick;
  };

  // Opens or makes the database at `path` (":memory:" for one that lasts as long as the store).
  // User ids start at `firstUid`.
  static base::ErrorOr<std::unique_ptr<AccountStore>> open(const std::string& path, int64_t firstUid);
  ~AccountStore();
  AccountStore(const AccountStore&) = delete;
  AccountStore& operator=(const AccountStore&) = delete;

  // A new account; PhoneTaken when the number is registered.
  base::ErrorOr<Account> add(const std::string& phone, const std::string& password, const std::string& nick);
  // The account with this number; none when there is none.
  base::ErrorOr<std::optional<Account>> byPhone(const std::string& phone);
  // The account when the password is its own; none otherwise.
  base::ErrorOr<std::optional<Account>> check(const std::string& phone, const std::string& password);
  // Sets the password of an account; false when there is no such account.
  base::ErrorOr<bool> setPassword(int64_t uid, const std::string& password);

  // Campaign records of the same file: a task completed by a user on a day (its points kept), and the
  // numbers each SMS invitation reached.
  // Records the completion; false (and nothing kept) when the user completed that type that day.
  base::ErrorOr<bool> completeMission(int64_t uid, const std::string& day, int type, int points);
  // The types the user completed that day.
  base::ErrorOr<std::set<int>> missionsDone(int64_t uid, const std::string& day);
  // The points the user earned in all.
  base::ErrorOr<int64_t> points(int64_t uid);
  base::ErrorOr<void> addInvitation(int64_t uid, int64_t actId, const std::string& phone);
  // Every number invited, in the order invited.
  base::ErrorOr<std::vector<std::string>> invitedPhones();

 private:
  explicit AccountStore(base::sqlite::Database db) : db_(std::move(db)) {}
  std::string digest(const std::string& password, const std::string& salt) const;

  base::sqlite::Database db_;
};

}  // namespace hotspot
