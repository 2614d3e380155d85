#include "src/Libs/JSONCodec/JCCollections.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/base/exception.h"
#include "platform/base/process_memory.h"
#include "platform/base/string_printf.h"

namespace {

// --- one block for the object, its values and its control block -------------------------------
//
// A container of its own is one allocation: first room for the shared pointer's control block,
// then the object, then its tail (values, table), which the object finds right after itself. The
// shared pointer is given the object with a deleter that only ends it and an allocator that places
// the control block in the room at the front; the block is freed when the control block goes,
// after the object has ended. The room fits the control block the standard library we build with
// makes for this deleter and allocator (four words); a larger one gets an allocation of its own,
// and the block then goes with it.

constexpr size_t kControlRoom = 32;
static_assert(kControlRoom % alignof(std::max_align_t) == 0);

template <class C>
struct EndOnly {
  void operator()(C* object) const noexcept { object->~C(); }
};

// How many of this thread's next control blocks fail (JCFailControlBlocksForTesting).
thread_local int controlBlocksToFail = 0;

template <class T>
struct ControlRoomAllocator {
  using value_type = T;
  explicit ControlRoomAllocator(void* block) noexcept : block(block) {}
  template <class U>
  ControlRoomAllocator(const ControlRoomAllocator<U>& other) noexcept : block(other.block) {}

  T* allocate(size_t n) {
    if (controlBlocksToFail > 0) {
      --controlBlocksToFail;
      throw std::bad_alloc();
    }
    if (n * sizeof(T) <= kControlRoom && alignof(T) <= alignof(std::max_align_t))
      return static_cast<T*>(block);
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, size_t) noexcept {
    if (static_cast<void*>(p) != block) ::operator delete(static_cast<void*>(p));
    ::operator delete(block);
  }
  template <class U>
  bool operator==(const ControlRoomAllocator<U>& other) const noexcept {
    return block == other.block;
  }

  void* block;
};

// A new C (made from `args`) followed by `extraBytes` of raw storage for its tail, which starts
// right after the object, owned by the returned pointer. `writeEmptyTail(object, tail)` writes the
// tail of an empty C before the shared pointer exists, so a C whose pointer cannot be made ends as
// that empty C; it must not throw.
template <class C, class WriteEmptyTail, class... Args>
std::shared_ptr<C> makeWithTail(size_t extraBytes, WriteEmptyTail writeEmptyTail, Args&&... args) {
  static_assert(alignof(C) <= alignof(std::max_align_t) && sizeof(C) % alignof(base::Value) == 0);
  static_assert(std::is_nothrow_invocable_v<WriteEmptyTail&, C&, char*>);
  void* block = ::operator new(kControlRoom + sizeof(C) + extraBytes);
  C* object;
  try {
    object = new (static_cast<char*>(block) + kControlRoom) C(std::forward<Args>(args)...);
  } catch (...) {
    ::operator delete(block);
    throw;
  }
  writeEmptyTail(*object, reinterpret_cast<char*>(object + 1));
  std::shared_ptr<C> owner;
  try {
    owner = std::shared_ptr<C>(object, EndOnly<C>(), ControlRoomAllocator<C>(block));
  } catch (...) {
    // The deleter has ended the object, tail and all; the control block was never made.
    ::operator delete(block);
    throw;
  }
  return owner;
}

bool keysEqual(const base::Value& a, const base::Value& b) {
  if (a.isString() && b.isString()) return a.stringView() == b.stringView();
  return a.isEqual(b);
}

bool keysEqual(const base::Value& a, std::string_view b) {
  return a.isString() && a.stringView() == b;
}

// A key looked for with its placement hash given, stored keys matched by the caller's test.
struct PlacedKey {
  base::FunctionRef<bool(const base::Value&)> same;
};

bool keysEqual(const base::Value& a, const PlacedKey& b) {
  return b.same(a);
}

// A key kept by a dictionary: collections are copied, as the platform copies keys.
base::Value copyKey(const base::Value& key) {
  if (const base::Array* a = key.array()) return base::Value(a->copy());
  if (const base::Dictionary* d = key.dictionary()) return base::Value(d->copy());
  return key;
}

constexpr uint32_t kCapacities[] = {
    0, 3, 7, 13, 23, 41, 71, 127, 191, 251, 383, 631, 1087, 1723, 2803, 4523, 7351, 11959, 19447, 31231,
    50683, 81919, 132607, 214519, 346607, 561109, 907759, 1468927, 2376191, 3845119, 6221311, 10066421,
    16287743, 26354171, 42641881, 68996069, 111638519, 180634607, 292272623, 472907251,
    // Beyond any parse, so that every read-only dictionary's capacity has its place here.
    765000001, 1238000003, 2003000029, 3241000013, 4294967291u};

}  // namespace

namespace {

constexpr size_t capacityForCount(size_t count) {
  // floor(count * 1.33) without floating point.
  size_t want = count / 100 * 133 + count % 100 * 133 / 100;
  const uint32_t* last = std::end(kCapacities) - 1;
  if (want > *last) return want + 1;
  return *std::lower_bound(std::begin(kCapacities), std::end(kCapacities), want);
}

constexpr uint8_t kNoCapacityIndex = 0xFF;

// Read-only dictionaries of at most this many pairs keep no index; the most slots such a one has.
constexpr size_t kScannedPairs = 8;
constexpr size_t kScannedCapacity = 13;
static_assert(capacityForCount(kScannedPairs) <= kScannedCapacity);

// The position of a capacity in the capacity table, or kNoCapacityIndex.
constexpr uint8_t capacityIndex(size_t capacity) {
  const uint32_t* at = std::lower_bound(std::begin(kCapacities), std::end(kCapacities), capacity);
  return at != std::end(kCapacities) && *at == capacity ? static_cast<uint8_t>(at - std::begin(kCapacities))
                                                        : kNoCapacityIndex;
}

// Most parsed objects are small: their capacities come from a table.
struct SmallCapacities {
  uint8_t indexOf[128];
  constexpr SmallCapacities() : indexOf() {
    for (size_t i = 0; i < 128; ++i) indexOf[i] = capacityIndex(capacityForCount(i));
  }
};
constexpr SmallCapacities kSmallCapacities;

// hash % d without a division, which costs more than the rest of a probe: the remainder is read
// from the fraction hash * (2^128 / d), with the reciprocal rounded up to 128 bits (exact for every
// 64-bit hash and divisor: Lemire, Kaser and Kurz, "Faster remainder by direct computation").
using Reciprocal = unsigned __int128;
constexpr Reciprocal reciprocalOf(uint64_t d) {
  return d == 0 ? 0 : ~static_cast<Reciprocal>(0) / d + 1;
}
inline uint64_t remainderOf(uint64_t hash, Reciprocal m, uint64_t d) {
  const Reciprocal fraction = m * hash;
  const Reciprocal low = (static_cast<Reciprocal>(static_cast<uint64_t>(fraction)) * d) >> 64;
  const Reciprocal high = (fraction >> 64) * d;
  return static_cast<uint64_t>((low + high) >> 64);
}
struct Reciprocals {
  Reciprocal of[std::size(kCapacities)];
  constexpr Reciprocals() : of() {
    for (size_t i = 0; i < std::size(kCapacities); ++i) of[i] = reciprocalOf(kCapacities[i]);
  }
};
constexpr Reciprocals kReciprocals;

}  // namespace

