#include "src/Libs/JSONCodec/JCCollections.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "platform/base/exception.h"
#include "platform/base/string_printf.h"

namespace {

// --- one block for the object and its values -------------------------------------------------
//
// allocate_shared puts the control block and the object in one allocation; TailAllocator makes
// that allocation larger by the bytes asked for in tailRequest and reports where the extra part
// starts. It is stateless, so it costs nothing inside the control block.

struct TailRequest {
  size_t extra;
  char* tail;
};
thread_local TailRequest* tailRequest = nullptr;

template <class T>
struct TailAllocator {
  using value_type = T;
  TailAllocator() = default;
  template <class U>
  TailAllocator(const TailAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    TailRequest* request = tailRequest;
    tailRequest = nullptr;
    size_t head = (n * sizeof(T) + alignof(base::Value) - 1) & ~(alignof(base::Value) - 1);
    char* block = static_cast<char*>(::operator new(head + (request ? request->extra : 0)));
    if (request) request->tail = block + head;
    return reinterpret_cast<T*>(block);
  }
  void deallocate(T* p, size_t) noexcept { ::operator delete(static_cast<void*>(p)); }
  template <class U>
  bool operator==(const TailAllocator<U>&) const noexcept {
    return true;
  }
};

template <class C, class... Args>
std::shared_ptr<C> makeWithTail(size_t extraBytes, char** tail, Args&&... args) {
  TailRequest request{extraBytes, nullptr};
  tailRequest = &request;
  struct Reset {
    ~Reset() { tailRequest = nullptr; }
  } reset;
  auto object = std::allocate_shared<C>(TailAllocator<C>(), std::forward<Args>(args)...);
  // The containers find their tail right after themselves instead of keeping a pointer. Both
  // standard libraries place the object last in the shared block, so this holds; a library that
  // did otherwise must fail loudly here rather than corrupt memory later.
  if (request.tail != reinterpret_cast<char*>(object.get() + 1)) std::abort();
  *tail = request.tail;
  return object;
}

bool keysEqual(const base::Value& a, const base::Value& b) {
  if (a.isString() && b.isString()) return a.stringView() == b.stringView();
  return a.isEqual(b);
}

// A key kept by a dictionary: collections are copied, as the platform copies keys.
base::Value copyKey(const base::Value& key) {
  if (const base::Array* a = key.array()) return base::Value(a->copy());
  if (const base::Dictionary* d = key.dictionary()) return base::Value(d->copy());
  return key;
}

constexpr uint32_t kCapacities[] = {
    0,       3,        7,        13,       23,       41,       71,        127,       191,       251,
    383,     631,      1087,     1723,     2803,     4523,     7351,      11959,     19447,     31231,
    50683,   81919,    132607,   214519,   346607,   561109,   907759,    1468927,   2376191,   3845119,
    6221311, 10066421, 16287743, 26354171, 42641881, 68996069, 111638519, 180634607, 292272623, 472907251};

}  // namespace

