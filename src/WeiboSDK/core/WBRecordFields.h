#pragma once
// The stored fields of the kit's dictionary records: one table per class, walked by both directions,
// so a key is spelt once. A row names the dictionary key and the member; the member's type is its
// kind:
//
//   WBText            text, stored when set; loaded as a text or unset
//   optional<Data>    data, stored when set; loaded as data or unset
//   optional<double>  a date (seconds since 1970), stored as a date value; loaded as a date or unset
//   std::string       text, always stored; loaded only when the key holds a text (else kept)
//   long              an integer, always stored; loaded only when the key holds a number (else kept)
//
// A key of another kind reads as absent, as everywhere in the kit. A prefix ("authResponse.") stores
// the same fields of a record nested in another one.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/base/collections.h"
#include "src/WeiboSDK/core/WBMessageObject.h"

template <class Record>
struct WBField {
  using Member = std::variant<WBText Record::*, std::optional<base::Data> Record::*,
                              std::optional<double> Record::*, std::string Record::*, long Record::*>;
  std::string_view key;
  Member member;
};

template <class Record, size_t N>
void wbStoreFields(const Record& record, const WBField<Record> (&fields)[N], base::Dictionary& dict,
                   std::string_view prefix = {}) {
  for (const WBField<Record>& field : fields) {
    const base::Value key(std::string(prefix) + std::string(field.key));
    std::visit(
        [&](auto member) {
          const auto& value = record.*member;
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::string>) {
            dict.setObject(base::Value(value), key);
          } else if constexpr (std::is_same_v<T, long>) {
            dict.setObject(base::Value(static_cast<long long>(value)), key);
          } else if constexpr (std::is_same_v<T, std::optional<double>>) {
            if (value) dict.setObject(base::Value::date(*value), key);
          } else {
            if (value) dict.setObject(base::Value(*value), key);
          }
        },
        field.member);
  }
}

template <class Record, size_t N>
void wbLoadFields(Record& record, const WBField<Record> (&fields)[N], const base::Dictionary& dict,
                  std::string_view prefix = {}) {
  for (const WBField<Record>& field : fields) {
    const std::string key = std::string(prefix) + std::string(field.key);
    std::visit(
        [&](auto member) {
          auto& value = record.*member;
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, WBText>) {
            value = wbStringFor(dict, key);
          } else if constexpr (std::is_same_v<T, std::optional<base::Data>>) {
            value = wbDataFor(dict, key);
          } else if constexpr (std::is_same_v<T, std::optional<double>>) {
            const base::Value* v = dict.objectForKey(std::string_view(key));
            value = v && v->isDate() ? std::optional<double>(v->dateValue()) : std::nullopt;
          } else if constexpr (std::is_same_v<T, std::string>) {
            if (auto text = wbStringFor(dict, key)) value = *text;
          } else {
            static_assert(std::is_same_v<T, long>);
            if (const base::Value* v = dict.objectForKey(std::string_view(key)); v && v->isNumber())
              value = static_cast<long>(v->longLongValue());
          }
        },
        field.member);
  }
}
