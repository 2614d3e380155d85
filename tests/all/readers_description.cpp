// Values read from outside spelled out as text: the app logs and keys by a value's description (the
// cached proxy node, a share's parameters, an analytics event's arguments), so describing what a
// server sent costs what reading it did.

#include "platform/base/value.h"
#include "src/Libs/JSONCodec/JSONDecoder.h"
#include "tests/all/outside_readers.h"

namespace {

// JSON: an array of many arrays each nested 128 deep, so every level of the text carries its indent.
std::string deeplyNestedArrays(size_t size) {
  constexpr size_t kDepth = 128;
  const std::string chain = std::string(kDepth, '[') + std::string(kDepth, ']');
  std::string json = "[";
  for (size_t i = 0; i < size / (chain.size() + 1); ++i) json += (i ? "," : "") + chain;
  return json + "]";
}

const bool registered = outside_readers::add({
    {"ValueDescription_DeeplyNestedArrays", 128 * 1024, deeplyNestedArrays,
     [](const std::string& bytes) {
       const base::Value value = JSONDecoder::decoder()->objectWithUTF8String(bytes.data(), bytes.size());
       (void)value.description();
     }},
});

}  // namespace
