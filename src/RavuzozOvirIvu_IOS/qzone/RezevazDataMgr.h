#pragma once
// RezevazDataMgr: a process-wide in-memory store of archivable objects, offered to the host app
// (nothing in the kit uses it). Each stored object gets a key "<class name>_<n>"; n counts up per
// class and is never handed out again, also after removals, so a key names one object for the life
// of the process. It measures an object's keyed archive and can put that archive on the general
// pasteboard under kRezevazDataTypePrefix followed by the key. Nothing is kept on disk.
//
// A key's class part is the text before its last "_" (so a class name may hold "_"); a key without
// one, or with an empty one, names nothing. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/keyed_archive.h"

inline constexpr const char* kRezevazDataTypePrefix = "com.rezevaz.openapi.data.";

class RezevazDataMgr {
 public:
  static std::shared_ptr<RezevazDataMgr> getInstance();
  static void resetForTesting();

  // Stores the object under a new key and returns the key; none for nothing or an object that
  // cannot be archived.
  std::optional<std::string> addObjectInDataMgr(const std::shared_ptr<base::Object>& object);
  std::shared_ptr<base::Object> objByKey(const std::string& key) const;
  // Removes the key's object; YES when the key has a class part, whether or not it held an object.
  bool removeKeyFromDataMgr(const std::optional<std::string>& key);
  // The length of the object's keyed archive; 0 for no object.
  uint64_t objSize(const std::string& key) const;
  // Puts the object's keyed archive on the general pasteboard; the type used, or none when the key
  // holds no archivable object (the pasteboard is then left alone).
  std::optional<std::string> addObjectInPastboard(const std::string& key) const;
  bool removeObjectFromDataMgr(const std::shared_ptr<base::Object>&) { return true; }
  bool removeAllObject() { return true; }

 private:
  struct ClassStore {
    std::map<std::string, std::shared_ptr<base::Archivable>> objects;
    uint64_t next = 0;
  };
  std::shared_ptr<base::Archivable> find(const std::string& key) const;
  std::map<std::string, ClassStore> dataDic_;
};
