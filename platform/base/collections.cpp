#include "platform/base/collections.h"

#include <algorithm>
#include <cstdio>

#include "platform/base/exception.h"
#include "platform/base/string_printf.h"

namespace base {

namespace {

bool plainChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '/' || c == ':' || c == '.' || c == '-';
}

// A string inside a collection's description is quoted unless it is plain.
std::string quotedIfNeeded(std::string_view s) {
  bool plain = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return plainChar(c); });
  if (plain) return std::string(s);
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  out += '"';
  return out;
}

// A collection's description is written into one text, each level appending in place, and stops
// with a marker once that text passes kMaxDescriptionLength or its indentation passes
// kIndentPerElement spaces for each element written plus kIndentAllowance: a value read from outside
// may nest hundreds deep and share its members, and its text would grow with depth times size. An
// ordinary value (a few levels deep) keeps its exact text.
constexpr size_t kMaxDescriptionLength = size_t{1} << 20;
constexpr size_t kIndentPerElement = 16;
constexpr size_t kIndentAllowance = 512;
constexpr std::string_view kDescriptionCut = "\n…";

class DescriptionWriter {
 public:
  std::string take() && { return std::move(out_); }

  void array(const Array& a, int level) {
    append("(\n");
    for (size_t i = 0, n = a.count(); i < n && !full_; ++i) {
      indent(level + 1);
      element(a.objectAtIndex(i), level + 1);
      append(i + 1 < n ? ",\n" : "\n");
    }
    indent(level);
    append(")");
  }

  void dictionary(const Dictionary& d, int level) {
    append("{\n");
    d.enumerate([&](const Value& k, const Value& v) {
      indent(level + 1);
      element(k, level + 1);
      append(" = ");
      element(v, level + 1);
      append(";\n");
      return !full_;
    });
    indent(level);
    append("}");
  }

 private:
  void element(const Value& v, int level) {
    if (full_) return;
    ++elements_;
    if (const Array* a = v.array()) return array(*a, level);
    if (const Dictionary* d = v.dictionary()) return dictionary(*d, level);
    if (v.isString()) return append(quotedIfNeeded(v.stringView()));
    append(v.description());
  }

  void indent(int level) {
    if (full_) return;
    const size_t spaces = static_cast<size_t>(std::max(level, 0)) * 4;
    indented_ += spaces;
    if (out_.size() + spaces > kMaxDescriptionLength ||
        indented_ > kIndentPerElement * elements_ + kIndentAllowance)
      return cut();
    out_.append(spaces, ' ');
  }

  void append(std::string_view text) {
    if (full_) return;
    if (out_.size() + text.size() > kMaxDescriptionLength) {
      out_.append(text.substr(0, kMaxDescriptionLength - out_.size()));
      return cut();
    }
    out_.append(text);
  }

  // Ends the text at the cap, never inside a UTF-8 sequence, with the marker.
  void cut() {
    size_t end = out_.size();
    while (end > 0 && (static_cast<unsigned char>(out_[end - 1]) & 0xC0) == 0x80) --end;
    if (end > 0 && (static_cast<unsigned char>(out_[end - 1]) & 0x80)) --end;
    out_.resize(end);
    out_.append(kDescriptionCut);
    full_ = true;
  }

  std::string out_;
  size_t elements_ = 0;  // elements written so far
  size_t indented_ = 0;  // spaces of indentation written so far
  bool full_ = false;
};

std::string textFormat(const char* fmt, const std::string& a, const char* b, size_t x = 0, size_t y = 0) {
  return stringPrintf(fmt, a.c_str(), b, static_cast<unsigned long>(x), static_cast<unsigned long>(y));
}

// The platform's own array: a vector of values.
class PlatformArray final : public Array {
 public:
  PlatformArray(std::vector<Value> objects, bool isMutable)
      : objects_(std::move(objects)), mutable_(isMutable) {}

  size_t count() const override { return objects_.size(); }
  const Value& objectAtIndex(size_t index) const override {
    if (index >= objects_.size()) raiseBeyondBounds("objectAtIndex:", index, objects_.size());
    return objects_[index];
  }
  bool isMutable() const override { return mutable_; }
  unsigned long mutations() const override { return mutations_; }

