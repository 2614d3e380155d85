// The Weibo host's answers to the SMS log-in's send and submit calls are outside input. They may not
// crash the kit, and what the screen makes of them must follow what they hold: anything but a JSON
// object is ignored; an object with "error" is an error (a submit's text for error code 21331 holds no
// digit); any other object is stored (send) or becomes a status-0 response carrying the phone and the
// answer's keys (submit). The first byte picks the call, the rest is the answer text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "src/WeiboSDK/core/WBBaseRequest.h"
#include "src/WeiboSDK/core/WBSDKJSONCodec.h"
#include "src/WeiboSDK/pages/WBMessageRegisterViewController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool submit = data[0] & 1;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const WBSmsReply reply = WBMessageRegisterViewController::readSmsReply(submit, text);
  const base::Value parsed = WBSDKJSONCodecDeserializing::weibosdk_objectFromWBSDKJSONString(text);
  const base::Dictionary* object = parsed.dictionary();
  if (!object) {
    fuzz::check(reply.kind == WBSmsReply::Kind::Ignored && !reply.answer);
    return 0;
  }
  fuzz::check(reply.answer && reply.answer->count() == object->count());
  const bool error = object->objectForKey("error") != nullptr;
  using Kind = WBSmsReply::Kind;
  fuzz::check(reply.kind == (submit ? (error ? Kind::SubmitError : Kind::SubmitSuccess)
                                    : (error ? Kind::SendError : Kind::SendStored)));
  if (reply.kind == Kind::SubmitError && object->valueForKey("error_code").longLongValue() == 21331)
    fuzz::check(reply.message.find_first_of("0123456789") == std::string::npos);
  if (reply.kind == Kind::SubmitSuccess) {
    auto response =
        WBMessageRegisterViewController::authorizeResponse(*reply.answer, base::Value("13800138000"), 0);
    fuzz::check(response->statusCode == WBResponseStatusSuccess);
    fuzz::check(response->userInfo->valueForKey("phone").str() == "13800138000");
    fuzz::check(response->userInfo->count() == object->count() + (object->objectForKey("phone") ? 0 : 1));
  }
  return 0;
}
