#pragma once
// The secrets that travel in URL queries and form fields, and the scan that keeps them out of the
// log: every line base::log writes goes through maskQuerySecrets first, so a token is masked
// wherever it stands — in a URL of a message, in a JSON string (with "\/" for "/" and "\u0026" for
// "&"), in a form body, or percent-encoded inside another URL's query.
//
// Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace base {

inline constexpr const char* kNotShown = "<not shown>";

// The one list of the field names (of a query, a fragment, a form, a request's parameters, a JSON
// reply) whose values are secret, and what each may do. Every log mask reads it, and so does the rule
// for addresses that go out in clear (net::addressCarriesSecret) and each kit's request that decides
// whether it must go over TLS: a name added here is masked and refused everywhere at once.
enum class SecretKind {
  // A kit's credential that can be replayed (an access, refresh or pay token, a key that opens one):
  // never in a log, never in an address or a kit's request that goes out in clear.
  Token,
  // A kit's sign-in code or session key ("code", "skey"): never in a log, never in clear in a kit's
  // sign-in pages or requests, the only ones that carry them; elsewhere a "code" is a plain page's own
  // (an item's, a coupon's), which the app's browser loads in clear.
  SignInCode,
  // What names the user or the device, or what the hotspot's own portal hands over in clear (its
  // code, its session, the gateway's "token" or "netToken"): never in a log; an address may carry it
  // in clear.
  Private,
};
struct SecretField {
  std::string_view name;
  SecretKind kind;
};
inline constexpr SecretField kSecretFields[] = {
    {"access_token", SecretKind::Token},  {"accesstoken", SecretKind::Token},
    {"refresh_token", SecretKind::Token}, {"pay_token", SecretKind::Token},
    {"paytoken", SecretKind::Token},      {"keystr", SecretKind::Token},
    {"encrytoken", SecretKind::Token},    {"token_key", SecretKind::Token},
    {"oauth_token", SecretKind::Token},   {"token", SecretKind::Private},
    {"netToken", SecretKind::Private},    {"skey", SecretKind::SignInCode},
    {"code", SecretKind::SignInCode},     {"auth", SecretKind::Private},
    {"session", SecretKind::Private},     {"openid", SecretKind::Private},
    {"aid", SecretKind::Private},         {"sub", SecretKind::Private},
    {"phone", SecretKind::Private},       {"key_hash", SecretKind::Private},
};

// Where a secret is asked about: a log (every field of the list), a kit's sign-in page or request
// (tokens and sign-in codes), or any other address (tokens).
enum class SecretScope { Log, SignIn, Address };
// The kind of the field named `name` (any case), none when the list does not name it.
std::optional<SecretKind> secretKindOf(std::string_view name);
// Whether a field named `name` (any case) is secret where `scope` says.
bool isSecretField(std::string_view name, SecretScope scope);

// `text` with the value of every secret field of kSecretFields (any case) that follows a query separator
// ("?", "&", "&amp;", "\u0026", or "%3F"/"%26" with "%3D" inside an encoded URL) replaced by kNotShown. A
// value runs to the next separator, "#", a quote, "<", ">", white space or a control character, or a
// backslash that does not escape a "/". Other fields, and empty values, stay as they are.
std::string maskQuerySecrets(std::string_view text);

}  // namespace base
