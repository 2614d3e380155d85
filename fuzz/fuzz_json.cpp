// Parses arbitrary bytes with the JSON decoder under every option set the first byte picks, and
// round-trips what parses: write (compact and pretty) and parse again, which must give an equal
// value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "src/Libs/JSONCodec/JSONCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const JCParseOptionFlags options = data[0] & JCParseOptionValidFlags;
  const bool mutableCollections = data[0] & 0x10;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;

  JSONDecoder decoder(options);
  base::ErrorPtr error;
  base::Value parsed = mutableCollections ? decoder.mutableObjectWithUTF8String(text, length, &error)
                                          : decoder.objectWithUTF8String(text, length, &error);
  if (parsed.isNil() != (error != nullptr)) std::abort();
  if (parsed.isNil()) return 0;

  const JCSerializeOptionFlags writeOptions[] = {JCSerializeOptionNone,
                                                 JCSerializeOptionPretty | JCSerializeOptionEscapeUnicode};
  for (JCSerializeOptionFlags writeOption : writeOptions) {
    auto written = JSONCodecSerializing::JSONStringWithOptions(parsed, writeOption, &error);
    // Every value the decoder makes is writable: finite numbers, well-formed strings.
    if (!written) std::abort();
    base::Value again = decoder.objectWithUTF8String(written->data(), written->size(), &error);
    if (again.isNil() || !(again == parsed)) std::abort();
  }
  return 0;
}
