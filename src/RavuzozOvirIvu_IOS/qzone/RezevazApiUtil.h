#pragma once
// Helpers of the QZone message transport: RezevazApiUtil (MD5 text, the package's URL schemes of a
// URL type, query building) and RezevazUrlDecoder (a URL split into scheme, host, path and its raw
// query). Any thread.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"

class RezevazApiUtil {
 public:
  // MD5 of the UTF-8 bytes as 32 lower-case hexadecimal digits; none for none.
  static std::optional<std::string> md5(const std::optional<std::string>& text);
  // Whether `text` has exactly that form (the only pasteboard type the transport makes).
  static bool isMd5Text(const std::string& text);
  // The "CFBundleURLSchemes" of the main bundle's first "CFBundleURLTypes" entry whose
  // "CFBundleURLName" is `name` (entries that are not dictionaries are skipped); none when there is
  // no such entry or the types are no array.
  static std::optional<std::vector<std::string>> scheme(const std::string& name);
  // The base, then "?" before the first pair and "&" before the others: the key as it is, "=", the
  // value escaped (the characters illegal in URLs and "!*’();:&=+$,/?%#[]"). None for no base.
  static std::optional<std::string> GetURLWithParam(const std::optional<std::string>& base,
                                                    const base::Dictionary* params);
};

class RezevazUrlDecoder {
 public:
  // None for no URL or text that is no URL.
  static std::shared_ptr<RezevazUrlDecoder> decoderWithUrl(const std::optional<std::string>& url);

  std::string scheme;
  std::string host;
  // Without its leading "/"; none when shorter than 2 characters.
  std::optional<std::string> path;
  // The query's fields (base::fieldsOf), the first of each name: the name decoded to the value as
  // written (not unescaped); a name whose first field has no "=" is left out.
  std::map<std::string, std::string> queryItem;
};
