#pragma once
// Property lists: the platform's file form of a base::Value tree, as XML text or in the binary form.
//
// A property list holds dictionaries (string keys), arrays, strings, integers (signed and unsigned
// 64-bit), reals, booleans, dates and data, and in the binary form also UIDs (base::PlistUID), which
// keyed archives use to refer to their objects. nil, the null object and other objects are not
// property-list values.
//
// Reading never trusts its input: bad or hostile bytes give an error (ErrorCode::ReadCorrupt, the
// reason as its description), never a crash or an allocation larger than a small multiple of the
// input. Collections read are immutable; a binary list that refers to one object from several
// places (several references to one index, or several indices of one offset) gives one shared
// object, so memory stays linear in the input. Nesting is bounded by kMaxDepth.
//
// All functions are pure and may be called from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error_list.h"
#include "platform/base/error_or.h"
#include "platform/base/read_budget.h"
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

// The errors of reading and writing; the description says what was wrong.
inline constexpr const char* kErrorDomain = "PropertyListErrorDomain";
#define LW_PLIST_ERRORS(X)                                                                         \
  /* The bytes are no property list of the form, or exceed the limits (size, count, depth). */     \
  X(ReadCorrupt, 3840, "The data is not a valid property list.")                                   \
  /* The value is no property list the form can hold (nil, null, a foreign object, a cycle...). */ \
  X(WriteInvalid, 3851, "The value cannot be written as a property list.")
enum class ErrorCode : long { LW_PLIST_ERRORS(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(ErrorCode, kErrorCodes, LW_PLIST_ERRORS)
LW_ERROR_DOMAIN(kErrorCodes, kErrorDomain)

// Reads either form, told apart by the first bytes (reported in *format). What a list of either form
// builds is counted in a budget of its size (ReadBudget), or in `budget`, which a reader of what the
// list holds (an archive) shares; an allocation that fails is the read's error. An XML list is read as
// UTF-8, or UTF-16 after its byte-order mark, whatever it declares; one that declares anything of its
// own (an internal subset) or gives an element more than a few hundred attributes is refused, so
// reading costs time linear in its size.
ErrorOr<Value> read(std::string_view bytes, Format* format = nullptr);
ErrorOr<Value> read(std::string_view bytes, ReadBudget& budget, Format* format = nullptr);
inline ErrorOr<Value> read(const Data& data, Format* format = nullptr) {
  return read(data.view(), format);
}
ErrorOr<Value> readXML(std::string_view bytes);
ErrorOr<Value> readXML(std::string_view bytes, ReadBudget& budget);
ErrorOr<Value> readBinary(std::string_view bytes);
ErrorOr<Value> readBinary(std::string_view bytes, ReadBudget& budget);

// Writes a property-list value; fails when the tree holds something that the form cannot hold
// (nil, null, a foreign object, a non-string key, a key or string that is not UTF-8, nesting deeper
// than kMaxDepth, a cycle; in XML also a UID or a string with control characters XML cannot carry).
ErrorOr<Data> write(const Value& value, Format format);
ErrorOr<Data> writeXML(const Value& value);
ErrorOr<Data> writeBinary(const Value& value);

// True when the value is a property-list value all the way down (UIDs included; every key and
// string UTF-8).
bool isPropertyList(const Value& value);
// A deep immutable copy of a property-list value (shared sub-collections stay shared); fails
// (WriteInvalid) when it is no property list.
ErrorOr<Value> immutableCopy(const Value& value);

}  // namespace plist
}  // namespace base
