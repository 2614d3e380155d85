#include "platform/base/value.h"

#include <sys/random.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>
#include <random>
#include <unordered_map>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/hex.h"
#include "platform/base/number_text.h"
#include "platform/base/read_budget.h"

namespace base {

// A heap string: reference count, length, placement hash (worked out once, for every value that
// shares the string) and the bytes in one allocation.
struct Value::StrBox {
  std::atomic<uint32_t> refs;
  std::atomic<bool> placed;
  size_t size;
  std::atomic<size_t> placement;
  char* chars() { return reinterpret_cast<char*>(this + 1); }

  static StrBox* make(std::string_view s) {
    void* mem = ::operator new(sizeof(StrBox) + s.size() + 1);
    auto* box = new (mem) StrBox{{1}, {false}, s.size(), {0}};
    std::memcpy(box->chars(), s.data(), s.size());
    box->chars()[s.size()] = '\0';
    return box;
  }
  void retain() { refs.fetch_add(1, std::memory_order_relaxed); }
  void releaseRef() {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      this->~StrBox();
      ::operator delete(this);
    }
  }
};

std::string Object::description() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, ": %p>", static_cast<const void*>(this));
  return "<" + className() + buf;
}

size_t Object::hash() const { return std::hash<const void*>()(this); }

std::shared_ptr<Object> Object::shared_from_this() {
  if (const BlockOwner* owner = blockOwner()) return std::shared_ptr<Object>(owner->shared_from_this(), this);
  return enable_shared_from_this::shared_from_this();
}

std::shared_ptr<const Object> Object::shared_from_this() const {
  if (const BlockOwner* owner = blockOwner())
    return std::shared_ptr<const Object>(owner->shared_from_this(), this);
  return enable_shared_from_this::shared_from_this();
}

Data::Data(std::string bytes) : bytes_(std::make_shared<const Bytes>(std::move(bytes))) {}
Data::Data(const void* bytes, size_t length)
    : Data(std::string(static_cast<const char*>(bytes), length)) {}

std::string Data::description() const {
  std::string out = "<";
  auto v = view();
  for (size_t i = 0; i < v.size(); ++i) {
    if (i && i % 4 == 0) out += ' ';
    appendHexByte(out, static_cast<uint8_t>(v[i]));
  }
  out += '>';
  return out;
}

Value::Value(std::string_view s) : Value() {
  kind_ = Kind::String;
  if (s.size() <= kInline) {
    if (!s.empty()) std::memcpy(raw_, s.data(), s.size());
    raw_[kTagByte] = static_cast<unsigned char>(s.size());
  } else {
    slot<StrBox*>() = StrBox::make(s);
    raw_[kTagByte] = kHeapTag;
  }
}

Value::Value(base::Data d) : Value() {
  kind_ = Kind::Data;
  new (raw_) BytesPtr(std::move(d.bytes_));
}

void Value::setObject(ObjectPtr p) {
  if (!p) return;
  if (dynamic_cast<const Array*>(p.get())) {
    kind_ = Kind::Array;
  } else if (dynamic_cast<const Dictionary*>(p.get())) {
    kind_ = Kind::Dictionary;
  } else {
    kind_ = Kind::Object;
  }
  new (raw_) ObjectPtr(std::move(p));
}

Value Value::fromArray(std::shared_ptr<Array> a) {
  Value v;
  if (a) {
    v.kind_ = Kind::Array;
    new (v.raw_) ObjectPtr(std::move(a));
  }
  return v;
}

Value Value::fromDictionary(std::shared_ptr<Dictionary> d) {
  Value v;
  if (d) {
    v.kind_ = Kind::Dictionary;
    new (v.raw_) ObjectPtr(std::move(d));
  }
  return v;
}

Value Value::inBlock(Kind kind, Object* object, const BlockOwner* owner) {
  Value v;
  if (!object || !owner || (kind != Kind::Array && kind != Kind::Dictionary)) return v;
  new (v.raw_) InBlockRef{object, owner};
  v.raw_[kTagByte] = kInBlockTag;
  v.kind_ = kind;
  return v;
}

