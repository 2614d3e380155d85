#pragma once
// base::ArchivedField: a record's fields in a keyed archive, written once as a table of keys and
// members, which one writer and one reader walk:
//
//   using Field = base::ArchivedField<Item, std::optional<std::string>, bool, uint32_t>;
//   constexpr Field kItemFields[] = {{"appID", &Item::appID}, {"flag", &Item::flag, true}};
//   void Item::encodeWithCoder(base::KeyedArchiver& c) const {
//     base::encodeFields(*this, kItemFields, c, base::ArchivedNone::kOmitted);
//   }
//   (void)base::decodeFields(*item, kItemFields, c, base::ArchivedRead::kLenient);
//
// A member's type is its kind:
//   std::optional<std::string>, std::optional<Data>   text, data
//   bool, an integer type                           written as a number (an integer marked
//                                                   `asSigned32`: its 32 bits read as a signed number)
//   float                                           a real number
//   std::shared_ptr<Dictionary>                     a dictionary
//   std::shared_ptr<T>, T an Archivable             an archived object of class T
//   std::optional<std::vector<std::shared_ptr<T>>>  an array of them (empty pointers are left out)
// A member of a base class names the derived record's field (&Base::title in a table of Derived).
//
// Values of the wrong kind: a lenient read takes what the platform's conversions give (text or data
// of another kind: none; an object of another class: none); a strict read gives the same and
// answers false, as it does for an integer outside its member's range. Main thread or any, as the
// archiver that walks the table.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/keyed_archive.h"

