/*
 * An ordered list of header fields whose names match without regard to case; setting a name
 * already present changes its value in place, so that field keeps its position and first spelling.
 */
#include "src/Libs/HCHTTP/HCHeaderMap.h"

#include "platform/net/http_message.h"

// Duplicate names collapse through set: the first spelling stays, with the last value.
HCHeaderMap::HCHeaderMap(std::vector<Field> fields) {
  for (auto& [name, value] : fields) set(name, value);
}

void HCHeaderMap::set(std::string_view name, std::string_view value) {
  for (auto& field : fields_) {
    if (net::equalsIgnoringCase(field.first, name)) {
      field.second = std::string(value);
      return;
    }
  }
  fields_.emplace_back(std::string(name), std::string(value));
}

void HCHeaderMap::remove(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return net::equalsIgnoringCase(f.first, name); });
}

const std::string* HCHeaderMap::find(std::string_view name) const {
  for (const auto& field : fields_)
    if (net::equalsIgnoringCase(field.first, name)) return &field.second;
  return nullptr;
}

std::optional<std::string> HCHeaderMap::get(std::string_view name) const {
  const std::string* v = find(name);
  return v ? std::optional<std::string>(*v) : std::nullopt;
}
