#include "src/Config/UserManager.h"

#include <mutex>

#include "platform/base/collections.h"
#include "platform/base/log.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "platform/security/keychain_store.h"
#include "src/Config/ZQCache.h"
#include "src/Config/ZQUtil.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/Libs/KSKeychain/KSKeychain.h"

namespace {

constexpr const char* kCurrentUser = "currentUser";
constexpr const char* kLastUser = "lastUser";
constexpr const char* kIsSavePassword = "isSavePassword";
constexpr const char* kSecretMembers[] = {"pwd", "session"};

constinit base::SharedInstance<UserManager> gShared;

// Stores the record under `name`: the secrets in the keychain, everything else in the defaults.
void storeRecord(const char* name, const base::Value& record) {
  const base::Dictionary* dict = record.dictionary();
  if (!dict) {
    ZQCache::saveCache(name, base::Value());
    KSKeychain::deletePasswordForService(kUserSecretsService, name);
    return;
  }
  auto open = dict->mutableCopy();
  auto secrets = base::Dictionary::create();
  for (const char* member : kSecretMembers) {
    if (const base::Value* v = dict->objectForKey(member)) {
      secrets->setObject(*v, member);
      open->removeObjectForKey(member);
    }
  }
  auto text = secrets->count() ? JSONCodecSerializing::JSONString(base::Value(secrets)) : std::nullopt;
  if (text) {
    // Without the keychain the secrets last only for this process; they never fall back to the
    // defaults file.
    if (!KSKeychain::setPassword(*text, kUserSecretsService, name))
      base::logf(base::LogLevel::Warning, "the secrets of %s could not be stored in the keychain", name);
  } else
    KSKeychain::deletePasswordForService(kUserSecretsService, name);
  ZQCache::saveCache(name, base::Value(open->copy()));
}

// What became of a stored record's secrets.
enum class Secrets {
  Read,        // joined to the record, or none were ever stored
  Unreadable,  // the keychain cannot be read (damaged or not available)
  Lost,        // not there, and a damaged keychain was set aside: they went with it
};

// The stored record under `name` with its secrets joined again; nil when there is none.
base::Value loadRecord(const char* name, Secrets* secretsState = nullptr) {
  base::Value stored = ZQCache::getCache(name);
  const base::Dictionary* dict = stored.dictionary();
  if (!dict) return stored;
  base::ErrorPtr error;
  auto text = KSKeychain::passwordForService(kUserSecretsService, name, &error);
  if (secretsState) {
    *secretsState = Secrets::Read;
    if (!text && error && error->code() != security::errSecItemNotFound) {
      *secretsState = Secrets::Unreadable;
    } else if (!text && security::KeychainStore::shared().holdsDamagedStoreSetAside()) {
      // A store set aside as damaged is told from one that never held the secrets: the first
      // keychain write after the damage (a new device UUID, say) starts an empty store.
      *secretsState = Secrets::Lost;
    }
  }
  if (!text) return stored;
  base::Value secrets = JSONCodecDeserializing::objectFromJSONString(*text);
  const base::Dictionary* secretDict = secrets.dictionary();
  if (!secretDict) return stored;
  auto joined = dict->mutableCopy();
  for (const char* member : kSecretMembers)
    if (const base::Value* v = secretDict->objectForKey(member)) joined->setObject(*v, member);
  return base::Value(joined->copy());
}

// The record without the member; anything but a dictionary unchanged.
base::Value without(const base::Value& record, const char* member) {
  const base::Dictionary* dict = record.dictionary();
  if (!dict || !dict->objectForKey(member)) return record;
  auto copy = dict->mutableCopy();
  copy->removeObjectForKey(member);
  return base::Value(copy->copy());
}

}  // namespace

std::shared_ptr<UserManager> UserManager::sharedManager() {
  LW_DCHECK_MAIN_THREAD();
  return gShared.get([] {
    auto manager = std::make_shared<UserManager>();
    manager->initData();
    return manager;
  });
}

void UserManager::resetSharedManagerForTesting() {
  LW_DCHECK_MAIN_THREAD();
  gShared.reset();
}