size_t JCDictionaryCapacityForCount(size_t count) {
  return count < 128 ? kCapacities[kSmallCapacities.indexOf[count]] : capacityForCount(count);
}

inline uint32_t JCDictionary::tableCapacity() const {
  return dense_ ? kCapacities[capacityIndex_] : spill()->capacity;
}

size_t JCDictionary::capacity() const {
  return tableCapacity();
}

inline size_t JCDictionary::slotOf(size_t hash, uint32_t capacity) const {
  return capacityIndex_ != kNoCapacityIndex ? remainderOf(hash, kReciprocals.of[capacityIndex_], capacity)
                                            : hash % capacity;
}

inline void* JCDictionary::denseIndex() const {
  return const_cast<DenseEntry*>(denseEntries() + count_);
}

inline size_t JCDictionary::denseIndexBytes() const {
  return scanned_ ? 0 : (size_t{tableCapacity()} * dense_ + 7) & ~size_t{7};
}

// --- JCArena ---------------------------------------------------------------------------------

namespace {

// Chunks grow from a size fitted to the input up to this; a container larger than a quarter of it
// gets a block of its own, so at most a small part of the last chunk goes unused. It is the size of
// the platform's pieces (base::takePiece), and chunks of it are pieces while any is free: a cold
// process faults them in 2 MB at a time, a warm one reuses them as they are.
constexpr size_t kMaxChunk = base::kPieceBytes;
constexpr size_t kMinChunk = 512;
// From an input of this length on, a tree that outgrows its first chunk takes its further chunks
// from the platform's large blocks (base::takeLargeBlock) instead of the heap: their pages are
// faulted in 2 MB at a time, and the blocks of a tree that went serve the next large parse as they
// are. A small tree from a large input (one long string) stays in the heap. In such a parse, a
// container larger than an eighth of a large block gets a block of its own.
constexpr size_t kLargeInput = size_t{1} << 20;
constexpr size_t kLargeOwnBlock = base::kLargeBlockBytes / 8;

[[maybe_unused]] size_t countOwning(const base::Value* values, size_t count) {
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) n += values[i].ownsPayload();
  return n;
}

}  // namespace

JCArena::JCArena(const JCCodecNames& names, size_t sizeHint)
    : names_(names),
      chunkSize_(std::clamp<size_t>(sizeHint * 2, kMinChunk, kMaxChunk)),
      large_(sizeHint >= kLargeInput) {}

namespace {

// Which block holds an address: every chunk of every live block is listed here by its start and
// length while its block lives. Only a container's rarer acts ask (a copy, a key enumerator, a
// class name, an exception's text); a parse lists each chunk it takes once and forgets its chunks
// together at its end, under one lock.
class ChunkDirectory {
 public:
  void add(const void* start, size_t bytes, JCArena* arena) {
    std::lock_guard<std::mutex> hold(lock_);
    byStart_.emplace(static_cast<const char*>(start), Entry{bytes, arena});
  }
  // Forgets the chunks whose starts `next` gives one at a time (null after the last).
  template <class Next>
  void remove(Next next) noexcept {
    std::lock_guard<std::mutex> hold(lock_);
    while (const void* start = next()) byStart_.erase(static_cast<const char*>(start));
  }
  JCArena* find(const void* address) const noexcept {
    const char* at = static_cast<const char*>(address);
    std::lock_guard<std::mutex> hold(lock_);
    // The last chunk that starts at or before the address is the only one that can hold it.
    auto it = byStart_.upper_bound(at);
    if (it == byStart_.begin()) return nullptr;
    --it;
    // Pointers into different allocations are ordered by std::less, never by <.
    return std::less<const char*>()(at, it->first + it->second.bytes) ? it->second.arena : nullptr;
  }

 private:
  struct Entry {
    size_t bytes;
    JCArena* arena;
  };
  mutable std::mutex lock_;
  std::map<const char*, Entry, std::less<const char*>> byStart_;
};

// Made once and never ended: a tree may end during the process's exit, after any static would be.
ChunkDirectory& chunkDirectory() {
  static ChunkDirectory& directory = *new ChunkDirectory;
  return directory;
}

}  // namespace

std::shared_ptr<JCArena> JCArena::create(const JCCodecNames& names, size_t sizeHint) {
  return std::make_shared<JCArena>(names, sizeHint);
}

JCArena* JCArena::of(const void* address) noexcept {
  return chunkDirectory().find(address);
}

void JCArena::addChunk(Chunk* chunk, Origin origin, size_t bytes) {
  chunk->next = chunks_;
  chunk->origin = origin;
  // Listed before it is used: a throw leaves it on the list that the end gives back.
  chunks_ = chunk;
  chunkDirectory().add(chunk, bytes, this);
}

