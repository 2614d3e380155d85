#pragma once
// base::Value: the one dynamic value of the platform (nil, the null object, numbers, strings, data,
// dates, arrays, dictionaries and archivable objects).
//
// A Value is 24 bytes. Copying one never copies a string, data or collection: strings of more than
// 22 bytes, data and collections are immutable shared payloads (a mutable collection is shared by
// identity, as the platform shares objects). Numbers keep their kind because their text forms
// differ: signed and unsigned 64-bit integers, doubles (remembering a 32-bit float origin) and bool.
// A tree built inside one block of memory (a parsed document) refers from value to collection
// without counting (inBlock); whatever is copied or taken out of it shares the whole block.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

namespace base {

class Array;
class Dictionary;
class ReadBudget;
class Value;

// --- Relocation ------------------------------------------------------------------------------
//
// Values are relocated (moved to raw storage, the sources' lives ended) by relocateValues, and a
// value's move constructor hands its payload over the same way. Every payload but one is plain
// bytes that refer to nothing inside the value (numbers, inline strings, a string box pointer, an
// in-block reference). The one is the standard library's std::shared_ptr (data, collections,
// objects), which the language does not promise may move by its bytes.
//
// The assumption: the library builds a shared pointer as two plain pointers (the object and its
// control block) that nothing refers to, whose move copies both and empties the source, so that
// copying its bytes and forgetting the source does exactly what a move and the source's destruction
// do. libstdc++ and libc++ build it so: for them the part of it a compiler can see is checked below,
// and values move by their bytes, through moveValueBytes alone. With any other library (or with
// LW_VALUES_RELOCATE_BY_MOVING defined for the whole build, which tries that way with these too),
// every relocation and move is a shared pointer's own move and destruction, value by value.
#if (defined(__GLIBCXX__) || defined(_LIBCPP_VERSION)) && !defined(LW_VALUES_RELOCATE_BY_MOVING)
inline constexpr bool kValuesRelocateByBytes = true;
#else
inline constexpr bool kValuesRelocateByBytes = false;
#endif

// Moves `count` values from `from` into the raw storage at `to` and ends the sources' lives, so
// `from` becomes raw storage. The ranges may overlap.
inline void relocateValues(Value* to, Value* from, size_t count) noexcept;

// The one function that moves values by their bytes (the JSON parser's value stack, which grows by
// realloc, asks kValuesRelocateByBytes as well), called only where kValuesRelocateByBytes holds.
// Moves the bytes of `count` values from `from` to `to`: ranges of several may overlap, and one
// value is copied (two distinct values never share a byte).
inline void moveValueBytes(Value* to, const Value* from, size_t count) noexcept;

// The owner of a block of memory that objects live in (the tree a parse builds): shared pointers
// own the owner, and the owner ends everything in its block. The objects in the block are not
// owned one by one; whatever takes one of them out of the block shares the owner instead.
class BlockOwner : public std::enable_shared_from_this<BlockOwner> {
 public:
  virtual ~BlockOwner() = default;
};

// An object with identity that a Value can hold: collections, archivable objects, results.
//
// An object is either one of its own, which shared pointers own (made by std::make_shared), or one
// that lives in a block (see BlockOwner): such an object is placed and ended by its block's owner
// and names that owner through blockOwner(). Its shared self-reference (weak_from_this()) stays
// empty: the standard library fills it only for an object a shared pointer was made for.
class Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object() = default;
  // A shared pointer to this object: for an object in a block, one that shares its block's owner.
  // Throws std::bad_weak_ptr for an object of its own that no shared pointer owns.
  std::shared_ptr<Object> shared_from_this();
  std::shared_ptr<const Object> shared_from_this() const;
  // The class name used in descriptions, exception texts and keyed archives.
  virtual std::string className() const = 0;
  // The "%@" text; "<ClassName: 0x…>" unless a class says better.
  virtual std::string description() const;
  virtual bool isEqual(const Object& other) const { return this == &other; }
  virtual size_t hash() const;
  // The owner of the block this object lives in, or null for an object of its own. A class whose
  // objects may live in a block answers it.
  virtual const BlockOwner* blockOwner() const noexcept { return nullptr; }
};

// Immutable bytes, shared between copies.
class Data {
  // The bytes and their placement hash (see placementHash), worked out once for every value that
  // shares them.
  struct Bytes {
    explicit Bytes(std::string b) : bytes(std::move(b)) {}
    std::string bytes;
    mutable std::atomic<size_t> placement{0};
    mutable std::atomic<bool> placed{false};
  };

