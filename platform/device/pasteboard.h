#pragma once
// device::Pasteboard: the pasteboards shared by the apps of the phone: the general one and named ones.
// Apps exchange messages through them (a kit writes a record under an agreed type and opens the other
// app's URL; the other app reads it).
//
// A pasteboard holds a list of items; an item maps type names ("public.utf8-plain-text", an app's own
// type) to values (base::Value: strings, data, property-list collections). Every change increments
// changeCount. Pasteboards are shared objects: withName() of the same name gives the same object to
// every caller until it is removed. All methods may be called from any thread.
//
// Persistent pasteboards outlive the apps' processes once the device has a storage folder
// (setStorageFolder; none by default, then every pasteboard lives in memory only): a persistent
// pasteboard is kept in a file there (pasteboard_store.h), rewritten on every change under the
// pasteboard's lock, and removed when it stops being persistent or is removed. The general pasteboard
// is persistent, as on the phone. A pasteboard looked up by name that is not in memory comes back
// from its file, persistent, with the file's items; a file that does not read well counts as absent.
// resetAll() forgets what is in memory (as if every app's process ended); the files stay.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/value.h"

namespace device {

inline constexpr const char* kPasteboardTypeText = "public.utf8-plain-text";

class Pasteboard {
 public:
  using Item = std::map<std::string, base::Value>;

  static std::shared_ptr<Pasteboard> general();
  // The pasteboard of that name; when there is none, a new one if `create`, else null.
  static std::shared_ptr<Pasteboard> withName(const std::string& name, bool create = true);
  // A new pasteboard with a unique name of 128 random bits (UUID text): another app cannot guess it.
  static std::shared_ptr<Pasteboard> unique();
  // Forgets the named pasteboard (holders keep their object, but it is no longer found by name).
  static void remove(const std::string& name);
  // Empties the general pasteboard and forgets every named one in memory (test reset); the files of
  // persistent ones stay and are read again on the next look-up.
  static void resetAll();
  // The folder where persistent pasteboards are kept; empty: none are kept. Call resetAll() after
  // changing it so that nothing of the old folder stays in memory.
  static void setStorageFolder(const std::string& folder);
  static std::string storageFolder();

  const std::string& name() const { return name_; }
  bool isPersistent() const;
  void setPersistent(bool persistent);
  int64_t changeCount() const;

  std::vector<Item> items() const;
  void setItems(std::vector<Item> items);
  // The first item's value for the type, nil when absent.
  base::Value valueForType(const std::string& type) const;
  // Replaces all items by one item holding the value for the type.
  void setValue(const base::Value& value, const std::string& type);
  // The first item's value for the type when it is data (strings are given as their UTF-8 bytes).
  std::optional<base::Data> dataForType(const std::string& type) const;
  void setData(const base::Data& data, const std::string& type) { setValue(base::Value(data), type); }
  // The text of the first item (its kPasteboardTypeText value); none when there is none.
  std::optional<std::string> string() const;
  void setString(const std::string& text) { setValue(base::Value(text), kPasteboardTypeText); }
  std::vector<std::string> pasteboardTypes() const;

  explicit Pasteboard(std::string name) : name_(std::move(name)) {}
  // Fills a pasteboard just made from its kept file: persistent, with these items, nothing written.
  void restore(std::vector<Item> items);

 private:
  // Writes the file of a persistent pasteboard (mu_ held).
  void saveLocked() const;

  const std::string name_;
  mutable std::mutex mu_;
  std::vector<Item> items_;
  bool persistent_ = false;
  int64_t changeCount_ = 0;
};

}  // namespace device
