#include "tools/hotspot/account_store.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include "platform/base/hex.h"
#include "platform/security/digest.h"
#include "platform/security/random.h"

namespace hotspot {

namespace {

constexpr int kIterations = 4096;

// One prepared statement, finalized when it goes.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return ok_; }
  Statement& bind(int i, const std::string& text) {
    ok_ = ok_ && sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
                     SQLITE_OK;
    return *this;
  }
  Statement& bind(int i, int64_t n) {
    ok_ = ok_ && sqlite3_bind_int64(stmt_, i, n) == SQLITE_OK;
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return ok_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string text(int column) const {
    const unsigned char* p = sqlite3_column_text(stmt_, column);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
             : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool ok_ = false;
};

base::ErrorPtr failure(AccountStoreError e, std::string why = {}) {
  std::string text = errorCodeText(e);
  if (!why.empty()) text += ": " + why;
  return base::Error::make(kAccountStoreErrorDomain, static_cast<long>(e), text);
}

}  // namespace

base::ErrorOr<std::unique_ptr<AccountStore>> AccountStore::open(const std::string& path, int64_t firstUid) {
  sqlite3* db = nullptr;
  auto fail = [&](AccountStoreError e) -> base::ErrorPtr {
    std::string why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return failure(e, why);
  };
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK)
    return fail(AccountStoreError::OpenFailed);
  sqlite3_busy_timeout(db, 2000);
  const std::string schema =
      "CREATE TABLE IF NOT EXISTS accounts (uid INTEGER PRIMARY KEY, phone TEXT NOT NULL UNIQUE, "
      "salt TEXT NOT NULL, digest TEXT NOT NULL, nick TEXT NOT NULL);"
      // The first user id, as the service numbers its users.
      "INSERT OR IGNORE INTO accounts (uid, phone, salt, digest, nick) VALUES (" +
      std::to_string(firstUid - 1) + ", '', '', '', '');";
  if (sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail(AccountStoreError::SchemaFailed);
  return std::unique_ptr<AccountStore>(new AccountStore(db));
}

AccountStore::~AccountStore() {
  sqlite3_close(db_);
}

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
  const std::string salt = base::hexEncode(security::randomBytes(16));
  const std::string d = digest(password, salt);
  if (d.empty()) return failure(AccountStoreError::QueryFailed);
  Statement s(db_, "INSERT INTO accounts (phone, salt, digest, nick) VALUES (?1, ?2, ?3, ?4)");
  int rc = s.bind(1, phone).bind(2, salt).bind(3, d).bind(4, nick).step();
  if (rc == SQLITE_CONSTRAINT) return failure(AccountStoreError::PhoneTaken);
  if (rc != SQLITE_DONE) return failure(AccountStoreError::QueryFailed, sqlite3_errmsg(db_));
  return Account{sqlite3_last_insert_rowid(db_), phone, nick};
}

base::ErrorOr<std::optional<AccountStore::Account>> AccountStore::byPhone(const std::string& phone) {
  if (phone.empty()) return std::optional<Account>();
  Statement s(db_, "SELECT uid, phone, nick FROM accounts WHERE phone = ?1");
  int rc = s.bind(1, phone).step();
  if (rc == SQLITE_DONE) return std::optional<Account>();
  if (rc != SQLITE_ROW) return failure(AccountStoreError::QueryFailed, sqlite3_errmsg(db_));
  return std::optional<Account>(Account{s.integer(0), s.text(1), s.text(2)});
}

base::ErrorOr<std::optional<AccountStore::Account>> AccountStore::check(const std::string& phone,
                                                                        const std::string& password) {
  if (phone.empty()) return std::optional<Account>();
  Statement s(db_, "SELECT uid, phone, nick, salt, digest FROM accounts WHERE phone = ?1");
  int rc = s.bind(1, phone).step();
  if (rc == SQLITE_DONE) return std::optional<Account>();
  if (rc != SQLITE_ROW) return failure(AccountStoreError::QueryFailed, sqlite3_errmsg(db_));
  const std::string d = digest(password, s.text(3));
  const std::string stored = s.text(4);
  if (d.empty() || stored.size() != d.size() || CRYPTO_memcmp(d.data(), stored.data(), d.size()) != 0)
    return std::optional<Account>();
  return std::optional<Account>(Account{s.integer(0), s.text(1), s.text(2)});
}

base::ErrorOr<bool> AccountStore::setPassword(int64_t uid, const std::string& password) {
  const std::string salt = base::hexEncode(security::randomBytes(16));
  const std::string d = digest(password, salt);
  if (d.empty()) return failure(AccountStoreError::QueryFailed);
  Statement s(db_, "UPDATE accounts SET salt = ?1, digest = ?2 WHERE uid = ?3");
  if (s.bind(1, salt).bind(2, d).bind(3, uid).step() != SQLITE_DONE)
    return failure(AccountStoreError::QueryFailed, sqlite3_errmsg(db_));
  return sqlite3_changes(db_) > 0;
}

}  // namespace hotspot
