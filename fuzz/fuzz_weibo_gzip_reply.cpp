// A Weibo host's gzipped reply is outside input: the kit inflates it (bounded) and reads the JSON
// inside. Nothing may crash; what inflates stays within the bound and deflates and inflates back to
// itself; a reply the kit compressed comes back exactly, and cut short anywhere never reads as a
// whole one; the reading gives an error exactly for an object with "error" (its text, its code, the
// object as user info), else the JSON value.
//
// Input: one flags byte, then the reply. Flag bit 0: the reply is first gzipped as the kit does it (at
// the level of bits 4..7), then cut at the position taken from bits 1..3 and the next byte, or (bit 1
// clear) left whole.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "src/WeiboSDK/core/WBSDKBase64.h"
#include "src/WeiboSDK/core/WBSDKJSONCodec.h"
#include "src/WeiboSDK/network/WBHttpRequest.h"

using fuzz::check;

namespace {

// Deflate expands at most about 1032:1; bounding the input keeps every run small and quick.
constexpr size_t kMaxReply = 16384;

void readReply(const std::string& plain) {
  base::ErrorPtr error;
  const base::Value result = WBHttpRequest::completionResult(plain, &error);
  const base::Value json = WBSDKJSONCodecDeserializing::weibosdk_objectFromWBSDKJSONData(base::Data(plain));
  const base::Value* text = json.isDictionary() ? json.dictionary()->objectForKey("error") : nullptr;
  if (!text) {
    check(!error && result == json);
    return;
  }
  check(error && result.isNil());
  check(error->domain() == (text->isString() ? text->str() : text->description()));
  check(base::Value(error->userInfo().mutableCopy()) == json);
  const base::Value* code = json.dictionary()->objectForKey("error_code");
  check(error->code() == (code ? static_cast<long>(code->longLongValue()) : 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxReply + 1) return 0;
  const uint8_t flags = data[0];
  std::string body(reinterpret_cast<const char*>(data + 1), size - 1);

  if (flags & 1) {
    const std::string original = body;
    auto zipped = WBSDKGZIP::wbsdk_gzippedDataWithCompressionLevel(original, (flags >> 4) / 15.0f);
    check(zipped.has_value() == !original.empty());
    if (!zipped) return 0;
    auto back = WBSDKGZIP::wbsdk_gunzippedData(zipped->view());
    check(back && back->view() == original);
    body = zipped->str();
    if (flags & 2) {
      const size_t at =
          (((flags >> 1) & 7) * 256 + (original.empty() ? 0 : uint8_t(original[0]))) % body.size();
      body.resize(at);
      check(!WBSDKGZIP::wbsdk_gunzippedData(body));
    }
  }

  const auto plain = WBSDKGZIP::wbsdk_gunzippedData(body);
  if (body.empty()) check(!plain);
  if (!plain) return 0;
  check(plain->size() <= WBSDKGZIP::kMaxGunzippedBytes);
  if (!plain->empty()) {
    auto again = WBSDKGZIP::wbsdk_gzippedData(plain->view());
    check(again.has_value());
    auto back = WBSDKGZIP::wbsdk_gunzippedData(again->view());
    check(back && *back == *plain);
  }
  readReply(plain->str());
  return 0;
}
