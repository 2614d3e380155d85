/*
 * Keeps accounts, daily missions and invitations in a SQLite file. open creates the tables and a
 * placeholder account that fixes where uids start. Passwords are stored as hex PBKDF2-SHA256
 * digests under a random per-write salt. Each query goes through run, which prepares, binds and
 * takes one step. queried and failure map SQLite errors to AccountStoreError codes.
 */
#include "tools/hotspot/account_store.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <utility>

#include "platform/base/hex.h"
#include "platform/security/digest.h"
#include "platform/security/random.h"

namespace hotspot {

namespace {

// Stored digests depend on this count; changing it makes every existing password check fail.
constexpr int kIterations = 4096;

using base::sqlite::StepResult;

base::ErrorPtr failure(AccountStoreError e, std::string why = {}) {
  std::string text = errorCodeText(e);
  if (!why.empty()) text += ": " + why;
  return base::Error::make(kAccountStoreErrorDomain, static_cast<long>(e), text);
}

// Prepares `sql`, binds `values` to ?1, ?2, ... and takes the first step.
template <class... Values>
base::ErrorOr<StepResult> run(base::sqlite::Database& db, base::sqlite::Statement& s, const char* sql,
                              const Values&... values) {
  s = BASE_TRY(db.prepare(sql));
  int index = 0;
  base::ErrorPtr error;
  ((error = error ? error : s.bind(++index, values).releaseError()), ...);
  if (error) return error;
  // Takes only one step; callers read the first row's columns, or step again for more.
  return s.step();
}

// The step's result, or QueryFailed with SQLite's reason.
base::ErrorOr<StepResult> queried(base::ErrorOr<StepResult> step) {
  if (step) return step;
  return failure(AccountStoreError::QueryFailed, step.errorDescription());
}

std::string text(const base::sqlite::Statement& s, int column) {
  // A NULL column reads as "".
  return s.columnText(column).value_or("");
}

}  // namespace

base::ErrorOr<std::unique_ptr<AccountStore>> AccountStore::open(const std::string& path, int64_t firstUid) {
  auto db = base::sqlite::Database::open(path, base::sqlite::Database::Threading::Single);
  if (!db) return failure(AccountStoreError::OpenFailed, db.errorDescription());
  db->setBusyTimeout(2000);
  // An INTEGER PRIMARY KEY row added without a uid gets the largest uid plus one. So with firstUid
  // 10001 the placeholder is 10000 and the first account is 10001. OR IGNORE also swallows the
  // placeholder on later opens, since its empty phone is already taken, so only the first firstUid
  // counts.
  const std::string schema =
      "CREATE TABLE IF NOT EXISTS accounts (uid INTEGER PRIMARY KEY, phone TEXT NOT NULL UNIQUE, "
      "salt TEXT NOT NULL, digest TEXT NOT NULL, nick TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS missions (uid INTEGER NOT NULL, day TEXT NOT NULL, type INTEGER NOT NULL, "
      "points INTEGER NOT NULL, PRIMARY KEY (uid, day, type));"
      "CREATE TABLE IF NOT EXISTS invitations (id INTEGER PRIMARY KEY, uid INTEGER NOT NULL, "
      "actid INTEGER NOT NULL, phone TEXT NOT NULL);"
      // The first user id, as the service numbers its users.
      "INSERT OR IGNORE INTO accounts (uid, phone, salt, digest, nick) VALUES (" +
      std::to_string(firstUid - 1) + ", '', '', '', '');";
  if (auto made = db->exec(schema); !made)
    return failure(AccountStoreError::SchemaFailed, made.errorDescription());
  return std::unique_ptr<AccountStore>(new AccountStore(db.releaseValue()));
}

AccountStore::~AccountStore() = default;

// 32 bytes give 64 hex characters. The salt is used as its hex text, and "" signals failure to
// callers.
std::string AccountStore::digest(const std::string& password, const std::string& salt) const {
  unsigned char out[32];
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        kIterations, EVP_sha256(), sizeof out, out) != 1)
    return {};
  return base::hexEncode(std::string_view(reinterpret_cast<const char*>(out), sizeof out));
}

base::ErrorOr<AccountStore::Account> AccountStore::add(const std::string& phone, const std::string& password,
                                                       const std::string& nick) {
  // A fresh salt each time, so equal passwords give different digests.
  const std::string salt = base::hexEncode(security::randomBytes(16));
  const std::string d = digest(password, salt);
  if (d.empty()) return failure(AccountStoreError::QueryFailed);
  base::sqlite::Statement s;
  auto step = run(db_, s, "INSERT INTO accounts (phone, salt, digest, nick) VALUES (?1, ?2, ?3, ?4)", phone,
                  salt, d, nick);
  // The UNIQUE phone constraint maps to PhoneTaken, which an empty phone also hits because the
  // placeholder holds "".
  if (!step && step.error()->code() == SQLITE_CONSTRAINT) return failure(AccountStoreError::PhoneTaken);
  if (!step) return failure(AccountStoreError::QueryFailed, step.errorDescription());
  return Account{db_.lastInsertRowId(), phone, nick};
}

