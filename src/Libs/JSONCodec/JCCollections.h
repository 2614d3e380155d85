#pragma once
// JCArray and JCDictionary: the containers the JSON parser returns. Everything outside the codec
// reads them through base::Array / base::Dictionary.
//
// A container is read-only or mutable for its whole life, as the parse that made it asked
// (mutations() is 0 for read-only ones, at least 1 for mutable ones). Only the parser makes them,
// handing its parsed values over without copying. A read-only parse places every container of
// the tree in one JCArena, each object followed by its values, with no pointer to them and no
// spare slots; the tree lives as long as anything taken from it. A mutable parse gives each
// container one allocation of its own (object and values), shared by reference count; a mutable
// container moves its storage to a separate block the first time it must grow.
//
// JCDictionary is an open-addressing table with linear probing and no tombstones, sized from a
// fixed capacity table (about 1.33 slots per pair) so a parsed dictionary never rehashes. A key's
// slot comes from its base::placementHash, so a parsed key finds and is found by an ordinary string,
// and keys chosen in advance cannot pile up in one run of slots.
// The hash is not kept: probes compare keys (short keys by their inline bytes), and the rare moves
// (a removal closing its gap, a mutable table growing) hash the keys again. Enumeration visits the
// pairs in table order. A mutable table's slots are pairs. A read-only one is dense (most parsed
// trees are mostly pairs): its pairs lie side by side in table order, and its slots are an index
// of one, two or four bytes each that holds a pair's position plus one (0: empty). One of at most
// eight pairs keeps no index at all: a lookup compares its keys in turn. A read-only pair holds its
// object and a pointer to its key, which the block keeps once for all the dictionaries that use it
// (the same names come back in every object of a kind).
//
// No locking: a mutable container must not be changed from two threads at once; read-only ones may
// be read from any number of threads. Misuse raises base::Exception with the texts below, naming
// the class by the JCCodecNames the container was made with.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/value.h"
#include "src/Libs/JSONCodec/JCCodecNames.h"

class JSONDecoder;
class JCParseState;
class JCArray;

// The table capacity for a wanted pair count: the smallest capacity-table entry not below
// floor(count * 1.33). Counts beyond the table get floor(count * 1.33) + 1.
size_t JCDictionaryCapacityForCount(size_t count);

// The block a read-only parse builds its tree in: the containers, their values and tables are
// placed one after another in large chunks, with no allocator header and no reference count of
// their own. The root value the parse returns shares ownership of the block; values inside it
// refer to each other without counting (base::Value::inBlock), and anything taken out of the tree
// (a copied value, a container pointer, an enumerator) shares ownership of the whole block. The
// block's end releases only what lives outside it: the string payloads its values hold.
//
// A container in the block keeps no word for its block: the block is found from the container's
// address (of()), as every chunk of a live block is listed by its place in memory. The containers
// name it as their base::Object::blockOwner(); their own shared self-reference stays empty.
class JCArena : public base::BlockOwner {
 public:
  // `sizeHint`: the input's length, which sizes the first chunk. Use create().
  JCArena(const JCCodecNames& names, size_t sizeHint);
  static std::shared_ptr<JCArena> create(const JCCodecNames& names, size_t sizeHint);
  ~JCArena() override;
  JCArena(const JCArena&) = delete;
  JCArena& operator=(const JCArena&) = delete;

  const JCCodecNames& names() const { return names_; }
  // `bytes` of raw storage, 8-aligned, for the block's life. Throws std::bad_alloc.
  void* allocate(size_t bytes);
  // Room for `count` more track() calls. Throws std::bad_alloc.
  void reserveTracking(size_t count);
  // Takes over the release of the value, which lives in the block, when it owns a payload: it is
  // released when the block ends. Needs room from reserveTracking.
  void track(base::Value* value) noexcept;
  // The key of a read-only dictionary's pair, kept once in the block: an equal key kept already, or
  // a copy of `key` (of hash `hash`). Needs room from reserveTracking for a key that owns a payload.
  // Past a few thousand different keys, further new ones are kept each on its own. Throws
  // std::bad_alloc, and then keeps nothing.
  const base::Value* keepKey(const base::Value& key, size_t hash);
  // Ends the keeping of keys once the tree is built: the table that finds them goes.
  void endKeys() noexcept;

