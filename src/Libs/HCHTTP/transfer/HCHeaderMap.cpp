/*
 * Keeps header fields in a vector in first-set order and finds a name either by a case-blind
 * linear scan or, once there are more than kIndexFrom fields, through index_ from lower-cased
 * names to positions. position() is the one look-up behind assign, set, remove and find. append()
 * is the only place the vector grows, and it keeps the index in step. remove() rebuilds the index
 * because erasing shifts later positions.
 */
#include "src/Libs/HCHTTP/transfer/HCHeaderMap.h"

#include "platform/base/ascii.h"

HCHeaderMap::HCHeaderMap(std::vector<Field> fields) {
  assign(std::move(fields));
}

void HCHeaderMap::assign(std::vector<Field> fields) {
  clear();
  fields_.reserve(fields.size());
  for (auto& [name, value] : fields) {
    // A name repeated in `fields` overwrites the earlier value but keeps the earlier spelling and
    // position: {"A","1"},{"a","2"} gives one field "A" with value "2".
    if (size_t at = position(name); at != kNone) {
      fields_[at].second = std::move(value);
    } else {
      append(std::move(name), std::move(value));
    }
  }
}

size_t HCHeaderMap::position(std::string_view name) const {
  // A non-empty index means the map holds more than kIndexFrom fields; an empty one means a scan,
  // which also covers an empty map.
  if (!index_.empty()) {
    auto it = index_.find(base::asciiLower(name));
    return it == index_.end() ? kNone : it->second;
  }
  for (size_t i = 0; i < fields_.size(); ++i)
    if (base::equalsIgnoringASCIICase(fields_[i].first, name)) return i;
  return kNone;
}

void HCHeaderMap::buildIndex() {
  index_.clear();
  for (size_t i = 0; i < fields_.size(); ++i) index_.emplace(base::asciiLower(fields_[i].first), i);
}

void HCHeaderMap::set(std::string_view name, std::string_view value) {
  if (size_t at = position(name); at != kNone) {
    fields_[at].second.assign(value);
    return;
  }
  append(std::string(name), std::string(value));
}

void HCHeaderMap::append(std::string name, std::string value) {
  if (fields_.capacity() == 0) fields_.reserve(kUsualFields);
  fields_.emplace_back(std::move(name), std::move(value));
  if (!index_.empty()) {
    index_.emplace(base::asciiLower(fields_.back().first), fields_.size() - 1);
  } else if (fields_.size() > kIndexFrom) {
    buildIndex();
  }
}

void HCHeaderMap::remove(std::string_view name) {
  size_t at = position(name);
  if (at == kNone) return;
  fields_.erase(fields_.begin() + static_cast<std::ptrdiff_t>(at));
  // Erasing moves every later field down one place, so the old index is stale; it is rebuilt only
  // while the map is still above kIndexFrom.
  index_.clear();
  if (fields_.size() > kIndexFrom) buildIndex();
}

const std::string* HCHeaderMap::find(std::string_view name) const {
  size_t at = position(name);
  return at == kNone ? nullptr : &fields_[at].second;
}

std::optional<std::string> HCHeaderMap::get(std::string_view name) const {
  const std::string* v = find(name);
  return v ? std::optional<std::string>(*v) : std::nullopt;
}
