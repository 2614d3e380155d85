/*
 * Keeps the records of kept-alive connections under the lock the pool is given. choose hands a
 * request a record and marks it busy with the request's number. release gives it back idle with an
 * expiry, remove drops it, and takeExpired pulls out the idle records whose time has come. A
 * record marked with a request number is never returned by takeExpired and never taken from the
 * pool by another request's choose.
 */
#include "src/Libs/HCHTTP/connection/HCConnectionPool.h"

#include <mutex>

size_t HCConnectionPool::count() const {
  std::lock_guard lock(lock_);
  return records_.size();
}

std::vector<std::shared_ptr<HCConnectionRecord>> HCConnectionPool::takeExpired(double now) {
  std::vector<std::shared_ptr<HCConnectionRecord>> expired;
  std::lock_guard lock(lock_);
  std::erase_if(records_, [&](const std::shared_ptr<HCConnectionRecord>& r) {
    // A busy record stays even past its expiry. An expiry equal to now already counts as expired.
    if (r->request || r->expires > now) return false;
    expired.push_back(r);
    return true;
  });
  return expired;
}

std::shared_ptr<HCConnectionRecord> HCConnectionPool::choose(std::shared_ptr<HCConnectionRecord> held,
                                                             const Target& t,
                                                             std::optional<uint64_t>& requestNumber,
                                                             double now) {
  std::lock_guard lock(lock_);
  auto matches = [&](const HCConnectionRecord& r) {
    return r.host == t.host && r.scheme == t.scheme && r.port == t.port && r.trust == t.trust;
  };
  if (held) {
    if (!matches(*held)) {
      held.reset();
    } else if (held->expires <= now) {
      std::erase(records_, held);
      held.reset();
    } else if (held->request && held->request != requestNumber) {
      held.reset();  // another request uses it; it stays in the pool
    }
  }
  if (!held) {
    for (const auto& r : records_)
      if (!r->request && matches(*r)) held = r;
  }
  if (!held) {
    held = std::make_shared<HCConnectionRecord>();
    held->id = static_cast<long>(++nextConnectionNumber_);
    held->host = t.host;
    held->port = t.port;
    held->scheme = t.scheme;
    held->trust = t.trust;
    records_.push_back(held);
  }
  // Numbers start at 1. A number the request already has is kept, so on its next stream its held
  // record still matches and is not dropped by the check above.
  if (!requestNumber) requestNumber = ++nextRequestNumber_;
  held->request = requestNumber;
  return held;
}

void HCConnectionPool::release(const std::shared_ptr<HCConnectionRecord>& record, double expires) {
  if (!record) return;
  std::lock_guard lock(lock_);
  record->request.reset();
  record->expires = expires;
}

void HCConnectionPool::remove(const std::shared_ptr<HCConnectionRecord>& record) {
  if (!record) return;
  std::lock_guard lock(lock_);
  record->request.reset();
  std::erase(records_, record);
}
