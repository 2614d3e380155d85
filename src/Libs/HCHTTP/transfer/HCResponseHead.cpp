/*
 * Fills and reads a reply's head across threads: strings, header fields and cookies sit under one
 * lock, while status code, encoding and length are atomic outside it. take copies a reply's head,
 * clearForNewRun drops the fields and length, and takeCookies and takeEncoding derive values from
 * fields already taken. Content-Type values are parsed by mediaTypeParameter, which walks the
 * parameters after the first ";" and honours quoted strings.
 */
#include "src/Libs/HCHTTP/transfer/HCResponseHead.h"

#include <algorithm>

#include "platform/base/ascii.h"
#include "platform/base/strings.h"
#include "src/Libs/HCHTTP/transfer/HCHTTPResponseHeaders.h"

void HCResponseHead::take(const net::HTTPMessage& message) {
  // Fields are merged before the lock is taken, so the lock covers only the assignments.
  auto fields = message.mergedHeaderFields();
  {
    std::lock_guard lock(mu_);
    headers_.assign(std::move(fields));
    hasHeaders_ = true;
    statusMessage_ = message.statusLine();
    version_ = message.version();
  }
  // The status code is stored after the lock is released, so a reader may briefly see the new
  // fields with the old code.
  statusCode_ = message.statusCode();
}

void HCResponseHead::clearForNewRun() {
  // The atomic length is reset outside the lock; status line, version and cookies stay.
  contentLength_ = 0;
  std::lock_guard lock(mu_);
  headers_.clear();
  hasHeaders_ = false;
}

std::string HCResponseHead::statusMessage() const {
  std::lock_guard lock(mu_);
  return statusMessage_;
}

std::string HCResponseHead::version() const {
  std::lock_guard lock(mu_);
  return version_;
}

bool HCResponseHead::hasHeaders() const {
  std::lock_guard lock(mu_);
  return hasHeaders_;
}

HCHeaderMap HCResponseHead::headers() const {
  std::lock_guard lock(mu_);
  // hasHeaders_ decides, not whether headers_ is empty, so a head between runs answers an empty
  // map.
  return hasHeaders_ ? headers_ : HCHeaderMap();
}

std::optional<std::string> HCResponseHead::header(std::string_view name) const {
  std::lock_guard lock(mu_);
  if (!hasHeaders_) return std::nullopt;
  return headers_.get(name);
}

void HCResponseHead::setHeaders(HCHeaderMap headers) {
  std::lock_guard lock(mu_);
  headers_ = std::move(headers);
  hasHeaders_ = true;
}

bool HCResponseHead::isCompressed() const {
  std::lock_guard lock(mu_);
  if (!hasHeaders_) return false;
  const std::string* encoding = headers_.find("Content-Encoding");
  return encoding && hchttp::detail::namesGzip(*encoding);
}

std::vector<net::Cookie> HCResponseHead::takeCookies(const std::vector<net::HTTPMessage::Field>& fields,
                                                     const base::URL& url) {
  // Set-Cookie lines are parsed outside the lock; only storing the result holds it.
  auto cookies = net::CookieStore::cookiesWithResponseHeaderFields(fields, url);
  std::lock_guard lock(mu_);
  cookies_ = cookies;
  return cookies;
}

std::vector<net::Cookie> HCResponseHead::cookies() const {
  std::lock_guard lock(mu_);
  return cookies_;
}

void HCResponseHead::takeEncoding(HCStringEncoding fallback) {
  HCStringEncoding encoding = HCStringEncodingNone;
  // Without a Content-Type field, or without a charset the table knows, encoding stays
  // HCStringEncodingNone and the fallback is taken.
  if (auto type = header("Content-Type")) encoding = charsetEncoding(*type);
  encoding_ = encoding ? encoding : fallback;
}

namespace {
bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The value of the first media-type parameter called `name` (any case) in `params`, the text after
// the type: parameters are separated by ";" outside quoted strings, a value is a token or a quoted
// string (backslash escapes the next character), blanks around names, "=" and values do not count.
// None when no parameter has that name or it has no value.
std::optional<std::string> mediaTypeParameter(std::string_view params, std::string_view name) {
  size_t i = 0;
  const size_t n = params.size();
  while (i < n) {
    // Empty parameters, as in ";;", are skipped.
    if (params[i] == ';') {
      ++i;
      continue;
    }
    size_t nameStart = i;
    while (i < n && params[i] != '=' && params[i] != ';') ++i;
    std::string_view key = trimBlanks(params.substr(nameStart, i - nameStart));
    // For "; flag; charset=x" the key "flag" has no "=", so the loop restarts at its ";" and goes
    // on to read "charset" with value "x".
    if (i == n || params[i] == ';') continue;  // a parameter without "=": no value
    ++i;
    while (i < n && isBlank(params[i])) ++i;
    std::string value;
    if (i < n && params[i] == '"') {
      // Inside quotes ";" does not end the value: for a="x;y" the value is x;y.
      for (++i; i < n && params[i] != '"'; ++i) {
        // A backslash is dropped and the next character kept, even a quote; a backslash that is
        // the last character is kept as it is.
        if (params[i] == '\\' && i + 1 < n) ++i;
        value += params[i];
      }
      while (i < n && params[i] != ';') ++i;  // the closing quote and anything after it
    } else {
      size_t valueStart = i;
      while (i < n && params[i] != ';') ++i;
      value = trimBlanks(params.substr(valueStart, i - valueStart));
    }
    // The key is compared only after its value is scanned, so each parameter is consumed whole and
    // the first match wins.
    if (base::equalsIgnoringASCIICase(key, name)) return value;
  }
  return std::nullopt;
}
}  // namespace

std::string HCResponseHead::mimeTypeAndEncoding(std::string_view contentType, HCStringEncoding* encoding) {
  if (encoding) *encoding = charsetEncoding(contentType);
  // Without ";" find gives npos and substr keeps the whole value.
  return base::trim(contentType.substr(0, contentType.find(';')));
}

HCStringEncoding HCResponseHead::charsetEncoding(std::string_view contentType) {
  size_t semi = contentType.find(';');
  if (semi == std::string_view::npos) return HCStringEncodingNone;
  // The substring starts at the ";", which the parser skips as an empty parameter.
  auto charset = mediaTypeParameter(contentType.substr(semi), "charset");
  return charset ? HCEncodingForIANACharset(*charset) : HCStringEncodingNone;
}
