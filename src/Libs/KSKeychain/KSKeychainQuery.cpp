/*
 * Runs one keychain item through the shared store. The password accessors turn passwordData_ into
 * text or an archived value. query() turns the fields into the store's match criteria, and save,
 * fetch, deleteItem and fetchAll call KeychainStore::shared() with it. Every failure goes through
 * fail, which builds the error only when the caller asked for one. save tries an in-place update
 * first and adds a new item only when there is nothing to update or the old one cannot be decoded.
 */
#include "src/Libs/KSKeychain/KSKeychainQuery.h"

#include <vector>

#include "platform/base/keyed_archive.h"
#include "src/Libs/KSKeychain/KSKeychain.h"

namespace {

using security::KeychainStore;

// The name of a store status or of the wrapper's own code; "errSecDefault" for any other number.
const char* codeName(long code) {
  // Store statuses are looked up first, so a number found in both tables gets the store's name.
  if (const auto* e = base::findErrorCode(security::kKeychainStatusCodes, code)) return e->name;
  if (const auto* e = base::findErrorCode(kKSKeychainErrorCodes, code)) return e->name;
  return "errSecDefault";
}

// Always answers false, so callers can write "return fail(...)"; the error is written only when a
// pointer is given.
bool fail(long code, base::ErrorPtr* error) {
  if (error) *error = KSKeychainQuery::errorWithCode(code);
  return false;
}

}  // namespace

std::optional<std::string> KSKeychainQuery::password() const {
  // Empty data counts the same as no data.
  if (!passwordData_ || passwordData_->empty()) return std::nullopt;
  return passwordData_->str();
}

void KSKeychainQuery::setPassword(const std::optional<std::string>& password) {
  if (password)
    passwordData_ = base::Data(*password);
  else
    passwordData_.reset();
}

base::Value KSKeychainQuery::passwordObject() const {
  if (!passwordData_ || passwordData_->empty()) return {};
  return base::KeyedUnarchiver::unarchiveObjectWithData(*passwordData_);
}

void KSKeychainQuery::setPasswordObject(const base::Value& object) {
  // Cleared first, so a nil value or one that cannot be archived leaves no data rather than the
  // old data.
  passwordData_.reset();
  if (object.isNil()) return;
  if (auto data = base::KeyedArchiver::archivedDataWithRootObject(object)) passwordData_ = std::move(*data);
}

security::KeychainQuery KSKeychainQuery::query() const {
  security::KeychainQuery q;
  q.service = service_;
  q.account = account_;
  q.accessGroup = accessGroup_;
  // isSynchronizationAvailable is always true, so the mode always enters the query; the default,
  // Any, does not narrow the match by the synchronizable attribute.
  if (isSynchronizationAvailable()) {
    switch (synchronizationMode_) {
      case KSKeychainQuerySynchronizationModeAny:
        q.synchronizable = security::Synchronizable::Any;
        break;
      case KSKeychainQuerySynchronizationModeNo:
        q.synchronizable = security::Synchronizable::No;
        break;
      case KSKeychainQuerySynchronizationModeYes:
        q.synchronizable = security::Synchronizable::Yes;
        break;
    }
  }
  return q;
}

bool KSKeychainQuery::save(base::ErrorPtr* error) {
  // Label and access group are optional; the required fields are checked before the store is
  // touched.
  if (!service_ || !account_ || !passwordData_) return fail(KSKeychainErrorBadArguments, error);
  KeychainStore& store = KeychainStore::shared();
  // Replacing is one update of the existing item, so that a write that fails leaves the old item
  // (a device id, a user's secrets) in place; only when there is none is the item added.
  security::KeychainChanges changes;
  changes.data = passwordData_->str();
  changes.label = label_;
  changes.accessible = KSKeychain::accessibilityType();
  security::OSStatus status = store.update(query(), changes);
  if (status == security::errSecSuccess) return true;
  // A damaged store is set aside by the add, which then starts a new one.
  if (status != security::errSecItemNotFound && status != security::errSecDecode) return fail(status, error);
  security::KeychainItem item;
  item.service = *service_;
  item.account = *account_;
  item.label = label_;
  item.accessGroup = accessGroup_;
  // "Any" is a matching choice, not a value an item can have: such items are stored as local.
  item.synchronizable = synchronizationMode_ == KSKeychainQuerySynchronizationModeYes;
  item.accessible = KSKeychain::accessibilityType();
  item.data = passwordData_->str();
  status = store.add(item);
  if (status != security::errSecSuccess) return fail(status, error);
  return true;
}

bool KSKeychainQuery::deleteItem(base::ErrorPtr* error) {
  if (!service_ || !account_) return fail(KSKeychainErrorBadArguments, error);
  security::OSStatus status = KeychainStore::shared().remove(query());
  if (status != security::errSecSuccess) return fail(status, error);
  return true;
}

bool KSKeychainQuery::fetch(base::ErrorPtr* error) {
  // Cleared first, so a failed fetch never leaves data from an earlier fetch or setPassword.
  passwordData_.reset();
  if (!service_ || !account_) return fail(KSKeychainErrorBadArguments, error);
  std::vector<security::KeychainItem> items;
  // At most one item is asked for, and only the first is read.
  security::OSStatus status = KeychainStore::shared().copyMatching(query(), &items, 1);
  // A success that returns no items is still reported as errSecItemNotFound.
  if (status != security::errSecSuccess || items.empty())
    return fail(status != security::errSecSuccess ? status : security::errSecItemNotFound, error);
  passwordData_ = base::Data(std::move(items.front().data));
  return true;
}

// Unlike fetch, no field is required: each unset service or account widens the match.
std::shared_ptr<base::Array> KSKeychainQuery::fetchAll(base::ErrorPtr* error) {
  std::vector<security::KeychainItem> items;
  security::OSStatus status = KeychainStore::shared().copyMatching(query(), &items);
  if (status != security::errSecSuccess) {
    // The false from fail is ignored; the null pointer is the failure signal.
    fail(status, error);
    return nullptr;
  }
  auto result = base::Array::create();
  for (const auto& item : items) {
    auto attributes = base::Dictionary::create();
    attributes->setObject(item.service, kKSKeychainServiceKey);
    attributes->setObject(item.account, kKSKeychainAccountKey);
    if (item.label) attributes->setObject(*item.label, kKSKeychainLabelKey);
    if (item.accessGroup) attributes->setObject(*item.accessGroup, kKSKeychainAccessGroupKey);
    attributes->setObject(item.synchronizable, kKSKeychainSynchronizableKey);
    // Both dates are stored as date values, as the header notes for their keys.
    attributes->setObject(base::Value::date(item.creationDate), kKSKeychainCreatedAtKey);
    attributes->setObject(base::Value::date(item.modificationDate), kKSKeychainLastModifiedKey);
    // The dictionary and the final array are added and returned as copies, not as the builders
    // filled here.
    result->addObject(attributes->copy());
  }
  return result->copy();
}

base::ErrorPtr KSKeychainQuery::errorWithCode(long code) {
  // A code of 0 gives no error, so a zero status never turns into an error object.
  if (code == 0) return nullptr;
  return base::Error::make(kKSKeychainErrorDomain, code, codeName(code));
}