  void insertObject(const Value& object, size_t index) override {
    if (!mutable_) raiseImmutable("insertObject:atIndex:");
    if (object.isNil())
      throw Exception(kInvalidArgumentException,
                      textFormat("*** -[%s %s]: object cannot be nil", className(), "insertObject:atIndex:"));
    if (index > objects_.size()) raiseBeyondBounds("insertObject:atIndex:", index, objects_.size() + 1);
    // Copied before the vector grows: the object may be one of its elements.
    Value copy(object);
    objects_.insert(objects_.begin() + static_cast<std::ptrdiff_t>(index), std::move(copy));
    ++mutations_;
  }
  void removeObjectAtIndex(size_t index) override {
    if (!mutable_) raiseImmutable("removeObjectAtIndex:");
    if (index >= objects_.size()) raiseBeyondBounds("removeObjectAtIndex:", index, objects_.size());
    // Taken out first and let go last: its end may run code that changes this array.
    const Value removed = std::move(objects_[index]);
    objects_.erase(objects_.begin() + static_cast<std::ptrdiff_t>(index));
    ++mutations_;
  }
  void replaceObjectAtIndex(size_t index, const Value& object) override {
    if (!mutable_) raiseImmutable("replaceObjectAtIndex:withObject:");
    if (object.isNil())
      throw Exception(kInvalidArgumentException, textFormat("*** -[%s %s]: object cannot be nil", className(),
                                                            "replaceObjectAtIndex:withObject:"));
    if (index >= objects_.size())
      raiseBeyondBounds("replaceObjectAtIndex:withObject:", index, objects_.size());
    // Copied before the old element goes: the object may be that element or live inside it. The
    // old element goes last: its end may run code that changes this array.
    Value copy(object);
    std::swap(objects_[index], copy);
    ++mutations_;
  }

  std::shared_ptr<Array> copy() const override {
    if (!mutable_)
      return std::const_pointer_cast<Array>(std::static_pointer_cast<const Array>(shared_from_this()));
    return std::make_shared<PlatformArray>(objects_, false);
  }

 private:
  std::vector<Value> objects_;
  bool mutable_;
  unsigned long mutations_ = 0;
};

// The platform's own dictionary: pairs in insertion order, found through an open-addressing index.
class PlatformDictionary final : public Dictionary {
 public:
  explicit PlatformDictionary(bool isMutable) : mutable_(isMutable) {}
  using Dictionary::objectForKey;

