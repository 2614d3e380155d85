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
#include <string>

struct sqlite3;

namespace hotspot {

// Why a store operation failed.
enum class AccountStoreError {
  // The database file could not be opened or made.
  OpenFailed,
  // The schema could not be made, or the file is no database of ours.
  SchemaFailed,
  // A statement failed (disk full, file locked or damaged, ...).
  QueryFailed,
  // The phone number is registered already.
  PhoneTaken,
};
const char* to_string(AccountStoreError e);

class AccountStore {
 public:
  struct Account {
    int64_t uid = 0;
    std::string phone, nick;
  };
  template <class T>
  struct [[nodiscard]] Result {
    std::optional<T> value;
    std::optional<AccountStoreError> error;
    bool ok() const { return !error; }
  };

  // Opens or makes the database at `path` (":memory:" for one that lasts as long as the store).
  // User ids start at `firstUid`.
  static std::unique_ptr<AccountStore> open(const std::string& path, int64_t firstUid,
                                            AccountStoreError* error = nullptr, std::string* why = nullptr);
  ~AccountStore();
  AccountStore(const AccountStore&) = delete;
  AccountStore& operator=(const AccountStore&) = delete;

  // A new account; PhoneTaken when the number is registered.
  Result<Account> add(const std::string& phone, const std::string& password, const std::string& nick);
  // The account with this number (no value when there is none).
  Result<Account> byPhone(const std::string& phone);
  // The account when the password is its own (no value otherwise).
  Result<Account> check(const std::string& phone, const std::string& password);
  // Sets the password of an account; false (with the error) when it failed.
  Result<bool> setPassword(int64_t uid, const std::string& password);

 private:
  explicit AccountStore(sqlite3* db) : db_(db) {}
  std::string digest(const std::string& password, const std::string& salt) const;

  sqlite3* db_;
};

}  // namespace hotspot
