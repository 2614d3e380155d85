#pragma once
// The URLs that carry QQ messages between the app and the QQ client: "scheme://host/path?k=v&k=v".
//
// QQApiURLEncoder builds one from its parts and a dictionary of texts (in the dictionary's order).
// Every key and value is percent-escaped as a query argument (only ASCII letters, digits and "-._~"
// stay), so a value holding "&", "=", "+" or "#" stays one value and cannot add or replace a field
// (a file name of "x&callback_name=QQ00000000" cannot redirect the answer).
//
// QQApiURLDecoder reads one back: scheme, host and path as the URL has them, and the query's fields
// (base::fieldsOf), the first of each name: the key is the text before the first "=" and the value
// all the rest (a name whose first field has no "=" is left out, no later field replaces the first);
// both are percent-decoded, "+" staying "+" (the Base64
// texts of older senders that escaped nothing read as they are). A URL that does not parse, or whose
// query holds a malformed escape or escaped bytes that are not UTF-8, gives no decoder.
//
// Pure functions of their input; any thread.

#include <memory>
#include <optional>
#include <string>

#include "platform/base/collections.h"

class QQApiURLEncoder {
 public:
  // The URL text; none without a scheme or when the parts make no URL.
  static std::optional<std::string> urlWithScheme(const std::optional<std::string>& scheme,
                                                  const std::optional<std::string>& host,
                                                  const std::optional<std::string>& path,
                                                  const std::shared_ptr<base::Dictionary>& queryItem);
};

class QQApiURLDecoder {
 public:
  // Null for none or a malformed URL.
  static std::shared_ptr<QQApiURLDecoder> decoderWithUrl(const std::optional<std::string>& url);

  std::optional<std::string> scheme;
  std::optional<std::string> host;              // none when the URL has no (or an empty) host
  std::optional<std::string> path;              // none when empty
  std::shared_ptr<base::Dictionary> queryItem;  // key to text, in the URL's order; empty when none
  // The query item's text, none when absent.
  std::optional<std::string> item(std::string_view key) const;
};