  // The block that holds the storage at `address` (a container placed in a block), or null when no
  // live block holds it. Any thread may ask.
  static JCArena* of(const void* address) noexcept;

 private:
  friend class JCArray;
  // Where a chunk's memory came from, and so where it goes back to.
  enum class Origin : uint8_t { heap, largeBlock, piece };
  struct Chunk {
    Chunk* next;
    Origin origin;
  };
  void* allocateSlow(size_t bytes);
  // Puts a chunk at the head of the list and lists it for of(); on a throw, it is given back.
  void addChunk(Chunk* chunk, Origin origin, size_t bytes);
  void growKeys();

  // The table of kept keys: open addressing, a power of two of slots, at most half of them used.
  struct KeySlot {
    size_t hash;
    const base::Value* key;  // null: empty
  };

  const JCCodecNames& names_;
  char* next_ = nullptr;
  char* end_ = nullptr;
  Chunk* chunks_ = nullptr;
  size_t chunkSize_;
  bool large_;  // chunks are the platform's large blocks (kLargeInput in the .cpp)
  base::Value** owners_ = nullptr;
  size_t ownerCount_ = 0;
  size_t ownerCapacity_ = 0;
  KeySlot* keySlots_ = nullptr;
  size_t keySlotCount_ = 0;
  size_t keyCount_ = 0;
  unsigned keyShift_ = 64;  // a hash's top bits pick its slot
  // The one empty array of the block, which every empty array of the tree is.
  JCArray* emptyArray_ = nullptr;
};

// The codec's arrays. Three layouts share this class (JCCollections.cpp has them): a mutable array
// of its own; a read-only array in a block, its count followed by its values; and, for the short
// arrays that are the bulk of some trees (coordinate pairs, empty lists), a read-only array in a
// block whose count its type knows, its values right after the platform object's own words. All the
// empty read-only arrays of a tree are one.
class JCArray : public base::Array {
 public:
  JCArray(const JCArray&) = delete;
  JCArray& operator=(const JCArray&) = delete;

  // NSRangeException "*** -[JCArray objectAtIndex:]: index (i) beyond bounds (count)".
  const base::Value& objectAtIndex(size_t index) const override;

  // Slots in the storage; a mutable array grows it by half (at least 16) when count + 1 reaches it.
  virtual size_t capacity() const { return count(); }
  // The elements in order, for readers inside the codec.
  virtual const base::Value* objects() const = 0;

  // A codec array's elements, read without a call per element or per array.
  struct View {
    const base::Value* objects;
    size_t count;
    bool readOnly;
  };
  // False (and *out untouched) for an array that is not the codec's.
  static bool view(const base::Array& array, View* out);

  // A read-only array is its own copy.
  std::shared_ptr<base::Array> copy() const override;

  std::string className() const override { return names().arrayClassName; }
  const JCCodecNames& names() const;
  // The block the array lives in, or null for an array of its own (a mutable one).
  JCArena* arena() const;
  const base::BlockOwner* blockOwner() const noexcept override { return arena(); }

 protected:
  JCArray() = default;
  [[noreturn]] void raiseBeyondBounds(const char* selector, size_t index, size_t bound) const;
  [[noreturn]] void raiseInsertNil(const char* selector) const;

 private:
  friend class JCParseState;
  // A mutable array taking over `count` values, relocating them: `values` is raw storage afterwards.
  static std::shared_ptr<JCArray> adopt(const JCCodecNames& names, base::Value* values, size_t count);
  // The same, read-only, placed in the block; `owning` of the values own a payload.
  static JCArray* adoptIn(JCArena& arena, base::Value* values, size_t count, size_t owning);
};

class JCDictionaryEnumerator;

class JCDictionary final : public base::Dictionary {
  struct PassKey {
    explicit PassKey() = default;
  };

