#pragma once
// New random UUIDs (version 4, RFC 4122 variant): "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX" with Y one
// of 8, 9, A, B. Their text and parsing are base::uuidString / base::parseUuid
// (platform/base/uuid.h). Any thread.

#include <string>

#include "platform/base/uuid.h"

namespace security {

base::UuidBytes newUuid();
// The text of a new random UUID.
std::string newUuidString(base::UuidStyle style = base::UuidStyle::Hyphenated);

}  // namespace security