JCArena::~JCArena() {
  for (size_t i = 0; i < ownerCount_; ++i) owners_[i]->~Value();
  std::free(owners_);
  std::free(keySlots_);
  const Chunk* listed = chunks_;
  chunkDirectory().remove([&listed]() -> const void* {
    const Chunk* c = listed;
    if (c) listed = c->next;
    return c;
  });
  for (Chunk* c = chunks_; c;) {
    Chunk* next = c->next;
    switch (c->origin) {
      case Origin::heap:
        std::free(c);
        break;
      case Origin::largeBlock:
        base::giveBackLargeBlock(c);
        break;
      case Origin::piece:
        base::giveBackPiece(c);
        break;
    }
    c = next;
  }
}

void* JCArena::allocate(size_t bytes) {
  bytes = (bytes + 7) & ~size_t{7};
  if (static_cast<size_t>(end_ - next_) >= bytes) {
    void* p = next_;
    next_ += bytes;
    return p;
  }
  return allocateSlow(bytes);
}

void* JCArena::allocateSlow(size_t bytes) {
  if (bytes > (large_ ? kLargeOwnBlock : kMaxChunk / 4)) {
    if (bytes > std::numeric_limits<size_t>::max() - sizeof(Chunk)) throw std::bad_alloc();
    auto* block = static_cast<Chunk*>(std::malloc(sizeof(Chunk) + bytes));
    if (!block) throw std::bad_alloc();
    base::adviseMappedBlock(block, sizeof(Chunk) + bytes);
    addChunk(block, Origin::heap, sizeof(Chunk) + bytes);
    return block + 1;
  }
  Chunk* chunk = nullptr;
  size_t size;
  Origin origin = Origin::heap;
  if (large_ && chunks_) {
    size = base::kLargeBlockBytes;
    chunk = static_cast<Chunk*>(base::takeLargeBlock());
    origin = Origin::largeBlock;
  } else {
    // Doubling stays within kMaxChunk: bytes is at most a quarter of it.
    size = chunkSize_;
    while (size - sizeof(Chunk) < bytes) size *= 2;
    chunkSize_ = std::min(size * 2, kMaxChunk);
    if (size == base::kPieceBytes) {
      chunk = static_cast<Chunk*>(base::takePiece());
      origin = Origin::piece;
    }
    if (!chunk) {
      chunk = static_cast<Chunk*>(std::malloc(size));
      origin = Origin::heap;
    }
  }
  if (!chunk) throw std::bad_alloc();
  addChunk(chunk, origin, size);
  next_ = reinterpret_cast<char*>(chunk + 1);
  end_ = reinterpret_cast<char*>(chunk) + size;
  void* p = next_;
  next_ += bytes;
  return p;
}

void JCArena::reserveTracking(size_t count) {
  if (ownerCapacity_ - ownerCount_ >= count) return;
  size_t capacity = std::max(ownerCapacity_ * 2, ownerCount_ + count);
  capacity = std::max<size_t>(capacity, 16);
  auto* owners = static_cast<base::Value**>(std::realloc(owners_, capacity * sizeof(base::Value*)));
  if (!owners) throw std::bad_alloc();
  owners_ = owners;
  ownerCapacity_ = capacity;
}

void JCArena::track(base::Value* value) noexcept {
  if (value->ownsPayload()) owners_[ownerCount_++] = value;
}

namespace {
// The most slots of the kept-key table (16 bytes each): an input with more different keys than
// half of it (a large map keyed by ids) keeps its further new keys each on its own.
constexpr size_t kMaxKeySlots = 8192;
constexpr size_t kMinKeySlots = 64;

// A kept key's first slot: the hash's product, whose top bits (above `shift`) spread every bit.
inline size_t keySlotOf(size_t hash, unsigned shift) {
  return (hash * 0x9E3779B97F4A7C15ULL) >> shift;
}

// Whether two values are the same bytes, which makes them equal keys: a parsed key is mostly a
// string inside its value, whose unused bytes are zero, and a longer one shares its payload
// through the parse's string cache.
inline bool sameBytes(const base::Value& a, const base::Value& b) {
  uint64_t x[3], y[3];
  static_assert(sizeof x == sizeof(base::Value));
  std::memcpy(x, static_cast<const void*>(&a), sizeof x);
  std::memcpy(y, static_cast<const void*>(&b), sizeof y);
  return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2])) == 0;
}

}  // namespace

const base::Value* JCArena::keepKey(const base::Value& key, size_t hash) {
  if (2 * keyCount_ >= keySlotCount_ && keySlotCount_ < kMaxKeySlots) growKeys();
  const size_t mask = keySlotCount_ - 1;
  size_t slot = keySlotOf(hash, keyShift_);
  for (;;) {
    const KeySlot& at = keySlots_[slot];
    if (!at.key) break;
    if (at.hash == hash && (sameBytes(*at.key, key) || keysEqual(*at.key, key))) return at.key;
    slot = (slot + 1) & mask;
  }
  auto* kept = new (allocate(sizeof(base::Value))) base::Value(key);
  track(kept);
  // A full table (at its largest) stays at half its slots, so a probe always meets an empty one.
  if (2 * keyCount_ < keySlotCount_) {
    keySlots_[slot] = KeySlot{hash, kept};
    ++keyCount_;
  }
  return kept;
}

void JCArena::growKeys() {
  const size_t count = keySlotCount_ ? 2 * keySlotCount_ : kMinKeySlots;
  auto* slots = static_cast<KeySlot*>(std::calloc(count, sizeof(KeySlot)));
  if (!slots) throw std::bad_alloc();
  const unsigned shift = 64 - static_cast<unsigned>(std::countr_zero(count));
  for (size_t i = 0; i < keySlotCount_; ++i) {
    const KeySlot& old = keySlots_[i];
    if (!old.key) continue;
    size_t slot = keySlotOf(old.hash, shift);
    while (slots[slot].key) slot = (slot + 1) & (count - 1);
    slots[slot] = old;
  }
  std::free(keySlots_);
  keySlots_ = slots;
  keySlotCount_ = count;
  keyShift_ = shift;
}

void JCArena::endKeys() noexcept {
  std::free(keySlots_);
  keySlots_ = nullptr;
  keySlotCount_ = keyCount_ = 0;
  keyShift_ = 64;
}

