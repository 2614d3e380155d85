/*
 * Reads a property list by sniffing its first bytes and handing it to the binary or XML reader,
 * writes through the writer of the chosen form, and checks or copies value trees. Copier walks a
 * tree depth first, refusing values a list cannot hold and recording only the first reason. It
 * remembers each collection by address, so one shared several times is copied once, and a nil
 * entry marks a collection still being copied, which is how a cycle is caught.
 */
#include "platform/base/plist.h"

#include <unordered_map>

#include "platform/base/collections.h"
#include "platform/base/plist_internal.h"

namespace base {

std::string PlistUID::description() const {
  return "<PlistUID: " + std::to_string(value_) + ">";
}

bool PlistUID::isEqual(const Object& other) const {
  auto* o = dynamic_cast<const PlistUID*>(&other);
  return o && o->value_ == value_;
}

namespace plist {

namespace {

std::string_view skipBOMAndSpace(std::string_view s) {
  // The UTF-8 byte-order mark goes first, so a marked XML list still shows '<' once spaces are
  // skipped.
  if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
  while (!s.empty() && (s[0] == ' ' || s[0] == '\t' || s[0] == '\r' || s[0] == '\n')) s.remove_prefix(1);
  return s;
}

// Copies a tree into immutable collections, keeping shared collections shared (a value read from a
// binary list may refer to one collection many times; copying it per reference could take
// exponential time and memory).
class Copier {
 public:
  Value copy(const Value& v, int depth) {
    switch (v.kind()) {
      case Value::Kind::Bool:
      case Value::Kind::Int:
      case Value::Kind::UInt:
      case Value::Kind::Double:
      case Value::Kind::Data:
      case Value::Kind::Date:
        // Scalars, data and dates are returned as they are.
        return v;
      case Value::Kind::String:
        if (!plist_detail::isWritableText(v.stringView())) return fail(plist_detail::kTextNotUTF8);
        return v;
      case Value::Kind::Object:
        if (v.as<PlistUID>()) return v;
        return fail("not a property-list object: " + v.objectPtr()->className());
      case Value::Kind::Array:
      case Value::Kind::Dictionary:
        break;
      default:
        return fail(v.isNull() ? "null is not a property-list value" : "nil in a property list");
    }
    // Only collections count toward depth: the root is depth 0, and a scalar inside the deepest
    // allowed collection is still accepted.
    if (depth >= kMaxDepth) return fail("property list nested too deeply");
    const Object* key = v.objectPtr().get();
    auto found = done_.find(key);
    if (found != done_.end()) {
      // A nil entry means this collection is an ancestor still being copied, so the walk has come
      // back round to it.
      if (found->second.isNil()) return fail("property list contains a cycle");
      return found->second;
    }
    done_[key] = Value();  // in progress
    Value result;
    if (const Array* a = v.array()) {
      std::vector<Value> items;
      items.reserve(a->count());
      for (size_t i = 0; i < a->count(); ++i) {
        Value item = copy(a->objectAtIndex(i), depth + 1);
        // A nil item means a failure deeper down whose reason is already in error; it is passed up
        // unchanged.
        if (item.isNil()) return item;
        items.push_back(std::move(item));
      }
      result = Array::create(std::move(items), false);
    } else {
      std::vector<std::pair<Value, Value>> pairs;
      bool ok = true;
      v.dictionary()->enumerate([&](const Value& k, const Value& o) {
        if (!k.isString()) {
          fail("property-list dictionary keys must be strings");
          return ok = false;
        }
        if (!plist_detail::isWritableText(k.stringView())) {
          fail(plist_detail::kTextNotUTF8);
          return ok = false;
        }
        Value item = copy(o, depth + 1);
        // ok makes the whole dictionary fail after enumeration whatever the callback's return does
        // to it.
        if (item.isNil()) return ok = false;
        pairs.emplace_back(k, std::move(item));
        return true;
      });
      if (!ok) return Value();
      result = Dictionary::create(std::move(pairs), false);
    }
    done_[key] = result;
    return result;
  }

  std::string error;

 private:
  Value fail(std::string why) {
    // Only the first reason is kept: it is set where the walk failed, and the nil then passed up
    // must not overwrite it.
    if (error.empty()) error = std::move(why);
    return Value();
  }
  std::unordered_map<const Object*, Value> done_;
};

}  // namespace

ErrorOr<Value> read(std::string_view bytes, Format* format) {
  // The budget is the input's size, so what the reader builds stays proportional to it.
  ReadBudget budget(bytes.size());
  return read(bytes, budget, format);
}

ErrorOr<Value> read(std::string_view bytes, ReadBudget& budget, Format* format) {
  if (bytes.substr(0, 6) == "bplist") {
    if (format) *format = Format::Binary;
    return readBinary(bytes, budget);
  }
  std::string_view text = skipBOMAndSpace(bytes);
  // The UTF-16 mark is tested on the raw bytes, and readXML gets the untrimmed bytes in both
  // cases.
  bool utf16 = bytes.size() >= 2 &&
               ((bytes[0] == '\xFE' && bytes[1] == '\xFF') || (bytes[0] == '\xFF' && bytes[1] == '\xFE'));
  if ((!text.empty() && text[0] == '<') || utf16) {
    if (format) *format = Format::XML;
    return readXML(bytes, budget);
  }
  return plist_detail::makeError(ErrorCode::ReadCorrupt, "not a property list");
}

ErrorOr<Data> write(const Value& value, Format format) {
  return format == Format::XML ? writeXML(value) : writeBinary(value);
}

bool isPropertyList(const Value& value) {
  // The copy is built in full and then dropped; only its success matters.
  return immutableCopy(value).hasValue();
}

ErrorOr<Value> immutableCopy(const Value& value) {
  Copier c;
  Value v = c.copy(value, 0);
  if (v.isNil()) return plist_detail::makeError(ErrorCode::WriteInvalid, c.error);
  return v;
}

}  // namespace plist
}  // namespace base
