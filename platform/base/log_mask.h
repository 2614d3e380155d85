#pragma once
// The secrets that travel in URL queries and form fields, and the scan that keeps them out of the
// log: every line base::log writes goes through maskQuerySecrets first, so a token is masked
// wherever it stands — in a URL of a message, in a JSON string (with "\/" for "/" and "\u0026" for
// "&"), in a form body, or percent-encoded inside another URL's query.
//
// Pure functions; any thread.

#include <span>
#include <string>
#include <string_view>

namespace base {

inline constexpr const char* kNotShown = "<not shown>";

// True for the query and form field names whose values never reach the log (any case): "token"
// (a gateway's log-in token, a net token), "auth" (a portal's code) and "session".
bool isSecretQueryField(std::string_view name);

// `text` with the value of every secret field (and of every field named in `moreFields`, any case)
// that follows a query separator ("?", "&", "&amp;", "\u0026", or "%3F"/"%26" with "%3D" inside an
// encoded URL) replaced by kNotShown. A value runs to the next separator, "#", a quote, "<", ">",
// white space or a control character, or a backslash that does not escape a "/". Other fields, and
// empty values, stay as they are.
std::string maskQuerySecrets(std::string_view text, std::span<const std::string_view> moreFields = {});

}  // namespace base
