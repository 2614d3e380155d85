#pragma once
// Keyed archives: the platform's object-graph format, a binary property list
//   { "$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {"root": UID},
//     "$objects": ["$null", ...] }
// whose objects refer to each other by UID and name their class through "$class".
//
// Strings, numbers and data are stored as they are; arrays, dictionaries, dates and the null object
// as the platform's classes store them; other objects implement Archivable and are recreated through
// a registry of allowed classes. Reading an archive never crashes: bad data, an unknown class, a
// reference cycle, nesting deeper than plist::kMaxDepth, dictionary keys that cost more to place
// than an archive of its size may (KeysPlacement::overReadBudget), more built than its ReadBudget
// allows or an allocation that fails gives nil. Each object of the archive is built once, however
// many slots or references name it.
//
// Archivers are single-use objects of the calling thread; the class registry is thread-safe.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/plist.h"
#include "platform/base/read_budget.h"
#include "platform/base/value.h"

namespace base {

class KeyedArchiver;
class KeyedUnarchiver;

// An object that can be written into a keyed archive.
class Archivable : public Object {
 public:
  virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
  // The class chain written as "$classes", most derived first; by default the class and "NSObject".
  virtual std::vector<std::string> classHierarchy() const { return {className(), "NSObject"}; }
};

class KeyedArchiver {
 public:
  // The archive of a value tree; nothing (and the reason in *error) when it holds something that
  // cannot be archived (a foreign object, nesting deeper than plist::kMaxDepth, a cycle).
  static std::optional<Data> archivedDataWithRootObject(const Value& root, std::string* error = nullptr);
  // The same with the root under `topKey` of "$top" instead of "root" (an archive written with
  // encodeObject:forKey: on a fresh archiver).
  static std::optional<Data> archivedDataWithRootObject(const Value& root, std::string_view topKey,
                                                        std::string* error = nullptr);

  // Used by Archivable::encodeWithCoder.
  void encodeObject(const Value& object, std::string_view key);
  void encodeBool(bool value, std::string_view key) { encodeObject(Value(value), key); }
  void encodeInteger(long long value, std::string_view key) { encodeObject(Value(value), key); }
  void encodeDouble(double value, std::string_view key) { encodeObject(Value(value), key); }

 private:
  KeyedArchiver();
  Value encode(const Value& v, int depth);
  Value classReference(const std::string& name, const std::vector<std::string>& hierarchy);
  size_t reserveSlot();

  std::shared_ptr<Array> objects_;
  std::map<std::string, Value> classes_;
  std::map<const Object*, Value> done_;  // shared objects are written once
  std::vector<const Object*> inProgress_;
  std::shared_ptr<Dictionary> current_;  // the record an Archivable is writing into
  int depth_ = 0;
  std::string error_;
};

// What an archive may hold when it comes from another app.
struct UnarchiveLimits {
  // The registered classes (KeyedUnarchiver::registerClass) it may name besides the property-list values
  // (strings, numbers, data, dates, null, arrays, sets, dictionaries): none given, every registered class;
  // an empty set, the property-list values only.
  std::optional<std::set<std::string>> allowedClasses;
  // The deepest nesting read (the root is depth 0, at most plist::kMaxDepth); deeper gives nil.
  int maxDepth = plist::kMaxDepth;
  // The key of "$top" that holds the root.
  std::string topKey = "root";
  // A class that is not registered (or not allowed) is read as the first class of its recorded
  // "$classes" chain that is, as an app reads an archive from a newer one; none of them gives nil.
  bool substituteAncestors = false;
  // Where what the read builds is counted: none given, a budget of the archive's own size. Reads of
  // the archives one archive holds share the budget of that one, so that together they build no
  // more than it may.
  ReadBudget* budget = nullptr;
};

class KeyedUnarchiver {
 public:
  using Factory = std::function<std::shared_ptr<Object>(KeyedUnarchiver& coder)>;

  // Allows a class to be read from archives: the factory decodes one instance (initWithCoder).
  static void registerClass(const std::string& className, Factory factory);

  // The root object of an archive, or nil (and the reason in *error).
  static Value unarchiveObjectWithData(const Data& data, std::string* error = nullptr);
  // The same within `limits`: a class outside them, or nesting deeper, gives nil.
  static Value unarchiveObjectWithData(const Data& data, const UnarchiveLimits& limits,
                                       std::string* error = nullptr);

  // Used by factories. A string read is counted in the read's budget as a copy of its text, which
  // a factory keeps: many objects may name one string, each copying it.
  Value decodeObjectForKey(std::string_view key);
  // Counts `bytes` a factory copies out of what it read (the names in a dictionary it takes apart);
  // false, and the read failed, past the read's budget.
  bool countCopied(size_t bytes);
  bool containsValueForKey(std::string_view key) const;
  bool decodeBoolForKey(std::string_view key) { return decodeObjectForKey(key).boolValue(); }
  // The size of the archive being read.
  size_t inputBytes() const { return inputBytes_; }
  // The read's budget: an archive a factory reads out of this one counts what it builds there.
  ReadBudget* readBudget() const { return budget_; }
  long long decodeIntegerForKey(std::string_view key) { return decodeObjectForKey(key).longLongValue(); }
  double decodeDoubleForKey(std::string_view key) { return decodeObjectForKey(key).doubleValue(); }

 private:
  KeyedUnarchiver() = default;
  Value decodeReference(const Value& ref, int depth);
  Value decodeIndex(size_t index, int depth);
  Value decodeRecord(const Dictionary& record, int depth);
  Value read(const Data& data);
  // Counts what the read builds; false (and the read failed) past its budget.
  bool build(size_t values);
  // The factory a class record resolves to (none: not readable), worked out once per class record.
  Factory classFactory(size_t classIndex, const Value& classRecord, std::string_view name);
  void fail(std::string reason);

  std::shared_ptr<Array> objects_;
  std::vector<Value> decoded_;
  std::vector<uint8_t> state_;  // 0 not yet, 1 in progress, 2 done
  // One for the whole read, whose objects decoded_ keeps: what is worked out for an object many
  // references share (a string's placement, an array's, an equality proved) is worked out once.
  // What a registered class's decoder may change (a mutable collection) is placed afresh, within a
  // bound on what the read's tables may cost (KeysPlacement::overReadBudget of the archive's size).
  KeysPlacement keys_;
  size_t inputBytes_ = 0;
  ReadBudget* budget_ = nullptr;
  // The slot first read of a record several slots hold (one object of the list, shared).
  std::unordered_map<const Object*, size_t> firstSlot_;
  std::map<size_t, Factory> factories_;
  std::map<const char*, Value> textOfBytes_;  // a string's text by the data it was read from
  const Dictionary* current_ = nullptr;
  int depth_ = 0;
  UnarchiveLimits limits_;
  std::string error_;
};

}  // namespace base
