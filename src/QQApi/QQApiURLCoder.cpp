/*
 * Builds and parses the kit's message URLs with the platform's percent-escaping and URL parser.
 * The encoder returns its text only if that text parses back as a URL, and the decoder rejects a
 * URL whose query holds any value that fails to decode.
 */
#include "src/QQApi/QQApiURLCoder.h"

#include "platform/base/strings.h"
#include "platform/base/url.h"

std::optional<std::string> QQApiURLEncoder::urlWithScheme(
    const std::optional<std::string>& scheme, const std::optional<std::string>& host,
    const std::optional<std::string>& path, const std::shared_ptr<base::Dictionary>& queryItem) {
  if (!scheme) return std::nullopt;
  std::string text = *scheme + "://" + base::percentEscape(host.value_or("")) +
                     base::percentEscape(path.value_or(""), nullptr, "?#");
  if (queryItem && queryItem->count() > 0) {
    text += '?';
    bool first = true;
    queryItem->forEach([&](const base::Value& key, const base::Value& value) {
      if (!first) text += '&';
      first = false;
      // A key or value that is not a string is written as its description text.
      text += base::percentEscapeForQuery(key.isString() ? key.stringView() : key.description());
      text += '=';
      text += base::percentEscapeForQuery(value.isString() ? value.stringView() : value.description());
    });
  }
  if (!base::URL::parse(text)) return std::nullopt;
  return text;
}

std::shared_ptr<QQApiURLDecoder> QQApiURLDecoder::decoderWithUrl(const std::optional<std::string>& url) {
  if (!url) return nullptr;
  auto parsed = base::URL::parse(*url);
  if (!parsed) return nullptr;
  auto decoder = std::make_shared<QQApiURLDecoder>();
  decoder->scheme = parsed->scheme();
  if (std::string host = parsed->host(); !host.empty()) decoder->host = std::move(host);
  if (std::string path = parsed->path(); !path.empty()) decoder->path = std::move(path);
  decoder->queryItem = base::Dictionary::create();
  const base::URLFields fields = base::fieldsOf(parsed->query().value_or(""));
  // A single bad escape in any valued field rejects the whole URL, even in a duplicate name that
  // would otherwise be dropped.
  for (const base::URLField& field : fields) {
    if (field.hasValue && !field.decoded) return nullptr;
  }
  for (const base::URLField& field : base::firstOfEachName(fields)) {
    // setObject takes the value first and the key second; fields with no "=" are skipped.
    if (field.hasValue) decoder->queryItem->setObject(base::Value(field.value), base::Value(field.name));
  }
  return decoder;
}

std::optional<std::string> QQApiURLDecoder::item(std::string_view key) const {
  const base::Value* v = queryItem ? queryItem->objectForKey(key) : nullptr;
  if (!v || !v->isString()) return std::nullopt;
  return v->str();
}
