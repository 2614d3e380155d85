// Every address the authorisation page is about to load is outside input (the page, its redirects,
// whatever a link names). The parser may not crash, and its verdict and its parameters must follow one
// reading of the part that decided: fields split at "&", "?" and "#", names in any case. A result is 0
// or -3; -3 when that part names "error" and "error_code", or names a token while the rest of the
// address names an error (the rest then decides); 0 only when it names "access_token" and
// "expires_in" with values that decode; no result when neither the part after the last "#" nor the one
// after the last "?" holds a complete pair. The parameters are the first field of each name of the
// deciding part, so a success always carries the token it was decided on. The whole input is the
// address.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "platform/base/url.h"
#include "src/WeiboSDK/pages/WBSDKAuthorizeWebViewController.h"

namespace {

base::URLFields fieldsOf(std::string_view text) {
  return base::fieldsOf(text, "&?#");
}

// An error stands in a text when fields of both names do, whatever they hold: a bare or undecodable
// "error" is still a refusal.
bool namesError(const base::URLFields& fields) {
  return base::firstField(fields, "error", true) && base::firstField(fields, "error_code", true);
}

const base::URLField* given(const base::URLFields& fields, const char* name) {
  const base::URLField* field = base::firstField(fields, name, true);
  return field && field->hasValue && field->decoded ? field : nullptr;
}

bool namesToken(const base::URLFields& fields) {
  return given(fields, "access_token") && given(fields, "expires_in");
}

std::string_view withoutPrefix(const std::optional<std::string>& part) {
  if (!part) return {};
  return std::string_view(*part).substr(std::string_view(kWBSDKAuthorizePlaceholderPrefix).size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string address(reinterpret_cast<const char*>(data), size);
  const auto caught = WBSDKAuthorizeWebViewController::catchResult(address);
  const auto fragment = WBSDKAuthorizeWebViewController::fixedUrlStringFromURL(address, "#");
  const auto query = WBSDKAuthorizeWebViewController::fixedUrlStringFromURL(address, "?");
  const base::URLFields fragmentFields = fieldsOf(withoutPrefix(fragment));
  const bool fragmentDecides = fragment && (namesError(fragmentFields) || namesToken(fragmentFields));
  const auto& part = fragmentDecides ? fragment : query;
  base::URLFields fields = fieldsOf(withoutPrefix(part));
  const bool error = part && namesError(fields), token = part && namesToken(fields);
  fuzz::check(caught.has_value() == (error || token));
  if (!caught) return 0;
  // A token in the deciding part is a success unless an error stands elsewhere in the query or the
  // fragment: a deny redirect's fields are a refusal wherever the redirect address put them.
  const size_t tail = address.find_first_of("?#");
  base::URLFields rest =
      fieldsOf(tail == std::string::npos ? "" : std::string_view(address).substr(tail + 1));
  if (!error && namesError(rest)) fields = std::move(rest);
  const bool refused = namesError(fields);
  fuzz::check(caught->status == (refused ? -3 : 0));
  fuzz::check(caught->info != nullptr);
  for (const char* name : {"access_token", "expires_in", "uid", "refresh_token", "error", "error_code"}) {
    const base::URLField* field = given(fields, name);
    const base::Value* value = caught->info->objectForKey(name);
    fuzz::check((value != nullptr) == (field != nullptr));
    if (value) fuzz::check(value->isString() && value->str() == field->value);
  }
  return 0;
}
