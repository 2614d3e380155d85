/*
 * Parses URL text strictly into a URL value that keeps the text and records each component as an
 * offset and length into it. URLParser::parse first refuses the whole text on any forbidden byte
 * or malformed percent escape, then walks left to right through scheme, authority (user info, host
 * or bracketed IP literal, port), path, query and fragment, checking each against its own
 * characters. resolve, fileURL and the URLBy… builders assemble new text and hand it to parse
 * again, so what they return has passed the same checks. The rest splits a query or fragment into
 * name/value fields, decoding each strictly and falling back to lenient decoding.
 */
#include "platform/base/url.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#include <system_error>

#include "platform/base/ascii.h"
#include "platform/base/strings.h"

namespace base {

namespace {

bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isHex(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
  // strchr would match the string's terminator for NUL, so the c != 0 test keeps NUL from counting
  // as a sub-delimiter.
  return c != 0 && std::strchr("!$&'()*+,;=", c);
}
// "%" is allowed wherever escapes are; the whole text's escapes are checked first.
bool isPchar(char c) {
  return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '%';
}

template <class Pred>
bool all(std::string_view s, Pred p) {
  for (char c : s)
    if (!p(c)) return false;
  return true;
}

bool isIPv4(std::string_view s) {
  int parts = 0;
  size_t i = 0;
  while (true) {
    size_t start = i;
    int v = 0;
    while (i < s.size() && isDigit(s[i]) && i - start < 3) v = v * 10 + (s[i++] - '0');
    if (i == start || v > 255) return false;
    ++parts;
    if (i == s.size()) return parts == 4;
    if (s[i] != '.' || parts == 4) return false;
    ++i;
  }
}

// Counts the 16-bit groups of one side of "::"; -1 when malformed. An IPv4 tail counts 2 and is
// allowed only where `ipv4Tail`.
int countGroups(std::string_view s, bool ipv4Tail) {
  if (s.empty()) return 0;
  int groups = 0;
  size_t start = 0;
  while (true) {
    size_t colon = s.find(':', start);
    std::string_view g =
        s.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (colon == std::string_view::npos && ipv4Tail && g.find('.') != std::string_view::npos)
      return isIPv4(g) ? groups + 2 : -1;
    if (g.empty() || g.size() > 4 || !all(g, isHex)) return -1;
    ++groups;
    if (colon == std::string_view::npos) return groups;
    start = colon + 1;
  }
}

bool isIPLiteral(std::string_view s) {
  // The "v<hex>.<text>" form: dot < 2 demands at least one hex digit after "v", and dot + 1 ==
  // size refuses an empty tail.
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) {
    size_t dot = s.find('.');
    if (dot == std::string_view::npos || dot < 2 || dot + 1 == s.size()) return false;
    return all(s.substr(1, dot - 1), isHex) &&
           all(s.substr(dot + 1), [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; });
  }
  size_t dbl = s.find("::");
  if (dbl == std::string_view::npos) return countGroups(s, true) == 8;
  std::string_view left = s.substr(0, dbl), right = s.substr(dbl + 2);
  if (right.find("::") != std::string_view::npos) return false;
  int l = countGroups(left, false), r = countGroups(right, true);
  // "::" stands for at least one zero group, so the written groups total at most 7; "::1" gives 0
  // + 1, "::" alone 0 + 0.
  return l >= 0 && r >= 0 && l + r <= 7;
}

std::string decodeLenient(std::string_view s) {
  return percentUnescapeLenient(s);
}

// RFC 3986 5.2.4, in one pass over the input; each removal only scans back over the segment it
// drops, so the whole is linear.
std::string removeDotSegments(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  // Drops the last output segment with its leading "/"; with no "/" in the output the whole output
  // goes.
  auto popSegment = [&out] {
    size_t slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!in.empty()) {
    // Leading "../" and "./" can only begin a relative input; they are dropped without touching
    // the output.
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      // Removing two characters of "/./" leaves its final "/" to start the next segment: "/a/./b"
      // gives "/a" then "/b", so "/a/b".
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../")) {
      // "/a/b/../c": out is "/a/b", "/../c" becomes "/c" and the pop leaves "/a", so the result is
      // "/a/c".
      in.remove_prefix(3);
      popSegment();
    } else if (in == "/..") {
      in = "/";
      popSegment();
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // Copies one segment, with its leading "/" when it has one, up to the next "/" or the end.
      size_t next = in.find('/', in[0] == '/' ? 1 : 0);
      if (next == std::string_view::npos) next = in.size();
      out.append(in.substr(0, next));
      in.remove_prefix(next);
    }
  }
  return out;
}

}  // namespace

