#pragma once
// base::URL: a parsed URL, as a value (cheap to copy, immutable, safe to share between threads).
//
// Parsing is strict, as the phone's: text holding a space, a control character, a non-ASCII
// character, one of "\"<>\\^`{|}" or a malformed percent escape is no URL; otherwise it follows the
// generic syntax (scheme ":" ["//" authority] path ["?" query] ["#" fragment]), where a relative
// reference (no scheme) is a URL too. Two leniencies keep text that percentEscape leaves alone
// parseable: "[" and "]" may stand in the path, query and fragment, and "#" in the fragment.
// Parsing takes time linear in the text and never fails other than by answering none.
//
// Components keep the text as written: scheme() keeps its case (compare schemes with
// compareCaseInsensitive; isFileURL does), host() keeps its case. absoluteString() is the text
// parsed, so parse(u.absoluteString()) == u.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class URL {
 public:
  static std::optional<URL> parse(std::string_view text);
  // Resolves a reference against an absolute base (the base of a redirect's Location), strictly
  // by the generic rules: a reference with a scheme is taken whole, dot segments are removed.
  // None when the base has no scheme or the reference is no URL.
  static std::optional<URL> resolve(const URL& base, std::string_view reference);
  // "file://" and the path, escaped; a relative path is taken from the current directory.
  static URL fileURL(std::string_view path);

  const std::string& absoluteString() const { return text_; }
  // As written; empty for a relative reference.
  std::string scheme() const { return std::string(view(scheme_)); }
  // Without the brackets of an IPv6 literal; empty when there is no authority.
  std::string host() const;
  // None when absent or empty ("http://a:/").
  std::optional<int> port() const { return port_ < 0 ? std::nullopt : std::optional<int>(port_); }
  // Percent-decoded (bytes that are not UTF-8 read as U+FFFD); none when the authority has no
  // user info (no password: no ":" in it).
  std::optional<std::string> user() const;
  std::optional<std::string> password() const;
  // The path percent-decoded, without a trailing "/" unless it is "/" itself: "http://a/b/" has
  // "/b". Empty for a URL with a scheme whose path does not begin with "/" ("mailto:x@y"), and
  // when the path does not decode to valid UTF-8 (rawPath() still has it).
  std::string path() const;
  std::string rawPath() const { return std::string(view(path_)); }
  // As written, without "?" and "#"; none when absent, empty when the mark ends the part.
  std::optional<std::string> query() const { return optionalView(query_); }
  std::optional<std::string> fragment() const { return optionalView(fragment_); }
  // Everything after "scheme:"; the whole text of a relative reference.
  std::string resourceSpecifier() const;
  // The last component of path(): "/" for the root, empty for an empty path.
  std::string lastPathComponent() const;
  // The text after the last "." of lastPathComponent(), unless that "." begins it.
  std::string pathExtension() const;
  // The path with "/" and the escaped component added; query and fragment are kept.
  URL URLByAppendingPathComponent(std::string_view component) const;
  // The query with "name=value" added, both form-encoded (percentEscapeForQuery): after "&" when the
  // query holds anything, after a new "?" when there is none; the fragment stays last.
  URL URLByAppendingQueryItem(std::string_view name, std::string_view value) const;
  bool isFileURL() const;

  // The same text (the platform compares URLs by their text).
  bool operator==(const URL& other) const { return text_ == other.text_; }

 private:
  struct Part {
    size_t pos = 0, len = 0;
    bool present = false;
  };

  URL() = default;
  std::string_view view(Part p) const {
    return p.present ? std::string_view(text_).substr(p.pos, p.len) : "";
  }
  std::optional<std::string> optionalView(Part p) const {
    return p.present ? std::optional<std::string>(std::string(view(p))) : std::nullopt;
  }

  friend struct URLParser;
  std::string text_;
  Part scheme_, authority_, user_, password_, host_, path_, query_, fragment_;
  int port_ = -1;
};

// Whether two URLs have the same origin: the same scheme and host (ASCII case ignored) and the same
// port, a missing one read as the scheme's default (80 for http, 443 for https; other schemes have
// none). A URL without a host ("data:", "mailto:", a relative reference) has no origin: it is of the
// same origin as nothing.
bool sameOrigin(const URL& a, const URL& b);

// ---- Fields of a query or a fragment
//
// Every answer an address carries (a login's token, an authorisation's error, a share's result) is
// read here, field by field, so that no reader finds a name inside another ("error" in "xerror") or
// reads the same address another way than its siblings.

// One field: the text between two separators, split at its first "=".
struct URLField {
  std::string name;       // percent-decoded
  std::string value;      // percent-decoded; everything after the first "=", empty without one
  std::string rawValue;   // the value as written
  bool hasValue = false;  // the field holds "="
  // Name and value are valid escapes of UTF-8 text; when not, each is what percentUnescapeLenient
  // makes of it (a malformed escape stays as written), so it still has a name that matches nothing
  // it does not spell.
  bool decoded = true;
};
using URLFields = std::vector<URLField>;

// The fields of a query or a fragment (the text after its "?" or "#"), in order: split at every
// character of `separators`, empty pieces skipped.
URLFields fieldsOf(std::string_view queryOrFragment, std::string_view separators = "&");
// The fields of an address's query, then those of its fragment. The text is split as URL splits it
// (the query from the first "?" before any "#" up to that "#", the fragment from the first "#"), but
// any text is read, parsable or not.
URLFields fieldsOfAddress(std::string_view address);
// The query and the fragment of an address's text, split as fieldsOfAddress splits them; none when
// absent.
struct AddressTail {
  std::optional<std::string_view> query, fragment;
};
AddressTail tailOfAddress(std::string_view address);
// The first field whose whole name is `name` (ASCII case ignored when asked); null when none is.
const URLField* firstField(const URLFields& fields, std::string_view name, bool ignoringASCIICase = false);
// The first field of each name, in order: what a reader that keeps one value per name takes, so that
// no later field of a name replaces the first (a reader that refuses the first of a name leaves the
// name out rather than take a later one). `ignoringASCIICase`: names that differ only in case are one.
URLFields firstOfEachName(const URLFields& fields, bool ignoringASCIICase = false);

}  // namespace base
