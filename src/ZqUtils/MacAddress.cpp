/*
 * Asks DeviceFacts for en0's hardware address and formats its six bytes as upper-case hex. On
 * failure it echoes any diagnostic to standard output.
 */
#include "src/ZqUtils/MacAddress.h"

#include <cstdio>

#include "platform/base/format.h"
#include "platform/base/strings.h"
#include "src/ZqUtils/DeviceFacts.h"

std::optional<std::string> MacAddress::macaddress() {
  std::string printed;
  auto bytes = DeviceFacts::current()->hardwareAddress("en0", &printed);
  if (!bytes || bytes->size() != 6) {
    // The lines stand as the system utility printed them: no line break.
    if (!printed.empty()) std::fputs(printed.c_str(), stdout);
    return std::nullopt;
  }
  // The bytes are read as unsigned, so a value such as 0xAB prints as "AB" rather than as a
  // sign-extended number.
  const auto* b = reinterpret_cast<const unsigned char*>(bytes->data());
  return base::uppercaseString(base::format("%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2], b[3], b[4], b[5]));
}