struct URLParser {
  static std::optional<URL> parse(std::string_view text, bool allowEmpty);
};

// allowEmpty lets resolve take "" as a reference meaning the base itself; URL::parse refuses it.
std::optional<URL> URLParser::parse(std::string_view text, bool allowEmpty) {
  if (text.empty() && !allowEmpty) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // As an unsigned char, c <= 0x20 catches controls and space, c >= 0x7F catches DEL and every
    // non-ASCII byte.
    if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c)) return std::nullopt;
    // Every "%" must be followed by two hex digits here, so the per-part character checks below
    // may accept a bare "%".
    if (c == '%' && (text.size() - i < 3 || !isHex(text[i + 1]) || !isHex(text[i + 2]))) return std::nullopt;
  }
  URL url;
  // Parts hold offsets, not views, so they stay right when the URL is copied or moved out of this
  // function.
  url.text_ = std::string(text);
  std::string_view s = url.text_;
  size_t i = 0;

  // Scheme: letters, digits, "+-." after a first letter, ended by ":".
  if (!s.empty() && isAlpha(s[0])) {
    size_t j = 1;
    while (j < s.size() && (isAlpha(s[j]) || isDigit(s[j]) || s[j] == '+' || s[j] == '-' || s[j] == '.')) ++j;
    // With no ":" after the run there is no scheme and i stays 0: "a.b/c" is read as a relative
    // path.
    if (j < s.size() && s[j] == ':') {
      url.scheme_ = {0, j, true};
      i = j + 1;
    }
  }

  if (s.substr(i).starts_with("//")) {
    size_t start = i + 2;
    size_t end = s.find_first_of("/?#", start);
    if (end == std::string_view::npos) end = s.size();
    url.authority_ = {start, end - start, true};
    std::string_view auth = s.substr(start, end - start);
    size_t hostStart = start;
    // User info ends at the first "@"; a second one falls in the host, whose characters exclude
    // "@", so the text is refused.
    size_t at = auth.find('@');
    if (at != std::string_view::npos) {
      std::string_view info = auth.substr(0, at);
      if (!all(info, [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '%'; }))
        return std::nullopt;
      size_t colon = info.find(':');
      if (colon == std::string_view::npos) {
        url.user_ = {start, at, true};
      } else {
        url.user_ = {start, colon, true};
        // The password is everything after the first ":" of the user info: "u:p:q@h" has user "u"
        // and password "p:q".
        url.password_ = {start + colon + 1, at - colon - 1, true};
      }
      hostStart = start + at + 1;
    }
    std::string_view hostport = s.substr(hostStart, end - hostStart);
    size_t portStart;
    if (!hostport.empty() && hostport[0] == '[') {
      size_t close = hostport.find(']');
      if (close == std::string_view::npos || !isIPLiteral(hostport.substr(1, close - 1))) return std::nullopt;
      // host_ keeps the brackets; host() strips them.
      url.host_ = {hostStart, close + 1, true};
      portStart = close + 1;
      // After "]" only a ":" and a port may follow.
      if (portStart < hostport.size() && hostport[portStart] != ':') return std::nullopt;
    } else {
      portStart = std::min(hostport.find(':'), hostport.size());
      if (!all(hostport.substr(0, portStart),
               [](char c) { return isUnreserved(c) || isSubDelim(c) || c == '%'; }))
        return std::nullopt;
      url.host_ = {hostStart, portStart, true};
    }
    if (portStart < hostport.size()) {
      std::string_view port = hostport.substr(portStart + 1);
      long value = 0;
      for (char c : port) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > 65535) return std::nullopt;
      }
      if (!port.empty()) url.port_ = static_cast<int>(value);
    }
    i = end;
  }

  size_t pathEnd = s.find_first_of("?#", i);
  if (pathEnd == std::string_view::npos) pathEnd = s.size();
  std::string_view path = s.substr(i, pathEnd - i);
  if (!all(path, [](char c) { return isPchar(c) || c == '/' || c == '[' || c == ']'; })) return std::nullopt;
  if (!url.scheme_.present) {
    // A relative path may not have ":" in its first segment: it would read as a scheme.
    size_t colon = path.find(':');
    // find('/') answers npos when there is no "/", so any ":" is refused then: "1a:b" (no scheme,
    // since it starts with a digit) is no URL.
    if (colon != std::string_view::npos && colon < path.find('/')) return std::nullopt;
  }
  url.path_ = {i, pathEnd - i, true};
  i = pathEnd;
  auto queryChar = [](char c) { return isPchar(c) || c == '/' || c == '?' || c == '[' || c == ']'; };
  if (i < s.size() && s[i] == '?') {
    size_t end = s.find('#', i + 1);
    if (end == std::string_view::npos) end = s.size();
    if (!all(s.substr(i + 1, end - i - 1), queryChar)) return std::nullopt;
    url.query_ = {i + 1, end - i - 1, true};
    i = end;
  }
  // Only "#" can stop the query scan, so the fragment takes the rest of the text, later "#"
  // included.
  if (i < s.size()) {  // s[i] == '#'
    if (!all(s.substr(i + 1), [&](char c) { return queryChar(c) || c == '#'; })) return std::nullopt;
    url.fragment_ = {i + 1, s.size() - i - 1, true};
  }
  return url;
}

