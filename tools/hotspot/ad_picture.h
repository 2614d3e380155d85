#pragma once
// The advertisement pictures the campaign server hands out: small generated PNG files, so the app's
// banner, tiles and item panel load real images over HTTP.

#include <optional>
#include <string>
#include <string_view>

namespace hotspot {

// The PNG bytes of the picture named "<position>-<index>.png" (digits only), or none for any other
// name. The same name always gives the same picture.
std::optional<std::string> advertisementPicture(std::string_view name);

}  // namespace hotspot
