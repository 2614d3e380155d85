/*
 * Keeps app-wide state on the main thread: the install time, the proxy node, two pairs of current
 * location and location list, and a shopping-cart list grouped by merchant. Every setter writes
 * its value through ZQCache under a fixed key. sharedManager creates the single instance lazily
 * and runs initData once to reload the install time and proxy node from that cache. Every method
 * asserts that it runs on the main thread.
 */
#include "src/Config/SystemManager.h"

#include <mutex>

#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "src/Config/UUIDUtilites.h"
#include "src/Config/ZQCache.h"
#include "src/Config/ZQUtil.h"
#include "src/ZqUtils/ZQDate.h"

namespace {

constinit base::SharedInstance<SystemManager> gShared;

// Wraps the value in a one-entry dictionary {key: value}, or an empty one when the value is nil,
// and returns an immutable copy; saving an empty record is how a cleared proxy node makes initData
// find nothing.
base::Value record(const char* key, const base::Value& value) {
  auto dict = base::Dictionary::create();
  if (!value.isNil()) dict->setObject(value, key);
  return base::Value(dict->copy());
}

// The record first, then the entries of `held`.
base::Value prepend(const base::Value& first, const base::Value& held) {
  auto list = base::Array::create();
  // A nil record is skipped, and a held value that is not an array adds nothing, so the list can
  // come out empty.
  if (!first.isNil()) list->addObject(first);
  if (const base::Array* a = held.array()) list->addObjectsFromArray(*a);
  return base::Value(list->copy());
}

// Two products match only when both their Id and their Name are equal.
bool sameProduct(const base::Value& a, const base::Value& b) {
  return a["Id"].isEqual(b["Id"]) && a["Name"].isEqual(b["Name"]);
}

}  // namespace

std::shared_ptr<SystemManager> SystemManager::sharedManager() {
  LW_DCHECK_MAIN_THREAD();
  // initData runs inside the factory, before any caller sees the manager, so the cached fields are
  // loaded exactly once per instance.
  return gShared.get([] {
    auto manager = std::make_shared<SystemManager>();
    manager->initData();
    return manager;
  });
}

void SystemManager::resetSharedManagerForTesting() {
  LW_DCHECK_MAIN_THREAD();
  // The next sharedManager call builds a fresh manager and reruns initData against the cache.
  gShared.reset();
}

void SystemManager::initData() {
  LW_DCHECK_MAIN_THREAD();
  base::Value installed = ZQCache::getCache("appInstallTime");
  const base::Value& time = installed["appInstallTime"];
  // The cached time is used only when both the record and its field are non-null; otherwise the
  // current time in whole seconds is used and saved, e.g. 5000 ms gives "5", so later launches
  // reuse the first value.
  if (!ZQUtil::isNull(installed).isNil() && !ZQUtil::isNull(time).isNil()) {
    _appInstallTime = time.description();
    base::logf(base::LogLevel::Info, "initData=======appInstallTime====%@", _appInstallTime);
  } else {
    _appInstallTime = base::format("%lld", ZQDate::currentTimeMillis() / 1000);
    base::logf(base::LogLevel::Info, "initData=======appInstallTime====%@", _appInstallTime);
    ZQCache::saveCache("appInstallTime", record("appInstallTime", _appInstallTime));
  }
  base::Value stored = ZQCache::getCache("proxy_node");
  const base::Value& node = stored["proxy_node"];
  // Without a cached node, proxy_node_ keeps its default.
  if (!ZQUtil::isNull(node).isNil()) proxy_node_ = node.description();
}

std::string SystemManager::DeviceId() {
  LW_DCHECK_MAIN_THREAD();
  std::string uuid = UUIDUtilites::UUID();
  // The id is the install time, a dash and the UUID, e.g. "5-<uuid>".
  std::string deviceId = base::format("%@-%@", _appInstallTime, uuid);
  base::logf(base::LogLevel::Debug, "deviceId==========%@", deviceId);
  base::logf(base::LogLevel::Debug, "_appInstallTime==========%@", _appInstallTime);
  return deviceId;
}

