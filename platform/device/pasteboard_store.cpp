#include "platform/device/pasteboard_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/base/collections.h"
#include "platform/base/files.h"
#include "platform/base/plist.h"
#include "platform/base/read_budget.h"

namespace device {
namespace {

constexpr const char* kNameKey = "name";
constexpr const char* kItemsKey = "items";
constexpr const char* kExtension = ".pasteboard";
constexpr const char* kErrorDomain = "PasteboardStoreErrorDomain";

// Reads a regular file of at most `limit` bytes without following a link and without waiting on a
// pipe; none for anything else.
std::optional<std::string> readBounded(const std::string& path, size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return std::nullopt;
  }
  std::string bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || bytes.size() + static_cast<size_t>(n) > limit) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// The items of a decoded file, none when its shape is not that of the named pasteboard's file.
// The file may name one entry from every member of its list, and each member becomes an item of its
// own: the items count in the read's budget with what the list built, and a file that costs more than a
// file of its size may does not read well.
std::optional<std::vector<PasteboardStore::Item>> itemsOf(const base::Value& root, const std::string& name,
                                                          base::ReadBudget& budget) {
  if (!root.isDictionary() || !root[kNameKey].isString() || root[kNameKey].str() != name) return std::nullopt;
  const base::Value& list = root[kItemsKey];
  if (!list.isArray()) return std::nullopt;
  std::vector<PasteboardStore::Item> items;
  for (size_t i = 0; i < list.array()->count(); ++i) {
    const base::Value& entry = list.array()->objectAtIndex(i);
    if (!entry.isDictionary() || !budget.build(sizeof(PasteboardStore::Item)) ||
        !budget.buildTable(entry.dictionary()->count()))
      return std::nullopt;
    PasteboardStore::Item item;
    bool ok = true;
    entry.dictionary()->enumerate([&](const base::Value& key, const base::Value& value) {
      if (!key.isString() || !budget.build(key.str().size())) return ok = false;
      item[key.str()] = value;
      return true;
    });
    if (!ok) return std::nullopt;
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

std::optional<std::string> PasteboardStore::fileNameFor(const std::string& name) {
  if (name.empty()) return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    if (out.size() > kMaxFileNameBytes) return std::nullopt;
  }
  out += kExtension;
  if (out.size() > kMaxFileNameBytes) return std::nullopt;
  return out;
}

std::optional<std::string> PasteboardStore::pathFor(const std::string& name) const {
  auto file = fileNameFor(name);
  if (!file || folder_.empty()) return std::nullopt;
  return base::files::stringByAppendingPathComponent(folder_, *file);
}

std::optional<std::vector<PasteboardStore::Item>> PasteboardStore::load(const std::string& name) const {
  auto path = pathFor(name);
  if (!path) return std::nullopt;
  auto bytes = readBounded(*path, kMaxFileBytes);
  if (!bytes) return std::nullopt;
  return decode(*bytes, name);
}

std::optional<std::vector<PasteboardStore::Item>> PasteboardStore::decode(std::string_view bytes,
                                                                          const std::string& name) {
  if (bytes.size() > kMaxFileBytes) return std::nullopt;
  try {
    base::ReadBudget budget(bytes.size());
    auto root = base::plist::read(bytes, budget);
    if (!root) return std::nullopt;
    return itemsOf(*root, name, budget);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

base::ErrorOr<void> PasteboardStore::save(const std::string& name, const std::vector<Item>& items) const {
  auto path = pathFor(name);
  if (!path) return base::Error::make(kErrorDomain, 1, "the pasteboard's name cannot be a file name");
  auto list = base::Array::create();
  for (const auto& item : items) {
    auto entry = base::Dictionary::create();
    for (const auto& [type, value] : item)
      if (!value.isNil()) entry->setObject(value, base::Value(type));
    list->addObject(base::Value::fromDictionary(entry));
  }
  auto root = base::Dictionary::create(
      {{base::Value(kNameKey), base::Value(name)}, {base::Value(kItemsKey), base::Value::fromArray(list)}});
  auto written = [&]() -> base::ErrorOr<void> {
    auto bytes = base::plist::writeBinary(base::Value::fromDictionary(root));
    if (!bytes) return bytes.error();
    if (!base::files::isDirectory(folder_)) {
      if (auto made = base::files::createDirectory(folder_, true); !made) return made.error();
    }
    return base::files::writeAtomically(*path, *bytes);
  }();
  // A failed write leaves no stale contents behind; what is not a pasteboard file (a link, a FIFO, a
  // device the write refused) stays as it is.
  struct stat st;
  if (!written && ::lstat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode)) remove(name);
  return written;
}

void PasteboardStore::remove(const std::string& name) const {
  auto path = pathFor(name);
  if (path && base::files::exists(*path)) (void)base::files::remove(*path);
}

bool PasteboardStore::has(const std::string& name) const {
  auto path = pathFor(name);
  return path && base::files::exists(*path);
}

}  // namespace device