// --- JCArray ---------------------------------------------------------------------------------

namespace {

// A mutable array of its own. Its storage is found, not stored: its tail starts with a Spill,
// which points at the values: first the rest of the tail, after growth a separate block.
class MutableArray final : public JCArray {
 public:
  struct Spill {
    base::Value* objects;
    size_t capacity;
    const JCCodecNames* names;
  };

  MutableArray() = default;
  ~MutableArray() override;

  size_t count() const override { return count_; }
  const base::Value& objectAtIndex(size_t index) const override {
    if (index >= count_) raiseBeyondBounds("objectAtIndex:", index, count_);
    return spill()->objects[index];
  }
  bool isMutable() const override { return true; }
  unsigned long mutations() const override { return mutations_; }

  void insertObject(const base::Value& object, size_t index) override;
  void removeObjectAtIndex(size_t index) override;
  void replaceObjectAtIndex(size_t index, const base::Value& object) override;

  size_t capacity() const override { return spill()->capacity; }
  const base::Value* objects() const override { return spill()->objects; }

  Spill* spill() const { return reinterpret_cast<Spill*>(const_cast<MutableArray*>(this) + 1); }
  void bumpMutations() {
    if (++mutations_ == 0) mutations_ = 1;
  }

  uint32_t count_ = 0;
  uint32_t mutations_ = 1;
};

// A read-only array in a block: its count, then its values (its tail).
class BlockArray final : public JCArray {
 public:
  explicit BlockArray(size_t count) : count_(static_cast<uint32_t>(count)) {}

  size_t count() const override { return count_; }
  const base::Value& objectAtIndex(size_t index) const override {
    if (index >= count_) raiseBeyondBounds("objectAtIndex:", index, count_);
    return values()[index];
  }
  bool isMutable() const override { return false; }
  const base::Value* objects() const override { return values(); }
  base::Value* values() const { return reinterpret_cast<base::Value*>(const_cast<BlockArray*>(this) + 1); }

  uint32_t count_;
};

// A read-only array of N values in a block: the values follow the platform object's own words.
template <uint32_t N>
class ShortArray final : public JCArray {
 public:
  ShortArray() = default;

  size_t count() const override { return N; }
  const base::Value& objectAtIndex(size_t index) const override {
    if (index >= N) raiseBeyondBounds("objectAtIndex:", index, N);
    return values()[index];
  }
  bool isMutable() const override { return false; }
  const base::Value* objects() const override { return values(); }
  base::Value* values() const { return reinterpret_cast<base::Value*>(const_cast<ShortArray*>(this) + 1); }
};

// The longest arrays that get a type of their own.
constexpr uint32_t kShortArrays = 4;

static_assert(sizeof(ShortArray<0>) == sizeof(base::Array), "a short array is the platform object alone");
static_assert(sizeof(BlockArray) == sizeof(base::Array) + 8);

template <uint32_t N>
base::Value* placeShort(JCArena& arena, JCArray** array) {
  auto* placed = new (arena.allocate(sizeof(ShortArray<N>) + N * sizeof(base::Value))) ShortArray<N>();
  *array = placed;
  return placed->values();
}

// The types are local to this file, so comparing them compares two addresses.
template <uint32_t N>
bool viewShort(const std::type_info& type, const base::Array& array, JCArray::View* out) {
  if (typeid(ShortArray<N>) != type) return false;
  *out = {static_cast<const ShortArray<N>&>(array).values(), N, true};
  return true;
}

}  // namespace

MutableArray::~MutableArray() {
  base::Value* objects = spill()->objects;
  for (uint32_t i = 0; i < count_; ++i) objects[i].~Value();
  if (objects != reinterpret_cast<base::Value*>(spill() + 1)) ::operator delete(static_cast<void*>(objects));
}

std::shared_ptr<JCArray> JCArray::adopt(const JCCodecNames& names, base::Value* values, size_t count) {
  constexpr size_t header = sizeof(MutableArray::Spill);
  auto array = makeWithTail<MutableArray>(header + count * sizeof(base::Value),
                                          [&names, count](MutableArray&, char* tail) noexcept {
                                            auto* objects = reinterpret_cast<base::Value*>(tail + header);
                                            new (tail) MutableArray::Spill{objects, count, &names};
                                          });
  base::relocateValues(array->spill()->objects, values, count);
  array->count_ = static_cast<uint32_t>(count);
  return array;
}

JCArray* JCArray::adoptIn(JCArena& arena, base::Value* values, size_t count, size_t owning) {
  assert(owning == countOwning(values, count));
  // Read-only empty arrays cannot differ: a tree has one (some documents hold thousands).
  if (count == 0) {
    if (!arena.emptyArray_) placeShort<0>(arena, &arena.emptyArray_);
    return arena.emptyArray_;
  }
  if (owning) arena.reserveTracking(owning);
  JCArray* array;
  base::Value* objects;
  using PlaceShort = base::Value* (*)(JCArena&, JCArray**);
  static constexpr PlaceShort kPlaceShort[] = {placeShort<0>, placeShort<1>, placeShort<2>, placeShort<3>,
                                               placeShort<4>};
  static_assert(std::size(kPlaceShort) == kShortArrays + 1);
  if (count <= kShortArrays) {
    objects = kPlaceShort[count](arena, &array);
    // Most arrays are short: copies of a known size cost less than a call.
    for (size_t i = 0; i < count; ++i) base::relocateValues(objects + i, values + i, 1);
  } else {
    auto* placed = new (arena.allocate(sizeof(BlockArray) + count * sizeof(base::Value))) BlockArray(count);
    objects = placed->values();
    array = placed;
    base::relocateValues(objects, values, count);
  }
  if (owning) {
    for (size_t i = 0; i < count; ++i) arena.track(objects + i);
  }
  return array;
}

