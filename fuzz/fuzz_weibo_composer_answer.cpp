// The share composer's answers are outside input: the share host's reply to the picture upload and
// the address the share page ends on. Nothing may crash; a picture reference comes only from a JSON
// object's "data" text, as it stands; only the close address ends the page, and its answer carries
// the address's values as they read, the auth fields from them, and success only for a zero "code".
// Input: the first byte picks the answer (bit 0: the address, else the upload's reply); an address
// is the rest after "weiboapp://browser/close?" (bit 1) or as it comes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "platform/base/strings.h"
#include "src/WeiboSDK/core/WBSDKJSONCodec.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/WeiboSDK/pages/WBSDKBasicWebViewController.h"
#include "src/WeiboSDK/pages/WBSDKComposerWebViewController.h"

using fuzz::check;

namespace {

std::optional<std::string> text(const base::Dictionary& d, const char* key) {
  const base::Value* v = d.objectForKey(key);
  if (!v || v->isNil()) return std::nullopt;
  return v->isString() ? v->str() : v->description();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!(data[0] & 1)) {
    const auto picture = WBSDKComposerWebViewController::pictureReference(rest);
    const base::Value reply = WBSDKJSONCodecDeserializing::weibosdk_objectFromWBSDKJSONString(rest);
    check(picture.has_value() == (reply.isDictionary() && reply["data"].isString()));
    if (picture) check(*picture == reply["data"]);
    check(!WBSDKComposerWebViewController::pictureReference(std::nullopt));
    return 0;
  }
  const std::string address =
      (data[0] & 2) ? std::string(WBSDKNormalWebViewController::kCloseURL) + "?" + rest : rest;
  const auto info = WBSDKComposerWebViewController::closeAddressInfo(address);
  check(info.has_value() ==
        (base::lowercaseString(address).rfind(WBSDKNormalWebViewController::kCloseURL, 0) == 0));
  if (!info) return 0;
  check(*info != nullptr);
  const auto response = WBSDKComposerWebViewController::responseWithInfo(*info);
  check(response && response->authResponse && base::Value(response->userInfo) == base::Value(*info));
  check(response->authResponse->userID == text(**info, "uid"));
  check(response->authResponse->accessToken == text(**info, "access_token"));
  check(response->authResponse->refreshToken == text(**info, "refresh_token"));
  const base::Value* code = (*info)->objectForKey("code");
  check(response->statusCode ==
        (code && WBSDKPages::codeIsZero(*code) ? WBResponseStatusSuccess : WBResponseStatusWebShareFailed));
  if (code && code->isString() && code->str() == "0") check(response->statusCode == WBResponseStatusSuccess);
  return 0;
}