 public:
  Data() = default;
  explicit Data(std::string bytes);
  Data(const void* bytes, size_t length);

  size_t size() const { return bytes_ ? bytes_->bytes.size() : 0; }
  bool empty() const { return size() == 0; }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(view().data()); }
  std::string_view view() const { return bytes_ ? std::string_view(bytes_->bytes) : std::string_view(); }
  std::string str() const { return std::string(view()); }
  // "<48656c6c 6f>": the platform's text form, bytes in groups of four.
  std::string description() const;
  bool operator==(const Data& other) const { return bytes_ == other.bytes_ || view() == other.view(); }

 private:
  friend class Value;
  std::shared_ptr<const Bytes> bytes_;
};

class Value {
 public:
  enum class Kind : uint8_t { None, Null, Bool, Int, UInt, Double, String, Data, Date, Array, Dictionary, Object };

  // nil.
  Value() noexcept : raw_(), kind_(Kind::None) {}
  Value(std::nullptr_t) noexcept : Value() {}
  // The platform's null object (JSON null, property-list-less "<null>").
  static Value null() { Value v; v.kind_ = Kind::Null; return v; }

  Value(bool b) noexcept : Value() { kind_ = Kind::Bool; scalar().b = b; }
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
  Value(T n) noexcept : Value() {
    if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::Int;
      scalar().i = static_cast<int64_t>(n);
    } else {
      kind_ = Kind::UInt;
      scalar().u = static_cast<uint64_t>(n);
    }
  }
  Value(double d) noexcept : Value() { kind_ = Kind::Double; scalar().d = d; }
  // A number made from a 32-bit float: its text form has float precision.
  Value(float f) noexcept : Value(static_cast<double>(f)) { raw_[kTagByte] = kFloatTag; }

  Value(const char* s) : Value(s ? std::string_view(s) : std::string_view()) { if (!s) kind_ = Kind::None; }
  Value(std::string_view s);
  Value(const std::string& s) : Value(std::string_view(s)) {}
  Value(base::Data d);
  // A date: seconds since 1970-01-01 00:00:00 UTC.
  static Value date(double secondsSince1970) {
    Value v;
    v.kind_ = Kind::Date;
    v.scalar().d = secondsSince1970;
    return v;
  }
  // Collections and objects; an empty pointer gives nil.
  template <class T>
    requires std::is_base_of_v<base::Object, T>
  Value(std::shared_ptr<T> p) : Value() {
    setObject(std::static_pointer_cast<base::Object>(std::move(p)));
  }

  // A collection whose kind the caller knows: no type test (for builders of large trees).
  static Value fromArray(std::shared_ptr<Array> a);
  static Value fromDictionary(std::shared_ptr<Dictionary> d);

  // For trees built inside one block of memory (a parsed document): a value that refers to an
  // array (kind Array) or dictionary (kind Dictionary) of the block without counting a reference:
  // it holds the object's address and its block's owner, which shared pointers own. Such a value
  // must itself live inside the block, and is never released: the block's owner ends everything in
  // it. A copy of it, and every pointer taken from it (arrayPtr(), dictionaryPtr(), objectPtr(),
  // as<T>()), shares ownership of the whole block, so it stays valid after the block's other
  // owners let go.
  static Value inBlock(Kind kind, Object* object, const BlockOwner* owner);
  bool isInBlock() const { return raw_[kTagByte] == kInBlockTag && kind_ >= Kind::Array; }

  Value(const Value& o);
  // Moves hand over the payload, the in-block mark included, and leave `o` nil: by its bytes where
  // values relocate so (see kValuesRelocateByBytes), otherwise a shared pointer by its own move.
  Value(Value&& o) noexcept {
    if constexpr (kValuesRelocateByBytes) {
      moveValueBytes(this, &o, 1);
    } else {
      takePayload(o);
    }
    o.kind_ = Kind::None;
  }
  Value& operator=(const Value& o);
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      if (ownsPayload()) release();
      new (this) Value(std::move(o));
    }
    return *this;
  }
  ~Value() {
    if (ownsPayload()) release();
  }

  Kind kind() const { return kind_; }
  bool isNil() const { return kind_ == Kind::None; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool isBool() const { return kind_ == Kind::Bool; }
  bool isNumber() const { return kind_ >= Kind::Bool && kind_ <= Kind::Double; }
  bool isInteger() const { return kind_ == Kind::Int || kind_ == Kind::UInt; }
  bool isDouble() const { return kind_ == Kind::Double; }
  bool isFloat() const { return kind_ == Kind::Double && raw_[kTagByte] == kFloatTag; }
  bool isString() const { return kind_ == Kind::String; }
  bool isData() const { return kind_ == Kind::Data; }
  bool isDate() const { return kind_ == Kind::Date; }
  bool isArray() const { return kind_ == Kind::Array; }
  bool isDictionary() const { return kind_ == Kind::Dictionary; }
  bool isObject() const { return kind_ == Kind::Object; }

  // The text of a string value; empty for anything else.
  std::string_view stringView() const {
    if (kind_ != Kind::String) return {};
    if (raw_[kTagByte] == kHeapTag) return heapStringView();
    return {reinterpret_cast<const char*>(raw_), raw_[kTagByte]};
  }
  std::string str() const { return std::string(stringView()); }
  // The bytes of a data value; empty for anything else.
  base::Data data() const;
  // Seconds since 1970 of a date value; 0 for anything else.
  double dateValue() const { return kind_ == Kind::Date ? scalar().d : 0; }

  // The collection or object held, or null when the value is something else.
  const base::Array* array() const;
  const base::Dictionary* dictionary() const;
  std::shared_ptr<base::Array> arrayPtr() const;
  std::shared_ptr<base::Dictionary> dictionaryPtr() const;
  std::shared_ptr<base::Object> objectPtr() const;  // any held object, collections included
  template <class T>
  std::shared_ptr<T> as() const { return std::dynamic_pointer_cast<T>(objectPtr()); }

  // Dictionary member or array element; nil when absent or when this is no collection.
  const Value& operator[](std::string_view key) const;
  const Value& operator[](const char* key) const { return (*this)[std::string_view(key)]; }
  const Value& operator[](size_t index) const;
  const Value& operator[](int index) const { return index < 0 ? nil() : (*this)[static_cast<size_t>(index)]; }

  // Number readings, by the platform's rules: numbers convert as C does (integers truncate, doubles saturate;
  // intValue saturates an integer beyond 32 bits too); strings skip leading white space, take a sign and
  // digits, stop at the first non-digit and saturate; bool of a string is YES when its first significant
  // character is one of "YyTt1-9" (after white space, a sign and leading zeros). Anything else reads 0.
  int intValue() const;
  long long longLongValue() const { return kind_ == Kind::Int ? scalar().i : convertedLongLong(); }
  long long integerValue() const { return longLongValue(); }
  unsigned long long unsignedLongLongValue() const {
    return kind_ == Kind::UInt ? scalar().u : convertedUnsignedLongLong();
  }
  bool boolValue() const;
  double doubleValue() const { return kind_ == Kind::Double ? scalar().d : convertedDouble(); }
  float floatValue() const { return static_cast<float>(doubleValue()); }

  // The "%@" text: "(null)" for nil, "<null>" for null, numbers as the platform prints them,
  // strings as they are, collections in the platform's bracketed form.
  std::string description() const;

  // Equality as the platform's isEqual: numbers compare by their exact value across kinds (an
  // integer never equals a double that only rounds to it; NaN equals NaN, as a NaN date equals a NaN
  // date), strings by text, collections element-wise, objects by isEqual.
  bool isEqual(const Value& other) const;
  bool operator==(const Value& other) const { return isEqual(other); }
  // The stored hash, the same as it always was: consistent with isEqual but for an integral double
  // beyond -9.2e18..1.8e19, a NaN's payload and a date's negative zero, which hash by their bits.
  // Tables place keys by placementHash, which follows isEqual throughout. A string's hash is
  // hashString of its text.
  size_t hash() const;

  static const Value& nil();

  // placementHash of a string's or data's bytes: worked out once for the storage values share (a
  // string of more than kInlineStringCapacity bytes, any data), so a text many keys refer to is
  // read once. 0 for anything else.
  size_t bytesPlacement() const;
  // Whether this string or data holds the same storage as `other`: then they are equal unread.
  bool sharesBytes(const Value& other) const;

  // Whether destroying this value must release something: inline strings, scalars and in-block
  // references own nothing.
  bool ownsPayload() const {
    return (kind_ > Kind::String || (kind_ == Kind::String && raw_[kTagByte] == kHeapTag)) &&
           raw_[kTagByte] != kInBlockTag;
  }

  // Strings of at most this many bytes live inside the value: copying one allocates nothing.
  static constexpr size_t kInlineStringCapacity = 22;

 private:
  union Scalar {
    bool b;
    int64_t i;
    uint64_t u;
    double d;
  };
  struct StrBox;
  using ObjectPtr = std::shared_ptr<Object>;
  using BytesPtr = std::shared_ptr<const Data::Bytes>;
  // What an in-block value holds in place of a shared pointer.
  struct InBlockRef {
    Object* object;
    const BlockOwner* owner;
  };
  static constexpr size_t kInline = kInlineStringCapacity;
  static constexpr size_t kTagByte = 22;
  static constexpr uint8_t kHeapTag = 0xFF;
  static constexpr uint8_t kFloatTag = 1;
  // Marks an object reference that counts nothing (see inBlock); a string's tag byte is its length
  // or kHeapTag, never this.
  static constexpr uint8_t kInBlockTag = 0xFE;

  Scalar& scalar() { return *reinterpret_cast<Scalar*>(raw_); }
  const Scalar& scalar() const { return *reinterpret_cast<const Scalar*>(raw_); }
  template <class P>
  P& slot() { return *reinterpret_cast<P*>(raw_); }
  template <class P>
  const P& slot() const { return *reinterpret_cast<const P*>(raw_); }

  std::string_view heapStringView() const;
  long long convertedLongLong() const;
  unsigned long long convertedUnsignedLongLong() const;
  double convertedDouble() const;
  void setObject(std::shared_ptr<base::Object> p);
  void copyFrom(const Value& o);
  void release() noexcept;
  // The move of a payload where values do not relocate by their bytes: a shared pointer moves by
  // its own move and ends in `o`, anything else is plain bytes. `o` keeps its kind (the caller's).
  void takePayload(Value& o) noexcept {
    kind_ = o.kind_;
    const bool shared = kind_ == Kind::Data || (kind_ >= Kind::Array && o.raw_[kTagByte] != kInBlockTag);
    if (!shared) {
      std::memcpy(raw_, o.raw_, sizeof raw_);
      return;
    }
    std::memset(raw_, 0, sizeof raw_);
    if (kind_ == Kind::Data) {
      new (raw_) BytesPtr(std::move(o.slot<BytesPtr>()));
      o.slot<BytesPtr>().~BytesPtr();
    } else {
      new (raw_) ObjectPtr(std::move(o.slot<ObjectPtr>()));
      o.slot<ObjectPtr>().~ObjectPtr();
    }
  }
  // The object of an Array, Dictionary or Object value, counted or in a block.
  Object* heldObject() const {
    return raw_[kTagByte] == kInBlockTag ? slot<InBlockRef>().object : slot<ObjectPtr>().get();
  }

  // Zeroed by every constructor but the move, which takes all of it: a string's unused bytes and a
  // shared pointer's tag byte are zero.
  alignas(8) unsigned char raw_[23];
  Kind kind_;
};

