#pragma once
// Text from outside (a script line, a file name) echoed to a terminal: control characters, a
// backslash and bytes that are not UTF-8 are written as escapes ("\n", "\t", "\x1b", "\\", "\xff"),
// so what is echoed can neither move the cursor nor change the terminal, and shows every byte.

#include <string>
#include <string_view>

namespace tools {

std::string printable(std::string_view text);

}  // namespace tools
