#pragma once
// Query strings of the QQ kits' requests: URLTools builds a query URL; URLExtend and OAURLEncoding
// are the kits' string helpers (escaping, unescaping, a query read back into a dictionary).
//
// Parameters are insertion-ordered dictionaries whose values are texts (anything else is written by
// its description). Any thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/collections.h"

// The characters a value is escaped for in the kits' queries and bodies.
inline constexpr const char* kRezevazQueryEscapes = "!*'();:@&=+$,/?%#[]";

class URLTools {
 public:
  // A copy of the URL, then "?" before the first pair and "&" before the others, each pair the key
  // as it is, "=" and the value escaped by the set "!*’();:&=+$,/?%#[]" (a right single quotation
  // mark, not the apostrophe, and no "@": both of those stay). A query already in the URL is not
  // looked for. None for no URL.
  static std::optional<std::string> GetURLWithParam(const std::optional<std::string>& url,
                                                    const base::Dictionary* params);
};

class URLExtend {
 public:
  // Without leading and trailing white space and line breaks.
  static std::string trim(std::string_view s);
  // Every escape removed (UTF-8), then escaped by kRezevazQueryEscapes.
  static std::string stringByEncodeUrl(std::string_view s);
  // The fields after the first `separator` (base::fieldsOf), the first of each name: one of exactly one
  // "=" with a non-empty name adds name and value unescaped (a name whose first field is not such a
  // pair is left out). Empty without the separator.
  static std::shared_ptr<base::Dictionary> dictionaryByParseUrlFromSeparator(std::string_view s,
                                                                             std::string_view separator);
};

class OAURLEncoding {
 public:
  // UTF-8 escaped by kRezevazQueryEscapes (and every byte not legal in a URL).
  static std::string URLEncodedString(std::string_view s);
  // Every escape removed; a malformed escape stays as written.
  static std::string URLDecodedString(std::string_view s);
};

// The text a parameter value is sent as: a text as it is, a number or other value by its description.
std::string rezevazParamText(const base::Value& value);
