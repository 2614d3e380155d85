/*
 * Keeps keychain items as a versioned binary property list inside the encrypted store file, and
 * runs each public operation as one whole read-modify-write cycle. Every operation takes the
 * object's mutex and makes a StoreFile over the current folder. It then loads and decodes all
 * items through load() and changes the vector in memory. For add, update and remove it encodes the
 * vector and writes the whole file back through save(). identity() tells items apart, matches()
 * selects them, and decode() refuses content whose shape or memory cost does not fit, which load()
 * reports as errSecDecode.
 */
#include "platform/security/keychain_store.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <tuple>

#include "platform/base/clock.h"
#include "platform/base/collections.h"
#include "platform/base/log.h"
#include "platform/base/plist.h"
#include "platform/base/read_budget.h"
#include "platform/base/strings.h"
#include "platform/security/keychain_file.h"

namespace security {
namespace {

// The decrypted store is a binary property list: {"version": 1, "items": [item, ...]}, each item a
// dictionary of the KeychainItem members below (optional texts absent when unset).
constexpr int kFormatVersion = 1;

using Items = std::vector<KeychainItem>;

// Optional texts are left out of the dictionary when unset, so decodeItem later reads nil for them
// and keeps them unset; synchronizable, data and both dates are always written.
base::Value encodeItem(const KeychainItem& item) {
  auto dict = base::Dictionary::create();
  dict->setObject(item.service, "service");
  dict->setObject(item.account, "account");
  if (item.label) dict->setObject(*item.label, "label");
  if (item.accessGroup) dict->setObject(*item.accessGroup, "accessGroup");
  dict->setObject(item.synchronizable, "synchronizable");
  if (item.accessible) dict->setObject(*item.accessible, "accessible");
  dict->setObject(base::Data(item.data), "data");
  dict->setObject(base::Value::date(item.creationDate), "created");
  dict->setObject(base::Value::date(item.modificationDate), "modified");
  return dict;
}

// Nil, which is what an absent key reads as, leaves *out untouched and succeeds; any value that is
// neither nil nor a string fails the whole item.
bool decodeText(const base::Value& v, std::optional<std::string>* out) {
  if (v.isNil()) return true;
  if (!v.isString()) return false;
  *out = v.str();
  return true;
}

// Every required member's type is checked before any is assigned, so a malformed dictionary
// returns false with *item unchanged; the three optional texts are decoded last and can still fail
// after the required members are set, and decode then drops the whole list.
bool decodeItem(const base::Value& v, KeychainItem* item) {
  if (!v.isDictionary() || !v["service"].isString() || !v["account"].isString() ||
      !v["synchronizable"].isBool() || !v["data"].isData() || !v["created"].isDate() ||
      !v["modified"].isDate()) {
    return false;
  }
  item->service = v["service"].str();
  item->account = v["account"].str();
  item->synchronizable = v["synchronizable"].boolValue();
  item->data = v["data"].data().str();
  item->creationDate = v["created"].dateValue();
  item->modificationDate = v["modified"].dateValue();
  return decodeText(v["label"], &item->label) && decodeText(v["accessGroup"], &item->accessGroup) &&
         decodeText(v["accessible"], &item->accessible);
}

// The bytes an item holds beside itself.
size_t heldBytes(const KeychainItem& item) {
  // An absent text costs nothing; e.g. service "a", account "bc", 5 data bytes and label "xy" hold
  // 1 + 2 + 5 + 2 = 10 bytes.
  auto text = [](const std::optional<std::string>& s) { return s ? s->size() : 0; };
  return item.service.size() + item.account.size() + item.data.size() + text(item.label) +
         text(item.accessGroup) + text(item.accessible);
}

// The file may name one item (and its secret) from every entry of the list, and each entry becomes an
// item of its own: the items count in the read's budget with what the list built, and a store that
// costs more than a store of its size may is damaged.
std::optional<Items> decode(const std::optional<std::string>& content) {
  Items items;
  if (!content) return items;  // no store yet
  // The budget is sized from the file's length, so a larger store may build more before it counts
  // as damaged.
  base::ReadBudget budget(content->size());
  // A plist that does not parse becomes a nil value, which then fails the dictionary check below
  // like any other malformed root.
  base::Value root = base::plist::readBinary(*content, budget).valueOr(base::Value());
  const base::Value& list = root["items"];
  // The version must be the integer 1; a store with any other version is treated as damaged rather
  // than read.
  if (!root.isDictionary() || root["version"].intValue() != kFormatVersion || !root["version"].isInteger() ||
      !list.isArray()) {
    return std::nullopt;
  }
  // The vector's own slots are charged before resize allocates them, so a list of many tiny
  // entries cannot make a huge vector.
  if (!budget.build(list.array()->count() * sizeof(KeychainItem))) return std::nullopt;
  items.resize(list.array()->count());
  for (size_t i = 0; i < items.size(); ++i) {
    // Each decoded item's texts and data are charged too; the first item that is malformed or over
    // budget rejects the whole store.
    if (!decodeItem(list[i], &items[i]) || !budget.build(heldBytes(items[i]))) return std::nullopt;
  }
  return items;
}

// Returns none when the plist cannot be written or is larger than kMaxStoreBytes; save turns that
// into errSecAllocate.
std::optional<std::string> encode(const Items& items) {
  auto list = base::Array::create();
  for (const auto& item : items) list->addObject(encodeItem(item));
  auto root = base::Dictionary::create({{"version", kFormatVersion}, {"items", base::Value(list)}});
  auto bytes = base::plist::writeBinary(base::Value(root));
  if (!bytes || bytes->size() > detail::kMaxStoreBytes) return std::nullopt;
  return bytes->str();
}

// Property lists cannot carry invalid UTF-8 unchanged, and the phone's attributes are always text.
bool validText(const std::string& s) {
  return base::isValidUTF8(s);
}
bool validText(const std::optional<std::string>& s) {
  return !s || base::isValidUTF8(*s);
}

// A missing access group counts as the empty one, so an item without a group and one with an
// explicit empty group share an identity; label, accessible and data play no part.
auto identity(const KeychainItem& item) {
  return std::make_tuple(item.service, item.account, item.accessGroup.value_or(""), item.synchronizable);
}

// Every member the query sets must agree; the query's synchronizable defaults to No, so only Yes
// or Any finds items marked synchronizable.
bool matches(const KeychainQuery& query, const KeychainItem& item) {
  if (query.service && *query.service != item.service) return false;
  if (query.account && *query.account != item.account) return false;
  if (query.accessGroup && *query.accessGroup != item.accessGroup.value_or("")) return false;
  switch (query.synchronizable) {
    case Synchronizable::No:
      return !item.synchronizable;
    case Synchronizable::Yes:
      return item.synchronizable;
    case Synchronizable::Any:
      return true;
  }
  return false;
}

// open takes the lock (exclusive when forWriting) before read, and the lock lasts until the
// caller's StoreFile is destroyed, so a writer's load and later save form one cycle.
OSStatus load(detail::StoreFile& file, bool forWriting, Items* items) {
  if (OSStatus status = file.open(forWriting); status != errSecSuccess) return status;
  std::optional<std::string> content;
  if (OSStatus status = file.read(&content); status != errSecSuccess) return status;
  std::optional<Items> decoded = decode(content);
  // A missing store decodes to no items, so only malformed content reaches here; files that fail
  // to decrypt were already reported by read.
  if (!decoded) {
    base::log(base::LogLevel::Error, "keychain: the store " +
                                         (file.folder() / KeychainStore::kStoreFileName).string() +
                                         " is damaged (its content is malformed)");
    return errSecDecode;
  }
  *items = std::move(*decoded);
  return errSecSuccess;
}

// Nothing is written when encoding fails, so the file keeps its old content.
OSStatus save(detail::StoreFile& file, const Items& items) {
  std::optional<std::string> content = encode(items);
  if (!content) return errSecAllocate;
  return file.write(*content);
}

}  // namespace

KeychainStore::KeychainStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

KeychainStore& KeychainStore::shared() {
  // Allocated and never deleted, so the shared store stays usable from code running during static
  // destruction; the environment is read only on the first call.
  static KeychainStore& store = *new KeychainStore(defaultFolder());
  return store;
}

void KeychainStore::setSharedFolderForTesting(const std::filesystem::path& folder) {
  shared().setFolder(folder.empty() ? defaultFolder() : folder);
}

std::filesystem::path KeychainStore::defaultFolder() {
  // A non-empty $LW_KEYCHAIN is used exactly as given, even when it is relative.
  if (const char* named = std::getenv("LW_KEYCHAIN"); named && *named) return named;
  // The XDG rule: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share; the home folder
  // is $HOME, else the password database's. Never a shared temporary folder.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
    return std::filesystem::path(data) / "lw-keychain";
  std::string home;
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
    home = h;
  } else {
    // getpwuid_r writes the entry's strings into this buffer; when the call fails or finds no
    // entry, home stays empty.
    std::vector<char> buffer(16384);
    passwd entry{}, *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
      home = found->pw_dir;
  }
  if (home.empty()) return {};  // no home: the store is not available
  return std::filesystem::path(home) / ".local/share/lw-keychain";
}

