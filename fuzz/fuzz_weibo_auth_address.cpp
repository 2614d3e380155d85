// Every address the authorisation page is about to load is outside input (the page, its redirects,
// whatever a link names). The parser may not crash, and its verdict must follow the pairs: a result is
// 0 or -3 with the parameters of the part that decided it; -3 only when that part names "error" and
// "error_code", 0 only when it names "access_token" and "expires_in"; no result when neither the part
// after the last "#" nor the one after the last "?" holds a complete pair. The whole input is the
// address.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/WeiboSDK/pages/WBSDKAuthorizeWebViewController.h"

namespace {

bool hasPair(const std::optional<std::string>& part, const char* a, const char* b) {
  return part && WeiboSDK::queryValueWithName(a, *part) && WeiboSDK::queryValueWithName(b, *part);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string address(reinterpret_cast<const char*>(data), size);
  const auto caught = WBSDKAuthorizeWebViewController::catchResult(address);
  const auto fragment = WBSDKAuthorizeWebViewController::fixedUrlStringFromURL(address, "#");
  const auto query = WBSDKAuthorizeWebViewController::fixedUrlStringFromURL(address, "?");
  const bool fragmentDecides =
      hasPair(fragment, "error", "error_code") || hasPair(fragment, "access_token", "expires_in");
  const auto& part = fragmentDecides ? fragment : query;
  const bool error = hasPair(part, "error", "error_code"),
             token = hasPair(part, "access_token", "expires_in");
  fuzz::check(caught.has_value() == (error || token));
  if (caught) {
    fuzz::check(caught->status == (error ? -3 : 0));
    fuzz::check(caught->info != nullptr);
  }
  return 0;
}
