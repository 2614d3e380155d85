// The binary property-list form: "bplist00", the objects, a table of their offsets and a 32-byte
// trailer (offset size, reference size, object count, top object, table offset), all big-endian.

#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/placement_hash.h"
#include "platform/base/plist.h"
#include "platform/base/plist_internal.h"
#include "platform/base/read_budget.h"
#include "platform/base/strings.h"

namespace base::plist {

namespace {

using namespace plist_detail;

constexpr std::string_view kMagic = "bplist00";
// The first six trailer bytes are not read. Byte 6 is the offset width and byte 7 the reference
// width, followed by three 8-byte words: the object count, the top object index and the
// offset-table position.
constexpr size_t kTrailerSize = 32;

// --- reading ---------------------------------------------------------------------------------

class BinaryReader {
 public:
  // The reader keeps only a view of bytes, so they must outlive it. The budget is the caller's and
  // is charged for everything built.
  BinaryReader(std::string_view bytes, ReadBudget& budget) : b_(bytes), budget_(budget) {}

  Value run() {
    // The smallest list is the magic, one object byte, one offset byte and the trailer: 42 bytes.
    if (b_.size() < kMagic.size() + 1 + 1 + kTrailerSize) return fail("binary property list too short");
    if (b_.substr(0, kMagic.size()) != kMagic) return fail("not a binary property list (bad header)");
    // t is where the trailer starts, and every trailer field is read relative to it.
    size_t t = b_.size() - kTrailerSize;
    offsetSize_ = u8(t + 6);
    refSize_ = u8(t + 7);
    uint64_t count = be(t + 8, 8);
    uint64_t top = be(t + 16, 8);
    uint64_t table = be(t + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
      return fail("binary property list: bad integer sizes in trailer");
    // An empty list, or a top index past the last object, is refused before any offset is read.
    if (count == 0 || top >= count) return fail("binary property list: bad object count or top object");
    // The table must leave at least one byte after the magic and must end by the trailer's start.
    if (table < kMagic.size() + 1 || table > t)
      return fail("binary property list: bad offset table position");
    // Dividing keeps count * offsetSize from overflowing. Example: 10 table bytes with offsetSize
    // 2 hold at most 5 offsets.
    if (count > (t - table) / offsetSize_)
      return fail("binary property list: offset table runs past the trailer");
    // A reference wider than needed is fine; one too narrow to name every object is not.
    if (refSize_ < 8 && count > (uint64_t{1} << (8 * refSize_)))
      return fail("binary property list: references too narrow");
    table_ = static_cast<size_t>(table);
    count_ = static_cast<size_t>(count);
    // Charged before cache_ and state_ are sized, at one Value and one state byte per object.
    if (!budget_.build(count_ * (sizeof(Value) + 1))) return overBudget();
    cache_.resize(count_);
    state_.assign(count_, 0);
    // Failure surfaces as a nil Value, with the first reason left in error.
    return object(static_cast<size_t>(top), 0);
  }

  std::string error;

 private:
  // Only the first reason is kept, so callers unwinding from a deeper failure cannot replace it
  // with a vaguer one.
  Value fail(std::string why) {
    if (error.empty()) error = std::move(why);
    return Value();
  }
  Value overBudget() { return fail("binary property list: it builds more than a list of its size may"); }
  uint8_t u8(size_t at) const { return static_cast<uint8_t>(b_[at]); }
  uint64_t be(size_t at, size_t n) const {
    uint64_t v = 0;
    // The read is big-endian: bytes 01 02 with n = 2 give 0x0102. Callers check bounds first, and
    // n is at most 8.
    for (size_t k = 0; k < n; ++k) v = v << 8 | u8(at + k);
    return v;
  }
  // Objects live between the header and the offset table.
  bool within(size_t at, uint64_t n) const { return at <= table_ && n <= table_ - at; }

  // The length of a collection, string or data: the low nibble, or an integer object after it.
  bool length(size_t& at, uint8_t marker, uint64_t& n) {
    // A low nibble below 15 is the length itself. Example: marker 0x5F followed by 0x11 0x00 0x20
    // gives n = 32 and moves at past those three bytes.
    n = marker & 0x0F;
    if (n != 0x0F) return true;
    if (!within(at, 1)) return false;
    uint8_t m = u8(at);
    // What follows must be an integer object of 1, 2, 4 or 8 bytes.
    if ((m & 0xF0) != 0x10 || (m & 0x0F) > 3) return false;
    size_t size = size_t{1} << (m & 0x0F);
    if (!within(at + 1, size)) return false;
    n = be(at + 1, size);
    at += 1 + size;
    // An 8-byte length with its top bit set is refused.
    return !(size == 8 && n >> 63);
  }

  Value object(size_t index, int depth) {
    // State 2 returns the cached value. State 1 means the index is already on the current path of
    // reads, so reaching it again is a cycle.
    if (state_[index] == 2) return cache_[index];
    if (state_[index] == 1) return fail("binary property list: object refers to itself");
    if (depth > kMaxDepth) return fail("binary property list nested too deeply");
    // The check in run keeps every index below count_ inside the table, before the trailer.
    uint64_t off = be(table_ + index * offsetSize_, offsetSize_);
    // The marker byte must lie between the magic and the offset table, so parse can read it.
    if (off < kMagic.size() || off >= table_) return fail("binary property list: object offset out of range");
    // Several indices may name one offset: what is built there (a collection, a text or data that
    // is not a few bytes) is built once, for the first of them, and shared by the others.
    if (builtOnce(u8(static_cast<size_t>(off)))) {
      auto [first, fresh] = firstAt_.try_emplace(static_cast<size_t>(off), index);
      // A later index that names the same offset reads through the first index instead. The shared
      // bytes are then neither rebuilt nor charged twice, and a loop through them still meets the
      // state checks.
      if (!fresh && first->second != index) {
        Value v = object(first->second, depth);
        // A nil result already carries its reason, so it is passed up unchanged.
        if (v.isNil()) return v;
        state_[index] = 2;
        return cache_[index] = v;
      }
    }
    // The index is marked before parsing, so any reference back to it from inside the object fails
    // at the state check.
    state_[index] = 1;
    Value v = parse(static_cast<size_t>(off), depth);
    // Because fail keeps the first reason, this one is recorded only when parse gave none.
    if (v.isNil()) return fail("binary property list: bad object");
    state_[index] = 2;
    cache_[index] = v;
    return v;
  }

  // Whether the object a marker starts holds more than its value: whatever holds storage of its own
  // (a collection or data, even empty ones, or a text that may not fit inside a value).
  static bool builtOnce(uint8_t marker) {
    const size_t units = marker & 0x0F;  // 0x0F: a length follows, of any size
    // The high nibble is the object type. Only data, arrays, dictionaries and long text are shared
    // by offset.
    switch (marker >> 4) {
      case 0x4:
      case 0xA:
      case 0xD:
        return true;
      case 0x5:
        return 2 * units > Value::kInlineStringCapacity;  // Latin-1 past ASCII: two bytes a letter
      case 0x6:
        return 3 * units > Value::kInlineStringCapacity;  // UTF-16: up to three bytes a unit
      default:
        return false;
    }
  }

  Value parse(size_t at, int depth) {
    // at moves past the marker, and the low nibble then gives a size or a length.
    uint8_t marker = u8(at++);
    uint8_t low = marker & 0x0F;
    switch (marker >> 4) {
      case 0x0:
        // Of the single-byte objects, only false and true are accepted.
        if (marker == 0x08) return Value(false);
        if (marker == 0x09) return Value(true);
        return fail("binary property list: unsupported simple object");
      case 0x1: {
        // A low nibble k means 2^k bytes: 1, 2, 4, 8 or 16.
        if (low > 4) return fail("binary property list: integer too wide");
        size_t size = size_t{1} << low;
        if (!within(at, size)) return fail("binary property list: truncated integer");
        // Widths below eight are read as unsigned, so one byte 0xFF reads as 255, not -1.
        if (size < 8) return Value(static_cast<int64_t>(be(at, size)));
        // Eight bytes are taken as two's complement, which is how the writer stores negatives.
        if (size == 8) return Value(static_cast<int64_t>(be(at, 8)));
        uint64_t high = be(at, 8), lowWord = be(at + 8, 8);
        // A 16-byte integer whose high word is zero holds an unsigned value that int64 cannot.
        if (high == 0) return Value(lowWord);
        // An all-ones high word with the low word's top bit set is a sign-extended negative:
        // sixteen 0xFF bytes read as -1.
        if (high == ~uint64_t{0} && (lowWord >> 63)) return Value(static_cast<int64_t>(lowWord));
        return fail("binary property list: integer out of range");
      }
      case 0x2: {
        // A low nibble of 2 is a 4-byte float, and 3 is an 8-byte double.
        if (low != 2 && low != 3) return fail("binary property list: bad real size");
        size_t size = size_t{1} << low;
        if (!within(at, size)) return fail("binary property list: truncated real");
        if (size == 4) {
          // The bits are copied into the float, not converted.
          uint32_t bits = static_cast<uint32_t>(be(at, 4));
          float f;
          std::memcpy(&f, &bits, 4);
          return Value(f);
        }
        return Value(bitsToDouble(be(at, 8)));
      }
      case 0x3:
        if (marker != 0x33 || !within(at, 8)) return fail("binary property list: bad date");
        // Binary dates count from 2001, and adding the offset makes them count from 1970: 0.0
        // becomes 978307200.
        return Value::date(bitsToDouble(be(at, 8)) + kSeconds1970To2001);
      case 0x4: {
        uint64_t n;
        // The data bytes must lie wholly before the offset table.
        if (!length(at, marker, n) || !within(at, n)) return fail("binary property list: bad data length");
        if (!budget_.build(static_cast<size_t>(n))) return overBudget();
        return Value(Data(b_.data() + at, static_cast<size_t>(n)));
      }
      case 0x5: {
        uint64_t n;
        if (!length(at, marker, n) || !within(at, n)) return fail("binary property list: bad string length");
        // Latin-1 past ASCII takes up to two bytes each in UTF-8.
        if (!budget_.build(2 * static_cast<size_t>(n))) return overBudget();
        std::string_view s = b_.substr(at, static_cast<size_t>(n));
        // ASCII is copied as is, and any other bytes are taken as Latin-1 code points.
        return Value(isAscii(s) ? std::string(s) : latin1ToUTF8(s));
      }
      case 0x6: {
        uint64_t n;
        // n is bounded by table_ first, so n * 2 cannot overflow in the range check.
        if (!length(at, marker, n) || n > table_ || !within(at, n * 2))
          return fail("binary property list: bad string length");
        // The units, then up to three bytes of UTF-8 for each.
        if (!budget_.build(5 * static_cast<size_t>(n))) return overBudget();
        std::u16string units(static_cast<size_t>(n), u'\0');
        // Each unit is a big-endian pair of bytes.
        for (size_t k = 0; k < units.size(); ++k) units[k] = static_cast<char16_t>(be(at + 2 * k, 2));
        return Value(utf16ToUTF8(units));
      }
      case 0x8: {
        // A UID takes low + 1 bytes, so a low nibble above 7 is refused.
        size_t size = size_t{low} + 1;
        if (size > 8 || !within(at, size)) return fail("binary property list: bad UID");
        return Value(PlistUID::create(be(at, size)));
      }
      case 0xA:
        return array(at, marker, depth);
      case 0xD:
        return dictionary(at, marker, depth);
      default:
        return fail("binary property list: unknown object type");
    }
  }

  static double bitsToDouble(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }

  // groups is 1 for arrays and 2 for dictionaries, whose keys and values are separate runs of n
  // references each.
  bool refs(size_t& at, uint8_t marker, uint64_t& n, uint64_t groups) {
    if (!length(at, marker, n)) return false;
    // Checked by division so a huge count cannot overflow the product.
    return n <= table_ / refSize_ / groups && within(at, n * groups * refSize_);
  }

  bool ref(size_t at, size_t& index) {
    uint64_t r = be(at, refSize_);
    // A reference must name an existing object. Its bytes were already bounds-checked by refs.
    if (r >= count_) return false;
    index = static_cast<size_t>(r);
    return true;
  }

  Value array(size_t at, uint8_t marker, int depth) {
    uint64_t n;
    if (!refs(at, marker, n, 1)) return fail("binary property list: bad array length");
    // Charged before the vector is reserved, with a fixed extra cost for the array itself.
    if (!budget_.buildValues(static_cast<size_t>(n) + kCollectionValues)) return overBudget();
    std::vector<Value> items;
    items.reserve(static_cast<size_t>(n));
    for (uint64_t k = 0; k < n; ++k) {
      size_t index;
      if (!ref(at + static_cast<size_t>(k) * refSize_, index))
        return fail("binary property list: bad object reference");
      Value item = object(index, depth + 1);
      // Returned as is, which keeps the deeper failure's reason.
      if (item.isNil()) return item;
      items.push_back(std::move(item));
    }
    return Array::create(std::move(items), false);
  }

  Value dictionary(size_t at, uint8_t marker, int depth) {
    uint64_t n;
    if (!refs(at, marker, n, 2)) return fail("binary property list: bad dictionary length");
    if (!budget_.buildValues(2 * static_cast<size_t>(n) + kCollectionValues)) return overBudget();
    std::vector<std::pair<Value, Value>> pairs;
    pairs.reserve(static_cast<size_t>(n));
    // Key references come first. With n = 2 and refSize 1, the keys are at at and at+1 and the
    // values at at+2 and at+3.
    size_t values = at + static_cast<size_t>(n) * refSize_;
    for (uint64_t k = 0; k < n; ++k) {
      size_t ki, vi;
      if (!ref(at + static_cast<size_t>(k) * refSize_, ki) ||
          !ref(values + static_cast<size_t>(k) * refSize_, vi))
        return fail("binary property list: bad object reference");
      Value key = object(ki, depth + 1);
      if (key.isNil()) return key;
      // A single non-string key fails the whole read.
      if (!key.isString()) return fail("binary property list: dictionary key is not a string");
      // Kept interned for the object's next references too.
      key = cache_[ki] = keys_.intern(key);
      // Each key is read before its value, in the order of the pairs.
      Value item = object(vi, depth + 1);
      if (item.isNil()) return item;
      pairs.emplace_back(std::move(key), std::move(item));
    }
    auto table = Dictionary::create(std::move(pairs), false, keys_);
    // Checked after the table is created, against the size of the whole input.
    if (keys_.overReadBudget(b_.size()))
      return fail("binary property list: its dictionary keys cost more to place than a list of its size may");
    // Charged with the count the finished table holds.
    if (!budget_.buildTable(table->count())) return overBudget();
    return table;
  }

  // What a collection object costs besides its members, in values.
  static constexpr size_t kCollectionValues = 4;

  std::string_view b_;
  ReadBudget& budget_;
  // Set by run from the trailer before any object is read.
  size_t offsetSize_ = 0, refSize_ = 0, table_ = 0, count_ = 0;
  // Indexed by object index; a slot holds a value once its state_ is 2.
  std::vector<Value> cache_;
  std::vector<uint8_t> state_;                  // 0 unseen, 1 being read, 2 read
  std::unordered_map<size_t, size_t> firstAt_;  // the first index read of an offset built once
  // One for the whole read, whose objects cache_ keeps: a string many keys refer to is placed once,
  // and equal strings of several objects are keys of one storage, found equal unread.
  KeysPlacement keys_;
};

// --- writing ---------------------------------------------------------------------------------

size_t bytesFor(uint64_t v) {
  // Picks the smallest of 1, 2, 4 or 8 bytes that holds v: 300 needs 2.
  if (v <= 0xFF) return 1;
  if (v <= 0xFFFF) return 2;
  if (v <= 0xFFFFFFFF) return 4;
  return 8;
}

void putBE(std::string& out, uint64_t v, size_t n) {
  // k runs from n-1 down to 0, most significant byte first: v = 0x012C with n = 2 writes 01 2C.
  for (size_t k = n; k-- > 0;) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

// Negatives always take 8 bytes, because the reader reads narrower integers as unsigned.
void putInt(std::string& out, int64_t v) {
  if (v < 0) {
    out += '\x13';
    putBE(out, static_cast<uint64_t>(v), 8);
    return;
  }
  size_t n = bytesFor(static_cast<uint64_t>(v));
  // The nibble is log2 of the width, so 300 is written 0x11 0x01 0x2C.
  out += static_cast<char>(0x10 | (n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : 3));
  putBE(out, static_cast<uint64_t>(v), n);
}

void putMarker(std::string& out, uint8_t type, uint64_t n) {
  // Lengths below 15 fit in the marker's nibble. Longer ones set the nibble to 0x0F and follow it
  // with an integer object, as length in the reader expects: 20 bytes of data start 0x4F 0x10
  // 0x14.
  if (n < 15) {
    out += static_cast<char>(type << 4 | n);
  } else {
    out += static_cast<char>(type << 4 | 0x0F);
    putInt(out, static_cast<int64_t>(n));
  }
}

uint64_t doubleBits(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  return bits;
}

class BinaryWriter {
 public:
  // Flattens the tree into objects; strings, numbers, dates and data that repeat are written once.
  bool add(const Value& v, int depth, size_t& index) {
    // scalar holds the whole encoding, marker included, and also serves as the key for sharing.
    // Int 1 and UInt 1 encode alike and become one object, while a float and a double of the same
    // number do not.
    std::string scalar;
    switch (v.kind()) {
      case Value::Kind::Bool:
        scalar = v.boolValue() ? "\x09" : "\x08";
        break;
      case Value::Kind::Int:
        putInt(scalar, v.longLongValue());
        break;
      case Value::Kind::UInt: {
        uint64_t u = v.unsignedLongLongValue();
        if (u >> 63) {
          // Unsigned values of 2^63 and above take the 16-byte form with a zero high word, which
          // the reader reads back as unsigned.
          scalar = '\x14';
          putBE(scalar, 0, 8);
          putBE(scalar, u, 8);
        } else {
          putInt(scalar, static_cast<int64_t>(u));
        }
        break;
      }
      case Value::Kind::Double:
        if (v.isFloat()) {
          float f = v.floatValue();
          uint32_t bits;
          std::memcpy(&bits, &f, 4);
          scalar = '\x22';
          putBE(scalar, bits, 4);
        } else {
          scalar = '\x23';
          putBE(scalar, doubleBits(v.doubleValue()), 8);
        }
        break;
      case Value::Kind::Date:
        scalar = '\x33';
        // Stored relative to 2001, the inverse of what the reader does.
        putBE(scalar, doubleBits(v.dateValue() - kSeconds1970To2001), 8);
        break;
      case Value::Kind::Data:
        putMarker(scalar, 0x4, v.data().size());
        scalar += v.data().view();
        break;
      case Value::Kind::String:
        if (!isWritableText(v.stringView())) return fail(kTextNotUTF8);
        putString(scalar, v.stringView());
        break;
      case Value::Kind::Object: {
        auto uid = v.as<PlistUID>();
        // PlistUID is the only object kind with a binary form.
        if (!uid) return fail("not a property-list object: " + v.objectPtr()->className());
        size_t n = bytesFor(uid->value());
        // A UID marker's low nibble is its width minus one, with the width taken from bytesFor.
        scalar = static_cast<char>(0x80 | (n - 1));
        putBE(scalar, uid->value(), n);
        break;
      }
      case Value::Kind::Array:
      case Value::Kind::Dictionary:
        return addCollection(v, depth, index);
      default:
        return fail(v.isNull() ? "null is not a property-list value" : "nil in a property list");
    }
    // The map keeps its own copy of scalar, so moving scalar into objects_ afterwards leaves the
    // key intact. A repeated encoding returns the first object's index.
    auto [it, fresh] = scalars_.emplace(scalar, objects_.size());
    if (fresh) objects_.push_back(Obj{std::move(scalar), 0, {}});
    index = it->second;
    return true;
  }

  Data finish() {
    size_t count = objects_.size();
    // References are sized for the largest index, count - 1.
    size_t refSize = bytesFor(count - 1);
    std::string out(kMagic);
    std::vector<uint64_t> offsets;
    offsets.reserve(count);
    for (const Obj& o : objects_) {
      // Objects are written in index order, and each offset is recorded as the object starts.
      offsets.push_back(out.size());
      if (o.type == 0) {
        out += o.bytes;
        continue;
      }
      // A dictionary's marker counts pairs, which is half its references.
      putMarker(out, o.type, o.type == 0xD ? o.refs.size() / 2 : o.refs.size());
      for (size_t r : o.refs) putBE(out, r, refSize);
    }
    uint64_t table = out.size();
    // Offsets only grow, so the last one is the largest and sets the width.
    size_t offsetSize = bytesFor(offsets.empty() ? 0 : offsets.back());
    for (uint64_t off : offsets) putBE(out, off, offsetSize);
    // Six unused bytes put the widths at trailer bytes 6 and 7, where the reader looks for them.
    out.append(6, '\0');
    out += static_cast<char>(offsetSize);
    out += static_cast<char>(refSize);
    putBE(out, count, 8);
    putBE(out, 0, 8);  // the root is always the first object
    putBE(out, table, 8);
    return Data(std::move(out));
  }

  std::string error;

 private:
  struct Obj {
    std::string bytes;  // a scalar's encoding, when type is 0
    uint8_t type;       // 0xA array, 0xD dictionary (keys then values)
    std::vector<size_t> refs;
  };

  bool fail(std::string why) {
    if (error.empty()) error = std::move(why);
    return false;
  }

  // Non-ASCII text is written as UTF-16, with the marker counting units, not bytes: "é" becomes
  // 0x61 0x00 0xE9.
  static void putString(std::string& out, std::string_view s) {
    if (isAscii(s)) {
      putMarker(out, 0x5, s.size());
      out += s;
      return;
    }
    std::u16string units = utf8ToUTF16(s);
    putMarker(out, 0x6, units.size());
    for (char16_t u : units) putBE(out, u, 2);
  }

  bool addCollection(const Value& v, int depth, size_t& index) {
    if (depth >= kMaxDepth) return fail("property list nested too deeply");
    // Collections are matched by object identity, so a shared collection is written once and
    // referred to from each place.
    const Object* identity = v.objectPtr().get();
    if (auto it = collections_.find(identity); it != collections_.end()) {
      if (it->second == kInProgress) return fail("property list contains a cycle");
      index = it->second;
      return true;
    }
    // kInProgress marks the collection while its children are added, so meeting it again below is
    // a cycle.
    collections_[identity] = kInProgress;
    // The slot is reserved before the children, so a collection precedes its members and the root
    // gets index 0.
    index = objects_.size();
    objects_.push_back(Obj{{}, static_cast<uint8_t>(v.isArray() ? 0xA : 0xD), {}});
    std::vector<size_t> refs;
    if (const Array* a = v.array()) {
      refs.reserve(a->count());
      for (size_t i = 0; i < a->count(); ++i) {
        size_t child;
        if (!add(a->objectAtIndex(i), depth + 1, child)) return false;
        refs.push_back(child);
      }
    } else {
      std::vector<size_t> values;
      bool ok = true;
      v.dictionary()->enumerate([&](const Value& k, const Value& o) {
        size_t ki, vi;
        // A false return leaves ok false, while add's own reason stays in error.
        if (!k.isString()) return ok = fail("property-list dictionary keys must be strings");
        if (!add(k, depth + 1, ki) || !add(o, depth + 1, vi)) return ok = false;
        refs.push_back(ki);
        values.push_back(vi);
        return true;
      });
      if (!ok) return false;
      // Key references come first, then value references, which is the layout the reader expects.
      refs.insert(refs.end(), values.begin(), values.end());
    }
    // Assigned by index only now, because adding children grows objects_, which can move its
    // elements.
    objects_[index].refs = std::move(refs);
    collections_[identity] = index;
    return true;
  }

  // No real index equals the largest size_t.
  static constexpr size_t kInProgress = static_cast<size_t>(-1);
  std::vector<Obj> objects_;
  // Maps each encoded scalar to its object index.
  std::unordered_map<std::string, size_t, PlacementHash> scalars_;
  // Maps each collection's identity to its index, or to kInProgress while it is being added.
  std::unordered_map<const Object*, size_t> collections_;
};

}  // namespace

ErrorOr<Value> readBinary(std::string_view bytes) {
  // A fresh budget scaled to the input's size.
  ReadBudget budget(bytes.size());
  return readBinary(bytes, budget);
}

ErrorOr<Value> readBinary(std::string_view bytes, ReadBudget& budget) {
  try {
    BinaryReader r(bytes, budget);
    Value v = r.run();
    if (v.isNil()) return makeError(ErrorCode::ReadCorrupt, r.error);
    return v;
  } catch (const std::bad_alloc&) {
    return makeError(ErrorCode::ReadCorrupt, kOutOfMemory);
  }
}

ErrorOr<Data> writeBinary(const Value& value) {
  BinaryWriter w;
  // The root's index is not needed, because finish always writes 0 as the top object.
  size_t root;
  if (!w.add(value, 0, root)) return makeError(ErrorCode::WriteInvalid, w.error);
  return w.finish();
}

}  // namespace base::plist
