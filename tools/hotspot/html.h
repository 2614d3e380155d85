#pragma once
// What the world's web pages share.

#include <string>
#include <string_view>

namespace hotspot {

// Text made safe inside an HTML element or a quoted attribute: & < > " ' as character references.
std::string escapeHTML(std::string_view text);

}  // namespace hotspot
