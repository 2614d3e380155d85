// The Weibo host's reply to the statistics upload is outside input. It may not crash the kit, and
// the upload counts as accepted exactly when the reply is a JSON object without "error" whose
// "result" is the string "OK" (read here with the codec's own names, apart from the kit's reading).
// The whole input is the reply's body.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/WeiboSDK/network/WBHttpRequest.h"
#include "src/WeiboSDK/storage/WBSDKStatisticsRecordManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  base::ErrorPtr error;
  const base::Value reply = WBHttpRequest::completionResult(body, &error);
  const bool accepted = WBSDKStatisticsRecordManager::uploadAccepted(reply, error);

  const base::Value parsed = JSONCodecDeserializing::objectFromJSONString(body);
  bool expected = false;
  if (parsed.isDictionary() && !parsed.dictionary()->objectForKey("error")) {
    const base::Value* result = parsed.dictionary()->objectForKey("result");
    expected = result && result->isString() && result->str() == "OK";
  }
  fuzz::check(accepted == expected);
  if (error) fuzz::check(reply.isNil());
  return 0;
}
