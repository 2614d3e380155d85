#pragma once
// The listing query of the Cloud Files requests: "?format=xml", then "&limit=<n>" when n is not 0 and
// "&<name>=<value>" for each option given, values escaped as query values (HCQueryValue.h).

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hchttp {

std::string cloudFilesListQuery(
    unsigned limit, const std::vector<std::pair<const char*, std::optional<std::string>>>& options);

}  // namespace hchttp
