#include "src/Config/UserManager.h"

#include <mutex>

#include "platform/base/collections.h"
#include "platform/base/hex.h"
#include "platform/base/log.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "platform/security/keychain_store.h"
#include "platform/security/random.h"
#include "src/Config/ZQCache.h"
#include "src/Config/ZQUtil.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/Libs/KSKeychain/KSKeychain.h"
#include "src/Libs/KSKeychain/KSKeychainQuery.h"

namespace {

constexpr const char* kCurrentUser = "currentUser";
constexpr const char* kLastUser = "lastUser";
constexpr const char* kIsSavePassword = "isSavePassword";
constexpr const char* kSecretMembers[] = {"pwd", "session"};
// The members that tell whose secrets they are; kept with them under kOwner.
constexpr const char* kOwnerMembers[] = {"uid", "account"};
constexpr const char* kOwner = "owner";
// Kept in the stored record (never in the record handed out): its secrets went to the keychain, so a
// record that finds none there has lost them.
constexpr const char* kHasSecrets = "secretsInKeychain";
// A value drawn afresh at each store, kept in the stored record (never in the record handed out) and
// with the secrets under kTag: the item is written first, the record second, so a stop between the two
// leaves a record and secrets of two different stores, which are then not joined (the old sid with the
// new session would sign nothing the back end takes). Records and secrets stored before the tag was
// kept carry none on either side and are joined by their owner alone.
constexpr const char* kSecretsTag = "secretsTag";
constexpr const char* kTag = "tag";

constinit base::SharedInstance<UserManager> gShared;

// The record without the member; anything but a dictionary unchanged.
base::Value without(const base::Value& record, const char* member) {
  const base::Dictionary* dict = record.dictionary();
  if (!dict || !dict->objectForKey(member)) return record;
  auto copy = dict->mutableCopy();
  copy->removeObjectForKey(member);
  return base::Value(copy->copy());
}

// The owner the record names: its "uid" and "account", those it has.
base::Value ownerOf(const base::Dictionary& record) {
  auto owner = base::Dictionary::create();
  for (const char* member : kOwnerMembers)
    if (const base::Value* v = record.objectForKey(member)) owner->setObject(*v, member);
  return base::Value(owner->copy());
}

}  // namespace

// What became of a stored record's secrets.
enum class UserManager::Secrets {
  Read,        // joined to the record, or none were ever stored
  Unreadable,  // the keychain cannot be read (damaged or not available)
  Lost,        // not there, and a damaged keychain was set aside: they went with it
  Foreign,     // the keychain holds secrets that are not the record's owner's (or name no owner)
  Missing,     // the record says its secrets went to the keychain, and the keychain has none
};

void UserManager::storeRecord(const char* name, const base::Value& record) {
  unsaved_.erase(std::string(name));
  const base::Dictionary* dict = record.dictionary();
  if (!dict) {
    ZQCache::saveCache(name, base::Value());
    KSKeychain::deletePasswordForService(kUserSecretsService, name);
    return;
  }
  auto open = dict->mutableCopy();
  open->removeObjectForKey(kHasSecrets);
  // Every store draws a tag of its own, the records without secrets too: secrets an earlier store
  // left under the name (their removal failed) never match it.
  const std::string tag = base::hexEncode(security::randomBytes(16));
  open->setObject(base::Value(tag), kSecretsTag);
  auto secrets = base::Dictionary::create();
  for (const char* member : kSecretMembers) {
    if (const base::Value* v = dict->objectForKey(member)) {
      secrets->setObject(*v, member);
      open->removeObjectForKey(member);
    }
  }
  const bool hasSecrets = secrets->count() > 0;
  std::optional<std::string> text;
  if (hasSecrets) {
    secrets->setObject(ownerOf(*dict), kOwner);
    secrets->setObject(base::Value(tag), kTag);
    text = JSONCodecSerializing::JSONString(base::Value(secrets));
  }
  base::ErrorPtr error;
  // Secrets the JSON writer refuses cannot be stored either: the same as a keychain that refuses them.
  if (hasSecrets && !text)
    error = base::Error::make(kKSKeychainErrorDomain, security::errSecParam,
                              "the secrets cannot be written as JSON");
  if (hasSecrets && (!text || !KSKeychain::setPassword(*text, kUserSecretsService, name, &error))) {
    // Without the keychain the secrets last only for this process; they never fall back to the
    // defaults file. Whatever secrets the keychain still holds under the name are an earlier
    // user's: they go, and where they cannot, the owner kept with them keeps them from being joined
    // to this record. The current user is not stored without them: the next start would show the
    // user logged in with every call unsigned.
    base::logf(base::LogLevel::Warning, "the secrets of %s could not be stored in the keychain: %@", name,
               error ? error->localizedDescription() : std::string("unknown error"));
    unsaved_[name] = record;
    if (!KSKeychain::deletePasswordForService(kUserSecretsService, name, &error) &&
        (!error || error->code() != security::errSecItemNotFound)) {
      base::logf(base::LogLevel::Warning, "the earlier secrets of %s could not be removed from the keychain",
                 name);
    }
    const bool needsSecrets = std::string_view(name) == kCurrentUser;
    ZQCache::saveCache(name, needsSecrets ? base::Value() : base::Value(open->copy()));
    return;
  }
  if (hasSecrets)
    open->setObject(base::Value(true), kHasSecrets);
  else
    KSKeychain::deletePasswordForService(kUserSecretsService, name);
  ZQCache::saveCache(name, base::Value(open->copy()));
}

