/*
 * Keeps one registry of pasteboards for the whole process: the general one, made on first use, and
 * the named ones in a map, all under one registry lock. When a storage folder is set, persistent
 * pasteboards are mirrored to files through PasteboardStore. A look-up checks memory first, then
 * restores from a file, and only then makes a new pasteboard. Each pasteboard guards its items,
 * change count and persistence with its own mutex and writes its file while holding it. The
 * storage lock is held only briefly and no other lock is taken under it, so store() can be called
 * under either of the other two.
 */
#include "platform/device/pasteboard.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/base/log.h"
#include "platform/base/uuid.h"
#include "platform/device/pasteboard_store.h"

namespace device {
namespace {

constexpr const char* kGeneralName = "com.apple.UIKit.pboard.general";

// named holds every named pasteboard found or made since the last resetAll(); the general one is
// kept apart, so the same object answers both general() and withName(kGeneralName).
struct Registry {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<Pasteboard>> named;
  std::shared_ptr<Pasteboard> general;  // made on first use
};

Registry& registry() {
  // Allocated once and never deleted, so the registry stays usable while static objects are torn
  // down at exit.
  static Registry& r = *new Registry;
  return r;
}

// The storage folder has a lock of its own, taken last (under a pasteboard's or the registry's).
struct Storage {
  std::mutex mu;
  std::string folder;
};

Storage& storage() {
  static Storage& s = *new Storage;
  return s;
}

// Copies the folder under the storage lock and releases it before any file work; none when no
// folder is set, which callers treat as memory-only.
std::optional<PasteboardStore> store() {
  auto& s = storage();
  std::lock_guard lock(s.mu);
  if (s.folder.empty()) return std::nullopt;
  return PasteboardStore(s.folder);
}

// A pasteboard of that name from its file, none when there is no readable one (registry lock held).
std::shared_ptr<Pasteboard> restoreLocked(const std::string& name) {
  auto files = store();
  if (!files) return nullptr;
  // A missing, oversized or malformed file gives none here, so the caller makes a new pasteboard
  // or returns null.
  auto items = files->load(name);
  if (!items) return nullptr;
  auto board = std::make_shared<Pasteboard>(name);
  board->restore(std::move(*items));
  return board;
}

std::shared_ptr<Pasteboard> generalLocked(Registry& r) {
  if (!r.general) {
    // The general pasteboard comes back from its file when one reads; otherwise restore({}) makes
    // an empty one persistent without writing, so its first change writes the file.
    r.general = restoreLocked(kGeneralName);
    if (!r.general) {
      r.general = std::make_shared<Pasteboard>(kGeneralName);
      r.general->restore({});
    }
  }
  return r.general;
}

// 128 bits from the kernel's generator, as UUID text: a name no other app can guess or count to.
std::string randomName() {
  base::UuidBytes bytes;
  size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      // An interrupted call is retried and short reads add up until the buffer is full; any other
      // failure ends the process, so no name is made from fewer random bytes.
      if (errno == EINTR) continue;
      std::fputs("pasteboard: no source of random bytes\n", stderr);
      std::abort();
    }
    filled += static_cast<size_t>(got);
  }
  return base::uuidString(bytes);
}

}  // namespace

std::shared_ptr<Pasteboard> Pasteboard::general() {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  return generalLocked(r);
}

std::shared_ptr<Pasteboard> Pasteboard::withName(const std::string& name, bool create) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  // The general name goes to its own slot and is never added to named.
  if (name == kGeneralName) return generalLocked(r);
  auto it = r.named.find(name);
  if (it != r.named.end()) return it->second;
  // Not in memory: a readable file restores it as persistent; otherwise create chooses between a
  // new non-persistent pasteboard and null. Whatever is found or made is cached so later callers
  // share it.
  auto board = restoreLocked(name);
  if (!board) {
    if (!create) return nullptr;
    board = std::make_shared<Pasteboard>(name);
  }
  r.named.emplace(name, board);
  return board;
}