static_assert(sizeof(Value) == 24);

#if defined(__GLIBCXX__) || defined(_LIBCPP_VERSION)
// What a compiler can check of the assumption above (see kValuesRelocateByBytes): a shared pointer
// is two pointers' worth of bytes, aligned no more than a value's payload, and its move cannot fail.
template <class P>
inline constexpr bool kLooksRelocatable = sizeof(P) == 2 * sizeof(void*) && alignof(P) <= 8 &&
                                          std::is_nothrow_move_constructible_v<P> &&
                                          std::is_nothrow_destructible_v<P>;
static_assert(kLooksRelocatable<std::shared_ptr<Object>> &&
                  kLooksRelocatable<std::shared_ptr<const std::string>>,
              "this standard library's shared pointer is not the one values assume: define "
              "LW_VALUES_RELOCATE_BY_MOVING for the build");
#endif

inline void moveValueBytes(Value* to, const Value* from, size_t count) noexcept {
  if (count == 1) {
    std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), sizeof(Value));
  } else {
    std::memmove(static_cast<void*>(to), static_cast<const void*>(from), count * sizeof(Value));
  }
}

// Where values do not relocate by their bytes: a move and a destruction each, in the order that
// overlapping ranges need.
inline void relocateValuesByMoving(Value* to, Value* from, size_t count) noexcept {
  if (to == from || count == 0) return;
  auto relocate = [](Value* at, Value* source) {
    new (at) Value(std::move(*source));
    source->~Value();
  };
  if (std::less<Value*>()(to, from)) {
    for (size_t i = 0; i < count; ++i) relocate(to + i, from + i);
  } else {
    for (size_t i = count; i-- > 0;) relocate(to + i, from + i);
  }
}

