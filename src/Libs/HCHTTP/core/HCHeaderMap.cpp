/*
 * Keeps header fields in insertion order while looking them up case-insensitively. index_ maps
 * each lowercased name to its position in fields_, and every change keeps the two in step.
 */
#include "src/Libs/HCHTTP/core/HCHeaderMap.h"

#include "platform/base/ascii.h"

HCHeaderMap::HCHeaderMap(std::vector<Field> fields) {
  fields_.reserve(fields.size());
  // Going through set means a name repeated in any case overwrites the earlier value instead of
  // adding a second field.
  for (auto& [name, value] : fields) set(name, value);
}

void HCHeaderMap::set(std::string_view name, std::string_view value) {
  auto [it, inserted] = index_.emplace(base::asciiLower(name), fields_.size());
  if (!inserted) {
    // The first spelling of the name is kept; only the value changes.
    fields_[it->second].second = std::string(value);
    return;
  }
  fields_.emplace_back(std::string(name), std::string(value));
}

void HCHeaderMap::remove(std::string_view name) {
  auto it = index_.find(base::asciiLower(name));
  if (it == index_.end()) return;
  fields_.erase(fields_.begin() + static_cast<std::ptrdiff_t>(it->second));
  index_.erase(it);
  // Erasing shifts every later field down by one, so the whole index is rebuilt from the new
  // positions.
  for (size_t i = 0; i < fields_.size(); ++i) index_[base::asciiLower(fields_[i].first)] = i;
}

const std::string* HCHeaderMap::find(std::string_view name) const {
  auto it = index_.find(base::asciiLower(name));
  return it == index_.end() ? nullptr : &fields_[it->second].second;
}

std::optional<std::string> HCHeaderMap::get(std::string_view name) const {
  const std::string* v = find(name);
  return v ? std::optional<std::string>(*v) : std::nullopt;
}
