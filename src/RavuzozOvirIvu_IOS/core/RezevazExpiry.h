#pragma once
// How every login road reads a grant's "expires_in" (the client's reply, the in-kit redirect, the
// browser's reply): absent, now + 30 days; "0", no end (the distant future); a positive whole number
// of seconds n, now + n; anything else (negative, not a number) is unreadable and the login fails.

#include <optional>

#include "platform/base/value.h"

inline constexpr double kRezevazDefaultExpirySeconds = 2592000.0;

// The expiry date, or none when the value is unreadable. `value` none means absent.
std::optional<double> rezevazExpiryFromExpiresIn(const base::Value& value, double now);