base::Value UserManager::loadRecord(const char* name, Secrets* secretsState) const {
  if (auto it = unsaved_.find(name); it != unsaved_.end()) {
    if (secretsState) *secretsState = Secrets::Read;
    return it->second;
  }
  base::Value stored = ZQCache::getCache(name);
  if (!stored.dictionary()) return stored;
  const base::Value* marker = stored.dictionary()->objectForKey(kHasSecrets);
  const bool expectsSecrets = marker && marker->boolValue();
  const base::Value* storedTag = stored.dictionary()->objectForKey(kSecretsTag);
  const base::Value recordTag = storedTag ? *storedTag : base::Value();
  stored = without(without(stored, kHasSecrets), kSecretsTag);
  const base::Dictionary* dict = stored.dictionary();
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
    } else if (!text && expectsSecrets) {
      // Removed under the record (another run on the same keychain logged out, say).
      *secretsState = Secrets::Missing;
    }
  }
  if (!text) return stored;
  base::Value secrets = JSONCodecDeserializing::objectFromJSONString(*text);
  const base::Dictionary* secretDict = secrets.dictionary();
  const base::Value* owner = secretDict ? secretDict->objectForKey(kOwner) : nullptr;
  const base::Value* itemTag = secretDict ? secretDict->objectForKey(kTag) : nullptr;
  // Secrets stored before their owner was kept with them cannot show whose they are: a failed
  // keychain write may have left them under another user's record. They are not joined, nor are
  // secrets of another store than the record's (the same owner's earlier or later session).
  const bool sameStore = itemTag ? itemTag->isEqual(recordTag) : recordTag.isNil();
  if (!owner || !owner->isEqual(ownerOf(*dict)) || !sameStore) {
    if (secretsState) *secretsState = Secrets::Foreign;
    return stored;
  }
  auto joined = dict->mutableCopy();
  for (const char* member : kSecretMembers)
    if (const base::Value* v = secretDict->objectForKey(member)) joined->setObject(*v, member);
  return base::Value(joined->copy());
}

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
    } else if (secrets == Secrets::Missing) {
      base::log(base::LogLevel::Warning,
                "the current user's session is missing from the keychain; the user is logged out");
    } else if (secrets == Secrets::Foreign) {
      base::log(base::LogLevel::Warning,
                "the keychain holds no session of the current user's own; the user is logged out");
    } else if (BaseUser::textOf(current["session"]).value_or("").empty()) {
      // Whatever the record says of its secrets (an older one says nothing): a user without a
      // session would be shown logged in with every call unsigned.
      base::log(base::LogLevel::Warning, "the current user has no session; the user is logged out");
    } else {
      replaceCurrentUser(createUser(current));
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
  replaceCurrentUser(createUser(kept));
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

void UserManager::replaceCurrentUser(std::shared_ptr<User> user) {
  LW_DCHECK_MAIN_THREAD();
  currentUser_ = std::move(user);
  std::optional<SigningSession> signing;
  if (currentUser_ && currentUser_->session() && !currentUser_->session()->empty())
    signing =
        SigningSession{*currentUser_->session(), currentUser_->userId(), currentUser_->sid().value_or("")};
  std::lock_guard lock(signingMu_);
  signing_ = std::move(signing);
}

void UserManager::logout() {
  LW_DCHECK_MAIN_THREAD();
  storeRecord(kCurrentUser, base::Value());
  replaceCurrentUser(nullptr);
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
      replaceCurrentUser(createUser(current));
    }
    if (lastUser_) setLastUser(without(getLastUserInfo(), "pwd"));
  }
  ZQCache::saveCache(kIsSavePassword,
                     base::Value(base::Dictionary::create({{kIsSavePassword, flag}}, false)));
}