  size_t count() const override { return live_; }
  const Value* objectForKey(const Value& key) const override {
    // A string by the placement its storage keeps, and found unread when a stored key shares it.
    long e = find(placementHash(key), [&](const Value& k) { return k.isEqual(key); });
    return e < 0 ? nullptr : &entries_[e].object;
  }
  const Value* objectForKey(std::string_view key) const override {
    long e = find(placementHash(key),
                  [&](const Value& k) { return k.isString() && sameBytes(k.stringView(), key); });
    return e < 0 ? nullptr : &entries_[e].object;
  }
  const Value* objectForPlacedKey(const Value& key, size_t placement,
                                  FunctionRef<bool(const Value& stored)> same) const override {
    if (key.isString()) return objectForKey(key);
    long e = find(placement, [&](const Value& k) { return same(k); });
    return e < 0 ? nullptr : &entries_[e].object;
  }
  void enumerate(Visitor visit) const override {
    if (!mutable_) {
      for (const Entry& e : entries_) {
        if (!e.key.isNil() && !visit(e.key, e.object)) return;
      }
      return;
    }
    const unsigned long before = mutations_;
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].key.isNil()) continue;
      // Copies keep the pair alive should the visitor change this dictionary; a change ends the
      // walk before the pairs are read again.
      const Value key = entries_[i].key;
      const Value object = entries_[i].object;
      const bool go = visit(key, object);
      if (mutations_ != before) throwMutatedWhileEnumerating(*this);
      if (!go) return;
    }
  }
  bool isMutable() const override { return mutable_; }
  unsigned long mutations() const override { return mutations_; }

  void setObject(const Value& object, const Value& key) override {
    if (!mutable_) raiseImmutable("setObject:forKey:");
    if (key.isNil())
      throw Exception(kInvalidArgumentException,
                      textFormat("*** -[%s %s]: key cannot be nil", className(), "setObject:forKey:"));
    if (object.isNil())
      throw Exception(kInvalidArgumentException,
                      "*** -[" + className() +
                          " setObject:forKey:]: object cannot be nil (key: " + key.description() + ")");
    // A replaced object goes only when the table is done with it.
    const Value replaced = put(key, object);
    ++mutations_;
  }

  void removeObjectForKey(const Value& key) override {
    if (!mutable_) raiseImmutable("removeObjectForKey:");
    if (key.isNil())
      throw Exception(kInvalidArgumentException,
                      textFormat("*** -[%s %s]: key cannot be nil", className(), "removeObjectForKey:"));
    size_t h = placementHash(key);
    long slot = findSlot(h, [&](const Value& k) { return k.isEqual(key); });
    if (slot < 0) return;
    size_t e = static_cast<size_t>(index_[slot]);
    // Taken out, and the table finished, before the pair goes: its end may run code that changes
    // this dictionary.
    const Entry removed = std::move(entries_[e]);
    entries_[e] = Entry{};
    index_[slot] = kDeleted;
    --live_;
    ++mutations_;
    if (entries_.size() > 8 && live_ * 2 < entries_.size()) rebuild(true);
  }

  std::shared_ptr<Dictionary> copy() const override {
    if (!mutable_)
      return std::const_pointer_cast<Dictionary>(
          std::static_pointer_cast<const Dictionary>(shared_from_this()));
    return sizedCopy(false);
  }
  std::shared_ptr<Dictionary> mutableCopy() const override { return sizedCopy(true); }

  // The slots examined to find each key once, summed (see probeCountForTesting).
  size_t probeCount() const {
    size_t total = 0;
    const size_t mask = index_.size() - 1;
    for (size_t i = 0; i < index_.size(); ++i) {
      if (index_[i] >= 0) total += ((i - entries_[static_cast<size_t>(index_[i])].hash) & mask) + 1;
    }
    return total;
  }

  // Once built from pairs given: an index as roomy as one made for the pairs kept at the start, so
  // lookups probe as few slots as before, sized by the distinct keys.
  void settle() {
    if ((live_ + 1) * 8 > index_.size() * 3) rebuild(false);
  }

  // Used while building: no mutation check. Takes copies, made before anything moves: the key or
  // the object may live in this dictionary. Answers the object an equal key held, for the caller to
  // let go once the table is consistent (its end may run code that changes this dictionary).
  Value put(Value key, Value object) {
    const size_t h = placementHash(key);
    return put(std::move(key), std::move(object), h);
  }
  // The same, the key's placement hash given, and stored keys matched by `same` (isEqual unless
  // given).
  Value put(
      Value key, Value object, size_t h,
      FunctionRef<bool(const Value& stored, const Value& key)> same =
          [](const Value& stored, const Value& key) { return stored.isEqual(key); }) {
    long slot = findSlot(h, [&](const Value& k) { return same(k, key); });
    if (slot >= 0) {
      std::swap(entries_[static_cast<size_t>(index_[slot])].object, object);
      return object;
    }
    if (!key.isString()) key = copyKey(key);
    if ((entries_.size() + 1) * 4 > index_.size() * 3) {
      // The pair list and the index grow together, each to twice the pairs: fewer rebuilds.
      entries_.reserve(std::max<size_t>(8, entries_.size() * 2));
      rebuild(false, entries_.capacity());
    }
    entries_.push_back(Entry{std::move(key), std::move(object), h});
    ++live_;
    insertIndex(h, static_cast<long>(entries_.size() - 1));
    return Value();
  }

 private:
  struct Entry {
    Value key;
    Value object;
    size_t hash = 0;
  };

  // A copy sized by the pairs this one holds, whatever room it keeps: its index is made afresh
  // from the hashes the pairs keep.
  std::shared_ptr<PlatformDictionary> sizedCopy(bool isMutable) const {
    auto d = std::make_shared<PlatformDictionary>(isMutable);
    d->entries_.reserve(live_);
    for (const Entry& e : entries_) {
      if (!e.key.isNil()) d->entries_.push_back(e);
    }
    d->live_ = live_;
    d->rebuild(false);
    return d;
  }
  static constexpr long kEmpty = -1;
  static constexpr long kDeleted = -2;

  // Keys are copied as the platform copies them: a mutable collection key becomes read-only.
  static Value copyKey(const Value& key) {
    if (const Array* a = key.array()) return Value(a->copy());
    if (const Dictionary* d = key.dictionary()) return Value(d->copy());
    return key;
  }

  template <class Eq>
  long findSlot(size_t h, Eq eq) const {
    if (index_.empty()) return -1;
    size_t mask = index_.size() - 1;
    for (size_t i = h & mask, n = 0; n < index_.size(); i = (i + 1) & mask, ++n) {
      long e = index_[i];
      if (e == kEmpty) return -1;
      if (e >= 0 && entries_[e].hash == h && eq(entries_[e].key)) return static_cast<long>(i);
    }
    return -1;
  }
  template <class Eq>
  long find(size_t h, Eq eq) const {
    long slot = findSlot(h, eq);
    return slot < 0 ? -1 : index_[slot];
  }

  void insertIndex(size_t h, long e) {
    size_t mask = index_.size() - 1;
    size_t i = h & mask;
    while (index_[i] >= 0) i = (i + 1) & mask;
    index_[i] = e;
  }

  // Makes a fresh index sized for the live pairs, or for `room` pairs when more (and drops removed
  // pairs when compacting).
  void rebuild(bool compact, size_t room = 0) {
    if (compact) {
      std::erase_if(entries_, [](const Entry& e) { return e.key.isNil(); });
    }
    const size_t count = std::max(entries_.size(), room);
    size_t want = 8;
    while (want * 3 < (count + 1) * 4 * 2) want *= 2;
    index_.assign(want, kEmpty);
    for (size_t e = 0; e < entries_.size(); ++e) {
      if (!entries_[e].key.isNil()) insertIndex(entries_[e].hash, static_cast<long>(e));
    }
  }

  std::vector<Entry> entries_;
  std::vector<long> index_;
  size_t live_ = 0;
  bool mutable_;
  unsigned long mutations_ = 0;
};