std::optional<URL> URL::parse(std::string_view text) {
  return URLParser::parse(text, false);
}

std::optional<URL> URL::resolve(const URL& base, std::string_view reference) {
  if (!base.scheme_.present) return std::nullopt;
  std::optional<URL> r = URLParser::parse(reference, true);
  if (!r) return std::nullopt;
  // A reference with a scheme is returned as parsed when its path has no dot segments; otherwise
  // it is rebuilt below with them removed.
  if (r->scheme_.present) {
    std::string path = removeDotSegments(r->view(r->path_));
    if (path == r->view(r->path_)) return r;
  }

  std::string_view scheme = r->scheme_.present ? r->view(r->scheme_) : base.view(base.scheme_);
  // The authority comes from the reference when it has a scheme or its own authority, otherwise
  // from the base.
  const URL& authFrom = (r->scheme_.present || r->authority_.present) ? *r : base;
  std::string path;
  std::optional<std::string> query;
  if (r->scheme_.present || r->authority_.present) {
    path = removeDotSegments(r->view(r->path_));
    query = r->query();
  } else if (r->path_.len == 0) {
    path = std::string(base.view(base.path_));
    query = r->query_.present ? r->query() : base.query();
  } else {
    std::string_view rp = r->view(r->path_);
    if (rp[0] == '/') {
      path = removeDotSegments(rp);
    } else {
      std::string merged;
      std::string_view bp = base.view(base.path_);
      if (base.authority_.present && bp.empty()) {
        merged = "/";
      } else {
        size_t slash = bp.rfind('/');
        // The base path is kept through its last "/": base "/x/y" with "z" gives "/x/z"; with no
        // "/" nothing of the base is kept.
        if (slash != std::string_view::npos) merged = std::string(bp.substr(0, slash + 1));
      }
      merged += rp;
      path = removeDotSegments(merged);
    }
    query = r->query();
  }

  std::string text(scheme);
  text += ':';
  if (authFrom.authority_.present) {
    text += "//";
    text += authFrom.view(authFrom.authority_);
  } else if (path.starts_with("//")) {
    text += "/.";  // keeps the path from reading as an authority
  }
  text += path;
  if (query) text += '?' + *query;
  if (r->fragment_.present) text += '#' + std::string(r->view(r->fragment_));
  // The built text is parsed again, so resolve answers none when it fails the same checks as any
  // text.
  return parse(text);
}

