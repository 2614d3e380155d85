/*
 * Both parsers share one splitter that differs only in whether names and values go through
 * base::percentUnescapeLenient; field() scans the resulting list from the front, so with duplicate
 * names the earliest wins.
 */
#include "tools/hotspot/form.h"

#include "platform/base/strings.h"

namespace hotspot {

namespace {

FormFields split(std::string_view text, bool decode) {
  FormFields fields;
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view item = text.substr(0, amp);
    // With no '&' left, the rest is the last item and the text becomes empty, ending the loop;
    // "a=1&&b" gives ("a","1") and ("b",""), the empty middle item skipped below.
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (item.empty()) continue;
    // The first '=' splits, so "a=b=c" gives name "a" and value "b=c".
    size_t eq = item.find('=');
    std::string_view name = item.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    if (decode)
      fields.emplace_back(base::percentUnescapeLenient(name, true),
                          base::percentUnescapeLenient(value, true));
    else
      fields.emplace_back(std::string(name), std::string(value));
  }
  return fields;
}

}  // namespace

FormFields parseForm(std::string_view text) {
  return split(text, true);
}

FormFields parsePlain(std::string_view text) {
  return split(text, false);
}

std::optional<std::string> field(const FormFields& fields, std::string_view name) {
  for (const auto& [n, v] : fields)
    if (n == name) return v;
  return std::nullopt;
}

}  // namespace hotspot
