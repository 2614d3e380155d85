#pragma once
// Kept for code that still names Base64 under security::; the codec is base::base64Encode /
// base::base64Decode (platform/base/base64.h). New code includes that header.

#include "platform/base/base64.h"

namespace security {

using base::base64Decode;
using base::Base64Decoding;
using base::base64Encode;

}  // namespace security