// Whether two values hold the same string or data storage, or the same object.
bool sharesPayload(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  if (a.isString() || a.isData()) return a.sharesBytes(b);
  return a.objectPtr() == b.objectPtr();
}

}  // namespace

size_t probeCountForTesting(const Dictionary& dictionary) {
  auto* platform = dynamic_cast<const PlatformDictionary*>(&dictionary);
  return platform ? platform->probeCount() : 0;
}

void throwMutatedWhileEnumerating(const Object& collection) {
  char buf[64];
  std::snprintf(buf, sizeof buf, ": %p>", static_cast<const void*>(&collection));
  throw Exception(kGenericException,
                  "*** Collection <" + collection.className() + buf + " was mutated while being enumerated.");
}

// --- Array -----------------------------------------------------------------------------------

std::shared_ptr<Array> Array::create() {
  return createEmpty(true);
}
std::shared_ptr<Array> Array::createEmpty(bool isMutable) {
  return std::make_shared<PlatformArray>(std::vector<Value>{}, isMutable);
}
std::shared_ptr<Array> Array::create(std::vector<Value> objects, bool isMutable) {
  std::erase_if(objects, [](const Value& v) { return v.isNil(); });
  return std::make_shared<PlatformArray>(std::move(objects), isMutable);
}
std::shared_ptr<Array> Array::create(std::initializer_list<Value> objects, bool isMutable) {
  return create(std::vector<Value>(objects), isMutable);
}

