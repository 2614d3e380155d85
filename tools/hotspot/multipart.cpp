/*
 * Reads multipart bodies by scanning for the "--boundary" delimiter. multipartBoundary() takes the
 * boundary from a Content-Type value. parseMultipart() then walks from delimiter to delimiter,
 * reading each part's header lines for its name, file name and content type and copying its bytes
 * up to the CRLF before the next delimiter. Any structural break gives nullopt for the whole body,
 * not the parts read so far.
 */
#include "tools/hotspot/multipart.h"

#include "platform/base/ascii.h"
#include "platform/base/strings.h"

namespace hotspot {

namespace {

// Strips a trailing '\r' as well as blanks, for lines cut off before their LF.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The value of `param` ("name", "filename") in a header value's "; param=\"value\"" list. A ";"
// inside a quoted value separates nothing.
std::optional<std::string> headerParam(std::string_view value, std::string_view param) {
  // Parameters are looked for only after a ';', so the leading token, such as the media type, is
  // never taken as one. A quote flips the flag, so a ';' between quotes separates nothing.
  bool quoted = false;
  for (size_t at = 0; at < value.size(); ++at) {
    if (value[at] == '"') quoted = !quoted;
    if (value[at] != ';' || quoted) continue;
    std::string_view rest = trim(value.substr(at + 1));
    // The name must be followed directly by '='. For example, asking for "name" in `form-data;
    // name="a"` yields "a".
    if (base::startsWithIgnoringASCIICase(rest, param) && rest.size() > param.size() &&
        rest[param.size()] == '=') {
      std::string_view v = rest.substr(param.size() + 1);
      // A quoted value ends at the next quote, or at the end when it is unclosed. An unquoted
      // value ends at the next ';' and is trimmed.
      if (!v.empty() && v.front() == '"') {
        size_t end = v.find('"', 1);
        return std::string(v.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
      }
      return std::string(trim(v.substr(0, v.find(';'))));
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> multipartBoundary(std::string_view contentType) {
  if (!base::startsWithIgnoringASCIICase(trim(contentType), "multipart/")) return std::nullopt;
  auto b = headerParam(contentType, "boundary");
  if (!b || b->empty()) return std::nullopt;
  return b;
}

std::optional<std::vector<MultipartPart>> parseMultipart(std::string_view body, std::string_view boundary) {
  if (boundary.empty()) return std::nullopt;
  const std::string delimiter = "--" + std::string(boundary);
  // Any text before the first delimiter is skipped.
  size_t at = body.find(delimiter);
  if (at == std::string_view::npos) return std::nullopt;
  std::vector<MultipartPart> parts;
  while (true) {
    at += delimiter.size();
    // A delimiter is followed either by "--", which ends the body, or by CRLF and a part's
    // headers; anything else is refused.
    if (body.substr(at, 2) == "--") return parts;  // the closing delimiter
    if (body.substr(at, 2) != "\r\n") return std::nullopt;
    at += 2;
    if (at == body.size()) return parts;  // a last delimiter without its closing "--"
    const size_t headEnd = body.find("\r\n\r\n", at);
    if (headEnd == std::string_view::npos) return std::nullopt;
    // The CRLF before the next delimiter belongs to the delimiter, not to the body. Setting at =
    // next + 2 then lands on the delimiter for the next round.
    const size_t next = body.find("\r\n" + delimiter, headEnd + 4);
    if (next == std::string_view::npos) return std::nullopt;
    // This is checked before the part is added, so a 65th part fails the whole body.
    if (parts.size() == kMaxMultipartParts) return std::nullopt;
    MultipartPart part;
    std::string_view head = body.substr(at, headEnd - at);
    while (!head.empty()) {
      size_t eol = head.find("\r\n");
      std::string_view line = head.substr(0, eol);
      head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view name = trim(line.substr(0, colon)), value = trim(line.substr(colon + 1));
      // A prefix match plus the exact length amounts to an exact, case-insensitive name match.
      // Lines without a colon are skipped.
      if (base::startsWithIgnoringASCIICase(name, "content-disposition") && name.size() == 19) {
        part.name = headerParam(value, "name").value_or("");
        part.filename = headerParam(value, "filename");
      } else if (base::startsWithIgnoringASCIICase(name, "content-type") && name.size() == 12) {
        part.contentType = std::string(value);
      }
    }
    part.body = std::string(body.substr(headEnd + 4, next - headEnd - 4));
    parts.push_back(std::move(part));
    at = next + 2;
  }
}

}  // namespace hotspot
