#pragma once
// TCOError: the kit-wide last login error (code and text), replaced by each refusal. Main thread only.

#include <cstdint>
#include <optional>
#include <string>

class TCOError {
 public:
  static void setLastOAuthError(int32_t code, const std::optional<std::string>& message);
  // The last error's text; none before any error.
  static std::optional<std::string> getLastOAuthError();
  static void resetForTesting();
};