void JCAdviseHugePages(void* block, size_t bytes) noexcept {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (bytes < 2 * kHuge) return;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHuge - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

namespace {

constexpr size_t capacityForCount(size_t count) {
  // floor(count * 1.33) without floating point.
  size_t want = count / 100 * 133 + count % 100 * 133 / 100;
  const uint32_t* last = std::end(kCapacities) - 1;
  if (want > *last) return want + 1;
  return *std::lower_bound(std::begin(kCapacities), std::end(kCapacities), want);
}

// Most parsed objects are small: their capacities come from a table.
struct SmallCapacities {
  uint32_t of[128];
  constexpr SmallCapacities() : of() {
    for (size_t i = 0; i < 128; ++i) of[i] = static_cast<uint32_t>(capacityForCount(i));
  }
};
constexpr SmallCapacities kSmallCapacities;

}  // namespace

size_t JCDictionaryCapacityForCount(size_t count) {
  return count < 128 ? kSmallCapacities.of[count] : capacityForCount(count);
}

// --- JCArray ---------------------------------------------------------------------------------

JCArray::JCArray(PassKey, const JCCodecNames& names, bool isMutable)
    : names_(&names), mutations_(isMutable ? 1 : 0) {}

JCArray::~JCArray() {
  base::Value* objects = storage();
  for (uint32_t i = 0; i < count_; ++i) objects[i].~Value();
  if (mutations_ && objects != reinterpret_cast<base::Value*>(spill() + 1))
    ::operator delete(static_cast<void*>(objects));
}

std::shared_ptr<JCArray> JCArray::adopt(const JCCodecNames& names, base::Value* values, size_t count,
                                        bool isMutable) {
  const size_t header = isMutable ? sizeof(Spill) : 0;
  char* tail = nullptr;
  auto array =
      makeWithTail<JCArray>(header + count * sizeof(base::Value), &tail, PassKey(), names, isMutable);
  auto* objects = reinterpret_cast<base::Value*>(tail + header);
  JCAdviseHugePages(objects, count * sizeof(base::Value));
  if (isMutable) new (tail) Spill{objects, count};
  base::relocateValues(objects, values, count);
  array->count_ = static_cast<uint32_t>(count);
  return array;
}

void JCArray::bumpMutations() {
  if (++mutations_ == 0) mutations_ = 1;
}

void JCArray::raiseBeyondBounds(const char* selector, size_t index, size_t bound) const {
  throw base::Exception(
      base::kRangeException,
      base::stringPrintf("*** -[%s %s]: index (%lu) beyond bounds (%lu)", names_->arrayClassName, selector,
                         static_cast<unsigned long>(index), static_cast<unsigned long>(bound)));
}

void JCArray::raiseInsertNil(const char* selector) const {
  throw base::Exception(
      base::kInvalidArgumentException,
      base::stringPrintf("*** -[%s %s]: attempt to insert nil", names_->arrayClassName, selector));
}

const base::Value& JCArray::objectAtIndex(size_t index) const {
  if (index >= count_) raiseBeyondBounds("objectAtIndex:", index, count_);
  return storage()[index];
}

void JCArray::insertObject(const base::Value& object, size_t index) {
  static constexpr const char* kSelector = "insertObject:atIndex:";
  if (mutations_ == 0) raiseImmutable(kSelector);
  if (object.isNil()) raiseInsertNil(kSelector);
  if (index > count_) raiseBeyondBounds(kSelector, index, count_ + 1ul);
  base::Value copy(object);
  Spill* s = spill();
  if (count_ + 1ul >= s->capacity) {
    // Geometric, so n appends cost O(n) moves in all.
    size_t grown = std::max<size_t>(s->capacity + 16ul, s->capacity + s->capacity / 2);
    if (grown > std::numeric_limits<uint32_t>::max())
      throw base::Exception(base::kMallocException, "Unable to resize objects array.");
    void* storage = ::operator new(grown * sizeof(base::Value), std::nothrow);
    if (!storage) throw base::Exception(base::kMallocException, "Unable to resize objects array.");
    base::relocateValues(static_cast<base::Value*>(storage), s->objects, count_);
    if (s->objects != reinterpret_cast<base::Value*>(s + 1))
      ::operator delete(static_cast<void*>(s->objects));
    s->objects = static_cast<base::Value*>(storage);
    s->capacity = grown;
  }
  base::Value* objects = s->objects;
  base::relocateValues(objects + index + 1, objects + index, count_ - index);
  new (objects + index) base::Value(std::move(copy));
  ++count_;
  bumpMutations();
}

void JCArray::removeObjectAtIndex(size_t index) {
  static constexpr const char* kSelector = "removeObjectAtIndex:";
  if (mutations_ == 0) raiseImmutable(kSelector);
  if (index >= count_) raiseBeyondBounds(kSelector, index, count_);
  // Taken out first: destroying it may run arbitrary destructors that look at this array.
  base::Value* objects = storage();
  base::Value removed(std::move(objects[index]));
  objects[index].~Value();
  base::relocateValues(objects + index, objects + index + 1, count_ - index - 1);
  --count_;
  bumpMutations();
}

void JCArray::replaceObjectAtIndex(size_t index, const base::Value& object) {
  static constexpr const char* kSelector = "replaceObjectAtIndex:withObject:";
  if (mutations_ == 0) raiseImmutable(kSelector);
  if (object.isNil()) raiseInsertNil(kSelector);
  if (index >= count_) raiseBeyondBounds(kSelector, index, count_);
  base::Value* objects = storage();
  base::Value old(std::move(objects[index]));
  objects[index] = object;
  bumpMutations();
}

// --- JCDictionary ----------------------------------------------------------------------------

JCDictionary::JCDictionary(PassKey, const JCCodecNames& names, bool isMutable)
    : names_(&names), mutations_(isMutable ? 1 : 0) {}

JCDictionary::~JCDictionary() {
  Entry* entries = table();
  for (uint32_t i = 0; i < capacity_; ++i) entries[i].~Entry();
  if (mutations_ && entries != reinterpret_cast<Entry*>(spill() + 1))
    ::operator delete(static_cast<void*>(entries));
}

std::shared_ptr<JCDictionary> JCDictionary::make(const JCCodecNames& names, size_t capacity, bool isMutable) {
  const size_t header = isMutable ? sizeof(Spill) : 0;
  char* tail = nullptr;
  auto dictionary =
      makeWithTail<JCDictionary>(header + capacity * sizeof(Entry), &tail, PassKey(), names, isMutable);
  auto* entries = reinterpret_cast<Entry*>(tail + header);
  JCAdviseHugePages(entries, capacity * sizeof(Entry));
  if (isMutable) new (tail) Spill{entries};
  for (size_t i = 0; i < capacity; ++i) new (entries + i) Entry{0, {}, {}};
  dictionary->capacity_ = static_cast<uint32_t>(capacity);
  return dictionary;
}

std::shared_ptr<JCDictionary> JCDictionary::adopt(const JCCodecNames& names, base::Value* pairs,
                                                  const size_t* hashes, size_t count, bool isMutable) {
  auto dictionary = make(names, JCDictionaryCapacityForCount(count), isMutable);
  const uint32_t capacity = dictionary->capacity_;
  if (capacity == 0) return dictionary;
  Entry* slots = dictionary->table();
  for (size_t i = 0; i < count; ++i) {
    base::Value* key = pairs + 2 * i;
    const size_t hash = hashes[2 * i];
    size_t slot = hash % capacity;
    for (;;) {
      Entry& e = slots[slot];
      if (e.key.isNil()) {
        // An empty slot holds two nil values, which own nothing: the pair's bytes move in.
        e.hash = hash;
        base::relocateValues(&e.key, key, 1);
        base::relocateValues(&e.object, key + 1, 1);
        ++dictionary->count_;
        break;
      }
      if (e.hash == hash && keysEqual(e.key, *key)) {
        dictionary->insertMoving(hash, std::move(key[0]), std::move(key[1]));
        key[0].~Value();
        key[1].~Value();
        break;
      }
      if (++slot == capacity) slot = 0;
    }
  }
  return dictionary;
}

void JCDictionary::bumpMutations() {
  if (++mutations_ == 0) mutations_ = 1;
}

long JCDictionary::findSlot(size_t hash, const base::Value& key) const {
  if (capacity_ == 0 || key.isNil()) return -1;
  const Entry* slots = table();
  size_t slot = hash % capacity_;
  for (uint32_t n = 0; n < capacity_; ++n) {
    const Entry& e = slots[slot];
    if (e.key.isNil()) return -1;
    if (e.hash == hash && keysEqual(e.key, key)) return static_cast<long>(slot);
    if (++slot == capacity_) slot = 0;
  }
  return -1;
}

long JCDictionary::findSlot(size_t hash, std::string_view key) const {
  if (capacity_ == 0) return -1;
  const Entry* slots = table();
  size_t slot = hash % capacity_;
  for (uint32_t n = 0; n < capacity_; ++n) {
    const Entry& e = slots[slot];
    if (e.key.isNil()) return -1;
    if (e.hash == hash && e.key.isString() && e.key.stringView() == key) return static_cast<long>(slot);
    if (++slot == capacity_) slot = 0;
  }
  return -1;
}

const base::Value* JCDictionary::objectForKey(const base::Value& key) const {
  if (key.isString()) return objectForKey(key.stringView());
  long slot = findSlot(key.hash(), key);
  return slot < 0 ? nullptr : &table()[slot].object;
}

const base::Value* JCDictionary::objectForKey(std::string_view key) const {
  if (capacity_ == 0) return nullptr;
  long slot = findSlot(base::hashString(key), key);
  return slot < 0 ? nullptr : &table()[slot].object;
}

void JCDictionary::enumerate(Visitor visit) const {
  const Entry* slots = table();
  for (uint32_t i = 0; i < capacity_; ++i) {
    if (slots[i].key.isNil()) continue;
    if (!visit(slots[i].key, slots[i].object)) return;
  }
}

void JCDictionary::insertMoving(size_t hash, base::Value&& key, base::Value&& object) {
  if (capacity_ == 0) return;  // nothing can be stored; the caller's pair is released by its owner
  Entry* slots = table();
  for (;;) {
    size_t slot = hash % capacity_;
    bool replaced = false;
    for (uint32_t n = 0; n < capacity_; ++n) {
      Entry& e = slots[slot];
      if (e.key.isNil()) {
        e.hash = hash;
        e.key = std::move(key);
        e.object = std::move(object);
        ++count_;
        return;
      }
      if (e.hash == hash && keysEqual(e.key, key)) {
        removeSlot(slot);
        replaced = true;
        break;
      }
      if (++slot == capacity_) slot = 0;
    }
    if (!replaced) return;
  }
}

void JCDictionary::removeSlot(size_t slot) {
  Entry* slots = table();
  Entry removed{slots[slot].hash, std::move(slots[slot].key), std::move(slots[slot].object)};
  slots[slot].key = base::Value();
  slots[slot].object = base::Value();
  --count_;
  // Close the gap: every entry of the cluster after the hole is placed again from its own hash.
  size_t next = slot + 1 == capacity_ ? 0 : slot + 1;
  for (uint32_t n = 0; n < capacity_ && !slots[next].key.isNil(); ++n) {
    Entry moving{slots[next].hash, std::move(slots[next].key), std::move(slots[next].object)};
    slots[next].key = base::Value();
    slots[next].object = base::Value();
    size_t to = moving.hash % capacity_;
    while (!slots[to].key.isNil()) to = to + 1 == capacity_ ? 0 : to + 1;
    slots[to].hash = moving.hash;
    slots[to].key = std::move(moving.key);
    slots[to].object = std::move(moving.object);
    next = next + 1 == capacity_ ? 0 : next + 1;
  }
}

void JCDictionary::setObject(const base::Value& object, const base::Value& key) {
  static constexpr const char* kSelector = "setObject:forKey:";
  if (mutations_ == 0) raiseImmutable(kSelector);
  if (key.isNil())
    throw base::Exception(base::kInvalidArgumentException,
                          base::stringPrintf("*** -[%s %s]: attempt to insert nil key",
                                             names_->dictionaryClassName, kSelector));
  if (object.isNil())
    throw base::Exception(
        base::kInvalidArgumentException,
        base::stringPrintf("*** -[%s %s]: attempt to insert nil value (key: %s)", names_->dictionaryClassName,
                           kSelector, key.description().c_str()));
  size_t wanted = JCDictionaryCapacityForCount(count_ + 1ul);
  if (wanted > capacity_) {
    if (wanted > std::numeric_limits<uint32_t>::max())
      throw base::Exception(base::kMallocException, "Unable to allocate memory for hash table.");
    auto* grown = static_cast<Entry*>(::operator new(wanted * sizeof(Entry), std::nothrow));
    if (!grown) throw base::Exception(base::kMallocException, "Unable to allocate memory for hash table.");
    for (size_t i = 0; i < wanted; ++i) new (grown + i) Entry{0, {}, {}};
    Entry* old = spill()->entries;
    uint32_t oldCapacity = capacity_;
    bool oldOwned = old != reinterpret_cast<Entry*>(spill() + 1);
    spill()->entries = grown;
    capacity_ = static_cast<uint32_t>(wanted);
    count_ = 0;
    for (uint32_t i = 0; i < oldCapacity; ++i) {
      if (!old[i].key.isNil()) insertMoving(old[i].hash, std::move(old[i].key), std::move(old[i].object));
    }
    for (uint32_t i = 0; i < oldCapacity; ++i) old[i].~Entry();
    if (oldOwned) ::operator delete(static_cast<void*>(old));
  }
  base::Value keyCopy = copyKey(key);
  const size_t hash = keyCopy.hash();
  insertMoving(hash, std::move(keyCopy), base::Value(object));
  bumpMutations();
}

void JCDictionary::removeObjectForKey(const base::Value& key) {
  static constexpr const char* kSelector = "removeObjectForKey:";
  if (mutations_ == 0) raiseImmutable(kSelector);
  if (key.isNil())
    throw base::Exception(base::kInvalidArgumentException,
                          base::stringPrintf("*** -[%s %s]: attempt to remove nil key",
                                             names_->dictionaryClassName, kSelector));
  long slot = findSlot(key.hash(), key);
  if (slot < 0) return;
  removeSlot(static_cast<size_t>(slot));
  bumpMutations();
}

std::shared_ptr<JCDictionaryEnumerator> JCDictionary::keyEnumerator() const {
  return std::make_shared<JCDictionaryEnumerator>(
      std::static_pointer_cast<const JCDictionary>(shared_from_this()));
}

// --- JCDictionaryEnumerator ------------------------------------------------------------------

JCDictionaryEnumerator::JCDictionaryEnumerator(std::shared_ptr<const JCDictionary> dictionary)
    : collection_(std::move(dictionary)) {}

base::Value JCDictionaryEnumerator::nextObject() {
  if (!collection_) return {};
  const JCDictionary::Entry* entries = collection_->entries();
  while (nextObject_ < collection_->capacity()) {
    const JCDictionary::Entry& e = entries[nextObject_++];
    if (!e.key.isNil()) return e.key;
  }
  return {};
}

std::shared_ptr<base::Array> JCDictionaryEnumerator::allObjects() {
  std::vector<base::Value> keys;
  for (base::Value key = nextObject(); !key.isNil(); key = nextObject()) keys.push_back(std::move(key));
  return base::Array::create(std::move(keys), false);
}

std::string JCDictionaryEnumerator::className() const {
  return (collection_ ? collection_->names() : JCCodecNames::standard()).enumeratorClassName;
}
