#pragma once
// HCHeaderMap: HTTP header fields of a request or a response, name to value, in the order the names
// were first set. Names compare without regard to case (as they do on the wire) and keep their first
// spelling; setting a name again replaces its value in place. Values are ISO Latin-1 bytes.
//
// A map of a few fields (the usual request or reply) is searched in order, comparing names without
// case, and costs no allocation beyond its fields; past kIndexFrom fields look-ups and sets go through
// an index by lower-cased name, so a reply with thousands of header lines costs linear time. remove()
// renumbers the index (linear in the map's size).

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/placement_hash.h"

class HCHeaderMap {
 public:
  using Field = std::pair<std::string, std::string>;
  // The fields of a usual request or reply: the room a map takes at once.
  static constexpr size_t kUsualFields = 8;

  HCHeaderMap() = default;
  explicit HCHeaderMap(std::vector<Field> fields);
  // Replaces the fields with `fields` (a name given again replaces the earlier value), in the storage
  // the map has when it is large enough.
  void assign(std::vector<Field> fields);

  void set(std::string_view name, std::string_view value);
  void remove(std::string_view name);
  const std::string* find(std::string_view name) const;
  std::optional<std::string> get(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  size_t size() const { return fields_.size(); }
  void reserve(size_t n) { fields_.reserve(n); }
  bool empty() const { return fields_.empty(); }
  void clear() {
    fields_.clear();
    index_.clear();
  }
  const std::vector<Field>& fields() const { return fields_; }
  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }
  bool operator==(const HCHeaderMap& other) const { return fields_ == other.fields_; }

 private:
  static constexpr size_t kIndexFrom = 16;
  static constexpr size_t kNone = static_cast<size_t>(-1);
  // The field's position, kNone when there is none.
  size_t position(std::string_view name) const;
  void buildIndex();
  // Adds a field whose name is not in the map yet.
  void append(std::string name, std::string value);

  std::vector<Field> fields_;
  // Lower-cased name -> position in fields_, kept only while there are more than kIndexFrom fields.
  std::unordered_map<std::string, size_t, base::PlacementHash> index_;
};