inline void relocateValues(Value* to, Value* from, size_t count) noexcept {
  if constexpr (kValuesRelocateByBytes) {
    if (to == from || count == 0) return;
    moveValueBytes(to, from, count);
  } else {
    relocateValuesByMoving(to, from, count);
  }
}

// The hash of a string's UTF-8 text, as Value::hash gives it for a string value. It is the same in
// every process, so anyone can choose texts that share its low bits: a table does not place keys by
// it (placementHash does).
size_t hashString(std::string_view s) noexcept;

// The hash a table places a key by: keyed by a secret the process draws at random when it first
// needs it, so keys chosen in advance (by a server, or anyone on the path of a plain request) cannot
// be made to fall on a few slots. Equal keys (isEqual) hash alike, but only within one process:
// never store, send or print it; hashString and Value::hash are the hashes that stay the same.
size_t placementHash(std::string_view s) noexcept;
// A collection key is placed by its contents, not by its stored hash alone, at the cost of what it
// stores (a part it shares is worked out once); a number by its exact value, whatever kind holds it.
size_t placementHash(const Value& key);
// placementHash and isEqual for the keys of tables being built, which nothing changes meanwhile
// (the caller holds them all, and runs no other code until a table is done): a collection part
// several keys share is worked out once for them all, and parts found equal are not compared again.
//
// One placement may serve every table of one read (a property list, an archive), each ended by
// endTable, while the values it met live: what it worked out about a collection nothing can change
// (read-only, holding only plain values and such collections) is kept for the next tables, the rest
// holds for one table only, since code that runs between tables (an archived class's decoder) may
// change a mutable collection. intern makes the equal strings and data of the read share storage,
// so that keys holding them compare equal without reading them.
class KeysPlacement {
 public:
  KeysPlacement();
  ~KeysPlacement();
  KeysPlacement(const KeysPlacement&) = delete;
  KeysPlacement& operator=(const KeysPlacement&) = delete;
  size_t operator()(const Value& key);
  bool equal(const Value& stored, const Value& key);
  // Tables are built one at a time: beginTable, then endTable forgets what holds for the table
  // just built only and adds what it cost to work().
  void beginTable();
  void endTable();
  // A string or data equal to one interned before, as that one; else `v`, kept.
  Value intern(const Value& v);
  // The read-only copy a table keeps of a key: for a mutable collection, one copy while it is
  // unchanged (however many tables it is a key of), counted in the budget given to countIn; any
  // other key as it is.
  Value keyCopy(const Value& key);
  // The budget of the read the tables belong to, for the copies made (none: not counted).
  void countIn(ReadBudget* budget) { budget_ = budget; }

