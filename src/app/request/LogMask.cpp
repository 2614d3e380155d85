/*
 * Masks secrets in text before it reaches the log: header names, form or query strings, and JSON
 * replies. Header names match a fixed list case-insensitively. Form fields and JSON members are
 * judged by base::isSecretField in the log scope. A secret value is replaced by kNotShown, while
 * its name and all the surrounding text are kept as they are.
 */
#include "src/app/request/LogMask.h"

#include <array>
#include <cctype>

#include "platform/base/log_mask.h"
#include "platform/base/strings.h"

namespace LogMask {
namespace {

template <size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
  for (std::string_view n : names)
    if (base::compareCaseInsensitive(name, n) == 0) return true;
  return false;
}

constexpr std::array<std::string_view, 4> kSecretHeaders = {"authorization", "proxy-authorization", "cookie",
                                                            "set-cookie"};

}  // namespace

bool isSecretHeader(std::string_view name) {
  return isOneOf(name, kSecretHeaders);
}

// Splits at each '&' and keeps every separator, so the output has as many fields as the input. For
// example, if pwd counts as secret, "user=a&pwd=b" becomes "user=a&pwd=" followed by kNotShown. A
// field without '=' is copied whole.
std::string maskForm(std::string_view form) {
  std::string out;
  out.reserve(form.size());
  while (true) {
    size_t amp = form.find('&');
    std::string_view field = form.substr(0, amp);
    size_t eq = field.find('=');
    if (eq != std::string_view::npos && base::isSecretField(field.substr(0, eq), base::SecretScope::Log)) {
      out.append(field.substr(0, eq + 1));
      out.append(kNotShown);
    } else {
      out.append(field);
    }
    if (amp == std::string_view::npos) return out;
    out.push_back('&');
    form.remove_prefix(amp + 1);
  }
}

// Only the query is masked, from just after the first '?' up to the next '#'. The path and the
// fragment are copied unchanged.
std::string maskURL(std::string_view url) {
  size_t start = url.find('?');
  if (start == std::string_view::npos) return std::string(url);
  size_t end = url.find('#', start);
  if (end == std::string_view::npos) end = url.size();
  return std::string(url.substr(0, start + 1)) + maskForm(url.substr(start + 1, end - start - 1)) +
         std::string(url.substr(end));
}

std::string maskJSON(std::string_view text) {
  // A scan over the text's strings: a string that is a member name followed by ":" and another
  // string is a name-value pair; only those values of the listed names are replaced.
  std::string out;
  out.reserve(text.size());
  std::string_view pendingName;  // the last string read, when it may be a member name
  size_t i = 0;
  auto readString = [&](size_t from) {  // index past the closing quote (or the end)
    size_t j = from + 1;
    while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
    return j < text.size() ? j + 1 : text.size();
  };
  bool masking = false;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      size_t end = readString(i);
      if (masking) {
        out.push_back('"');
        out.append(kNotShown);
        out.push_back('"');
        masking = false;
        pendingName = {};
      } else {
        out.append(text.substr(i, end - i));
        pendingName = end - i >= 2 ? text.substr(i + 1, end - i - 2) : std::string_view();
      }
      i = end;
      continue;
    }
    if (c == ':' && !pendingName.empty()) {
      masking = base::isSecretField(pendingName, base::SecretScope::Log);
      pendingName = {};
    } else if (!std::isspace(static_cast<unsigned char>(c))) {
      masking = false;
      pendingName = {};
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

}  // namespace LogMask
