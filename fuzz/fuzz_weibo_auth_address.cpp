// Every address the authorisation page is about to load is outside input (the page, its redirects,
// whatever a link names). The parser may not crash, and its verdict must follow the pairs: a result is
// 0 or -3 with the parameters of the part that decided it; -3 when that part names "error" and
// "error_code", or names a token while the rest of the address names an error; 0 only when it names
// "access_token" and "expires_in"; no result when neither the part
// after the last "#" nor the one after the last "?" holds a complete pair. The whole input is the
// address.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "platform/base/url.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/WeiboSDK/pages/WBSDKAuthorizeWebViewController.h"

namespace {

bool hasPair(const std::optional<std::string>& part, const char* a, const char* b) {
  return part && WeiboSDK::queryValueWithName(a, *part) && WeiboSDK::queryValueWithName(b, *part);
}

// An error stands in a text when fields of both names do, whatever they hold: a bare or undecodable
// "error" is still a refusal.
bool namesError(std::string_view text) {
  const base::URLFields fields = base::fieldsOf(text, "&?#");
  return base::firstField(fields, "error", true) && base::firstField(fields, "error_code", true);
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
  const bool fragmentDecides =
      (fragment && namesError(withoutPrefix(fragment))) || hasPair(fragment, "access_token", "expires_in");
  const auto& part = fragmentDecides ? fragment : query;
  const bool error = part && namesError(withoutPrefix(part)),
             token = hasPair(part, "access_token", "expires_in");
  fuzz::check(caught.has_value() == (error || token));
  if (caught) {
    // A token in the deciding part is a success unless an error stands elsewhere in the query or the
    // fragment: a deny redirect's fields are a refusal wherever the redirect address put them.
    const size_t tail = address.find_first_of("?#");
    const std::string rest = tail == std::string::npos ? "" : address.substr(tail + 1);
    const bool errorElsewhere = namesError(rest);
    fuzz::check(error ? caught->status == -3
                      : caught->status == 0 || (caught->status == -3 && errorElsewhere));
    fuzz::check(caught->info != nullptr);
  }
  return 0;
}