 public:
  // One slot of a mutable table; a slot with a nil key is empty.
  struct Entry {
    base::Value key;
    base::Value object;
  };
  // One pair of a read-only dictionary; its key lives in the block (JCArena::keepKey).
  struct DenseEntry {
    const base::Value* key;
    base::Value object;
  };

  // A dictionary of its own (make() gives it its names) or in a block (adoptIn() places it).
  explicit JCDictionary(PassKey);
  ~JCDictionary() override;
  JCDictionary(const JCDictionary&) = delete;
  JCDictionary& operator=(const JCDictionary&) = delete;

  size_t count() const override { return count_; }
  using base::Dictionary::objectForKey;
  const base::Value* objectForKey(const base::Value& key) const override;
  const base::Value* objectForKey(std::string_view key) const override;
  const base::Value* objectForPlacedKey(
      const base::Value& key, size_t placement,
      base::FunctionRef<bool(const base::Value& stored)> same) const override;
  // A mutable dictionary hands the visitor copies of its pairs, and a change made by the visitor
  // ends the walk with NSGenericException "... was mutated while being enumerated.".
  void enumerate(Visitor visit) const override;
  bool isMutable() const override { return dense_ == 0; }
  unsigned long mutations() const override { return dense_ ? 0 : spill()->mutations; }

  void setObject(const base::Value& object, const base::Value& key) override;
  void removeObjectForKey(const base::Value& key) override;

  // The keys, one at a time, in table order.
  std::shared_ptr<JCDictionaryEnumerator> keyEnumerator() const;

  size_t capacity() const;
  // The pairs in table order, for readers inside the codec: a read-only dictionary's count() pairs,
  // or a mutable one's slotCount() slots, where a nil key marks an empty one.
  const DenseEntry* denseEntries() const {
    return reinterpret_cast<const DenseEntry*>(const_cast<JCDictionary*>(this) + 1);
  }
  const Entry* entries() const { return table(); }
  size_t slotCount() const { return dense_ ? count_ : spill()->capacity; }
  // For tests of the placement: the slots (or, with no index, the pairs) that finding each key once
  // examines, summed; what placing the keys cost.
  size_t probeCountForTesting() const;

  // A read-only dictionary is its own copy.
  std::shared_ptr<base::Dictionary> copy() const override;

  std::string className() const override { return names().dictionaryClassName; }
  const JCCodecNames& names() const { return dense_ ? JCArena::of(this)->names() : *spill()->names; }
  // The block the dictionary lives in, or null for a dictionary of its own (a mutable one).
  JCArena* arena() const { return dense_ ? JCArena::of(this) : nullptr; }
  const base::BlockOwner* blockOwner() const noexcept override { return arena(); }