void Value::copyFrom(const Value& o) {
  kind_ = o.kind_;
  switch (o.kind_) {
    case Kind::String:
      std::memcpy(raw_, o.raw_, sizeof raw_);
      if (raw_[kTagByte] == kHeapTag) slot<StrBox*>()->retain();
      break;
    case Kind::Data:
      new (raw_) BytesPtr(o.slot<BytesPtr>());
      break;
    case Kind::Array:
    case Kind::Dictionary:
    case Kind::Object:
      if (o.raw_[kTagByte] == kInBlockTag) {
        // Taken out of the block: shares the block's owner, which is alive while the value is.
        const InBlockRef& ref = o.slot<InBlockRef>();
        new (raw_) ObjectPtr(ref.owner->shared_from_this(), ref.object);
      } else {
        new (raw_) ObjectPtr(o.slot<ObjectPtr>());
      }
      break;
    default:
      std::memcpy(raw_, o.raw_, sizeof raw_);
  }
}

void Value::release() noexcept {
  switch (kind_) {
    case Kind::String:
      if (raw_[kTagByte] == kHeapTag) slot<StrBox*>()->releaseRef();
      break;
    case Kind::Data:
      slot<BytesPtr>().~BytesPtr();
      break;
    case Kind::Array:
    case Kind::Dictionary:
    case Kind::Object:
      slot<ObjectPtr>().~ObjectPtr();
      break;
    default:
      break;
  }
  kind_ = Kind::None;
}

Value::Value(const Value& o) : raw_() { copyFrom(o); }

Value& Value::operator=(const Value& o) {
  if (this != &o) {
    Value tmp(o);
    *this = std::move(tmp);
  }
  return *this;
}


const Value& Value::nil() {
  static const auto& none = *new const Value();
  return none;
}

std::string_view Value::heapStringView() const {
  StrBox* box = slot<StrBox*>();
  return {box->chars(), box->size};
}

namespace {

// The members this thread's placement hashes and collection comparisons have visited, and the bytes
// of text they read.
thread_local size_t keySteps = 0;
thread_local size_t keyBytes = 0;

size_t countedPlacement(std::string_view bytes) {
  keyBytes += bytes.size();
  return placementHash(bytes);
}

// The placement hash of bytes whose storage keeps it: worked out by the first to ask. Threads that
// ask at once each work out the same value.
size_t keptPlacement(std::atomic<bool>& placed, std::atomic<size_t>& placement, std::string_view bytes) {
  if (placed.load(std::memory_order_acquire)) return placement.load(std::memory_order_relaxed);
  const size_t h = countedPlacement(bytes);
  placement.store(h, std::memory_order_relaxed);
  placed.store(true, std::memory_order_release);
  return h;
}

}  // namespace

size_t Value::bytesPlacement() const {
  if (kind_ == Kind::String) {
    if (raw_[kTagByte] != kHeapTag) return countedPlacement(stringView());
    StrBox* box = slot<StrBox*>();
    return keptPlacement(box->placed, box->placement, heapStringView());
  }
  if (kind_ == Kind::Data) {
    const BytesPtr& bytes = slot<BytesPtr>();
    if (!bytes) return countedPlacement(std::string_view());
    return keptPlacement(bytes->placed, bytes->placement, bytes->bytes);
  }
  return 0;
}

bool Value::sharesBytes(const Value& o) const {
  if (kind_ != o.kind_) return false;
  if (kind_ == Kind::String)
    return raw_[kTagByte] == kHeapTag && o.raw_[kTagByte] == kHeapTag && slot<StrBox*>() == o.slot<StrBox*>();
  return kind_ == Kind::Data && slot<BytesPtr>() == o.slot<BytesPtr>();
}

base::Data Value::data() const {
  base::Data d;
  if (kind_ == Kind::Data) d.bytes_ = slot<BytesPtr>();
  return d;
}

const Array* Value::array() const {
  return kind_ == Kind::Array ? static_cast<const Array*>(heldObject()) : nullptr;
}
const Dictionary* Value::dictionary() const {
  return kind_ == Kind::Dictionary ? static_cast<const Dictionary*>(heldObject()) : nullptr;
}
std::shared_ptr<Array> Value::arrayPtr() const {
  return kind_ == Kind::Array ? std::static_pointer_cast<Array>(objectPtr()) : nullptr;
}
std::shared_ptr<Dictionary> Value::dictionaryPtr() const {
  return kind_ == Kind::Dictionary ? std::static_pointer_cast<Dictionary>(objectPtr()) : nullptr;
}
std::shared_ptr<Object> Value::objectPtr() const {
  if (kind_ < Kind::Array) return nullptr;
  if (raw_[kTagByte] != kInBlockTag) return slot<ObjectPtr>();
  const InBlockRef& ref = slot<InBlockRef>();
  return ObjectPtr(ref.owner->shared_from_this(), ref.object);
}

const Value& Value::operator[](std::string_view key) const {
  if (const Dictionary* d = dictionary()) {
    if (const Value* v = d->objectForKey(key)) return *v;
  }
  return nil();
}

