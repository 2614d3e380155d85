/*
 * Masks secret field values in text and sorts field names by kind and scope. maskQuerySecrets
 * finds a separator with separatorAt, tries each kSecretFields name followed by its equals sign,
 * and ends the value with valueLength. A percent-encoded separator sets the `encoded` flag, which
 * then requires %3D as the equals sign and ends the value at %26 or %23.
 */
#include "platform/base/log_mask.h"

#include "platform/base/strings.h"

namespace base {
namespace {

bool startsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
  return text.size() - at >= prefix.size() &&
         compareCaseInsensitive(text.substr(at, prefix.size()), prefix) == 0;
}

// The length of the query separator at `at`, 0 when there is none; `encoded` tells a separator of a
// percent-encoded URL.
size_t separatorAt(std::string_view text, size_t at, bool* encoded) {
  *encoded = false;
  char c = text[at];
  if (c == '?') return 1;
  if (c == '&') return startsWithNoCase(text, at, "&amp;") ? 5 : 1;
  if (c == '\\' && startsWithNoCase(text, at, "\\u0026")) return 6;
  if (c == '%' && (startsWithNoCase(text, at, "%3F") || startsWithNoCase(text, at, "%26"))) {
    *encoded = true;
    return 3;
  }
  return 0;
}

// The length of the value that starts at `at`.
size_t valueLength(std::string_view text, size_t at, bool encoded) {
  size_t i = at;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      // A JSON-escaped slash stays in the value, so a token written a\/b runs four characters; any
      // other backslash, such as one before a closing quote, ends it.
      if (i + 1 < text.size() && text[i + 1] == '/') {
        i += 2;
        continue;
      }
      break;
    }
    if (c <= ' ' || c == 0x7f || c == '&' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>') break;
    // Only in an encoded URL; other percent escapes stay in the value.
    if (encoded && c == '%' && (startsWithNoCase(text, i, "%26") || startsWithNoCase(text, i, "%23"))) break;
    ++i;
  }
  return i - at;
}

}  // namespace

std::optional<SecretKind> secretKindOf(std::string_view name) {
  for (const SecretField& f : kSecretFields)
    if (compareCaseInsensitive(name, f.name) == 0) return f.kind;
  return std::nullopt;
}

// For example "code" is secret for Log and SignIn but not for Address; an unlisted name is secret
// nowhere.
bool isSecretField(std::string_view name, SecretScope scope) {
  const auto kind = secretKindOf(name);
  if (!kind) return false;
  switch (scope) {
    case SecretScope::Log:
      return true;
    case SecretScope::SignIn:
      return *kind == SecretKind::Token || *kind == SecretKind::SignInCode;
    case SecretScope::Address:
      return *kind == SecretKind::Token;
  }
  return false;
}

std::string maskQuerySecrets(std::string_view text) {
  std::string out;
  size_t copied = 0;  // text before this index is in `out` (or needs no copy yet)
  for (size_t i = 0; i < text.size();) {
    bool encoded = false;
    size_t sep = separatorAt(text, i, &encoded);
    if (sep == 0) {
      ++i;
      continue;
    }
    size_t nameAt = i + sep;
    size_t matched = 0;
    for (const SecretField& field : kSecretFields) {
      const std::string_view name = field.name;
      if (!startsWithNoCase(text, nameAt, name)) continue;
      size_t eqAt = nameAt + name.size();
      size_t eq = 0;
      if (encoded && startsWithNoCase(text, eqAt, "%3D"))
        eq = 3;
      else if (!encoded && eqAt < text.size() && text[eqAt] == '=')
        eq = 1;
      if (eq == 0) continue;
      size_t valueAt = eqAt + eq;
      size_t length = valueLength(text, valueAt, encoded);
      // An empty value is left as it is: matched stays 0 and the scan resumes at the name.
      if (length == 0) break;
      out.append(text.substr(copied, valueAt - copied));
      out.append(kNotShown);
      copied = valueAt + length;
      matched = copied;
      break;
    }
    // Tracing "a?code=12&x=1": the separator is at 1, the name at 2 and the value at 7 with length
    // 2, so out becomes "a?code=<not shown>" and the scan resumes at the "&" at 9.
    i = matched ? matched : nameAt;
  }
  // Every mask leaves copied past its value, so 0 here means nothing was masked.
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

}  // namespace base
