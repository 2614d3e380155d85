/*
 * Gives the analytics module one lazily built, process-wide SharedUDIDEngine made with
 * SharedUDID's names, and passes value, valueWithError and setOptOut straight to it.
 * STAWXOKeyChain keeps one archived value per service name in the shared keychain store, using the
 * name as both service and account. A save removes any existing item before adding the new
 * archive. A load returns an empty value when the lookup does not succeed or matches nothing.
 */
#include "src/Analytics/STAWXOSharedUDID.h"

#include <vector>

#include "platform/base/keyed_archive.h"
#include "platform/base/shared_instance.h"
#include "platform/security/keychain_store.h"
#include "src/Libs/SharedUDID/SharedUDID.h"

namespace {
// Process-wide with its cached answer, which a new process computes again.
constinit base::SharedInstance<SharedUDIDEngine> gEngine;
}  // namespace

std::shared_ptr<SharedUDIDEngine> STAWXOSharedUDID::engine() {
  // The factory runs only while the shared instance holds no engine, so every caller in the
  // process shares one engine and its cached answer.
  return gEngine.get([] { return std::make_shared<SharedUDIDEngine>(SharedUDID::names()); });
}

std::string STAWXOSharedUDID::value() {
  return engine()->value();
}

std::string STAWXOSharedUDID::valueWithError(base::ErrorPtr* error) {
  return engine()->valueWithError(error);
}

void STAWXOSharedUDID::setOptOut(bool optOut) {
  engine()->setOptOut(optOut);
}

namespace {

security::KeychainQuery query(const std::string& service) {
  security::KeychainQuery q;
  q.service = service;
  q.account = service;
  return q;
}

}  // namespace

void STAWXOKeyChain::save(const std::string& service, const base::Value& object) {
  auto& store = security::KeychainStore::shared();
  (void)store.remove(query(service));
  auto archive = base::KeyedArchiver::archivedDataWithRootObject(object);
  if (!archive) return;
  security::KeychainItem item;
  item.service = service;
  item.account = service;
  item.accessible = kAccessibleAfterFirstUnlock;
  item.data = archive->str();
  (void)store.add(item);
}

base::Value STAWXOKeyChain::load(const std::string& service) {
  std::vector<security::KeychainItem> items;
  // At most one match is asked for; any status other than success counts as a missing item.
  if (security::KeychainStore::shared().copyMatching(query(service), &items, 1) != security::errSecSuccess ||
      items.empty())
    return {};
  return base::KeyedUnarchiver::unarchiveObjectWithData(base::Data(items.front().data));
}

void STAWXOKeyChain::deleteItem(const std::string& service) {
  (void)security::KeychainStore::shared().remove(query(service));
}