  // What its tables have cost (collection members visited, bytes of text read), and whether that is
  // more than a read of `inputBytes` may cost. What a mutable collection's placement holds is worked
  // out again in every table, so one such key shared by many tables costs their product: a read of
  // outside input gives up past this bound, which ordinary input never comes near.
  size_t work() const { return work_; }
  bool overReadBudget(size_t inputBytes) const;
  static constexpr size_t kReadWorkPerByte = 8;
  static constexpr size_t kReadWorkAllowance = size_t{1} << 16;

 private:
  struct Carried;
  struct Memo;
  Memo& memo();
  std::unique_ptr<Carried> carried_;
  std::unique_ptr<Memo> memo_;
  ReadBudget* budget_ = nullptr;
  size_t work_ = 0;
  size_t tableMark_ = 0;  // the thread's work when the table being built began
};
// For tests of what placing and matching keys costs: the collection members this thread's placement
// hashes and collection comparisons have visited so far.
size_t keyStepsForTesting();
// The same for text: the bytes of strings and data this thread's placement hashes of values and key
// equality tests have read so far.
size_t keyBytesForTesting();
// Whether two texts are equal, as tables test keys (counted by keyBytesForTesting).
bool sameBytes(std::string_view a, std::string_view b) noexcept;

}  // namespace base

template <>
struct std::hash<base::Value> {
  size_t operator()(const base::Value& v) const noexcept { return v.hash(); }
};