base::ErrorOr<std::optional<AccountStore::Account>> AccountStore::byPhone(const std::string& phone) {
  // Empty phones stop here, so the placeholder row is never found and never logged into.
  if (phone.empty()) return std::optional<Account>();
  base::sqlite::Statement s;
  if (BASE_TRY(queried(run(db_, s, "SELECT uid, phone, nick FROM accounts WHERE phone = ?1", phone))) ==
      StepResult::Done)
    return std::optional<Account>();
  return std::optional<Account>(Account{s.columnInt64(0), text(s, 1), text(s, 2)});
}

base::ErrorOr<std::optional<AccountStore::Account>> AccountStore::check(const std::string& phone,
                                                                        const std::string& password) {
  if (phone.empty()) return std::optional<Account>();
  base::sqlite::Statement s;
  if (BASE_TRY(queried(run(db_, s, "SELECT uid, phone, nick, salt, digest FROM accounts WHERE phone = ?1",
                           phone))) == StepResult::Done)
    return std::optional<Account>();
  const std::string d = digest(password, text(s, 3));
  const std::string stored = text(s, 4);
  // The length is checked first because CRYPTO_memcmp compares a fixed number of bytes, and its
  // time does not depend on where they differ. A wrong password, an unknown phone and a failed
  // digest all give an empty result.
  if (d.empty() || stored.size() != d.size() || CRYPTO_memcmp(d.data(), stored.data(), d.size()) != 0)
    return std::optional<Account>();
  return std::optional<Account>(Account{s.columnInt64(0), text(s, 1), text(s, 2)});
}

base::ErrorOr<bool> AccountStore::setPassword(int64_t uid, const std::string& password) {
  const std::string salt = base::hexEncode(security::randomBytes(16));
  const std::string d = digest(password, salt);
  if (d.empty()) return failure(AccountStoreError::QueryFailed);
  base::sqlite::Statement s;
  BASE_TRY(queried(run(db_, s, "UPDATE accounts SET salt = ?1, digest = ?2 WHERE uid = ?3", salt, d, uid)));
  // False only when no row has this uid; the new salt changes the row even when the password is
  // the same.
  return db_.changes() > 0;
}

base::ErrorOr<bool> AccountStore::completeMission(int64_t uid, const std::string& day, int type, int points) {
  base::sqlite::Statement s;
  auto step = run(db_, s, "INSERT INTO missions (uid, day, type, points) VALUES (?1, ?2, ?3, ?4)", uid, day,
                  static_cast<int64_t>(type), static_cast<int64_t>(points));
  // A second completion of the same (uid, day, type) breaks the primary key and answers false, not
  // an error; day is matched as exact text.
  if (!step && step.error()->code() == SQLITE_CONSTRAINT) return false;
  if (!step) return failure(AccountStoreError::QueryFailed, step.errorDescription());
  return true;
}

base::ErrorOr<std::set<int>> AccountStore::missionsDone(int64_t uid, const std::string& day) {
  base::sqlite::Statement s;
  std::set<int> done;
  auto step =
      BASE_TRY(queried(run(db_, s, "SELECT type FROM missions WHERE uid = ?1 AND day = ?2", uid, day)));
  while (step == StepResult::Row) {
    done.insert(static_cast<int>(s.columnInt64(0)));
    step = BASE_TRY(queried(s.step()));
  }
  return done;
}

base::ErrorOr<int64_t> AccountStore::points(int64_t uid) {
  base::sqlite::Statement s;
  // SUM over no rows is NULL, so COALESCE gives 0. The aggregate always returns one row, so column
  // 0 is there to read.
  BASE_TRY(queried(run(db_, s, "SELECT COALESCE(SUM(points), 0) FROM missions WHERE uid = ?1", uid)));
  return s.columnInt64(0);
}

base::ErrorOr<void> AccountStore::addInvitation(int64_t uid, int64_t actId, const std::string& phone) {
  base::sqlite::Statement s;
  BASE_TRY(queried(
      run(db_, s, "INSERT INTO invitations (uid, actid, phone) VALUES (?1, ?2, ?3)", uid, actId, phone)));
  return {};
}

base::ErrorOr<std::vector<std::string>> AccountStore::invitedPhones() {
  base::sqlite::Statement s;
  std::vector<std::string> phones;
  // id grows with each insert, so phones come back oldest first.
  auto step = BASE_TRY(queried(run(db_, s, "SELECT phone FROM invitations ORDER BY id")));
  while (step == StepResult::Row) {
    phones.push_back(text(s, 0));
    step = BASE_TRY(queried(s.step()));
  }
  return phones;
}

}  // namespace hotspot