bool JCArray::view(const base::Array& array, View* out) {
  const std::type_info& type = typeid(array);
  if (viewShort<2>(type, array, out)) return true;
  if (typeid(BlockArray) == type) {
    const auto& block = static_cast<const BlockArray&>(array);
    *out = {block.values(), block.count_, true};
    return true;
  }
  if (typeid(MutableArray) == type) {
    const auto& own = static_cast<const MutableArray&>(array);
    *out = {own.spill()->objects, own.count_, false};
    return true;
  }
  return viewShort<0>(type, array, out) || viewShort<1>(type, array, out) || viewShort<3>(type, array, out) ||
         viewShort<4>(type, array, out);
}

const JCCodecNames& JCArray::names() const {
  if (isMutable()) return *static_cast<const MutableArray*>(this)->spill()->names;
  return JCArena::of(this)->names();
}

JCArena* JCArray::arena() const {
  return isMutable() ? nullptr : JCArena::of(this);
}

std::shared_ptr<base::Array> JCArray::copy() const {
  if (JCArena* block = arena())
    return std::shared_ptr<base::Array>(block->shared_from_this(), const_cast<JCArray*>(this));
  return base::Array::copy();
}

void JCArray::raiseBeyondBounds(const char* selector, size_t index, size_t bound) const {
  throw base::Exception(
      base::kRangeException,
      base::stringPrintf("*** -[%s %s]: index (%lu) beyond bounds (%lu)", names().arrayClassName, selector,
                         static_cast<unsigned long>(index), static_cast<unsigned long>(bound)));
}

void JCArray::raiseInsertNil(const char* selector) const {
  throw base::Exception(
      base::kInvalidArgumentException,
      base::stringPrintf("*** -[%s %s]: attempt to insert nil", names().arrayClassName, selector));
}

const base::Value& JCArray::objectAtIndex(size_t index) const {
  const size_t n = count();
  if (index >= n) raiseBeyondBounds("objectAtIndex:", index, n);
  return objects()[index];
}

void MutableArray::insertObject(const base::Value& object, size_t index) {
  static constexpr const char* kSelector = "insertObject:atIndex:";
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

void MutableArray::removeObjectAtIndex(size_t index) {
  static constexpr const char* kSelector = "removeObjectAtIndex:";
  if (index >= count_) raiseBeyondBounds(kSelector, index, count_);
  // Taken out first: destroying it may run arbitrary destructors that look at this array.
  base::Value* objects = spill()->objects;
  base::Value removed(std::move(objects[index]));
  objects[index].~Value();
  base::relocateValues(objects + index, objects + index + 1, count_ - index - 1);
  --count_;
  bumpMutations();
}

void MutableArray::replaceObjectAtIndex(size_t index, const base::Value& object) {
  static constexpr const char* kSelector = "replaceObjectAtIndex:withObject:";
  if (object.isNil()) raiseInsertNil(kSelector);
  if (index >= count_) raiseBeyondBounds(kSelector, index, count_);
  // Copied first: the object may be the one it replaces.
  base::Value copy(object);
  base::Value* objects = spill()->objects;
  base::Value old(std::move(objects[index]));
  objects[index] = std::move(copy);
  bumpMutations();
}

// --- JCDictionary ----------------------------------------------------------------------------

static_assert(sizeof(JCDictionary::Entry) == 2 * sizeof(base::Value), "a slot is its key and object");
static_assert(sizeof(JCDictionary::DenseEntry) == 8 + sizeof(base::Value),
              "a pair is a key pointer and its object");
static_assert(sizeof(JCDictionary) == sizeof(base::Dictionary) + 8, "a count and three bytes");

JCDictionary::JCDictionary(PassKey) {}

JCDictionary::~JCDictionary() {
  // Only a dictionary of its own is ended: a read-only one lives in a block, which is freed without
  // ending what it holds, and releases the values it tracks (JCArena::track) itself.
  assert(!dense_);
  Entry* entries = table();
  for (size_t i = 0, n = slotCount(); i < n; ++i) entries[i].~Entry();
  if (entries != reinterpret_cast<Entry*>(spill() + 1)) ::operator delete(static_cast<void*>(entries));
}

std::shared_ptr<JCDictionary> JCDictionary::make(const JCCodecNames& names, size_t capacity) {
  constexpr size_t header = sizeof(Spill);
  auto dictionary = makeWithTail<JCDictionary>(
      header + capacity * sizeof(Entry),
      [&names, capacity](JCDictionary&, char* tail) noexcept {
        auto* entries = reinterpret_cast<Entry*>(tail + header);
        new (tail) Spill{entries, &names, static_cast<uint32_t>(capacity), 1};
        for (size_t i = 0; i < capacity; ++i) new (entries + i) Entry{};
      },
      PassKey());
  dictionary->capacityIndex_ = capacityIndex(capacity);
  return dictionary;
}

namespace {

// How many distinct keys the pairs hold, worked out in scratch slots of pair numbers (plus one), a
// fraction of a table's size.
size_t distinctKeys(const base::Value* pairs, const size_t* hashes, size_t count) {
  const size_t capacity = capacityForCount(count);
  std::vector<uint32_t> slots(capacity, 0);
  size_t distinct = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t hash = hashes[2 * i];
    for (size_t slot = hash % capacity;; slot = slot + 1 == capacity ? 0 : slot + 1) {
      const uint32_t at = slots[slot];
      if (at == 0) {
        slots[slot] = static_cast<uint32_t>(i + 1);
        ++distinct;
        break;
      }
      if (hashes[2 * (at - 1)] == hash && keysEqual(pairs[2 * (at - 1)], pairs[2 * i])) break;
    }
  }
  return distinct;
}

}  // namespace

std::shared_ptr<JCDictionary> JCDictionary::adopt(const JCCodecNames& names, base::Value* pairs,
                                                  const size_t* hashes, size_t count) {
  // The table is sized by the distinct keys: an object may give one key any number of times.
  const size_t distinct = count > kScannedPairs ? distinctKeys(pairs, hashes, count) : count;
  auto dictionary = make(names, JCDictionaryCapacityForCount(distinct));
  dictionary->fill(pairs, hashes, count);
  return dictionary;
}

