// The request layer's typed readers of a reply's JSON: the result's members (numbers or numeric
// strings, null and absent alike), its "data", and the masked text the log gets, for a body as any
// reply may carry. Nothing may crash; a result read from the body the JSON writer makes of the
// parsed reply reads the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/app/request/JsonResult.h"
#include "src/app/request/LogMask.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string body(reinterpret_cast<const char*>(data), size);
  auto result = JsonResult::fromReply(200, body);
  check(result != nullptr && result->httpStatus() == 200);
  (void)result->message();
  (void)result->data().description();
  (void)LogMask::maskJSON(body);

  base::Value json = JSONCodecDeserializing::objectFromJSONString(body);
  if (!json.isDictionary()) return 0;
  if (auto again = JSONCodecSerializing::JSONString(json)) {
    auto reread = JsonResult::fromReply(302, *again);
    check(reread->status() == result->status());
    check(reread->code() == result->code());
    check(reread->success() == result->success());
    check(reread->message() == result->message());
  }
  return 0;
}
