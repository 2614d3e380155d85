/*
 * Builds HTTP request and response heads and keeps their header fields as an ordered vector of
 * name and value pairs, with names matched without regard to ASCII case. Every writer first checks
 * that the name is a token and the value holds no CR, LF or NUL, so stored lines can be sent as
 * they are. Readers either scan the lines in order or join repeated values with ", ". Free helpers
 * give a status code's reason phrase and escape text for a quoted header parameter.
 */
#include "platform/net/http_message.h"

#include <array>
#include <unordered_map>

#include "platform/base/ascii.h"
#include "platform/base/placement_hash.h"

namespace net {

// A message is made with room for the header lines of a usual request or reply, taken at once.
HTTPMessage HTTPMessage::request(std::string method, base::URL url, std::string version) {
  HTTPMessage m;
  m.isRequest_ = true;
  m.method_ = std::move(method);
  m.url_ = std::move(url);
  m.version_ = std::move(version);
  m.fields_.reserve(8);
  return m;
}

HTTPMessage HTTPMessage::response(int statusCode, std::string statusLine, std::string version) {
  HTTPMessage m;
  m.statusCode_ = statusCode;
  m.statusLine_ = std::move(statusLine);
  m.version_ = std::move(version);
  m.fields_.reserve(8);
  return m;
}

namespace {
// Which bytes may stand in a token: visible ASCII but the separators.
constexpr std::array<bool, 256> kTokenBytes = [] {
  std::array<bool, 256> table{};
  // Bytes 33 to 126 start as allowed; space, DEL, control bytes and bytes from 128 up stay false.
  for (int c = 33; c < 127; ++c) table[c] = true;
  for (unsigned char c : std::string_view("()<>@,;:\\\"/[]?={}")) table[c] = false;
  return table;
}();
}  // namespace

bool HTTPMessage::listHasToken(std::string_view list, std::string_view token) {
  auto trimmed = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  // Each comma-separated piece is trimmed and compared; with no comma left, substr takes the whole
  // rest. For "keep-alive, Upgrade" and "upgrade", the second piece trims to "Upgrade" and
  // matches, so the result is true. An empty list gives false.
  while (!list.empty()) {
    size_t comma = list.find(',');
    if (base::equalsIgnoringASCIICase(trimmed(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

bool HTTPMessage::isToken(std::string_view s) {
  // An empty name is not a token, so it can never be stored.
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!kTokenBytes[c]) return false;
  return true;
}

bool HTTPMessage::isSafeValue(std::string_view s) {
  for (char c : s)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

bool HTTPMessage::setHeaderField(std::string_view name, std::string_view value) {
  if (!isToken(name) || !isSafeValue(value)) return false;
  // The first line with the name takes the new value in place; each later match is erased, and
  // erase returns the next iterator, so the loop does not advance there.
  bool placed = false;
  for (auto it = fields_.begin(); it != fields_.end();) {
    if (base::equalsIgnoringASCIICase(it->first, name)) {
      if (!placed) {
        it->second.assign(value);
        placed = true;
        ++it;
      } else {
        it = fields_.erase(it);
      }
    } else {
      ++it;
    }
  }
  // With no earlier line for the name, the field goes last, spelled as given here.
  if (!placed) fields_.emplace_back(std::string(name), std::string(value));
  return true;
}

bool HTTPMessage::addHeaderField(std::string_view name, std::string_view value) {
  if (!isToken(name) || !isSafeValue(value)) return false;
  fields_.emplace_back(std::string(name), std::string(value));
  return true;
}

void HTTPMessage::removeHeaderField(std::string_view name) {
  // Drops every line with the name, whatever its spelling.
  std::erase_if(fields_, [&](const Field& f) { return base::equalsIgnoringASCIICase(f.first, name); });
}

std::optional<std::string> HTTPMessage::headerField(std::string_view name) const {
  std::optional<std::string> out;
  for (const auto& f : fields_) {
    if (!base::equalsIgnoringASCIICase(f.first, name)) continue;
    // Lines "Accept: a" then "accept: b" give "a, b" for any spelling of the name asked for.
    if (out) {
      out->append(", ");
      out->append(f.second);
    } else {
      out = f.second;
    }
  }
  return out;
}

bool HTTPMessage::hasHeaderField(std::string_view name) const {
  for (const auto& f : fields_)
    if (base::equalsIgnoringASCIICase(f.first, name)) return true;
  return false;
}

std::vector<HTTPMessage::Field> HTTPMessage::mergedHeaderFields() const {
  // A few lines are searched in order; more are indexed by the lower-cased name (a hostile reply may
  // carry thousands of lines).
  constexpr size_t kIndexFrom = 16;
  // Up to 16 lines the linear search costs little; above that, a scan for each line would grow
  // with the square of the count.
  const bool indexed = fields_.size() > kIndexFrom;
  std::vector<Field> out;
  out.reserve(fields_.size());
  std::unordered_map<std::string, size_t, base::PlacementHash> index;
  for (const auto& f : fields_) {
    // at equal to out.size() means a name not seen yet.
    size_t at = out.size();
    if (indexed) {
      // emplace keeps an existing entry, so a repeat gets the index of its first spelling, and a
      // new name gets out.size() and is pushed below.
      at = index.emplace(base::asciiLower(f.first), out.size()).first->second;
    } else {
      for (size_t i = 0; i < out.size(); ++i) {
        if (base::equalsIgnoringASCIICase(out[i].first, f.first)) {
          at = i;
          break;
        }
      }
    }
    if (at == out.size()) {
      out.push_back(f);
    } else {
      out[at].second.append(", ");
      out[at].second.append(f.second);
    }
  }
  return out;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    default:
      return "Unknown";
  }
}

std::string quotedHeaderParameter(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Each of the four bytes becomes three, so a"b is written as a%22b; every other byte is copied
    // unchanged.
    if (c == '"') {
      out += "%22";
    } else if (c == '\\') {
      out += "%5C";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace net
