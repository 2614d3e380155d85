/*
 * Turns a batch's event texts into a report body and back. stawxoArrayText joins the texts into
 * one JSON array, stawxoFrameBody ciphers that text (compressing it first once it reaches the gzip
 * threshold), and stawxoUnframeBody undoes those steps for a received body within a size limit. On
 * failure the result is an empty optional, and the reason is written through the optional error
 * pointer.
 */
#include "src/Analytics/STAWXOFraming.h"

#include "platform/base/strings.h"
#include "src/Analytics/STAWXOHelper.h"

std::string stawxoArrayText(const std::vector<std::string>& texts) {
  // Room for two brackets, each text and one separator per text (one more than needed): {"a","bc"}
  // reserves 7 for "[a,bc]", and no texts gives "[]".
  size_t size = 2;
  for (const auto& t : texts) size += t.size() + 1;
  std::string out;
  out.reserve(size);
  out += '[';
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ',';
    out += texts[i];
  }
  out += ']';
  return out;
}

std::optional<STAWXOFramedBody> stawxoFrameBody(const std::string& text, std::string_view key,
                                                STAWXOFramingError* error) {
  STAWXOFramedBody framed;
  if (text.size() < kSTAWXOGzipThreshold) {
    framed.body = text;
    framed.contentEncoding = "rc4";
  } else {
    std::string compressed;
    if (STAWXOHelper::GZip(text, &compressed) != 0) {
      if (error) *error = STAWXOFramingError::GzipFailed;
      return std::nullopt;
    }
    auto n = static_cast<uint32_t>(text.size());
    framed.body.reserve(4 + compressed.size());
    // The length prefix is written most significant byte first, so a 300-byte text gives 00 00 01
    // 2C.
    for (int shift = 24; shift >= 0; shift -= 8) framed.body += static_cast<char>((n >> shift) & 0xff);
    framed.body += compressed;
    framed.contentEncoding = "rc4,gzip";
  }
  // The cipher runs over the prefix as well as the compressed bytes.
  if (!STAWXOHelper::ChiperRC4(framed.body, key)) {
    if (error) *error = STAWXOFramingError::BadKey;
    return std::nullopt;
  }
  return framed;
}

std::optional<std::string> stawxoUnframeBody(const std::string& body, const std::string& encoding,
                                             std::string_view key, size_t maxText,
                                             STAWXOFramingError* error) {
  auto fail = [&](STAWXOFramingError e) -> std::optional<std::string> {
    if (error) *error = e;
    return std::nullopt;
  };
  std::string plain = body;
  if (!STAWXOHelper::ChiperRC4(plain, key)) return fail(STAWXOFramingError::BadKey);
  std::string lower = base::lowercaseString(encoding);
  if (lower == "rc4") {
    if (plain.size() > maxText) return fail(STAWXOFramingError::TooLarge);
    return plain;
  }
  if (lower != "rc4,gzip") return fail(STAWXOFramingError::UnknownEncoding);
  if (plain.size() < 4) return fail(STAWXOFramingError::Truncated);
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n = (n << 8) | static_cast<uint8_t>(plain[static_cast<size_t>(i)]);
  if (n > maxText) return fail(STAWXOFramingError::TooLarge);
  std::string text;
  // One byte of room beyond the declared length lets inflate report the stream's end after exactly
  // n bytes; a longer stream then fails as BadGzip or LengthMismatch.
  if (STAWXOHelper::GUnzip(plain.substr(4), &text, static_cast<size_t>(n) + 1) != 0)
    return fail(STAWXOFramingError::BadGzip);
  if (text.size() != n) return fail(STAWXOFramingError::LengthMismatch);
  return text;
}