namespace base {

// How a field without a value (an empty optional or pointer) is written.
enum class ArchivedNone {
  kOmitted,       // its key is left out
  kWrittenAsNil,  // its key holds nil
};

// How a value of the wrong kind is read (see above).
enum class ArchivedRead { kLenient, kStrict };

template <class Record, class... Members>
struct ArchivedField {
  const char* key;
  std::variant<Members Record::*...> member;
  // An unsigned integer written as the same 32 bits read as a signed number.
  bool asSigned32 = false;
};

namespace detail {

template <class T>
inline constexpr bool kIsObjectPointer = false;
template <class T>
inline constexpr bool kIsObjectPointer<std::shared_ptr<T>> = std::is_base_of_v<Archivable, T>;

template <class T>
inline constexpr bool kIsObjectList = false;
template <class T>
inline constexpr bool kIsObjectList<std::optional<std::vector<std::shared_ptr<T>>>> =
    std::is_base_of_v<Archivable, T>;

template <class T>
void encodeField(const T& value, const char* key, bool asSigned32, KeyedArchiver& c, ArchivedNone none) {
  auto absent = [&] {
    if (none == ArchivedNone::kWrittenAsNil) c.encodeObject(Value(), key);
  };
  if constexpr (std::is_same_v<T, bool>) {
    c.encodeBool(value, key);
  } else if constexpr (std::is_integral_v<T>) {
    if (asSigned32)
      c.encodeInteger(static_cast<int32_t>(value), key);
    else
      c.encodeInteger(static_cast<long long>(value), key);
  } else if constexpr (std::is_same_v<T, float>) {
    c.encodeObject(Value(value), key);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>> ||
                       std::is_same_v<T, std::optional<Data>>) {
    if (value)
      c.encodeObject(Value(*value), key);
    else
      absent();
  } else if constexpr (std::is_same_v<T, std::shared_ptr<Dictionary>> || kIsObjectPointer<T>) {
    if (value)
      c.encodeObject(Value(value), key);
    else
      absent();
  } else {
    static_assert(kIsObjectList<T>, "a member of a kind the archive does not keep");
    if (!value) return absent();
    std::vector<Value> items;
    for (const auto& item : *value) {
      if (item) items.emplace_back(item);
    }
    c.encodeObject(Value(Array::create(std::move(items), false)), key);
  }
}

// Reads one field into `value`; false when a strict read meets a value of the wrong kind.
template <class T>
bool decodeField(T& value, const char* key, bool asSigned32, KeyedUnarchiver& c, ArchivedRead read) {
  const bool strict = read == ArchivedRead::kStrict;
  if constexpr (std::is_same_v<T, bool>) {
    value = c.decodeBoolForKey(key);
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    if (!strict) {
      value = static_cast<T>(c.decodeIntegerForKey(key));
      return true;
    }
    Value v = c.decodeObjectForKey(key);
    value = 0;
    if (v.isNil()) return true;
    if (!v.isInteger()) return false;
    const long long wide = v.longLongValue();
    if (asSigned32) {
      if (wide < INT32_MIN || wide > INT32_MAX) return false;
      value = static_cast<T>(static_cast<int32_t>(wide));
      return true;
    }
    if constexpr (sizeof(T) < sizeof(long long)) {
      if (wide < static_cast<long long>(std::numeric_limits<T>::min()) ||
          wide > static_cast<long long>(std::numeric_limits<T>::max()))
        return false;
    }
    value = static_cast<T>(wide);
    return true;
  } else if constexpr (std::is_same_v<T, float>) {
    Value v = c.decodeObjectForKey(key);
    value = 0;
    if (v.isNil()) return true;
    if (!(v.isInteger() || v.isDouble())) return !strict;
    value = v.floatValue();
    return true;
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    Value v = c.decodeObjectForKey(key);
    value = v.isString() ? T(v.str()) : std::nullopt;
    return value || v.isNil() || !strict;
  } else if constexpr (std::is_same_v<T, std::optional<Data>>) {
    Value v = c.decodeObjectForKey(key);
    value = v.isData() ? T(v.data()) : std::nullopt;
    return value || v.isNil() || !strict;
  } else if constexpr (std::is_same_v<T, std::shared_ptr<Dictionary>>) {
    Value v = c.decodeObjectForKey(key);
    value = v.isDictionary() ? v.dictionaryPtr() : nullptr;
    return value || v.isNil() || !strict;
  } else if constexpr (kIsObjectPointer<T>) {
    Value v = c.decodeObjectForKey(key);
    value = v.isObject() ? std::dynamic_pointer_cast<typename T::element_type>(v.objectPtr()) : nullptr;
    return value || v.isNil() || !strict;
  } else {
    static_assert(kIsObjectList<T>, "a member of a kind the archive does not keep");
    using Item = typename T::value_type::value_type::element_type;
    Value v = c.decodeObjectForKey(key);
    value = std::nullopt;
    if (v.isNil()) return true;
    const Array* items = v.array();
    if (!items) return !strict;
    typename T::value_type list;
    for (size_t i = 0; i < items->count(); ++i) {
      const Value item = items->objectAtIndex(i);
      auto object = item.isObject() ? std::dynamic_pointer_cast<Item>(item.objectPtr()) : nullptr;
      if (!object) {
        if (strict) return false;
        continue;
      }
      list.push_back(std::move(object));
    }
    value = std::move(list);
    return true;
  }
}

}  // namespace detail

// Writes the table's fields in its order.
template <class Record, class... Members, size_t N>
void encodeFields(const Record& record, const ArchivedField<Record, Members...> (&fields)[N],
                  KeyedArchiver& c, ArchivedNone none) {
  for (const auto& field : fields) {
    std::visit(
        [&](auto member) { detail::encodeField(record.*member, field.key, field.asSigned32, c, none); },
        field.member);
  }
}

// Reads every field of the table; false when a strict read met a value of the wrong kind (every field
// is read all the same).
template <class Record, class... Members, size_t N>
[[nodiscard]] bool decodeFields(Record& record, const ArchivedField<Record, Members...> (&fields)[N],
                                KeyedUnarchiver& c, ArchivedRead read) {
  bool ok = true;
  for (const auto& field : fields) {
    std::visit(
        [&](auto member) {
          ok = detail::decodeField(record.*member, field.key, field.asSigned32, c, read) && ok;
        },
        field.member);
  }
  return ok;
}

}  // namespace base
