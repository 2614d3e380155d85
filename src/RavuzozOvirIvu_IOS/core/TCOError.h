#pragma once
// TCOError: the kit-wide last errors (code and text): the login's, replaced by each refusal of a login,
// and the QQ messaging path's. Each record is made on its first write and lives for the process.
// Main thread only.

#include <cstdint>
#include <optional>
#include <string>

class TCOError {
 public:
  static void setLastOAuthError(int32_t code, const std::optional<std::string>& message);
  // The last login error's text; none before any error.
  static std::optional<std::string> getLastOAuthError();
  // The last login error's code; none before any error.
  static std::optional<int32_t> getLastOAuthErrorCode();
  static void setLastQQApiError(int32_t code, const std::optional<std::string>& message);
  static std::optional<std::string> getLastQQApiError();
  static void resetForTesting();
};
