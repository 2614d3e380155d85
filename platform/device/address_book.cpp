/*
 * Keeps one process-wide address book whose fields are guarded by mu_. requestAccess() turns the
 * preset answer into a status once, under the lock, then hands the completion to dispatchGlobal
 * outside it, counting it in answersInFlight_ until it returns. contacts() filters by the status
 * at each call, so setContacts() and the status can change in either order.
 */
#include "platform/device/address_book.h"

#include "platform/base/dispatch.h"

namespace device {

AddressBook& AddressBook::shared() {
  // Allocated once and never deleted, so the reference stays valid even for calls made during
  // static destruction.
  static AddressBook& instance = *new AddressBook;
  return instance;
}

// answersInFlight_ is left alone: completions already dispatched still decrement it when they
// return.
void AddressBook::reset() {
  std::lock_guard lock(mu_);
  contacts_.clear();
  status_ = AuthorizationStatus::NotDetermined;
  answer_ = true;
}

void AddressBook::setContacts(std::vector<Contact> contacts) {
  std::lock_guard lock(mu_);
  contacts_ = std::move(contacts);
}

std::vector<Contact> AddressBook::contacts() const {
  std::lock_guard lock(mu_);
  if (status_ != AuthorizationStatus::Authorized) return {};
  return contacts_;
}

AddressBook::AuthorizationStatus AddressBook::authorizationStatus() const {
  std::lock_guard lock(mu_);
  return status_;
}

void AddressBook::setAccessAnswer(bool grant) {
  std::lock_guard lock(mu_);
  answer_ = grant;
}

void AddressBook::setAuthorizationStatus(AuthorizationStatus status) {
  std::lock_guard lock(mu_);
  status_ = status;
}

void AddressBook::requestAccess(std::function<void(bool granted)> completion) {
  bool granted;
  {
    std::lock_guard lock(mu_);
    // Only NotDetermined is replaced. A status set earlier by setAuthorizationStatus(), such as
    // Denied, is kept and answered as is, and answer_ is not read.
    if (status_ == AuthorizationStatus::NotDetermined)
      status_ = answer_ ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied;
    granted = status_ == AuthorizationStatus::Authorized;
  }
  // The answer comes from the system's own thread, never the caller's.
  if (!completion) return;
  // Counted until the completion has returned: what it queued for the main thread is queued by then.
  answersInFlight_.fetch_add(1);
  base::dispatchGlobal([this, completion = std::move(completion), granted] {
    completion(granted);
    answersInFlight_.fetch_sub(1);
  });
}

int AddressBook::answersInFlight() const {
  return answersInFlight_.load();
}

}  // namespace device