void UserManager::initData() {
  LW_DCHECK_MAIN_THREAD();
  Secrets secrets = Secrets::Read;
  base::Value current = loadRecord(kCurrentUser, &secrets);
  if (!ZQUtil::isNull(current).isNil()) {
    // The session lives in the keychain; without it every call would go out unsigned while the
    // screens show the user logged in. The user logs in again instead; the stored record stays,
    // so a keychain that becomes readable again brings the user back.
    if (secrets == Secrets::Unreadable) {
      base::log(base::LogLevel::Warning,
                "the current user's session cannot be read from the keychain; the user is logged out");
    } else if (secrets == Secrets::Lost) {
      base::log(base::LogLevel::Warning,
                "the current user's session went with a damaged keychain; the user is logged out");
    } else {
      currentUser_ = createUser(current);
    }
  }
  base::Value last = loadRecord(kLastUser);
  if (!ZQUtil::isNull(last).isNil()) lastUser_ = createUser(last);
  base::Value flag = ZQCache::getCache(kIsSavePassword);
  const base::Value& member = flag[kIsSavePassword];
  isSavePassword_ = !ZQUtil::isNull(flag).isNil() && !ZQUtil::isNull(member).isNil() && member.boolValue();
}

std::shared_ptr<User> UserManager::createUser(const base::Value& record) const {
  LW_DCHECK_MAIN_THREAD();
  auto user = std::make_shared<User>();
  auto text = [&](const char* member) { return BaseUser::textOf(record[member]); };
  user->setSid(text("sid"));
  user->setUserId(record["uid"].intValue());
  user->setSession(text("session"));
  user->setDevice(text("device"));
  user->setExpireTime(text("expire"));
  user->setLoginType(text("loginType"));
  user->setMobile(text("mobile"));
  user->setApp(text("app"));
  user->setClientId(text("clientId"));
  user->setStatus(text("status"));
  user->setNickName(text("nick"));
  user->setSex(text("gender"));
  user->setAccount(text("account"));
  user->setPwd(text("pwd"));
  return user;
}

void UserManager::setCurrentUser(const base::Value& record) {
  LW_DCHECK_MAIN_THREAD();
  if (!record.isDictionary()) {
    logout();
    return;
  }
  // The password is kept only while the user asked for it to be remembered.
  const base::Value kept = isSavePassword_ ? record : without(record, "pwd");
  storeRecord(kCurrentUser, kept);
  currentUser_ = createUser(kept);
  setLastUser(kept);
}

base::Value UserManager::getCurrentUserInfo() const {
  LW_DCHECK_MAIN_THREAD();
  return loadRecord(kCurrentUser);
}

void UserManager::setLastUser(const base::Value& record) {
  LW_DCHECK_MAIN_THREAD();
  lastUser_ = record.isDictionary() ? createUser(record) : nullptr;
  storeRecord(kLastUser, record);
}

base::Value UserManager::getLastUserInfo() const {
  LW_DCHECK_MAIN_THREAD();
  return loadRecord(kLastUser);
}

void UserManager::logout() {
  LW_DCHECK_MAIN_THREAD();
  storeRecord(kCurrentUser, base::Value());
  currentUser_.reset();
  // The last user stays for the log-in screen's pre-fill, without a session that is no longer used.
  if (lastUser_) setLastUser(without(getLastUserInfo(), "session"));
}

void UserManager::savePassword(bool flag) {
  LW_DCHECK_MAIN_THREAD();
  isSavePassword_ = flag;
  if (!flag) {
    // Forgetting the password forgets it everywhere it was kept.
    if (currentUser_) {
      base::Value current = without(getCurrentUserInfo(), "pwd");
      storeRecord(kCurrentUser, current);
      currentUser_ = createUser(current);
    }
    if (lastUser_) setLastUser(without(getLastUserInfo(), "pwd"));
  }
  ZQCache::saveCache(kIsSavePassword,
                     base::Value(base::Dictionary::create({{kIsSavePassword, flag}}, false)));
}