JCDictionary* JCDictionary::adoptIn(JCArena& arena, base::Value* pairs, size_t* hashes, size_t count,
                                    size_t owning) {
  const size_t capacity = JCDictionaryCapacityForCount(count);
  const uint8_t index = count < 128 ? kSmallCapacities.indexOf[count] : capacityIndex(capacity);
  // The read-only layout finds its capacity in the table (which reaches beyond any parse).
  if (index == kNoCapacityIndex) throw std::bad_alloc();
  // Index slots hold positions plus one, up to count.
  const uint8_t width = count < 0xFF ? 1 : count < 0xFFFF ? 2 : 4;
  assert(owning == countOwning(pairs, 2 * count));
  if (owning) arena.reserveTracking(owning);
  // Every allocation first: the fill below moves the pairs and must not be left half done.
  for (size_t i = 0; i < count; ++i) {
    if (!hashes[2 * i + 1])
      hashes[2 * i + 1] = reinterpret_cast<size_t>(arena.keepKey(pairs[2 * i], hashes[2 * i]));
  }
  const bool scanned = count <= kScannedPairs;
  const size_t indexBytes = scanned ? 0 : (capacity * width + 7) & ~size_t{7};
  auto* dictionary = new (arena.allocate(sizeof(JCDictionary) + count * sizeof(DenseEntry) + indexBytes))
      JCDictionary(PassKey());
  dictionary->capacityIndex_ = index;
  dictionary->dense_ = width;
  dictionary->scanned_ = scanned;
  // The index is built after room for every pair; repeated keys leave fewer, and it moves up to them.
  void* built = dictionary->denseEntries() + count;
  if (scanned) {
    uint8_t scratch[kScannedCapacity];
    dictionary->fillDense<uint8_t>(scratch, pairs, hashes, count);
  } else if (width == 1) {
    dictionary->fillDense(static_cast<uint8_t*>(built), pairs, hashes, count);
  } else if (width == 2) {
    dictionary->fillDense(static_cast<uint16_t*>(built), pairs, hashes, count);
  } else {
    dictionary->fillDense(static_cast<uint32_t*>(built), pairs, hashes, count);
  }
  if (!scanned && dictionary->count_ != count) std::memmove(dictionary->denseIndex(), built, indexBytes);
  if (owning) {
    // After the fill: a repeated key has released the pair it replaced. The keys are tracked as the
    // block keeps them.
    DenseEntry* entries = dictionary->denseEntries();
    for (size_t i = 0; i < dictionary->count_; ++i) arena.track(&entries[i].object);
  }
  return dictionary;
}

// The pairs are first placed in the index by their number in `pairs` (plus one) exactly as fill()
// places them in a table of pairs, repeated keys included; then they move, in slot order, to their
// places after the index, which learns their positions.
template <class Slot>
void JCDictionary::fillDense(Slot* slots, base::Value* pairs, const size_t* hashes, size_t count) {
  const uint32_t capacity = tableCapacity();
  std::memset(static_cast<void*>(slots), 0, scanned_ ? capacity * sizeof(Slot) : denseIndexBytes());
  if (capacity == 0) return;
  for (size_t i = 0; i < count; ++i) {
    const base::Value& key = pairs[2 * i];
    const size_t hash = hashes[2 * i];
    size_t slot = slotOf(hash, capacity);
    for (;;) {
      const Slot at = slots[slot];
      if (at == 0) {
        slots[slot] = static_cast<Slot>(i + 1);
        break;
      }
      // Keys of different hashes differ: most pairs met on the way are passed without a comparison.
      if (hashes[2 * (at - 1)] == hash && keysEqual(pairs[2 * (at - 1)], key)) {
        // The later pair replaces the earlier one, which leaves its slot (closing the gap) and
        // ends; the later one is placed from its own start. It may end mid-fill: a parsed value's
        // end runs no code, and nothing holds this dictionary yet.
        removeDense(slots, slot, hashes);
        pairs[2 * (at - 1)].~Value();
        pairs[2 * (at - 1) + 1].~Value();
        slot = slotOf(hash, capacity);
        continue;
      }
      if (++slot == capacity) slot = 0;
    }
  }
  DenseEntry* entries = denseEntries();
  uint32_t placed = 0;
  for (uint32_t s = 0; s < capacity; ++s) {
    const Slot at = slots[s];
    if (at == 0) continue;
    base::Value* pair = pairs + 2 * (at - 1);
    // The block keeps the key (noted in the hash slot of the pair's object); the pair's own goes.
    const auto* key = reinterpret_cast<const base::Value*>(hashes[2 * (at - 1) + 1]);
    pair->~Value();
    // The pair's object moves into the entry, which is raw storage until now. What the move leaves
    // is nil, which owns nothing: its storage is the stack's again without a destructor call.
    new (entries + placed) DenseEntry{key, std::move(pair[1])};
    slots[s] = static_cast<Slot>(++placed);
  }
  count_ = placed;
}

// As removeSlot, on the index of a dense dictionary being filled (slots hold pair numbers).
template <class Slot>
void JCDictionary::removeDense(Slot* slots, size_t slot, const size_t* hashes) {
  const uint32_t capacity = tableCapacity();
  slots[slot] = 0;
  size_t next = slot + 1 == capacity ? 0 : slot + 1;
  for (uint32_t n = 0; n < capacity && slots[next] != 0; ++n) {
    const Slot moving = slots[next];
    slots[next] = 0;
    size_t to = slotOf(hashes[2 * (moving - 1)], capacity);
    while (slots[to] != 0) to = to + 1 == capacity ? 0 : to + 1;
    slots[to] = moving;
    next = next + 1 == capacity ? 0 : next + 1;
  }
}

template <class Slot, class Key>
long JCDictionary::findDense(size_t hash, const Key& key) const {
  const auto* slots = static_cast<const Slot*>(denseIndex());
  const DenseEntry* entries = denseEntries();
  const uint32_t capacity = tableCapacity();
  size_t slot = slotOf(hash, capacity);
  for (uint32_t n = 0; n < capacity; ++n) {
    const Slot at = slots[slot];
    if (at == 0) return -1;
    if (keysEqual(*entries[at - 1].key, key)) return static_cast<long>(at - 1);
    if (++slot == capacity) slot = 0;
  }
  return -1;
}

