/*
 * Keeps archivable objects in memory, grouped per class name in dataDic_, each under a key made of
 * the class name, "_" and that class's own counter. find splits a key back into its class part to
 * reach the right store, and objByKey, objSize and addObjectInPastboard all go through it. The
 * last two archive the found object with KeyedArchiver. The shared instance lives in gShared until
 * resetForTesting drops it.
 */
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazDataMgr.h"

#include "platform/base/format.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "platform/device/pasteboard.h"

namespace {

constinit base::SharedInstance<RezevazDataMgr> gShared;

// The class part of a key; none without one.
std::optional<std::string> classPart(const std::string& key) {
  // The last "_" splits the key, so "My_Obj_3" has class part "My_Obj". A "_" at position 0 would
  // give an empty class part and is treated as none.
  const size_t at = key.rfind('_');
  if (at == std::string::npos || at == 0) return std::nullopt;
  return key.substr(0, at);
}

std::optional<base::Data> archived(const std::shared_ptr<base::Archivable>& object) {
  return base::KeyedArchiver::archivedDataWithRootObject(base::Value(object));
}

}  // namespace

std::shared_ptr<RezevazDataMgr> RezevazDataMgr::getInstance() {
  LW_DCHECK_MAIN_THREAD();
  return gShared.get();
}

void RezevazDataMgr::resetForTesting() {
  LW_DCHECK_MAIN_THREAD();
  gShared.reset();
}

std::optional<std::string> RezevazDataMgr::addObjectInDataMgr(const std::shared_ptr<base::Object>& object) {
  LW_DCHECK_MAIN_THREAD();
  // Objects that are not base::Archivable are refused up front, since both objSize and the
  // pasteboard need a keyed archive.
  auto archivable = std::dynamic_pointer_cast<base::Archivable>(object);
  if (!archivable) return std::nullopt;
  const std::string cls = archivable->className();
  ClassStore& store = dataDic_[cls];
  // A counter of its own rather than the number of keys held: after a removal that number may be
  // the number of a key still in use.
  const std::string key = base::format("%@_%lu", cls, static_cast<unsigned long>(store.next++));
  store.objects[key] = archivable;
  return key;
}

std::shared_ptr<base::Archivable> RezevazDataMgr::find(const std::string& key) const {
  auto cls = classPart(key);
  if (!cls) return nullptr;
  auto store = dataDic_.find(*cls);
  if (store == dataDic_.end()) return nullptr;
  auto it = store->second.objects.find(key);
  return it == store->second.objects.end() ? nullptr : it->second;
}

std::shared_ptr<base::Object> RezevazDataMgr::objByKey(const std::string& key) const {
  LW_DCHECK_MAIN_THREAD();
  return find(key);
}

bool RezevazDataMgr::removeKeyFromDataMgr(const std::optional<std::string>& key) {
  LW_DCHECK_MAIN_THREAD();
  if (!key) return false;
  auto cls = classPart(*key);
  if (!cls) return false;
  auto store = dataDic_.find(*cls);
  // Returns true even when no store or no such key exists; only a key without a class part gives
  // false.
  if (store != dataDic_.end()) store->second.objects.erase(*key);
  return true;
}

uint64_t RezevazDataMgr::objSize(const std::string& key) const {
  LW_DCHECK_MAIN_THREAD();
  auto object = find(key);
  auto data = object ? archived(object) : std::nullopt;
  // An archive that cannot be made also gives 0, the same as a missing key.
  return data ? data->size() : 0;
}

std::optional<std::string> RezevazDataMgr::addObjectInPastboard(const std::string& key) const {
  LW_DCHECK_MAIN_THREAD();
  auto object = find(key);
  auto data = object ? archived(object) : std::nullopt;
  if (!data) return std::nullopt;
  // Example: key "Foo_0" gives the pasteboard type kRezevazDataTypePrefix followed by "Foo_0", and
  // that same text is returned.
  const std::string type = base::format("%@%@", kRezevazDataTypePrefix, key);
  device::Pasteboard::general()->setData(*data, type);
  return type;
}
