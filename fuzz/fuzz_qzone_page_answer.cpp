// The answer URL of the kit's local page, as whatever page shows in the kit's window may navigate:
// only the exact rezevaz<app id> scheme is an answer; an answer's message is the URL's host, its
// result the path, and its JSON holds only fields of the query: a name and its value, each
// percent-decoded (read here with a decoder of the target's own), of a field with exactly one "=".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "src/RavuzozOvirIvu_IOS/facade/RezevazOAuth.h"

using fuzz::check;

namespace {

// "%XX" escapes as the bytes they name; none when a "%" starts no escape.
std::optional<std::string> decoded(std::string_view text) {
  auto hex = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || hex(text[i + 1]) < 0 || hex(text[i + 2]) < 0) return std::nullopt;
    out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
    i += 2;
  }
  return out;
}

// Whether a field of the query (split at "&", exactly one "=") decodes to this name and value.
bool aFieldOf(std::string_view query, const std::string& name, const std::string& value) {
  while (true) {
    const size_t end = query.find('&');
    const std::string_view piece = query.substr(0, end);
    const size_t eq = piece.find('=');
    if (eq != std::string_view::npos && piece.find('=', eq + 1) == std::string_view::npos &&
        decoded(piece.substr(0, eq)) == name && decoded(piece.substr(eq + 1)) == value)
      return true;
    if (end == std::string_view::npos) return false;
    query.remove_prefix(end + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string url(reinterpret_cast<const char*>(data), size);
  const std::string scheme = "rezevaz1104528960";
  auto answer = RezevazSocialPages::parsePageAnswer(url, scheme);
  const bool exact = url.rfind(scheme + ":", 0) == 0;
  check(answer.has_value() == exact);
  check(!RezevazSocialPages::parsePageAnswer(url, "").has_value());
  if (!answer) return 0;
  check(answer->json != nullptr);
  check(answer->message.empty() || url.find(answer->message) != std::string::npos);
  const std::string_view written(url);
  const size_t mark = written.find('?'), hash = written.find('#');
  const std::string_view query = mark == std::string_view::npos || mark > hash
                                     ? std::string_view()
                                     : written.substr(mark + 1, hash - mark - 1);
  answer->json->enumerate([&](const base::Value& key, const base::Value& value) {
    check(key.isString() && value.isString());
    check(aFieldOf(query, key.str(), value.str()));
    return true;
  });
  return 0;
}
