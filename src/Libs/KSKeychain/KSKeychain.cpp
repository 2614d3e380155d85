/*
 * A thin static front end to KSKeychainQuery. Each password call builds a fresh query through
 * makeQuery and runs one fetch, save or delete on it. The account listings leave fields unset so
 * that the query matches more widely. The accessibility type lives in a process-wide shared
 * instance, and KSKeychainQuery::save reads it each time it writes.
 */
#include "src/Libs/KSKeychain/KSKeychain.h"

#include "platform/base/shared_instance.h"

namespace {

// The process-wide accessibility type; a restart of the app forgets it.
constinit base::SharedInstance<std::string> gAccessibility;

// Both fields are always set, even to empty strings, so the query's bad-arguments check never
// fails for these helpers; empty names reach the store unchanged.
KSKeychainQuery makeQuery(std::string_view service, std::string_view account) {
  KSKeychainQuery q;
  q.setService(std::string(service));
  q.setAccount(std::string(account));
  return q;
}

}  // namespace

std::optional<std::string> KSKeychain::passwordForService(std::string_view service, std::string_view account,
                                                          base::ErrorPtr* error) {
  KSKeychainQuery q = makeQuery(service, account);
  // password() also answers none for empty data, so an item stored with empty text reads the same
  // as no item.
  if (!q.fetch(error)) return std::nullopt;
  return q.password();
}

bool KSKeychain::setPassword(std::string_view password, std::string_view service, std::string_view account,
                             base::ErrorPtr* error) {
  KSKeychainQuery q = makeQuery(service, account);
  q.setPassword(std::string(password));
  return q.save(error);
}

bool KSKeychain::deletePasswordForService(std::string_view service, std::string_view account,
                                          base::ErrorPtr* error) {
  KSKeychainQuery q = makeQuery(service, account);
  return q.deleteItem(error);
}

// The account is left unset, so query() matches every account of the service.
std::shared_ptr<base::Array> KSKeychain::accountsForService(std::string_view service) {
  KSKeychainQuery q;
  q.setService(std::string(service));
  return q.fetchAll();
}

std::shared_ptr<base::Array> KSKeychain::allAccounts() {
  return KSKeychainQuery().fetchAll();
}

std::optional<std::string> KSKeychain::accessibilityType() {
  // The string is copied out, so a later setAccessibilityType does not change a value already
  // returned.
  auto type = gAccessibility.peek();
  return type ? std::optional<std::string>(*type) : std::nullopt;
}

void KSKeychain::setAccessibilityType(std::optional<std::string> type) {
  // None stores null; save then passes no accessibility to the store.
  gAccessibility.set(type ? std::make_shared<std::string>(std::move(*type)) : nullptr);
}