template <class Key>
long JCDictionary::findScanned(const Key& key) const {
  const DenseEntry* entries = denseEntries();
  for (uint32_t i = 0; i < count_; ++i) {
    if (keysEqual(*entries[i].key, key)) return static_cast<long>(i);
  }
  return -1;
}

template <class Key>
long JCDictionary::findIn(size_t hash, const Key& key) const {
  if (scanned_) return findScanned(key);
  switch (dense_) {
    case 1:
      return findDense<uint8_t>(hash, key);
    case 2:
      return findDense<uint16_t>(hash, key);
    case 4:
      return findDense<uint32_t>(hash, key);
    default:
      return findSlot(hash, key);
  }
}

long JCDictionary::find(size_t hash, std::string_view key) const {
  return tableCapacity() == 0 ? -1 : findIn(hash, key);
}

long JCDictionary::find(size_t hash, const base::Value& key) const {
  return tableCapacity() == 0 || key.isNil() ? -1 : findIn(hash, key);
}

void JCDictionary::fill(base::Value* pairs, const size_t* hashes, size_t count) {
  const uint32_t capacity = tableCapacity();
  if (capacity == 0) return;
  Entry* slots = table();
  for (size_t i = 0; i < count; ++i) {
    base::Value* key = pairs + 2 * i;
    const size_t hash = hashes[2 * i];
    size_t slot = slotOf(hash, capacity);
    for (;;) {
      Entry& e = slots[slot];
      if (e.key.isNil()) {
        // An empty slot holds two nil values, which own nothing: the pair's bytes move in.
        base::relocateValues(&e.key, key, 1);
        base::relocateValues(&e.object, key + 1, 1);
        ++count_;
        break;
      }
      if (keysEqual(e.key, *key)) {
        // The pair replaced goes at once, not with the fill: a parsed value's end runs no code, and
        // nothing holds this dictionary yet.
        GivenUp givenUp;
        insertMoving(hash, std::move(key[0]), std::move(key[1]), givenUp);
        key[0].~Value();
        key[1].~Value();
        break;
      }
      if (++slot == capacity) slot = 0;
    }
  }
}

std::shared_ptr<base::Dictionary> JCDictionary::copy() const {
  if (arena()) return std::const_pointer_cast<JCDictionary>(self());
  return base::Dictionary::copy();
}

std::shared_ptr<const JCDictionary> JCDictionary::self() const {
  if (JCArena* block = arena()) return std::shared_ptr<const JCDictionary>(block->shared_from_this(), this);
  return std::static_pointer_cast<const JCDictionary>(shared_from_this());
}

void JCDictionary::bumpMutations() {
  Spill* s = spill();
  if (++s->mutations == 0) s->mutations = 1;
}

template <class Key>
long JCDictionary::findSlot(size_t hash, const Key& key) const {
  const uint32_t capacity = tableCapacity();
  if (capacity == 0) return -1;
  const Entry* slots = table();
  size_t slot = slotOf(hash, capacity);
  for (uint32_t n = 0; n < capacity; ++n) {
    const Entry& e = slots[slot];
    if (e.key.isNil()) return -1;
    if (keysEqual(e.key, key)) return static_cast<long>(slot);
    if (++slot == capacity) slot = 0;
  }
  return -1;
}

size_t JCDictionary::probeCountForTesting() const {
  const uint32_t capacity = tableCapacity();
  size_t total = 0;
  // A key found at `slot` was reached by walking from its own start through occupied slots.
  auto add = [&](const base::Value& key, size_t slot) {
    total += (slot + capacity - slotOf(base::placementHash(key), capacity)) % capacity + 1;
  };
  auto addDense = [&]<class Slot>(const Slot* slots) {
    for (uint32_t s = 0; s < capacity; ++s) {
      if (slots[s]) add(*denseEntries()[slots[s] - 1].key, s);
    }
  };
  if (scanned_) {
    for (size_t i = 0; i < count_; ++i) total += i + 1;
  } else if (dense_ == 1) {
    addDense(static_cast<const uint8_t*>(denseIndex()));
  } else if (dense_ == 2) {
    addDense(static_cast<const uint16_t*>(denseIndex()));
  } else if (dense_ == 4) {
    addDense(static_cast<const uint32_t*>(denseIndex()));
  } else {
    for (uint32_t s = 0; s < capacity; ++s) {
      if (!table()[s].key.isNil()) add(table()[s].key, s);
    }
  }
  return total;
}

inline const base::Value* JCDictionary::objectAt(long slot) const {
  if (slot < 0) return nullptr;
  return dense_ ? &denseEntries()[slot].object : &table()[slot].object;
}

const base::Value* JCDictionary::objectForKey(const base::Value& key) const {
  if (key.isString()) return objectForKey(key.stringView());
  return objectAt(find(base::placementHash(key), key));
}

const base::Value* JCDictionary::objectForPlacedKey(const base::Value& key, size_t placement,
                                                    base::FunctionRef<bool(const base::Value&)> same) const {
  if (key.isString()) return objectForKey(key.stringView());
  if (tableCapacity() == 0) return nullptr;
  return objectAt(findIn(placement, PlacedKey{same}));
}

const base::Value* JCDictionary::objectForKey(std::string_view key) const {
  if (tableCapacity() == 0) return nullptr;
  return objectAt(scanned_ ? findScanned(key) : find(base::placementHash(key), key));
}

void JCDictionary::enumerate(Visitor visit) const {
  if (dense_) {
    const DenseEntry* entries = denseEntries();
    for (size_t i = 0; i < count_; ++i) {
      if (!visit(*entries[i].key, entries[i].object)) return;
    }
    return;
  }
  // The visitor is handed copies, which keep the pair alive should it change this dictionary; a
  // change ends the walk before the table is read again.
  const Entry* slots = table();
  const uint32_t before = spill()->mutations;
  for (size_t i = 0, n = slotCount(); i < n; ++i) {
    if (slots[i].key.isNil()) continue;
    const base::Value key = slots[i].key;
    const base::Value object = slots[i].object;
    const bool go = visit(key, object);
    if (spill()->mutations != before) base::throwMutatedWhileEnumerating(*this);
    if (!go) return;
  }
}

