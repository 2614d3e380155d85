#pragma once
// device::PasteboardStore: the files that keep the phone's persistent pasteboards across restarts of
// the apps (device::Pasteboard uses it; tests use it to plant or inspect a file).
//
// One file per pasteboard in the store's folder, named after the pasteboard by fileNameFor() (the
// name percent-encoded, so no name can reach outside the folder or hide as "." or ".."), holding a
// binary property list {"name": the pasteboard's name, "items": [{type: value}, ...]}.
//
// The files are shared with every other app of the phone, so what load() reads is outside input: it
// reads at most kMaxFileBytes from a regular file (no link, no device, no pipe), decodes it with the
// bounded property-list reader, counting the items it makes in that read's budget (one entry the file
// names from every member of its list is an item each), and gives none for anything that is not a
// well-formed file of that very pasteboard or costs more than a file of its size may. It never throws. save()
// writes through a temporary file and a rename, so a file is either the old or the new content, never a part.
// All functions may be called from any thread.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error_or.h"
#include "platform/base/value.h"

namespace device {

class PasteboardStore {
 public:
  using Item = std::map<std::string, base::Value>;

  // Larger files are not read (a record may carry a 10 MiB file and its thumbnail).
  static constexpr size_t kMaxFileBytes = 32 * 1024 * 1024;
  // Longer encoded names are not stored: their pasteboards stay in memory only.
  static constexpr size_t kMaxFileNameBytes = 240;

  explicit PasteboardStore(std::string folder) : folder_(std::move(folder)) {}
  const std::string& folder() const { return folder_; }

  // The file name of a pasteboard: every byte outside A-Z, a-z, 0-9, "-" and "_" becomes %XX, then
  // ".pasteboard"; none for an empty name or one whose file name would exceed kMaxFileNameBytes.
  static std::optional<std::string> fileNameFor(const std::string& name);
  // The file's path, none when the name cannot be stored.
  std::optional<std::string> pathFor(const std::string& name) const;

  // The items kept for the pasteboard, none when there is no readable file of it.
  std::optional<std::vector<Item>> load(const std::string& name) const;
  // The items of a file's bytes, none unless they are a well-formed file of that pasteboard.
  static std::optional<std::vector<Item>> decode(std::string_view bytes, const std::string& name);
  // Keeps the items (the folder is made when missing); fails when a value is no property-list value
  // or the file cannot be written (the old file is then removed, so stale content never returns).
  base::ErrorOr<void> save(const std::string& name, const std::vector<Item>& items) const;
  // Forgets the pasteboard's file (nothing when there is none).
  void remove(const std::string& name) const;
  bool has(const std::string& name) const;

 private:
  std::string folder_;
};

}  // namespace device