const Value& Value::operator[](size_t index) const {
  if (const Array* a = array()) {
    if (index < a->count()) return a->objectAtIndex(index);
  }
  return nil();
}

// --- number readings -------------------------------------------------------------------------

namespace {

template <class I>
I saturateDouble(double d) {
  if (std::isnan(d)) return 0;
  if (d >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  if (d <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  return static_cast<I>(d);
}

}  // namespace

long long Value::convertedLongLong() const {
  switch (kind_) {
    case Kind::Bool:
      return scalar().b ? 1 : 0;
    case Kind::Int:
      return scalar().i;
    case Kind::UInt:
      return static_cast<long long>(scalar().u);
    case Kind::Double:
      return saturateDouble<long long>(scalar().d);
    case Kind::String:
      return parseLeadingInteger(stringView(), LLONG_MIN, LLONG_MAX);
    default:
      return 0;
  }
}

int Value::intValue() const {
  switch (kind_) {
    case Kind::Double:
      return saturateDouble<int>(scalar().d);
    case Kind::String:
      return static_cast<int>(parseLeadingInteger(stringView(), INT_MIN, INT_MAX));
    case Kind::UInt:
      return scalar().u > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(scalar().u);
    default: {
      // An integer beyond 32 bits saturates as a double or a text does: a count or a status out of
      // range reads as the nearest bound, never as a small number its low bits happen to make.
      const long long n = longLongValue();
      return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
    }
  }
}

unsigned long long Value::convertedUnsignedLongLong() const {
  switch (kind_) {
    case Kind::UInt:
      return scalar().u;
    case Kind::Double: {
      double d = scalar().d;
      if (d < 0) return static_cast<unsigned long long>(saturateDouble<long long>(d));
      return saturateDouble<unsigned long long>(d);
    }
    default:
      return static_cast<unsigned long long>(longLongValue());
  }
}

bool Value::boolValue() const {
  switch (kind_) {
    case Kind::Bool:
      return scalar().b;
    case Kind::Int:
      return scalar().i != 0;
    case Kind::UInt:
      return scalar().u != 0;
    case Kind::Double:
      return scalar().d != 0;
    case Kind::String:
      return parseLeadingBool(stringView());
    default:
      return false;
  }
}

double Value::convertedDouble() const {
  switch (kind_) {
    case Kind::Bool:
      return scalar().b ? 1 : 0;
    case Kind::Int:
      return static_cast<double>(scalar().i);
    case Kind::UInt:
      return static_cast<double>(scalar().u);
    case Kind::Double:
    case Kind::Date:
      return scalar().d;
    case Kind::String:
      return parseLeadingDouble(stringView());
    default:
      return 0;
  }
}

std::string Value::description() const {
  switch (kind_) {
    case Kind::None:
      return "(null)";
    case Kind::Null:
      return "<null>";
    case Kind::Bool:
      return scalar().b ? "1" : "0";
    case Kind::Int:
      return std::to_string(scalar().i);
    case Kind::UInt:
      return std::to_string(scalar().u);
    case Kind::Double:
      return isFloat() ? shortestText(static_cast<float>(scalar().d)) : shortestText(scalar().d);
    case Kind::String:
      return str();
    case Kind::Data:
      return data().description();
    case Kind::Date: {
      double secs = std::floor(scalar().d);
      std::time_t t = static_cast<std::time_t>(secs);
      std::tm tm{};
      gmtime_r(&t, &tm);
      char buf[48];
      std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
      return buf;
    }
    default:
      return heldObject()->description();
  }
}

// --- equality and hashing --------------------------------------------------------------------

namespace {

// A number as its exact value: an integer (a sign and a magnitude) whatever kind holds it, another
// double, or NaN. Numbers compare by it, so equality is transitive across kinds (an integer is never
// equal to a double that only rounds to it) and a hash can follow it.
struct ExactNumber {
  enum class Form { Integer, Other, NaN } form;
  bool negative = false;
  uint64_t magnitude = 0;
  double other = 0;
};

ExactNumber exactNumber(const Value& v) {
  using K = Value::Kind;
  using F = ExactNumber::Form;
  switch (v.kind()) {
    case K::Bool:
      return {F::Integer, false, v.boolValue() ? 1u : 0u};
    case K::Int: {
      const long long i = v.longLongValue();
      return {F::Integer, i < 0, i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i)};
    }
    case K::UInt:
      return {F::Integer, false, v.unsignedLongLongValue()};
    default: {
      const double d = v.doubleValue();
      if (std::isnan(d)) return {F::NaN};
      // Below 2^64 in size an integral double is an integer; zero is never negative.
      if (std::trunc(d) == d && std::fabs(d) < 18446744073709551616.0)
        return {F::Integer, d < 0, static_cast<uint64_t>(std::fabs(d))};
      return {F::Other, false, 0, d};
    }
  }
}

// NaN is equal to NaN: a key of NaN is one key that finds itself.
bool numbersEqual(const Value& a, const Value& b) {
  const ExactNumber x = exactNumber(a);
  const ExactNumber y = exactNumber(b);
  if (x.form != y.form) return false;
  switch (x.form) {
    case ExactNumber::Form::Integer:
      return x.negative == y.negative && x.magnitude == y.magnitude;
    case ExactNumber::Form::Other:
      return x.other == y.other;
    default:
      return true;
  }
}

bool datesEqual(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

inline uint64_t mix64(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

}  // namespace

size_t hashString(std::string_view s) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  uint64_t h = 0x9E3779B97F4A7C15ULL ^ (n * 0xC2B2AE3D27D4EB4FULL);
  while (n >= 8) {
    uint64_t k;
    std::memcpy(&k, p, 8);
    h ^= k * 0x9E3779B97F4A7C15ULL;
    h = ((h << 31) | (h >> 33)) * 0xC2B2AE3D27D4EB4FULL;
    p += 8;
    n -= 8;
  }
  // The last bytes as a little-endian word, read in at most two loads.
  uint64_t k = 0;
  if constexpr (std::endian::native == std::endian::little) {
    if (n == 0) {
    } else if (s.size() >= 8) {
      uint64_t w;
      std::memcpy(&w, p + n - 8, 8);
      k = w >> (8 * (8 - n));
    } else if (n >= 4) {
      uint32_t lo, hi;
      std::memcpy(&lo, p, 4);
      std::memcpy(&hi, p + n - 4, 4);
      k = lo | static_cast<uint64_t>(hi) << (8 * (n - 4));
    } else {
      k = p[0] | static_cast<uint64_t>(p[n / 2]) << (8 * (n / 2)) | static_cast<uint64_t>(p[n - 1]) << (8 * (n - 1));
    }
  } else {
    for (size_t i = 0; i < n; ++i) k |= static_cast<uint64_t>(p[i]) << (8 * i);
  }
  h ^= k * 0x9E3779B97F4A7C15ULL;
  return static_cast<size_t>(mix64(h));
}

namespace {

// SipHash-1-3 (Aumasson and Bernstein): a keyed hash from which no set of colliding keys can be
// found without the key.
struct SipKey {
  uint64_t k0, k1;
};

SipKey drawSipKey() noexcept {
  uint64_t words[2] = {0, 0};
  auto* p = reinterpret_cast<unsigned char*>(words);
  size_t got = 0;
  while (got < sizeof words) {
    ssize_t n = ::getrandom(p + got, sizeof words - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (got < sizeof words) {
    // No kernel source (an old kernel): whatever the library has, else the clock and this
    // process's addresses.
    try {
      std::random_device device;
      for (uint64_t& w : words) w = uint64_t{device()} << 32 ^ device();
    } catch (...) {
      words[0] ^= static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      words[1] ^= reinterpret_cast<uintptr_t>(&got) ^ reinterpret_cast<uintptr_t>(&drawSipKey);
    }
  }
  return {words[0], words[1]};
}

const SipKey& sipKey() noexcept {
  static const SipKey key = drawSipKey();
  return key;
}

struct SipState {
  uint64_t v0, v1, v2, v3;

  explicit SipState(const SipKey& k)
      : v0(k.k0 ^ 0x736f6d6570736575ULL),
        v1(k.k1 ^ 0x646f72616e646f6dULL),
        v2(k.k0 ^ 0x6c7967656e657261ULL),
        v3(k.k1 ^ 0x7465646279746573ULL) {}
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13) ^ v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16) ^ v2;
    v0 += v3;
    v3 = std::rotl(v3, 21) ^ v0;
    v2 += v1;
    v1 = std::rotl(v1, 17) ^ v2;
    v2 = std::rotl(v2, 32);
  }
  void take(uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
  uint64_t finish() {
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

}  // namespace

size_t placementHash(std::string_view s) noexcept {
  SipState state(sipKey());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t m;
    std::memcpy(&m, p, 8);
    state.take(m);
  }
  // The last bytes in one word (in the machine's order: the hash never leaves the process), in at
  // most two loads, and the length in the top byte.
  uint64_t m = 0;
  if (n >= 4) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    m = lo | static_cast<uint64_t>(hi) << (8 * (n - 4));
  } else if (n > 0) {
    m = p[0] | static_cast<uint64_t>(p[n / 2]) << (8 * (n / 2)) | static_cast<uint64_t>(p[n - 1]) << (8 * (n - 1));
  }
  state.take(m | static_cast<uint64_t>(s.size()) << 56);
  return static_cast<size_t>(state.finish());
}

namespace {

size_t placementWords(uint64_t tag, uint64_t a, uint64_t b) {
  SipState state(sipKey());
  state.take(tag);
  state.take(a);
  state.take(b);
  return static_cast<size_t>(state.finish());
}

uint64_t bitsOf(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

// A key that is no collection, by a canonical form that keys equal by isEqual share: a number by
// its exact value (whatever kind holds it), a date with negative zero as zero, any NaN as one.
size_t scalarPlacement(const Value& key) {
  using K = Value::Kind;
  switch (key.kind()) {
    case K::String:
    case K::Data:
      return key.bytesPlacement();
    case K::Bool:
    case K::Int:
    case K::UInt:
    case K::Double: {
      const ExactNumber n = exactNumber(key);
      switch (n.form) {
        case ExactNumber::Form::Integer:
          return placementWords(1, n.negative, n.magnitude);
        case ExactNumber::Form::Other:
          return placementWords(2, bitsOf(n.other), 0);
        default:
          return placementWords(3, 0, 0);
      }
    }
    case K::Date: {
      const double d = key.dateValue();
      if (std::isnan(d)) return placementWords(5, 0, 0);
      return placementWords(4, bitsOf(d == 0 ? 0.0 : d), 0);
    }
    default:
      // Nil, null and objects by their own hash, which equal ones share.
      return placementWords(6 + static_cast<uint64_t>(key.kind()), key.hash(), 0);
  }
}

const Object* collectionOf(const Value& v) {
  if (const Array* a = v.array()) return a;
  if (const Dictionary* d = v.dictionary()) return d;
  return nullptr;
}

// What one placement keeps from table to table about collections nothing can change (read-only,
// holding only plain values and such collections: see KeysPlacement), while they live: their
// placement, and which were found equal (union-find over identity); and the texts it interned.
struct CarriedFacts {
  std::unordered_map<const Object*, size_t> frozen;
  std::unordered_map<const Object*, const Object*> equalTo;
  std::unordered_multimap<size_t, Value> interned;
  // The copy of a mutable collection key, with the collection (kept alive, so its address names it)
  // and its mutation count when copied.
  struct KeyCopy {
    Value source;
    unsigned long mutations = 0;
    Value copy;
  };
  std::unordered_map<const Object*, KeyCopy> keyCopies;

  const size_t* placement(const Object* node) const {
    auto it = frozen.find(node);
    return it == frozen.end() ? nullptr : &it->second;
  }
  bool isFrozen(const Object* node) const { return frozen.contains(node); }
  const Object* root(const Object* x) {
    for (;;) {
      auto it = equalTo.find(x);
      if (it == equalTo.end()) return x;
      auto up = equalTo.find(it->second);
      if (up == equalTo.end()) return it->second;
      it->second = up->second;  // halves the path
      x = up->second;
    }
  }
  void join(const Object* a, const Object* b) {
    const Object* x = root(a);
    const Object* y = root(b);
    if (x != y) equalTo[x] = y;
  }
};

// Places collection keys by their contents (an array's members in order, a dictionary's pairs in
// any order, as isEqual compares them), each distinct collection once: a part met again by identity
// is taken from what was already worked out, so a key costs what it stores however many paths lead
// through its shared parts, at any depth (the walk keeps its own stack). A collection that reaches a
// cycle (a mutable one can hold itself) is placed by its kind and count alone: isEqual finds such
// collections equal whatever shape the cycle has, and they share just these.
class CollectionPlacement {
 public:
  explicit CollectionPlacement(CarriedFacts* carried = nullptr) : carried_(carried) {}

  size_t hash(const Value& key) {
    const Object* root = collectionOf(key);
    if (!root) return scalarPlacement(key);
    if (auto it = done_.find(root); it != done_.end()) return it->second.hash;
    if (const size_t* kept = carriedPlacement(root)) return *kept;
    open(key, root);
    size_t result = 0;
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      if (f.next < f.count) {
        ++keySteps;
        const Value& member = f.member(f.next);
        if (const Object* node = collectionOf(member)) {
          auto it = done_.find(node);
          if (it == done_.end()) {
            if (const size_t* kept = carriedPlacement(node)) {
              take(f, *kept);
            } else {
              open(member, node);  // taken when it closes
            }
            continue;
          }
          // One still open is met again inside its own walk: the member closes a cycle.
          if (it->second.open || it->second.cyclic) f.cyclic = true;
          f.frozen &= it->second.frozen;
          take(f, it->second.hash);
        } else {
          // An object may answer otherwise once its own code has run.
          if (member.isObject()) f.frozen = false;
          take(f, scalarPlacement(member));
        }
        continue;
      }
      const bool cyclic = f.cyclic;
      const bool frozen = f.frozen && !cyclic;
      const size_t h = cyclic ? placementWords(9, f.array != nullptr, f.count)
                              : placementWords(f.array ? 7 : 8, f.sum, f.count);
      done_[f.node] = Done{h, false, cyclic, frozen};
      if (frozen && carried_) carried_->frozen.emplace(f.node, h);
      stack_.pop_back();
      if (stack_.empty()) {
        result = h;
      } else {
        stack_.back().cyclic |= cyclic;
        stack_.back().frozen &= frozen;
        take(stack_.back(), h);
      }
    }
    return result;
  }

 private:
  struct Frame {
    const Object* node;
    const Array* array;  // else a dictionary, whose keys and objects are in `pairs`
    std::vector<Value> pairs;
    size_t next = 0;
    size_t count = 0;  // members
    uint64_t sum = 0;
    uint64_t key = 0;  // a dictionary's key hash waiting for its object's
    bool cyclic = false;  // reaches a cycle
    bool frozen = false;  // read-only, holding only plain values and collections nothing can change
    const Value& member(size_t i) const { return array ? array->objectAtIndex(i) : pairs[i]; }
  };

  void open(const Value& v, const Object* node) {
    Frame f{node, v.array(), {}};
    if (f.array) {
      f.count = f.array->count();
      f.frozen = !f.array->isMutable();
    } else {
      const Dictionary* d = v.dictionary();
      f.frozen = !d->isMutable();
      f.pairs.reserve(2 * d->count());
      d->enumerate([&](const Value& k, const Value& o) {
        f.pairs.push_back(k);
        f.pairs.push_back(o);
        return true;
      });
      f.count = f.pairs.size();
    }
    done_.emplace(node, Done{0, true, false, false});
    stack_.push_back(std::move(f));
  }

  static void take(Frame& f, uint64_t h) {
    if (f.array) {
      f.sum = std::rotl(f.sum, 23) * 0x9E3779B97F4A7C15ULL + h;
    } else if (f.next % 2 == 0) {
      f.key = h;
    } else {
      f.sum += (f.key * 0xC2B2AE3D27D4EB4FULL) ^ std::rotl(h, 29);
    }
    ++f.next;
  }

  struct Done {
    size_t hash;
    bool open;    // still being walked
    bool cyclic;  // reaches a cycle
    bool frozen;
  };

  const size_t* carriedPlacement(const Object* node) const {
    return carried_ ? carried_->placement(node) : nullptr;
  }

  CarriedFacts* carried_;
  std::unordered_map<const Object*, Done> done_;
  std::vector<Frame> stack_;
};

// Compares values as isEqual does, at the cost of what they store: each pair of collections found
// to match joins one class (union-find over identity), and a pair already in one class is not
// compared again, so shared parts are compared once however many paths reach them. A pair is taken
// as equal while its members are compared, which also ends a collection that holds itself.
//
// A dictionary's collection keys are found in the other by placement hashes from one memo and
// matched by a comparison nested in this one: what a comparison that answers true learnt stays for
// the next (equal parts built apart are compared once), what one that answers false assumed is
// undone. The values compared must not change while the comparison lives. Pairs of collections
// nothing can change that a comparison answering true found equal are kept in the carried facts,
// for the comparisons of later tables.
class CollectionComparison {
 public:
  CollectionComparison(CollectionPlacement& placement, CarriedFacts* carried)
      : placement_(placement), carried_(carried) {}

  bool same(const Value& a, const Value& b) {
    const Object* x = collectionOf(a);
    const Object* y = collectionOf(b);
    if (!x || !y) return a.isEqual(b);
    if (a.kind() != b.kind()) return false;
    return x == y || run(x, y, a.isArray());
  }
  bool sameCollections(const Object* a, const Object* b, bool arrays) { return a == b || run(a, b, arrays); }

 private:
  struct Pending {
    const Object* a;
    const Object* b;
    bool arrays;
  };
  // A write to parent_, and what the slot held before (null: no entry).
  struct Undo {
    const Object* node;
    const Object* before;
  };

  bool run(const Object* a, const Object* b, bool arrays) {
    const size_t base = work_.size();
    const size_t mark = journal_.size();
    const size_t provedMark = proved_.size();
    ++depth_;
    work_.push_back({a, b, arrays});
    bool ok = true;
    while (ok && work_.size() > base) {
      const Pending p = work_.back();
      work_.pop_back();
      ++keySteps;
      const Object* x = root(p.a);
      const Object* y = root(p.b);
      if (x == y) continue;
      const bool frozen = carried_ && carried_->isFrozen(p.a) && carried_->isFrozen(p.b);
      if (frozen) {
        if (carried_->root(p.a) == carried_->root(p.b)) continue;
        proved_.push_back({p.a, p.b, p.arrays});
      }
      if (p.arrays) {
        auto* xa = static_cast<const Array*>(p.a);
        auto* ya = static_cast<const Array*>(p.b);
        const size_t n = xa->count();
        if (ya->count() != n) {
          ok = false;
          break;
        }
        link(x, y);
        for (size_t i = 0; ok && i < n; ++i) ok = add(xa->objectAtIndex(i), ya->objectAtIndex(i));
      } else {
        auto* xd = static_cast<const Dictionary*>(p.a);
        auto* yd = static_cast<const Dictionary*>(p.b);
        if (xd->count() != yd->count()) {
          ok = false;
          break;
        }
        link(x, y);
        xd->enumerate([&](const Value& k, const Value& v) {
          const Value* w = placedObject(*yd, k);
          ok = w && add(v, *w);
          return ok;
        });
      }
    }
    --depth_;
    if (!ok) {
      work_.resize(base);
      proved_.resize(provedMark);
      while (journal_.size() > mark) {
        const Undo u = journal_.back();
        journal_.pop_back();
        if (u.before) {
          parent_[u.node] = u.before;
        } else {
          parent_.erase(u.node);
        }
      }
    } else if (depth_ == 0) {
      journal_.clear();  // nothing is left to undo
      for (const Pending& q : proved_) carried_->join(q.a, q.b);
      proved_.clear();
    }
    return ok;
  }

  // The object for a key in `d`, found by placement. A stored key of another kind or placed
  // elsewhere is passed over unread: a table that keeps no hashes would otherwise compare each key
  // on its probe run, and a comparison that answers false keeps nothing, so a part those keys share
  // would be compared again on every lookup.
  const Value* placedObject(const Dictionary& d, const Value& key) {
    if (!collectionOf(key)) return d.objectForKey(key);
    const size_t h = placement_.hash(key);
    return d.objectForPlacedKey(key, h, [&](const Value& stored) {
      return stored.kind() == key.kind() && placement_.hash(stored) == h && same(stored, key);
    });
  }

  // Anything but two collections is compared at once; two collections wait their turn.
  bool add(const Value& a, const Value& b) {
    const Object* x = collectionOf(a);
    const Object* y = collectionOf(b);
    if (!x && !y) return a.isEqual(b);
    if (a.kind() != b.kind()) return false;
    if (x != y) work_.push_back({x, y, a.isArray()});
    return true;
  }

  void link(const Object* x, const Object* y) {
    journal_.push_back({x, nullptr});
    parent_[x] = y;
  }

  const Object* root(const Object* x) {
    for (;;) {
      auto it = parent_.find(x);
      if (it == parent_.end()) return x;
      auto up = parent_.find(it->second);
      if (up == parent_.end()) return it->second;
      journal_.push_back({x, it->second});
      it->second = up->second;  // halves the path
      x = up->second;
    }
  }

  CollectionPlacement& placement_;
  CarriedFacts* carried_;
  std::unordered_map<const Object*, const Object*> parent_;
  std::vector<Pending> work_;
  std::vector<Undo> journal_;
  std::vector<Pending> proved_;  // pairs of frozen collections taken as equal, kept if proved
  int depth_ = 0;
};

}  // namespace

size_t placementHash(const Value& key) {
  if (!key.isArray() && !key.isDictionary()) return scalarPlacement(key);
  return CollectionPlacement().hash(key);
}

struct KeysPlacement::Carried : CarriedFacts {};

struct KeysPlacement::Memo {
  explicit Memo(CarriedFacts* carried) : placement(carried), comparison(placement, carried) {}
  CollectionPlacement placement;
  CollectionComparison comparison;
};

KeysPlacement::KeysPlacement() = default;
KeysPlacement::~KeysPlacement() = default;

size_t KeysPlacement::operator()(const Value& key) {
  if (!key.isArray() && !key.isDictionary()) return scalarPlacement(key);
  return memo().placement.hash(key);
}

bool KeysPlacement::equal(const Value& stored, const Value& key) {
  if (!collectionOf(stored) || !collectionOf(key)) return stored.isEqual(key);
  return memo().comparison.same(stored, key);
}

void KeysPlacement::beginTable() {
  tableMark_ = keySteps + keyBytes;
}

void KeysPlacement::endTable() {
  memo_.reset();
  work_ += keySteps + keyBytes - tableMark_;
}

bool KeysPlacement::overReadBudget(size_t inputBytes) const {
  return work_ > kReadWorkAllowance + kReadWorkPerByte * inputBytes;
}

Value KeysPlacement::intern(const Value& v) {
  const bool stored = v.isData() || (v.isString() && v.stringView().size() > Value::kInlineStringCapacity);
  if (!stored) return v;
  if (!carried_) carried_ = std::make_unique<Carried>();
  const size_t h = v.bytesPlacement();
  auto [it, end] = carried_->interned.equal_range(h);
  for (; it != end; ++it) {
    if (it->second.kind() == v.kind() && it->second.isEqual(v)) return it->second;
  }
  carried_->interned.emplace(h, v);
  return v;
}

Value KeysPlacement::keyCopy(const Value& key) {
  const Array* a = key.array();
  const Dictionary* d = key.dictionary();
  if (!(a && a->isMutable()) && !(d && d->isMutable())) return key;
  if (!carried_) carried_ = std::make_unique<Carried>();
  const unsigned long mutations = a ? a->mutations() : d->mutations();
  CarriedFacts::KeyCopy& kept = carried_->keyCopies[collectionOf(key)];
  if (!kept.copy.isNil() && kept.mutations == mutations) return kept.copy;
  Value copy = a ? Value(a->copy()) : Value(d->copy());
  if (budget_ && a) budget_->buildValues(a->count());
  if (budget_ && d) budget_->buildTable(d->count());
  kept = {key, mutations, copy};
  return copy;
}

KeysPlacement::Memo& KeysPlacement::memo() {
  if (!carried_) carried_ = std::make_unique<Carried>();
  if (!memo_) memo_ = std::make_unique<Memo>(carried_.get());
  return *memo_;
}

bool collectionsEqual(const Array& a, const Array& b) {
  CollectionPlacement placement;
  return CollectionComparison(placement, nullptr).sameCollections(&a, &b, true);
}

bool collectionsEqual(const Dictionary& a, const Dictionary& b) {
  CollectionPlacement placement;
  return CollectionComparison(placement, nullptr).sameCollections(&a, &b, false);
}

size_t keyStepsForTesting() {
  return keySteps;
}

size_t keyBytesForTesting() {
  return keyBytes;
}

bool sameBytes(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  keyBytes += a.size();
  return a == b;
}

bool Value::isEqual(const Value& o) const {
  if (isNumber() && o.isNumber()) return numbersEqual(*this, o);
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::None:
    case Kind::Null:
      return true;
    case Kind::String:
      return sharesBytes(o) || sameBytes(stringView(), o.stringView());
    case Kind::Data:
      return sharesBytes(o) || sameBytes(data().view(), o.data().view());
    case Kind::Date:
      return datesEqual(scalar().d, o.scalar().d);
    default: {
      const Object* a = heldObject();
      const Object* b = o.heldObject();
      return a == b || a->isEqual(*b);
    }
  }
}

size_t Value::hash() const {
  switch (kind_) {
    case Kind::None:
      return 0;
    case Kind::Null:
      return 1;
    case Kind::Bool:
    case Kind::Int:
    case Kind::UInt:
      return static_cast<size_t>(mix64(unsignedLongLongValue()));
    case Kind::Double: {
      double d = scalar().d;
      // Integral doubles hash as the integer they equal.
      if (d == std::floor(d) && d >= -9.2e18 && d <= 1.8e19) {
        return static_cast<size_t>(mix64(d < 0 ? static_cast<uint64_t>(static_cast<int64_t>(d))
                                               : static_cast<uint64_t>(d)));
      }
      uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      return static_cast<size_t>(mix64(bits));
    }
    case Kind::String:
      return hashString(stringView());
    case Kind::Data:
      return hashString(data().view());
    case Kind::Date: {
      uint64_t bits;
      double d = scalar().d;
      std::memcpy(&bits, &d, sizeof bits);
      return static_cast<size_t>(mix64(bits));
    }
    default:
      return heldObject()->hash();
  }
}

}  // namespace base