std::filesystem::path KeychainStore::folder() const {
  std::lock_guard lock(mutex_);
  return folder_;
}

void KeychainStore::setFolder(std::filesystem::path folder) {
  std::lock_guard lock(mutex_);
  folder_ = std::move(folder);
}

OSStatus KeychainStore::add(const KeychainItem& item) {
  if (!validText(item.service) || !validText(item.account) || !validText(item.label) ||
      !validText(item.accessGroup) || !validText(item.accessible)) {
    return errSecParam;
  }
  // Validation runs before the mutex and the file are touched, so invalid text never opens or
  // creates the folder.
  std::lock_guard lock(mutex_);
  detail::StoreFile file(folder_);
  Items items;
  OSStatus status = load(file, true, &items);
  if (status == errSecDecode) {
    // Keep the damaged store for inspection and start anew, so the app can store again.
    file.setAsideDamaged();
    items.clear();
  } else if (status != errSecSuccess) {
    return status;
  }
  // Duplicates are checked against the items as loaded, or against none after a damaged store was
  // set aside.
  for (const auto& existing : items) {
    if (identity(existing) == identity(item)) return errSecDuplicateItem;
  }
  KeychainItem added = item;
  // Caller-given dates are replaced: both become the moment of adding.
  added.creationDate = added.modificationDate = base::now();
  items.push_back(std::move(added));
  return save(file, items);
}

