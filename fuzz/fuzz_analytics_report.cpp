// The usage analytics' report exchange from both ends. The first byte picks the road:
//  even: the bytes are a received report body (the hotspot world's collector reads it) under
//        "rc4" or "rc4,gzip" (bit 1): unframing answers the array text within its limit or says
//        why not; and the bytes as an array text frame and unframe back to themselves;
//  odd:  the bytes are the collector's reply as the app reads it (deciphered first when bit 1 is
//        set): a strict JSON object whose "cfg" items are decoded as the online configuration,
//        their content read again as the holder applies it, version texts compared.
// Nothing may crash, and a decoded item's content is a JSON object text.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "platform/base/strings.h"
#include "src/Analytics/STAWXOConfig.h"
#include "src/Analytics/STAWXODataConfig.h"
#include "src/Analytics/STAWXOFraming.h"
#include "src/Analytics/STAWXOHelper.h"
#include "src/Libs/JSONCodec/JSONCodec.h"

using fuzz::check;

namespace {

constexpr std::string_view kKey = "c81d4e0b7a93f265d0e8b14c7f2a9053";
constexpr size_t kLimit = 64 * 1024;

void readReport(const std::string& bytes, bool gzip) {
  STAWXOFramingError error{};
  auto text = stawxoUnframeBody(bytes, gzip ? "rc4,gzip" : "rc4", kKey, kLimit, &error);
  if (text)
    check(text->size() <= kLimit);
  else
    check(base::findErrorCode(kSTAWXOFramingErrorCodes, static_cast<long>(error)) != nullptr);

  auto framed = stawxoFrameBody(bytes, kKey);
  check(framed.has_value());
  auto back = stawxoUnframeBody(framed->body, framed->contentEncoding, kKey, bytes.size());
  check(back && *back == bytes);
}

void readReply(std::string bytes, bool enciphered) {
  if (enciphered) STAWXOHelper::ChiperRC4(bytes, kKey);
  base::ErrorPtr error;
  base::Value parsed =
      JSONCodecDeserializing::mutableObjectFromJSONStringWithParseOptions(bytes, JCParseOptionStrict, &error);
  const base::Dictionary* reply = parsed.dictionary();
  if (!reply) return;
  const base::Value* cfg = reply->objectForKey("cfg");
  if (!cfg || !cfg->isDictionary()) return;
  for (const char* type : {"1", "2"}) {
    const base::Value* item = cfg->dictionary()->objectForKey(type);
    STAWXODataConfig config;
    if (!item || !config.decode(item->dictionary())) continue;
    base::Value content = JSONCodecDeserializing::mutableObjectFromJSONStringWithParseOptions(
        config.content, JCParseOptionStrict, &error);
    check(content.isDictionary());
    const base::Value& hibernate = content["__HIBERNATE__"];
    if (hibernate.isString()) {
      int order = base::compareNumeric(hibernate.str(), kSTAWXOSdkVersion);
      check(order == -base::compareNumeric(kSTAWXOSdkVersion, hibernate.str()));
    }
    (void)content["rs"].intValue();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kLimit) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool flag = data[0] & 2;
  if (data[0] & 1)
    readReply(bytes, flag);
  else
    readReport(bytes, flag);
  return 0;
}