void Array::raiseImmutable(const char* selector) const {
  throw Exception(
      kInternalInconsistencyException,
      textFormat("*** -[%s %s]: mutating method sent to immutable object", className(), selector));
}

void Array::raiseBeyondBounds(const char* selector, size_t index, size_t bound) const {
  if (bound == 0) {
    throw Exception(kRangeException, textFormat("*** -[%s %s]: index %lu beyond bounds for empty array",
                                                className(), selector, index));
  }
  throw Exception(kRangeException, textFormat("*** -[%s %s]: index %lu beyond bounds [0 .. %lu]", className(),
                                              selector, index, bound - 1));
}

void Array::insertObject(const Value&, size_t) {
  raiseImmutable("insertObject:atIndex:");
}
void Array::removeObjectAtIndex(size_t) {
  raiseImmutable("removeObjectAtIndex:");
}
void Array::replaceObjectAtIndex(size_t, const Value&) {
  raiseImmutable("replaceObjectAtIndex:withObject:");
}

std::shared_ptr<Array> Array::copy() const {
  if (!isMutable())
    return std::const_pointer_cast<Array>(std::static_pointer_cast<const Array>(shared_from_this()));
  return std::make_shared<PlatformArray>(toVector(), false);
}
std::shared_ptr<Array> Array::mutableCopy() const {
  return std::make_shared<PlatformArray>(toVector(), true);
}

void Array::addObjectsFromArray(const Array& other) {
  for (const Value& v : other.toVector()) addObject(v);
}
void Array::removeLastObject() {
  if (count()) removeObjectAtIndex(count() - 1);
}
void Array::removeAllObjects() {
  while (count()) removeObjectAtIndex(count() - 1);
}
void Array::removeObject(const Value& object) {
  // Copied first: the object may be an element, which the first removal may free.
  const Value copy(object);
  for (size_t i = count(); i-- > 0;) {
    if (objectAtIndex(i).isEqual(copy)) removeObjectAtIndex(i);
  }
}
size_t Array::indexOfObject(const Value& object) const {
  for (size_t i = 0, n = count(); i < n; ++i) {
    if (objectAtIndex(i).isEqual(object)) return i;
  }
  return kNotFound;
}
std::vector<Value> Array::toVector() const {
  std::vector<Value> out;
  out.reserve(count());
  for (size_t i = 0, n = count(); i < n; ++i) out.push_back(objectAtIndex(i));
  return out;
}
std::string Array::componentsJoinedByString(std::string_view separator) const {
  std::string out;
  for (size_t i = 0, n = count(); i < n; ++i) {
    if (i) out += separator;
    out += objectAtIndex(i).description();
  }
  return out;
}

Value Array::Iterator::operator*() const {
  if (a_->mutations() != mutations_) throwMutatedWhileEnumerating(*a_);
  return a_->objectAtIndex(i_);
}

Array::Iterator& Array::Iterator::operator++() {
  if (a_->mutations() != mutations_) throwMutatedWhileEnumerating(*a_);
  ++i_;
  return *this;
}

std::string Array::description() const {
  return descriptionWithIndent(0);
}
std::string Array::descriptionWithIndent(int level) const {
  DescriptionWriter writer;
  writer.array(*this, level);
  return std::move(writer).take();
}

bool Array::isEqual(const Object& other) const {
  auto* o = dynamic_cast<const Array*>(&other);
  return o && collectionsEqual(*this, *o);
}

// --- Dictionary ------------------------------------------------------------------------------

