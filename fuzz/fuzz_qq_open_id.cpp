// The open-id query's reply is outside input: JSON, or JSONP ("callback( {...} );"). Reading it must
// not crash; a "callback" text shorter than 13 characters is no JSON; what comes back is a JSON object.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "src/RavuzozOvirIvu_IOS/facade/RezevazOAuth.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto json = RezevazLoginRoads::openIdJSON(text);
  if (text.rfind("callback", 0) == 0 && text.size() < 13) check(json == nullptr);
  // The same JSON wrapped as JSONP reads the same.
  if (json && text.rfind("callback", 0) != 0) {
    auto wrapped = RezevazLoginRoads::openIdJSON("callback( " + text + " );");
    check(wrapped != nullptr && wrapped->count() == json->count());
  }
  return 0;
}
