// Values read from outside spelled out as text: the app logs and keys by a value's description (the
// cached proxy node, a share's parameters, an analytics event's arguments), so describing what a
// server sent costs what reading it did.

#include <map>

#include "platform/base/collections.h"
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

// JSON: an object whose members are arrays each nested 256 deep, described member by member.
std::string membersOfDeepArrays(size_t size) {
  constexpr size_t kDepth = 256;
  const std::string chain = std::string(kDepth, '[') + std::string(kDepth, ']');
  std::string json = "{";
  for (size_t i = 0; i < size / (chain.size() + 12); ++i)
    json += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + chain;
  return json + "}";
}

const bool registered = outside_readers::add({
    {"ValueDescription_DeeplyNestedArrays", 512 * 1024, deeplyNestedArrays,
     [](const std::string& bytes) {
       const base::Value value = JSONDecoder::decoder()->objectWithUTF8String(bytes.data(), bytes.size());
       (void)value.description();
     }},
    // As the QQ web view's upload road keeps a page's parameters: each member by its description.
    {"ValueDescription_MembersOfDeepArrays", 512 * 1024, membersOfDeepArrays,
     [](const std::string& bytes) {
       const base::Value value = JSONDecoder::decoder()->objectWithUTF8String(bytes.data(), bytes.size());
       std::map<std::string, std::string> kept;
       if (const base::Dictionary* members = value.dictionary())
         members->enumerate([&](const base::Value& key, const base::Value& member) {
           kept[key.description()] = member.description();
           return true;
         });
     }},
});

}  // namespace