void JCDictionary::GivenUp::keep(Entry&& pair) {
  if (first.key.isNil())
    first = std::move(pair);
  else
    more.push_back(std::move(pair));
}

void JCDictionary::insertMoving(size_t hash, base::Value&& key, base::Value&& object, GivenUp& givenUp) {
  const uint32_t capacity = tableCapacity();
  if (capacity == 0) return;  // nothing can be stored; the caller's pair is released by its owner
  Entry* slots = table();
  for (;;) {
    size_t slot = slotOf(hash, capacity);
    bool found = false;
    for (uint32_t n = 0; n < capacity; ++n) {
      Entry& e = slots[slot];
      if (e.key.isNil()) {
        e.key = std::move(key);
        e.object = std::move(object);
        ++count_;
        return;
      }
      if (keysEqual(e.key, key)) {
        givenUp.keep(removeSlot(slot));
        found = true;
        break;
      }
      if (++slot == capacity) slot = 0;
    }
    if (!found) return;
  }
}

JCDictionary::Entry JCDictionary::removeSlot(size_t slot) {
  Entry* slots = table();
  Entry removed{std::move(slots[slot].key), std::move(slots[slot].object)};
  slots[slot].key = base::Value();
  slots[slot].object = base::Value();
  --count_;
  // Close the gap: every entry of the cluster after the hole is placed again from its own hash.
  const uint32_t capacity = tableCapacity();
  size_t next = slot + 1 == capacity ? 0 : slot + 1;
  for (uint32_t n = 0; n < capacity && !slots[next].key.isNil(); ++n) {
    Entry moving{std::move(slots[next].key), std::move(slots[next].object)};
    slots[next].key = base::Value();
    slots[next].object = base::Value();
    size_t to = slotOf(base::placementHash(moving.key), capacity);
    while (!slots[to].key.isNil()) to = to + 1 == capacity ? 0 : to + 1;
    slots[to].key = std::move(moving.key);
    slots[to].object = std::move(moving.object);
    next = next + 1 == capacity ? 0 : next + 1;
  }
  return removed;
}

void JCDictionary::setObject(const base::Value& object, const base::Value& key) {
  static constexpr const char* kSelector = "setObject:forKey:";
  if (dense_) raiseImmutable(kSelector);
  if (key.isNil())
    throw base::Exception(base::kInvalidArgumentException,
                          base::stringPrintf("*** -[%s %s]: attempt to insert nil key",
                                             names().dictionaryClassName, kSelector));
  if (object.isNil())
    throw base::Exception(
        base::kInvalidArgumentException,
        base::stringPrintf("*** -[%s %s]: attempt to insert nil value (key: %s)", names().dictionaryClassName,
                           kSelector, key.description().c_str()));
  // Copied before the table grows: the key or object may live in it.
  base::Value keyCopy = copyKey(key);
  base::Value objectCopy(object);
  // Whatever pair the change gives up (the growth too) goes after it.
  GivenUp givenUp;
  const size_t hash = base::placementHash(keyCopy);
  size_t wanted = JCDictionaryCapacityForCount(count_ + 1ul);
  if (wanted > tableCapacity()) {
    if (wanted > std::numeric_limits<uint32_t>::max())
      throw base::Exception(base::kMallocException, "Unable to allocate memory for hash table.");
    auto* grown = static_cast<Entry*>(::operator new(wanted * sizeof(Entry), std::nothrow));
    if (!grown) throw base::Exception(base::kMallocException, "Unable to allocate memory for hash table.");
    for (size_t i = 0; i < wanted; ++i) new (grown + i) Entry{};
    Entry* old = spill()->entries;
    uint32_t oldCapacity = tableCapacity();
    bool oldOwned = old != reinterpret_cast<Entry*>(spill() + 1);
    spill()->entries = grown;
    spill()->capacity = static_cast<uint32_t>(wanted);
    capacityIndex_ = capacityIndex(wanted);
    count_ = 0;
    for (uint32_t i = 0; i < oldCapacity; ++i) {
      if (!old[i].key.isNil())
        insertMoving(base::placementHash(old[i].key), std::move(old[i].key), std::move(old[i].object),
                     givenUp);
    }
    for (uint32_t i = 0; i < oldCapacity; ++i) old[i].~Entry();
    if (oldOwned) ::operator delete(static_cast<void*>(old));
  }
  insertMoving(hash, std::move(keyCopy), std::move(objectCopy), givenUp);
  bumpMutations();
}

void JCDictionary::removeObjectForKey(const base::Value& key) {
  static constexpr const char* kSelector = "removeObjectForKey:";
  if (dense_) raiseImmutable(kSelector);
  if (key.isNil())
    throw base::Exception(base::kInvalidArgumentException,
                          base::stringPrintf("*** -[%s %s]: attempt to remove nil key",
                                             names().dictionaryClassName, kSelector));
  long slot = findSlot(base::placementHash(key), key);
  if (slot < 0) return;
  const Entry removed = removeSlot(static_cast<size_t>(slot));
  bumpMutations();
}

std::shared_ptr<JCDictionaryEnumerator> JCDictionary::keyEnumerator() const {
  return std::make_shared<JCDictionaryEnumerator>(self());
}

// --- JCDictionaryEnumerator ------------------------------------------------------------------

JCDictionaryEnumerator::JCDictionaryEnumerator(std::shared_ptr<const JCDictionary> dictionary)
    : collection_(std::move(dictionary)), mutations_(collection_ ? collection_->mutations() : 0) {}

base::Value JCDictionaryEnumerator::nextObject() {
  if (!collection_) return {};
  if (!collection_->isMutable()) {
    if (nextObject_ >= collection_->count()) return {};
    return *collection_->denseEntries()[nextObject_++].key;
  }
  if (collection_->mutations() != mutations_) base::throwMutatedWhileEnumerating(*collection_);
  const JCDictionary::Entry* entries = collection_->entries();
  while (nextObject_ < collection_->slotCount()) {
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

void JCFailControlBlocksForTesting(int count) {
  controlBlocksToFail = count;
}