bool KeychainStore::holdsDamagedStoreSetAside() const {
  std::lock_guard lock(mutex_);
  if (folder_.empty()) return false;
  std::error_code error;
  // Only the store's set-aside copy is checked, not the key's; an error from exists, such as a
  // folder that cannot be searched, counts as false.
  return std::filesystem::exists(folder_ / (std::string(kStoreFileName) + kSetAsideSuffix), error);
}

OSStatus KeychainStore::update(const KeychainQuery& query, const KeychainChanges& changes) {
  // Checked before any file access, so empty changes answer errSecParam even when no item would
  // match.
  if (changes.empty()) return errSecParam;
  if (!validText(changes.service) || !validText(changes.account) || !validText(changes.label) ||
      !validText(changes.accessGroup) || !validText(changes.accessible)) {
    return errSecParam;
  }
  std::lock_guard lock(mutex_);
  detail::StoreFile file(folder_);
  Items items;
  if (OSStatus status = load(file, true, &items); status != errSecSuccess) return status;
  // One timestamp serves the whole call, so all items changed together share a modification date.
  const double now = base::now();
  bool any = false;
  for (auto& item : items) {
    if (!matches(query, item)) continue;
    any = true;
    if (changes.service) item.service = *changes.service;
    if (changes.account) item.account = *changes.account;
    if (changes.label) item.label = *changes.label;
    if (changes.accessGroup) item.accessGroup = *changes.accessGroup;
    if (changes.synchronizable) item.synchronizable = *changes.synchronizable;
    if (changes.accessible) item.accessible = *changes.accessible;
    if (changes.data) item.data = *changes.data;
    item.modificationDate = now;
  }
  if (!any) return errSecItemNotFound;
  // Identities are checked after every change, across all items, so a collision with an unmatched
  // item and two matched items collapsing onto one identity are both refused; returning before
  // save leaves the file as it was.
  std::set<decltype(identity(items.front()))> seen;
  for (const auto& item : items) {
    if (!seen.insert(identity(item)).second) return errSecDuplicateItem;
  }
  return save(file, items);
}

OSStatus KeychainStore::copyMatching(const KeychainQuery& query, std::vector<KeychainItem>* out,
                                     size_t limit) {
  // Cleared first, so a failed load or no match leaves *out empty.
  out->clear();
  std::lock_guard lock(mutex_);
  detail::StoreFile file(folder_);
  Items items;
  // Opened for reading: the lock is shared, and a missing folder loads as no items and answers
  // errSecItemNotFound.
  if (OSStatus status = load(file, false, &items); status != errSecSuccess) return status;
  for (auto& item : items) {
    // The limit is checked before each match, so a limit of 0 returns errSecItemNotFound with no
    // items.
    if (out->size() >= limit) break;
    // Moving is fine because the loaded vector is discarded when the call returns.
    if (matches(query, item)) out->push_back(std::move(item));
  }
  return out->empty() ? errSecItemNotFound : errSecSuccess;
}

OSStatus KeychainStore::remove(const KeychainQuery& query) {
  std::lock_guard lock(mutex_);
  detail::StoreFile file(folder_);
  Items items;
  if (OSStatus status = load(file, true, &items); status != errSecSuccess) return status;
  size_t before = items.size();
  std::erase_if(items, [&](const KeychainItem& item) { return matches(query, item); });
  // Nothing matched, so the file is not rewritten.
  if (items.size() == before) return errSecItemNotFound;
  return save(file, items);
}

}  // namespace security