 private:
  friend class JCParseState;
  static std::shared_ptr<JCDictionary> make(const JCCodecNames& names, size_t capacity);
  // A mutable dictionary of `count` pairs (key, object, key, ...) with their keys' hashes,
  // relocating them: `pairs` is raw storage afterwards. A later equal key replaces an earlier one.
  static std::shared_ptr<JCDictionary> adopt(const JCCodecNames& names, base::Value* pairs,
                                             const size_t* hashes, size_t count);
  // The same, read-only, placed in the block; `owning` of the keys and objects own a payload. At
  // each object's place, `hashes` holds its key as the block keeps it already (JCArena::keepKey),
  // or 0, which the block's key then replaces.
  static JCDictionary* adoptIn(JCArena& arena, base::Value* pairs, size_t* hashes, size_t count,
                               size_t owning);
  // Puts the pairs into the empty table.
  void fill(base::Value* pairs, const size_t* hashes, size_t count);
  // The same for the dense layout, whose index has slots of type Slot.
  // `slots`: the index, in place or (for a dictionary that keeps none) scratch space.
  template <class Slot>
  void fillDense(Slot* slots, base::Value* pairs, const size_t* hashes, size_t count);
  template <class Slot, class Key>
  long findDense(size_t hash, const Key& key) const;
  template <class Slot>
  void removeDense(Slot* slots, size_t slot, const size_t* hashes);
  // The table's slots: a mutable table's are in its Spill; a read-only one's capacity is a
  // capacity-table entry.
  uint32_t tableCapacity() const;
  DenseEntry* denseEntries() { return reinterpret_cast<DenseEntry*>(this + 1); }
  // The read-only layout's index, after its pairs.
  void* denseIndex() const;
  size_t denseIndexBytes() const;
  // The position of the key in a dictionary that keeps no index, or -1.
  template <class Key>
  long findScanned(const Key& key) const;
  std::shared_ptr<const JCDictionary> self() const;
  // The pairs a change takes out of the table, kept by the change until it is whole (the table grown,
  // the new pair placed): a pair's end may run code that changes this dictionary. Rarely more than
  // one, kept without an allocation.
  struct GivenUp {
    Entry first;
    std::vector<Entry> more;
    void keep(Entry&& pair);
  };
  // Inserts a pair, moving from both; a pair of an equal key already present is replaced and kept in
  // `givenUp` (a growth placing stored keys again meets such a pair where two keys came to compare
  // equal after they were stored).
  void insertMoving(size_t hash, base::Value&& key, base::Value&& object, GivenUp& givenUp);
  // Where a probe for the hash starts: hash % capacity (the table's, which callers read once).
  size_t slotOf(size_t hash, uint32_t capacity) const;
  // Key: a base::Value (not nil) or a std::string_view.
  template <class Key>
  long findSlot(size_t hash, const Key& key) const;
  // Takes the pair out of the table, closes the gap and answers the pair (let go by the caller, as
  // insertMoving's).
  Entry removeSlot(size_t slot);
  void bumpMutations();

  // A read-only dictionary's pairs and then its index are its tail; a mutable one's tail starts
  // with a Spill pointing at the table (the rest of the tail until the first rehash), which also
  // keeps its names, capacity and mutation count (a read-only one needs none of them).
  struct Spill {
    Entry* entries;
    const JCCodecNames* names;
    uint32_t capacity;
    uint32_t mutations;
  };
  Spill* spill() const { return reinterpret_cast<Spill*>(const_cast<JCDictionary*>(this) + 1); }
  // A mutable dictionary's slots.
  Entry* table() const { return spill()->entries; }
  // The object at a position find() gave, in either layout; null for -1.
  const base::Value* objectAt(long slot) const;
  // Lookup in either layout: the position in denseEntries() or entries(), or -1.
  long find(size_t hash, std::string_view key) const;
  long find(size_t hash, const base::Value& key) const;
  template <class Key>
  long findIn(size_t hash, const Key& key) const;

  uint32_t count_ = 0;
  uint8_t capacityIndex_ = 0xFF;  // the capacity's place in the capacity table, if it has one
  uint8_t dense_ = 0;             // the read-only layout: 0 (mutable), or the bytes of an index slot
  // A read-only dictionary of a few pairs keeps no index (its pairs are still in table order):
  // comparing each key costs no more than hashing the one looked up.
  bool scanned_ = false;
};

// Walks the keys of a JCDictionary, which it keeps alive.
class JCDictionaryEnumerator final : public base::Object {
 public:
  explicit JCDictionaryEnumerator(std::shared_ptr<const JCDictionary> dictionary);
  // The next key in table order, or nil at the end. NSGenericException "... was mutated while being
  // enumerated." once the dictionary changed after the enumerator was made.
  base::Value nextObject();
  // The keys not yet returned, in table order, as a read-only platform array.
  std::shared_ptr<base::Array> allObjects();
  std::string className() const override;

 private:
  std::shared_ptr<const JCDictionary> collection_;
  unsigned long mutations_;
  size_t nextObject_ = 0;
};

// Makes this thread's next `count` containers of their own fail to get their shared pointer's
// control block (std::bad_alloc, as when memory runs out), for tests of what such a failure leaves.
void JCFailControlBlocksForTesting(int count);
