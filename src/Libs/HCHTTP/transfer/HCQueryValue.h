#pragma once
// A value of a URL query ("name=value&..."), escaped so the server reads back exactly the text: what a
// URL cannot hold, and the characters a query reader takes for structure ("&" and "=" between
// options, "+" for a space, "#" ending the query, "%" opening an escape). "/" and the other
// characters legal in a query stay as they are.

#include <string>
#include <string_view>

#include "platform/base/strings.h"

namespace hchttp {

inline std::string escapeQueryValue(std::string_view value) {
  return base::percentEscape(value, nullptr, "&=+#%");
}

}  // namespace hchttp
