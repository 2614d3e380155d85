#include "src/QQServices/URLTools.h"

#include "platform/base/strings.h"
#include "platform/base/url.h"

namespace {

// The escape set of GetURLWithParam: U+2019 stands where the apostrophe would, and "@" is left out.
std::string escapeForURLTools(std::string_view s) {
  // The set's ASCII characters are escaped by the platform; U+2019 is not legal in a URL, so it is
  // escaped anyway, and the apostrophe and "@" (legal) stay.
  return base::percentEscape(s, nullptr, "!*();:&=+$,/?%#[]");
}

}  // namespace

std::string rezevazParamText(const base::Value& value) {
  if (value.isString()) return value.str();
  return value.description();
}

std::optional<std::string> URLTools::GetURLWithParam(const std::optional<std::string>& url,
                                                     const base::Dictionary* params) {
  if (!url) return std::nullopt;
  std::string out = *url;
  if (!params) return out;
  bool first = true;
  params->enumerate([&](const base::Value& key, const base::Value& value) {
    out += first ? "?" : "&";
    first = false;
    out += rezevazParamText(key);
    out += "=";
    out += escapeForURLTools(rezevazParamText(value));
    return true;
  });
  return out;
}

std::string URLExtend::trim(std::string_view s) {
  return base::trim(s);
}

std::string URLExtend::stringByEncodeUrl(std::string_view s) {
  return OAURLEncoding::URLEncodedString(OAURLEncoding::URLDecodedString(s));
}

std::shared_ptr<base::Dictionary> URLExtend::dictionaryByParseUrlFromSeparator(std::string_view s,
                                                                               std::string_view separator) {
  auto dict = base::Dictionary::create();
  size_t at = separator.empty() ? std::string_view::npos : s.find(separator);
  if (at == std::string_view::npos) return dict->copy();
  std::string_view query = s.substr(at + separator.size());
  for (const base::URLField& field : base::firstOfEachName(base::fieldsOf(query))) {
    // Decoded as OAURLEncoding::URLDecodedString decodes: a malformed escape stays as written.
    if (!field.hasValue || field.name.empty() || field.rawValue.find('=') != std::string::npos) continue;
    dict->setObject(base::Value(field.value), base::Value(field.name));
  }
  return dict->copy();
}

std::string OAURLEncoding::URLEncodedString(std::string_view s) {
  return base::percentEscape(s, nullptr, kRezevazQueryEscapes);
}

std::string OAURLEncoding::URLDecodedString(std::string_view s) {
  return base::percentUnescapeLenient(s);
}