URL URL::fileURL(std::string_view path) {
  std::string full(path);
  if (full.empty() || full[0] != '/') {
    std::error_code ec;
    // When the current directory cannot be read, the path is taken from "/".
    std::string cwd = std::filesystem::current_path(ec).string();
    if (ec) cwd = "/";
    if (cwd.empty() || cwd.back() != '/') cwd += '/';
    full = cwd + full;
  }
  std::optional<URL> url = parse("file://" + percentEscape(full, nullptr, "?#%[]"));
  return url ? *url : *parse("file:///");
}

std::string URL::host() const {
  std::string_view h = view(host_);
  // Only an IP literal host can begin with "[", since parse refuses "[" in any other host.
  if (h.size() >= 2 && h.front() == '[') h = h.substr(1, h.size() - 2);
  return std::string(h);
}

std::optional<std::string> URL::user() const {
  return user_.present ? std::optional<std::string>(decodeLenient(view(user_))) : std::nullopt;
}

std::optional<std::string> URL::password() const {
  return password_.present ? std::optional<std::string>(decodeLenient(view(password_))) : std::nullopt;
}

std::string URL::path() const {
  std::string_view raw = view(path_);
  // A scheme URL whose path does not begin with "/" (as in "mailto:x@y") has no path here.
  if (scheme_.present && !raw.starts_with("/")) return {};
  std::optional<std::string> decoded = percentUnescape(raw);
  if (!decoded) return {};
  if (decoded->size() > 1 && decoded->back() == '/') decoded->pop_back();
  return *decoded;
}

std::string URL::resourceSpecifier() const {
  // The scheme starts at offset 0, so its length plus one skips the ":".
  return scheme_.present ? text_.substr(scheme_.len + 1) : text_;
}

std::string URL::lastPathComponent() const {
  std::string p = path();
  if (p.size() <= 1) return p;
  // For a relative "b" with no "/", rfind gives npos and npos + 1 wraps to 0, giving the whole
  // "b"; "/a/b" gives "b".
  return p.substr(p.rfind('/') + 1);
}

std::string URL::pathExtension() const {
  std::string last = lastPathComponent();
  size_t dot = last.rfind('.');
  // dot == 0 leaves ".profile" with no extension; "a.tar.gz" gives "gz".
  if (dot == std::string::npos || dot == 0) return {};
  return last.substr(dot + 1);
}

URL URL::URLByAppendingPathComponent(std::string_view component) const {
  std::string_view raw = view(path_);
  std::string text = text_.substr(0, path_.pos);
  text += raw;
  if (raw.empty() ? authority_.present : raw.back() != '/') text += '/';
  text += percentEscape(component, nullptr, "?#%[]");
  // Whatever followed the path, query and fragment, is copied unchanged.
  text += text_.substr(path_.pos + path_.len);
  std::optional<URL> url = parse(text);
  return url ? *url : *this;
}

URL URL::URLByAppendingQueryItem(std::string_view name, std::string_view value) const {
  // The query ends at the fragment's "#", or with the text.
  const size_t end = fragment_.present ? fragment_.pos - 1 : text_.size();
  std::string text = text_.substr(0, end);
  if (!query_.present)
    text += '?';
  else if (query_.len > 0 && text.back() != '&')
    text += '&';
  text += percentEscapeForQuery(name) + "=" + percentEscapeForQuery(value);
  text += text_.substr(end);
  std::optional<URL> url = parse(text);
  return url ? *url : *this;
}

bool URL::isFileURL() const {
  // A relative reference views its absent scheme as "", so the present test also keeps "" from
  // matching.
  return compareCaseInsensitive(view(scheme_), "file") == 0 && scheme_.present;
}

bool sameOrigin(const URL& a, const URL& b) {
  if (a.host().empty() || b.host().empty()) return false;
  auto port = [](const URL& u) {
    // An explicit port wins; otherwise http and https take 80 and 443, and any other scheme -1, so
    // two such URLs without ports compare equal on this.
    if (auto p = u.port()) return *p;
    if (equalsIgnoringASCIICase(u.scheme(), "http")) return 80;
    if (equalsIgnoringASCIICase(u.scheme(), "https")) return 443;
    return -1;
  };
  return equalsIgnoringASCIICase(a.scheme(), b.scheme()) && equalsIgnoringASCIICase(a.host(), b.host()) &&
         port(a) == port(b);
}

