#pragma once
// Property lists: the platform's file form of a base::Value tree, as XML text or in the binary form.
//
// A property list holds dictionaries (string keys), arrays, strings, integers (signed and unsigned
// 64-bit), reals, booleans, dates and data, and in the binary form also UIDs (base::PlistUID), which
// keyed archives use to refer to their objects. nil, the null object and other objects are not
// property-list values.
//
// Reading never trusts its input: bad or hostile bytes give nil and an error text, never a crash or
// an allocation larger than a small multiple of the input. Collections read are immutable; a binary
// list that refers to one object from several places gives one shared collection, so memory stays
// linear in the input. Nesting is bounded by kMaxDepth.
//
// All functions are pure and may be called from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/value.h"

namespace base {

// A reference to an object in a keyed archive (binary type 0x80).
class PlistUID final : public Object {
 public:
  explicit PlistUID(uint64_t value) : value_(value) {}
  static std::shared_ptr<PlistUID> create(uint64_t value) { return std::make_shared<PlistUID>(value); }

  uint64_t value() const { return value_; }

  std::string className() const override { return "PlistUID"; }
  // "<PlistUID: 7>"
  std::string description() const override;
  bool isEqual(const Object& other) const override;
  size_t hash() const override { return static_cast<size_t>(value_); }

 private:
  uint64_t value_;
};

namespace plist {

enum class Format { XML, Binary };

// Deepest nesting of collections accepted when reading or writing.
inline constexpr int kMaxDepth = 512;

// Reads either form, told apart by the first bytes. nil on failure, with the reason in *error.
Value read(std::string_view bytes, std::string* error = nullptr, Format* format = nullptr);
inline Value read(const Data& data, std::string* error = nullptr, Format* format = nullptr) {
  return read(data.view(), error, format);
}
Value readXML(std::string_view bytes, std::string* error = nullptr);
Value readBinary(std::string_view bytes, std::string* error = nullptr);

// Writes a property-list value; nothing (and the reason in *error) when the tree holds something
// that the form cannot hold (nil, null, a foreign object, a non-string key, nesting deeper than
// kMaxDepth, a cycle; in XML also a UID or a string with control characters XML cannot carry).
// Invalid UTF-8 in strings is written as U+FFFD.
std::optional<Data> write(const Value& value, Format format, std::string* error = nullptr);
std::optional<Data> writeXML(const Value& value, std::string* error = nullptr);
std::optional<Data> writeBinary(const Value& value, std::string* error = nullptr);

// True when the value is a property-list value all the way down (UIDs included).
bool isPropertyList(const Value& value);
// A deep immutable copy of a property-list value (shared sub-collections stay shared), or nil and
// the reason in *error when it is no property list.
Value immutableCopy(const Value& value, std::string* error = nullptr);

}  // namespace plist
}  // namespace base
