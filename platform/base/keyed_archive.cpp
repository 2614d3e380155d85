/*
 * Writes a value tree into a keyed archive and reads one back. KeyedArchiver::encode walks the
 * tree depth first, appending each value to the "$objects" array and returning a UID for it. A
 * container takes its slot before its members, so its UID is known, and its finished record then
 * replaces the placeholder. KeyedUnarchiver parses the property list under a ReadBudget, and
 * decodeIndex resolves UIDs through a per-slot state, so each slot is decoded at most once and a
 * cycle fails. decodeRecord builds the platform's classes itself and hands other classes to
 * factories from a process-wide registry guarded by a mutex; the first failure is kept and each
 * later step returns nil.
 */
#include "platform/base/keyed_archive.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <optional>

#include "platform/base/plist.h"

namespace base {

namespace {

// What a collection or an object of a registered class costs besides its members, in values.
constexpr size_t kCollectionValues = 4;

constexpr const char* kArchiverName = "NSKeyedArchiver";
constexpr long long kArchiveVersion = 100000;
constexpr double kSince2001 = 978307200.0;  // seconds from 1970 to 2001-01-01

// A UID value pointing at slot `index` of the object table; uid(0) is the "$null" entry the table
// starts with.
Value uid(size_t index) {
  return Value(PlistUID::create(index));
}

// Function-local, so it exists whenever it is first asked for, whatever order static objects are
// built in.
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
// Found by a name read from an archive without copying it.
std::map<std::string, KeyedUnarchiver::Factory, std::less<>>& registry() {
  // Allocated and never freed, so it outlives any static destructor that might still look a class
  // up.
  static auto* r = new std::map<std::string, KeyedUnarchiver::Factory, std::less<>>;
  return *r;
}

}  // namespace

// --- writing ---------------------------------------------------------------------------------

KeyedArchiver::KeyedArchiver() : objects_(Array::create({"$null"})) {}

std::optional<Data> KeyedArchiver::archivedDataWithRootObject(const Value& root, std::string* error) {
  return archivedDataWithRootObject(root, "root", error);
}

std::optional<Data> KeyedArchiver::archivedDataWithRootObject(const Value& root, std::string_view topKey,
                                                              std::string* error) {
  // A fresh archiver per call: classes_ and done_ name entries of this one archive only.
  KeyedArchiver archiver;
  Value top = archiver.encode(root, 0);
  if (!archiver.error_.empty()) {
    if (error) *error = archiver.error_;
    return std::nullopt;
  }
  auto archive = Dictionary::create({{"$archiver", kArchiverName},
                                     {"$objects", archiver.objects_},
                                     {"$top", Dictionary::create({{std::string(topKey), top}})},
                                     {"$version", kArchiveVersion}});
  auto bytes = plist::writeBinary(Value(archive));
  if (!bytes && error) *error = bytes.errorDescription();
  return std::move(bytes).reportTo(nullptr);
}

// Appends a null placeholder and returns its index, so a container's UID is fixed before its
// members are appended after it. For example, with "$null" and two values already in the table,
// the slot is 3.
size_t KeyedArchiver::reserveSlot() {
  objects_->addObject(Value::null());  // replaced once the record is complete
  return objects_->count() - 1;
}

// Each class record is written once per archive; later objects of the same class reuse its UID
// from classes_, and the hierarchy is read only the first time a name is seen.
Value KeyedArchiver::classReference(const std::string& name, const std::vector<std::string>& hierarchy) {
  auto it = classes_.find(name);
  if (it != classes_.end()) return it->second;
  std::vector<Value> chain(hierarchy.begin(), hierarchy.end());
  objects_->addObject(Dictionary::create({{"$classname", name}, {"$classes", Array::create(chain, false)}}));
  Value ref = uid(objects_->count() - 1);
  classes_.emplace(name, ref);
  return ref;
}

// Acts only while an Archivable's encodeWithCoder runs and current_ is its record; at other times
// the call does nothing. The member is encoded one level deeper than its object.
void KeyedArchiver::encodeObject(const Value& object, std::string_view key) {
  if (!current_) return;
  current_->setObject(encode(object, depth_ + 1), Value(key));
}

// Returns the UID of `v`'s entry. Once error_ is set, every call returns the "$null" UID, so the
// walk unwinds without writing more.
Value KeyedArchiver::encode(const Value& v, int depth) {
  if (!error_.empty()) return uid(0);
  if (depth > plist::kMaxDepth) {
    error_ = "nesting too deep";
    return uid(0);
  }
  switch (v.kind()) {
    case Value::Kind::None:
      return uid(0);
    case Value::Kind::Bool:
    // Scalars, strings and data are appended each time they occur; they are never shared through
    // done_.
    case Value::Kind::Int:
    case Value::Kind::UInt:
    case Value::Kind::Double:
    case Value::Kind::String:
    case Value::Kind::Data:
      objects_->addObject(v);
      return uid(objects_->count() - 1);
    case Value::Kind::Null: {
      auto record = Dictionary::create({{"$class", classReference("NSNull", {"NSNull", "NSObject"})}});
      objects_->addObject(record);
      return uid(objects_->count() - 1);
    }
    // Dates are stored as seconds since 2001: a date 978307260 seconds after 1970 is written as
    // NS.time 60.
    case Value::Kind::Date: {
      auto record = Dictionary::create({{"NS.time", v.dateValue() - kSince2001},
                                        {"$class", classReference("NSDate", {"NSDate", "NSObject"})}});
      objects_->addObject(record);
      return uid(objects_->count() - 1);
    }
    default:
      break;
  }
  // From here `v` is an object (an array, a dictionary or an Archivable), identified by its
  // address.
  const Object* object = v.objectPtr().get();
  // An object that was already written returns its first UID, so an object reached twice is stored
  // once.
  if (auto it = done_.find(object); it != done_.end()) return it->second;
  // An object still on the path from the root means the graph loops back to it; the search is
  // linear, over a stack bounded by the depth limit.
  if (std::find(inProgress_.begin(), inProgress_.end(), object) != inProgress_.end()) {
    error_ = "the object graph has a cycle";
    return uid(0);
  }
  inProgress_.push_back(object);
  // The slot is reserved before the members are encoded, so their entries follow it; the record
  // fills the slot at the end.
  size_t slot = reserveSlot();
  Value ref = uid(slot);
  auto record = Dictionary::create();
  if (const Array* a = v.array()) {
    std::vector<Value> refs;
    for (size_t i = 0; i < a->count(); ++i) refs.push_back(encode(a->objectAtIndex(i), depth + 1));
    record->setObject(Array::create(refs, false), "NS.objects");
    record->setObject(a->isMutable()
                          ? classReference("NSMutableArray", {"NSMutableArray", "NSArray", "NSObject"})
                          : classReference("NSArray", {"NSArray", "NSObject"}),
                      "$class");
  } else if (const Dictionary* d = v.dictionary()) {
    std::vector<Value> keys, values;
    // Keys and values are encoded in pairs, so NS.keys[i] matches NS.objects[i]; returning true
    // continues the enumeration.
    d->enumerate([&](const Value& k, const Value& o) {
      keys.push_back(encode(k, depth + 1));
      values.push_back(encode(o, depth + 1));
      return true;
    });
    record->setObject(Array::create(keys, false), "NS.keys");
    record->setObject(Array::create(values, false), "NS.objects");
    record->setObject(d->isMutable() ? classReference("NSMutableDictionary",
                                                      {"NSMutableDictionary", "NSDictionary", "NSObject"})
                                     : classReference("NSDictionary", {"NSDictionary", "NSObject"}),
                      "$class");
  } else if (auto archivable = v.as<Archivable>()) {
    // Saved and restored because an Archivable's members may themselves be Archivable, and their
    // encodeWithCoder sets current_ and depth_ again.
    auto saved = current_;
    int savedDepth = depth_;
    current_ = record;
    depth_ = depth;
    archivable->encodeWithCoder(*this);
    current_ = saved;
    depth_ = savedDepth;
    record->setObject(classReference(archivable->className(), archivable->classHierarchy()), "$class");
  } else {
    // The empty record still replaces the placeholder, but archivedDataWithRootObject sees error_
    // and returns nothing.
    error_ = "cannot archive an object of class " + v.objectPtr()->className();
  }
  // The placeholder is replaced, the stack popped and done_ filled even after an error, so
  // inProgress_ stays a true stack of the current path.
  objects_->replaceObjectAtIndex(slot, record);
  inProgress_.pop_back();
  done_.emplace(object, ref);
  return ref;
}

// --- reading ---------------------------------------------------------------------------------

void KeyedUnarchiver::registerClass(const std::string& className, Factory factory) {
  std::lock_guard lock(registryMutex());
  // A second registration of a name replaces the first.
  registry()[className] = std::move(factory);
}

void KeyedUnarchiver::fail(std::string reason) {
  // Only the first reason is kept; later failures, often consequences of it, are dropped.
  if (error_.empty()) error_ = std::move(reason);
}

Value KeyedUnarchiver::unarchiveObjectWithData(const Data& data, std::string* error) {
  return unarchiveObjectWithData(data, UnarchiveLimits{}, error);
}

Value KeyedUnarchiver::unarchiveObjectWithData(const Data& data, const UnarchiveLimits& limits,
                                               std::string* error) {
  // Holds a budget sized by the archive when the caller gives none, alive until the read ends.
  std::optional<ReadBudget> own;
  KeyedUnarchiver coder;
  coder.limits_ = limits;
  coder.inputBytes_ = data.size();
  coder.budget_ = limits.budget ? limits.budget : &own.emplace(data.size());
  coder.keys_.countIn(coder.budget_);
  Value root;
  // An allocation that fails is this read's error, as anything else wrong with the archive.
  try {
    root = coder.read(data);
  } catch (const std::bad_alloc&) {
    root = Value();
    coder.error_ = "out of memory while reading the archive";
  }
  if (!coder.error_.empty()) {
    if (error) *error = coder.error_;
    return Value();
  }
  return root;
}

Value KeyedUnarchiver::read(const Data& data) {
  auto list = plist::read(data.view(), *budget_);
  if (!list) {
    fail("not a property list: " + list.errorDescription());
    return Value();
  }
  const Value& archive = *list;
  // Both the archiver name and the version 100000 must match exactly.
  if (archive["$archiver"].stringView() != kArchiverName ||
      archive["$version"].longLongValue() != kArchiveVersion) {
    fail("not a keyed archive");
  } else if (!(objects_ = archive["$objects"].arrayPtr())) {
    fail("the archive has no object table");
  } else if (build(objects_->count())) {
    decoded_.resize(objects_->count());
    state_.assign(objects_->count(), 0);
    return decodeReference(archive["$top"][limits_.topKey], 0);
  }
  return Value();
}

bool KeyedUnarchiver::build(size_t values) {
  if (budget_->buildValues(values)) return true;
  fail("the archive builds more than an archive of its size may");
  return false;
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const {
  return current_ && current_->objectForKey(key) != nullptr;
}

bool KeyedUnarchiver::countCopied(size_t bytes) {
  if (budget_->build(bytes)) return true;
  fail("the archive builds more than an archive of its size may");
  return false;
}

Value KeyedUnarchiver::decodeObjectForKey(std::string_view key) {
  if (!current_) return Value();
  const Value* ref = current_->objectForKey(key);
  if (!ref) return Value();
  // The member is decoded one level below the object whose factory asks for it.
  Value v = decodeReference(*ref, depth_ + 1);
  // Decoded once, a string is copied by each factory that takes it.
  if (v.isString() && !countCopied(v.stringView().size())) return Value();
  return v;
}

// A UID is resolved through the object table. A number, string or data found in place of a UID is
// accepted as itself, the last two through keys_.intern.
Value KeyedUnarchiver::decodeReference(const Value& ref, int depth) {
  auto u = ref.as<PlistUID>();
  if (!u) {
    // Plain values are sometimes stored inline in a record.
    if (ref.isNumber()) return ref;
    if (ref.isString() || ref.isData()) return keys_.intern(ref);
    fail("a reference is not a UID");
    return Value();
  }
  return decodeIndex(static_cast<size_t>(u->value()), depth);
}

Value KeyedUnarchiver::decodeIndex(size_t index, int depth) {
  if (!error_.empty()) return Value();
  if (index == 0) return Value();  // "$null"
  if (index >= decoded_.size()) {
    fail("a reference is out of range");
    return Value();
  }
  // The tighter of the caller's limit and plist::kMaxDepth applies: with maxDepth 5, a record six
  // levels below the root fails.
  if (depth > std::min(limits_.maxDepth, plist::kMaxDepth)) {
    fail("nesting too deep");
    return Value();
  }
  // State 2 returns the cached value, so a slot that many references name is decoded once; state 1
  // means the slot is on the current path, which is a cycle.
  if (state_[index] == 2) return decoded_[index];
  if (state_[index] == 1) {
    fail("the object graph has a cycle");
    return Value();
  }
  const Value& raw = objects_->objectAtIndex(index);
  // Slots that hold one record (one object of the list) are one object when it cannot change:
  // decoded once, for the first of them. A mutable collection or an object of a class is each
  // slot's own (a list may write the records of two equal ones once), decoded again and counted.
  if (const Dictionary* record = raw.dictionary()) {
    auto [first, fresh] = firstSlot_.try_emplace(record, index);
    if (!fresh && first->second != index) {
      // Decodes the first slot, if it was not already, at the same depth as this reference.
      Value shared = decodeIndex(first->second, depth);
      if (!error_.empty()) return Value();
      const Array* a = shared.array();
      const Dictionary* d = shared.dictionary();
      // Only values that cannot change are shared between slots. If slots 3 and 7 hold one
      // immutable array record, slot 7 gets slot 3's array; a mutable one falls through, and slot
      // 7 builds its own.
      const bool changes =
          (a && a->isMutable()) || (d && d->isMutable()) || shared.kind() == Value::Kind::Object;
      if (!changes) {
        state_[index] = 2;
        return decoded_[index] = shared;
      }
    }
  }
  // Marked in progress before decoding, so a reference back to this slot from one of its members
  // is caught as a cycle.
  state_[index] = 1;
  Value result;
  if (const Dictionary* record = raw.dictionary()) {
    result = decodeRecord(*record, depth);
  } else if (raw.isArray()) {
    fail("a bare array in the object table");
  } else if (raw.as<PlistUID>()) {
    // A reference is no object: handed out, it would be neither a value nor an allowed class.
    fail("a reference in the object table");
  } else {
    // Any other entry (a string, number or data) is returned through keys_.intern, as plain values
    // are elsewhere in the read.
    result = keys_.intern(raw);
  }
  // Marked done with a nil result even on failure; the error already set stops every later decode.
  state_[index] = 2;
  decoded_[index] = result;
  return result;
}

KeyedUnarchiver::Factory KeyedUnarchiver::classFactory(size_t classIndex, const Value& classRecord,
                                                       std::string_view name) {
  // Resolved once per class record index and cached in factories_, a null result included, so the
  // registry lock and the ancestor search run once per class record.
  if (auto it = factories_.find(classIndex); it != factories_.end()) return it->second;
  // The factory of a readable class: registered and allowed.
  auto factoryFor = [&](std::string_view className) -> Factory {
    Factory found;
    {
      std::lock_guard lock(registryMutex());
      auto it = registry().find(className);
      if (it == registry().end()) return nullptr;
      found = it->second;
    }
    // A registered class outside allowedClasses is unreadable; with no set given, every registered
    // class is allowed.
    if (limits_.allowedClasses && !limits_.allowedClasses->contains(std::string(className))) return nullptr;
    return found;
  };
  Factory factory = factoryFor(name);
  // Tries the "$classes" chain in order, its first entry included, and the first readable name
  // wins. For example, chain [B, A, NSObject] with only A registered and allowed uses A's factory.
  if (!factory && limits_.substituteAncestors) {
    if (const Array* chain = classRecord["$classes"].array()) {
      for (size_t i = 0; i < chain->count() && !factory; ++i) {
        const Value& ancestor = chain->objectAtIndex(i);
        if (ancestor.isString()) factory = factoryFor(ancestor.stringView());
      }
    }
  }
  factories_.emplace(classIndex, factory);
  return factory;
}

Value KeyedUnarchiver::decodeRecord(const Dictionary& record, int depth) {
  const Value* classRef = record.objectForKey("$class");
  auto classUid = classRef ? classRef->as<PlistUID>() : nullptr;
  // A record whose "$class" is missing, is no UID or points past the table is rejected.
  if (!classUid || classUid->value() >= objects_->count()) {
    fail("an object without a class");
    return Value();
  }
  const size_t classIndex = static_cast<size_t>(classUid->value());
  const Value& classRecord = objects_->objectAtIndex(classIndex);
  // Read in place: many records may name one class record.
  const std::string_view name = classRecord["$classname"].stringView();
  auto refsAt = [&](std::string_view key) -> const Array* {
    const Value* v = record.objectForKey(key);
    return v ? v->array() : nullptr;
  };

  // Sets are read as arrays; no set type is built.
  if (name == "NSArray" || name == "NSMutableArray" || name == "NSSet" || name == "NSMutableSet") {
    const Array* refs = refsAt("NS.objects");
    std::vector<Value> items;
    if (refs) {
      // Charges one value per member plus kCollectionValues before decoding: a 1000-member array
      // costs 1004 values.
      if (!build(refs->count() + kCollectionValues)) return Value();
      items.reserve(refs->count());
      for (size_t i = 0; i < refs->count(); ++i) {
        Value item = decodeReference(refs->objectAtIndex(i), depth + 1);
        // Members that decode to nil ("$null" or a failed one) are dropped, so the array may be
        // shorter than NS.objects.
        if (!item.isNil()) items.push_back(item);
      }
    }
    return Value(Array::create(std::move(items), name.starts_with("NSMutable")));
  }
  if (name == "NSDictionary" || name == "NSMutableDictionary") {
    const Array* keys = refsAt("NS.keys");
    const Array* values = refsAt("NS.objects");
    // A missing array counts as zero entries, so a record with neither array is an empty
    // dictionary.
    if ((keys ? keys->count() : 0) != (values ? values->count() : 0)) {
      fail("a dictionary's keys and objects differ in number");
      return Value();
    }
    // Two values per pair plus the collection's own cost: 10 pairs charge 24.
    if (keys && !build(2 * keys->count() + kCollectionValues)) return Value();
    std::vector<std::pair<Value, Value>> pairs;
    pairs.reserve(keys ? keys->count() : 0);
    for (size_t i = 0; keys && i < keys->count(); ++i) {
      pairs.emplace_back(decodeReference(keys->objectAtIndex(i), depth + 1),
                         decodeReference(values->objectAtIndex(i), depth + 1));
    }
    // keys_ places the keys; its cost over the whole read is checked against the archive's size
    // right after.
    auto table = Dictionary::create(std::move(pairs), name == "NSMutableDictionary", keys_);
    if (keys_.overReadBudget(inputBytes_)) {
      fail("the archive's dictionary keys cost more to place than an archive of its size may");
      return Value();
    }
    // The table, and the copies of mutable keys its placement made.
    if (!budget_->buildTable(table->count()) || budget_->exhausted()) {
      fail("the archive builds more than an archive of its size may");
      return Value();
    }
    return Value(std::move(table));
  }
  if (name == "NSDate") return Value::date(record.valueForKey("NS.time").doubleValue() + kSince2001);
  if (name == "NSNull") return Value::null();
  // Text in NS.string is taken as it is; otherwise NS.bytes is read as text.
  if (name == "NSString" || name == "NSMutableString") {
    const Value& s = record.valueForKey("NS.string");
    if (s.isString()) return keys_.intern(s);
    const Value& bytes = record.valueForKey("NS.bytes");
    if (bytes.isData()) {
      // One text for the bytes, however many records hold them.
      const std::string_view text = bytes.data().view();
      // Keyed by the address of the data's bytes, so records that reference the same data object
      // share one string and are charged once.
      auto [it, fresh] = textOfBytes_.try_emplace(text.data(), Value());
      if (fresh && budget_->build(text.size())) it->second = keys_.intern(Value(text));
      // A failed charge leaves nil, so the entry is erased before failing, and no later record
      // finds a nil string cached.
      if (it->second.isNil()) {
        textOfBytes_.erase(it);
        fail("the archive builds more than an archive of its size may");
        return Value();
      }
      return it->second;
    }
    fail("a string without text");
    return Value();
  }
  if (name == "NSData" || name == "NSMutableData") {
    // NS.data is preferred when present, and NS.bytes is used otherwise.
    const Value& bytes = record.valueForKey(record.objectForKey("NS.data") ? "NS.data" : "NS.bytes");
    if (bytes.isData()) return keys_.intern(bytes);
    fail("data without bytes");
    return Value();
  }

  // Any other class needs a factory from the registry, within the limits.
  Factory factory = classFactory(classIndex, classRecord, name);
  if (!factory) {
    fail("class not allowed: " + std::string(name));
    return Value();
  }
  // The object itself costs kCollectionValues, besides what its factory decodes.
  if (!build(kCollectionValues)) return Value();
  const Dictionary* savedRecord = current_;
  int savedDepth = depth_;
  // current_ and depth_ aim the factory's decode...ForKey calls at this record; they are saved and
  // restored because the factory may decode nested registered objects.
  current_ = &record;
  depth_ = depth;
  std::shared_ptr<Object> object = factory(*this);
  current_ = savedRecord;
  depth_ = savedDepth;
  // A null object becomes the read's error, so unarchiveObjectWithData returns nil even though a
  // value is returned here.
  if (!object) fail("could not decode an object of class " + std::string(name));
  return Value(object);
}

}  // namespace base
