#pragma once
// shellColor: a colour from hexadecimal text, 6 digits (RRGGBB) or 8 (AARRGGBB, alpha first), with
// or without "#"; clear for anything else. Main thread or any.

#include <string_view>

#include "platform/ui/color.h"

ui::Color shellColor(std::string_view hex);
