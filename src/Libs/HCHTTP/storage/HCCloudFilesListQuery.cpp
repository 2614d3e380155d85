/*
 * Builds the listing query: XML format always, a nonzero limit, then each present option in the
 * given order, its value query-escaped; absent options are skipped.
 */
#include "src/Libs/HCHTTP/storage/HCCloudFilesListQuery.h"

#include "platform/base/format.h"
#include "src/Libs/HCHTTP/transfer/HCQueryValue.h"

namespace hchttp {

std::string cloudFilesListQuery(
    unsigned limit, const std::vector<std::pair<const char*, std::optional<std::string>>>& options) {
  std::string query = "?format=xml";
  if (limit != 0) query += base::format("&limit=%u", limit);
  for (const auto& [name, value] : options) {
    if (value) query += base::format("&%s=%@", name, hchttp::escapeQueryValue(*value));
  }
  return query;
}

}  // namespace hchttp