namespace {

// Calls `piece` for each non-empty piece of `text` between the characters of `separators`.
template <typename F>
void forEachPiece(std::string_view text, std::string_view separators, F&& piece) {
  size_t at = 0;
  // Letting at reach text.size() handles the last piece; after it at becomes size + 1 and the loop
  // ends. "a&&b" gives "a" and "b".
  while (at <= text.size()) {
    const size_t end = std::min(text.find_first_of(separators, at), text.size());
    if (end > at) piece(text.substr(at, end - at));
    at = end + 1;
  }
}

// Counts exactly the pieces appendFields will make, so the reserve that uses it is exact.
size_t pieceCount(std::string_view text, std::string_view separators) {
  size_t count = 0;
  forEachPiece(text, separators, [&](std::string_view) { ++count; });
  return count;
}

void appendFields(URLFields& fields, std::string_view text, std::string_view separators) {
  forEachPiece(text, separators, [&](std::string_view piece) {
    const size_t eq = piece.find('=');
    const std::string_view name = piece.substr(0, eq);
    // Split at the first "=" only: "a=b=c" has name "a" and value "b=c"; "a" has an empty value
    // and hasValue false.
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    URLField field;
    // Name and value are decoded strictly and fall back to lenient decoding each on its own, but
    // decoded is true only when both decoded strictly.
    std::optional<std::string> strictName = percentUnescape(name), strictValue = percentUnescape(value);
    field.decoded = strictName && strictValue;
    field.name = strictName ? std::move(*strictName) : percentUnescapeLenient(name);
    field.value = strictValue ? std::move(*strictValue) : percentUnescapeLenient(value);
    field.rawValue = std::string(value);
    field.hasValue = eq != std::string_view::npos;
    fields.push_back(std::move(field));
  });
}

}  // namespace

// A field of one letter costs some fifty times its text: the list is sized once for its fields, so no
// room left by growth (or a copy made while growing) doubles that.
URLFields fieldsOf(std::string_view text, std::string_view separators) {
  URLFields fields;
  fields.reserve(pieceCount(text, separators));
  appendFields(fields, text, separators);
  return fields;
}

AddressTail tailOfAddress(std::string_view address) {
  AddressTail tail;
  const size_t hash = address.find('#');
  // "?" counts only before the first "#": "x#a?b" has no query and the fragment "a?b".
  const size_t mark = address.substr(0, hash).find('?');
  if (mark != std::string_view::npos)
    tail.query = address.substr(mark + 1, hash == std::string_view::npos ? hash : hash - mark - 1);
  if (hash != std::string_view::npos) tail.fragment = address.substr(hash + 1);
  return tail;
}

URLFields fieldsOfAddress(std::string_view address) {
  const AddressTail tail = tailOfAddress(address);
  const std::string_view query = tail.query.value_or(""), fragment = tail.fragment.value_or("");
  URLFields fields;
  fields.reserve(pieceCount(query, "&") + pieceCount(fragment, "&"));
  appendFields(fields, query, "&");
  appendFields(fields, fragment, "&");
  return fields;
}

URLFields firstOfEachName(const URLFields& fields, bool ignoringASCIICase) {
  URLFields out;
  std::set<std::string> seen;
  for (const URLField& field : fields) {
    // insert answers false for a name already seen, so only the first of each name is copied; the
    // key is lowercased when case is ignored.
    if (seen.insert(ignoringASCIICase ? asciiLower(field.name) : field.name).second) out.push_back(field);
  }
  return out;
}

// The pointer is into `fields` and stays valid only while that vector is not changed or destroyed.
const URLField* firstField(const URLFields& fields, std::string_view name, bool ignoringASCIICase) {
  for (const URLField& field : fields) {
    if (ignoringASCIICase ? equalsIgnoringASCIICase(field.name, name) : field.name == name) return &field;
  }
  return nullptr;
}

}  // namespace base