std::shared_ptr<Dictionary> Dictionary::create() {
  return createEmpty(true);
}
std::shared_ptr<Dictionary> Dictionary::createEmpty(bool isMutable) {
  return std::make_shared<PlatformDictionary>(isMutable);
}
std::shared_ptr<Dictionary> Dictionary::create(std::vector<std::pair<Value, Value>> pairs, bool isMutable) {
  KeysPlacement placement;
  return create(std::move(pairs), isMutable, placement);
}
std::shared_ptr<Dictionary> Dictionary::create(std::vector<std::pair<Value, Value>> pairs, bool isMutable,
                                               KeysPlacement& placement) {
  auto d = std::make_shared<PlatformDictionary>(isMutable);
  // The table grows with the distinct keys, not the pairs given: many pairs may share one key. The
  // keys share one placement: parts several of them hold are worked out once, and a mutable
  // collection key is copied once while it is unchanged. The objects that equal keys replace go
  // once all are placed (and the table is ended), so no code of theirs runs meanwhile.
  placement.beginTable();
  struct EndTable {
    KeysPlacement& placement;
    ~EndTable() { placement.endTable(); }
  } endTable{placement};
  std::vector<Value> replaced;
  for (auto& [k, v] : pairs) {
    if (k.isNil() || v.isNil()) continue;
    const size_t h = placement(k);
    Value old = d->put(placement.keyCopy(k), v, h,
                       [&](const Value& stored, const Value& key) { return placement.equal(stored, key); });
    // Kept only when letting it go could end something: not a plain value, nor one that shares
    // what it holds with the object now stored (the same object given under one key many times).
    if (old.ownsPayload() && !sharesPayload(old, v)) replaced.push_back(std::move(old));
  }
  d->settle();
  return d;
}
std::shared_ptr<Dictionary> Dictionary::create(std::initializer_list<std::pair<Value, Value>> pairs,
                                               bool isMutable) {
  return create(std::vector<std::pair<Value, Value>>(pairs), isMutable);
}

void Dictionary::raiseImmutable(const char* selector) const {
  throw Exception(
      kInternalInconsistencyException,
      textFormat("*** -[%s %s]: mutating method sent to immutable object", className(), selector));
}

const Value* Dictionary::objectForPlacedKey(const Value& key, size_t, FunctionRef<bool(const Value&)>) const {
  return objectForKey(key);
}

void Dictionary::setObject(const Value&, const Value&) {
  raiseImmutable("setObject:forKey:");
}
void Dictionary::removeObjectForKey(const Value&) {
  raiseImmutable("removeObjectForKey:");
}

std::shared_ptr<Dictionary> Dictionary::copy() const {
  if (!isMutable())
    return std::const_pointer_cast<Dictionary>(
        std::static_pointer_cast<const Dictionary>(shared_from_this()));
  auto d = std::make_shared<PlatformDictionary>(false);
  enumerate([&](const Value& k, const Value& v) {
    d->put(k, v);
    return true;
  });
  return d;
}
std::shared_ptr<Dictionary> Dictionary::mutableCopy() const {
  auto d = std::make_shared<PlatformDictionary>(true);
  enumerate([&](const Value& k, const Value& v) {
    d->put(k, v);
    return true;
  });
  return d;
}

std::vector<Value> Dictionary::allKeys() const {
  std::vector<Value> out;
  out.reserve(count());
  enumerate([&](const Value& k, const Value&) {
    out.push_back(k);
    return true;
  });
  return out;
}
std::vector<Value> Dictionary::allValues() const {
  std::vector<Value> out;
  out.reserve(count());
  enumerate([&](const Value&, const Value& v) {
    out.push_back(v);
    return true;
  });
  return out;
}
void Dictionary::removeAllObjects() {
  for (const Value& k : allKeys()) removeObjectForKey(k);
}
void Dictionary::addEntriesFromDictionary(const Dictionary& other) {
  std::vector<std::pair<Value, Value>> pairs;
  other.enumerate([&](const Value& k, const Value& v) {
    pairs.emplace_back(k, v);
    return true;
  });
  for (auto& [k, v] : pairs) setObject(v, k);
}

std::string Dictionary::description() const {
  return descriptionWithIndent(0);
}
std::string Dictionary::descriptionWithIndent(int level) const {
  DescriptionWriter writer;
  writer.dictionary(*this, level);
  return std::move(writer).take();
}

bool Dictionary::isEqual(const Object& other) const {
  auto* o = dynamic_cast<const Dictionary*>(&other);
  return o && collectionsEqual(*this, *o);
}

}  // namespace base