std::shared_ptr<Pasteboard> Pasteboard::unique() {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  // A name in use, here or in a kept file, is drawn again.
  for (;;) {
    std::string name = randomName();
    if (r.named.count(name)) continue;
    if (auto files = store(); files && files->has(name)) continue;
    // Made non-persistent, so it has no file until setPersistent(true).
    auto board = std::make_shared<Pasteboard>(name);
    r.named.emplace(name, board);
    return board;
  }
}

void Pasteboard::remove(const std::string& name) {
  std::shared_ptr<Pasteboard> board;
  {
    std::lock_guard lock(registry().mu);
    auto it = registry().named.find(name);
    if (it != registry().named.end()) {
      board = it->second;
      registry().named.erase(it);
    }
  }
  // Holders keep their object, but it is no longer kept on the device.
  if (board) board->setPersistent(false);
  // The file goes even when the pasteboard was not in memory, so a kept file cannot bring it back
  // on the next look-up.
  if (auto files = store()) files->remove(name);
}

void Pasteboard::resetAll() {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  r.named.clear();
  // Only memory is cleared: the next general() call rebuilds the general pasteboard from its file
  // when one reads.
  r.general.reset();
}

void Pasteboard::setStorageFolder(const std::string& folder) {
  auto& s = storage();
  std::lock_guard lock(s.mu);
  s.folder = folder;
}

std::string Pasteboard::storageFolder() {
  auto& s = storage();
  std::lock_guard lock(s.mu);
  return s.folder;
}

void Pasteboard::restore(std::vector<Item> items) {
  std::lock_guard lock(mu_);
  items_ = std::move(items);
  // Sets state only; nothing is saved, so a file just read is not written back.
  persistent_ = true;
}

void Pasteboard::saveLocked() const {
  auto files = store();
  if (!files) return;
  // A pasteboard that stopped being persistent has its file deleted instead of written.
  if (!persistent_) {
    files->remove(name_);
    return;
  }
  // A failed save only logs: the items stay in memory.
  if (auto saved = files->save(name_, items_); !saved)
    base::log(base::LogLevel::Warning,
              "pasteboard " + name_ + " is kept in memory only: " + saved.errorDescription());
}

bool Pasteboard::isPersistent() const {
  std::lock_guard lock(mu_);
  return persistent_;
}

void Pasteboard::setPersistent(bool persistent) {
  std::lock_guard lock(mu_);
  persistent_ = persistent;
  saveLocked();
}

int64_t Pasteboard::changeCount() const {
  std::lock_guard lock(mu_);
  return changeCount_;
}

std::vector<Pasteboard::Item> Pasteboard::items() const {
  std::lock_guard lock(mu_);
  return items_;
}

void Pasteboard::setItems(std::vector<Item> items) {
  std::lock_guard lock(mu_);
  items_ = std::move(items);
  // The count rises on every set, even to the same items; only persistent pasteboards touch the
  // disk.
  ++changeCount_;
  if (persistent_) saveLocked();
}

base::Value Pasteboard::valueForType(const std::string& type) const {
  std::lock_guard lock(mu_);
  if (items_.empty()) return {};
  auto it = items_.front().find(type);
  return it == items_.front().end() ? base::Value() : it->second;
}

void Pasteboard::setValue(const base::Value& value, const std::string& type) {
  std::lock_guard lock(mu_);
  items_.clear();
  // A nil value leaves the pasteboard empty, which still counts as a change.
  if (!value.isNil()) items_.push_back(Item{{type, value}});
  ++changeCount_;
  if (persistent_) saveLocked();
}

std::optional<base::Data> Pasteboard::dataForType(const std::string& type) const {
  // valueForType() takes the lock itself, so this reader and string() do not lock again.
  base::Value v = valueForType(type);
  if (v.isData()) return v.data();
  if (v.isString()) return base::Data(v.str());
  return std::nullopt;
}

std::optional<std::string> Pasteboard::string() const {
  base::Value v = valueForType(kPasteboardTypeText);
  if (!v.isString()) return std::nullopt;
  return v.str();
}

std::vector<std::string> Pasteboard::pasteboardTypes() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> types;
  if (!items_.empty())
    for (const auto& [type, value] : items_.front()) types.push_back(type);
  return types;
}

}  // namespace device
