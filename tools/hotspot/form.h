#pragma once
// Form and query texts as the hotspot's back end reads them: "a=1&b=2" split at every "&", each
// item at its first "=", names and values form-decoded ("+" is a space, %XX a byte). An item
// without "=" is a name with an empty value; empty items are skipped. Pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hotspot {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// Form-decoded fields, in order.
FormFields parseForm(std::string_view text);
// Fields split the same way but not decoded (the "Authorization" header's text).
FormFields parsePlain(std::string_view text);
// The first value of `name`; none when absent.
std::optional<std::string> field(const FormFields& fields, std::string_view name);

}  // namespace hotspot