void SystemManager::setProxyNode(const std::optional<std::string>& node) {
  LW_DCHECK_MAIN_THREAD();
  proxy_node_ = node;
  // A none node is saved as an empty record, so initData finds no node after a restart.
  ZQCache::saveCache("proxy_node", record("proxy_node", node ? base::Value(*node) : base::Value()));
  base::logf(base::LogLevel::Info, "proxy_node===========%@", node ? base::Value(*node) : base::Value());
}

void SystemManager::setLocation(const base::Value& rec) {
  LW_DCHECK_MAIN_THREAD();
  location_ = rec;
  ZQCache::saveCache("location", rec);
  // loactionlist_ itself is not changed here; the saved list is rec followed by the member's
  // current entries, and getLocationList later rereads the cache into the member.
  ZQCache::saveCache("locationlist", prepend(rec, loactionlist_));
}

base::Value SystemManager::getLocationList() {
  LW_DCHECK_MAIN_THREAD();
  // Overwrites the in-memory list with whatever the cache holds, so unsaved changes to it are
  // lost.
  return loactionlist_ = ZQCache::getCache("locationlist");
}

void SystemManager::setLocationList(const base::Value& list) {
  LW_DCHECK_MAIN_THREAD();
  loactionlist_ = list;
  ZQCache::saveCache("locationlist", list);
}

void SystemManager::setBDLocation(const base::Value& rec) {
  LW_DCHECK_MAIN_THREAD();
  BDlocation_ = rec;
  ZQCache::saveCache("BDlocation", rec);
  // As with setLocation, BDloactionlist_ keeps its old value until getBDLocationList reloads it.
  ZQCache::saveCache("BDlocationlist", prepend(rec, BDloactionlist_));
}

base::Value SystemManager::getBDLocationList() {
  LW_DCHECK_MAIN_THREAD();
  return BDloactionlist_ = ZQCache::getCache("BDlocationlist");
}

void SystemManager::setBDLocationList(const base::Value& list) {
  LW_DCHECK_MAIN_THREAD();
  BDloactionlist_ = list;
  ZQCache::saveCache("BDlocationlist", list);
}

void SystemManager::addProductToShopcartList(const base::Value& item) {
  LW_DCHECK_MAIN_THREAD();
  const base::Value& merchant = item["merchant"];
  // Items lacking a merchant or data are ignored.
  if (merchant.isNil() || item["data"].isNil()) return;
  long long merchantId = merchant["Id"].longLongValue();
  for (const base::Value& entry : *shopcartList_) {
    if (entry["merchant"]["Id"].longLongValue() != merchantId) continue;
    // The product joins the first entry with the same merchant Id; if that entry's data is not an
    // array, the product is dropped and no new entry is made.
    if (auto products = entry["data"].arrayPtr()) products->addObject(item["data"]);
    return;
  }
  auto entry = base::Dictionary::create();
  entry->setObject(merchant, "merchant");
  // A merchant not yet listed gets a new entry {merchant, data: [product]} at the end of the list.
  entry->setObject(base::Value(base::Array::create({item["data"]})), "data");
  shopcartList_->addObject(base::Value(entry));
}

void SystemManager::deleteProductFromShopcartList(const base::Value& item) {
  LW_DCHECK_MAIN_THREAD();
  long long merchantId = item["merchant"]["Id"].longLongValue();
  for (size_t i = 0; i < shopcartList_->count(); ++i) {
    const base::Value& entry = shopcartList_->objectAtIndex(i);
    if (entry["merchant"]["Id"].longLongValue() != merchantId) continue;
    auto products = entry["data"].arrayPtr();
    if (!products) return;
    // Walking from the end lets removals happen without skipping the entry that shifts into a
    // removed slot; every matching product is removed, not just the first.
    for (size_t j = products->count(); j-- > 0;)
      if (sameProduct(products->objectAtIndex(j), item["data"])) products->removeObjectAtIndex(j);
    // A merchant left with no products is removed from the cart.
    if (products->count() == 0) shopcartList_->removeObjectAtIndex(i);
    return;
  }
}
