/*
 * Forwards to the platform's query percent-escaping.
 */
#include "src/ZqUtils/UrlEncode.h"

#include "platform/base/strings.h"

std::string UrlEncode::encodeURL(std::string_view text) {
  return base::percentEscapeForQuery(text);
}
