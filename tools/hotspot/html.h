#pragma once
// What the world's web pages share.

#include <string>
#include <string_view>

#include "tools/hotspot/http_server.h"

namespace hotspot {

// Text made safe inside an HTML element or a quoted attribute: & < > " ' as character references.
std::string escapeHTML(std::string_view text);

// A 200 UTF-8 HTML page: `title` escaped, `body` as given (already markup).
HttpResponse htmlPage(const std::string& title, const std::string& body);

// A 302 to `location`, which the pages use to end on an address of the kit's.
HttpResponse redirect(const std::string& location);

}  // namespace hotspot
