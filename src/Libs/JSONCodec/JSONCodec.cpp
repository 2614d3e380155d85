/*
 * Implements the codec's public entry points as thin wrappers. Every parse form goes through
 * parseText into JSONCodecEntry::parse, which builds one JSONDecoder per call under the standard
 * names. Every write form calls JCSerializer::serializeObject with an encode option chosen here:
 * the receiver forms pick the top-object rule from the receiver's kind, the collection forms
 * demand an array or dictionary, and the string forms demand a string. The data forms turn the
 * serializer's UTF-8 text into bytes through asData, so a failure stays nothing.
 */
#include "src/Libs/JSONCodec/JSONCodec.h"

#include <utility>

namespace JSONCodecEntry {

base::Value parse(std::string_view text, JCParseOptionFlags options, bool mutableCollections,
                  base::ErrorPtr* error, const JCCodecNames& names) {
  // A decoder per call: its cache is shared only within this one input.
  JSONDecoder decoder(options, names);
  // A default string_view has a null data pointer and size 0; the decoder gets an empty literal
  // instead so it always receives a valid pointer, while the length still comes from text.
  const char* bytes = text.data() ? text.data() : "";
  // mutableCollections only chooses which decoder method runs; options and error reach both alike.
  return mutableCollections ? decoder.mutableObjectWithUTF8String(bytes, text.size(), error)
                            : decoder.objectWithUTF8String(bytes, text.size(), error);
}

std::optional<base::Data> asData(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  // A nullopt input has already returned above, so only successful text is moved into the bytes.
  return base::Data(std::move(*text));
}

JCEncodeOptionType receiverEncoding(const base::Value& receiver) {
  // Any non-string gets the collection rule, including a number or null, so serializeObject then
  // fails it rather than writing a bare scalar.
  return receiver.isString() ? JCEncodeOptionStringObj : JCEncodeOptionCollectionObj;
}

}  // namespace JSONCodecEntry

namespace {

using JSONCodecEntry::asData;
using JSONCodecEntry::receiverEncoding;

base::Value parseText(std::string_view text, JCParseOptionFlags options, bool mutableCollections,
                      base::ErrorPtr* error) {
  // Names are left out, so the default JCCodecNames::standard() applies; a component with its own
  // names calls JSONCodecEntry::parse directly.
  return JSONCodecEntry::parse(text, options, mutableCollections, error);
}

}  // namespace

namespace JSONCodecDeserializing {

base::Value objectFromJSONString(std::string_view string) {
  // The forms without options pass 0 and a null error pointer, so a failure gives only the empty
  // value with no reason.
  return parseText(string, 0, false, nullptr);
}
base::Value objectFromJSONStringWithParseOptions(std::string_view string, JCParseOptionFlags options,
                                                 base::ErrorPtr* error) {
  return parseText(string, options, false, error);
}
base::Value mutableObjectFromJSONString(std::string_view string) {
  return parseText(string, 0, true, nullptr);
}
base::Value mutableObjectFromJSONStringWithParseOptions(std::string_view string, JCParseOptionFlags options,
                                                        base::ErrorPtr* error) {
  return parseText(string, options, true, error);
}

base::Value objectFromJSONData(const base::Data& data) {
  return parseText(data.view(), 0, false, nullptr);
}
base::Value objectFromJSONDataWithParseOptions(const base::Data& data, JCParseOptionFlags options,
                                               base::ErrorPtr* error) {
  return parseText(data.view(), options, false, error);
}
base::Value mutableObjectFromJSONData(const base::Data& data) {
  return parseText(data.view(), 0, true, nullptr);
}
base::Value mutableObjectFromJSONDataWithParseOptions(const base::Data& data, JCParseOptionFlags options,
                                                      base::ErrorPtr* error) {
  return parseText(data.view(), options, true, error);
}

}  // namespace JSONCodecDeserializing

namespace JSONCodecSerializing {

std::optional<base::Data> JSONData(const base::Value& receiver) {
  // For a string receiver the option is JCEncodeOptionStringObj | JCEncodeOptionAsData, that is 16
  // | 1 = 17. The empty block and delegate ({} leaves present false) give no hook for unsupported
  // values, which then fail the call.
  return asData(JCSerializer::serializeObject(receiver, 0, receiverEncoding(receiver) | JCEncodeOptionAsData,
                                              {}, {}, nullptr));
}
std::optional<std::string> JSONString(const base::Value& receiver) {
  return JCSerializer::serializeObject(receiver, 0, receiverEncoding(receiver) | JCEncodeOptionAsString, {},
                                       {}, nullptr);
}

std::optional<base::Data> JSONDataWithOptions(const base::Value& collection, JCSerializeOptionFlags options,
                                              base::ErrorPtr* error) {
  // JCEncodeOptionCollectionObj fails a string passed here; the includeQuotes overloads are the
  // string forms.
  return asData(JCSerializer::serializeObject(
      collection, options, JCEncodeOptionCollectionObj | JCEncodeOptionAsData, {}, {}, error));
}
std::optional<std::string> JSONStringWithOptions(const base::Value& collection,
                                                 JCSerializeOptionFlags options, base::ErrorPtr* error) {
  return JCSerializer::serializeObject(collection, options,
                                       JCEncodeOptionCollectionObj | JCEncodeOptionAsString, {}, {}, error);
}

std::optional<base::Data> JSONDataWithOptions(const base::Value& string, JCSerializeOptionFlags options,
                                              bool includeQuotes, base::ErrorPtr* error) {
  JCEncodeOptionType encoding = JCEncodeOptionStringObj | JCEncodeOptionAsData;
  // Trimming drops only the surrounding quotes, so the string a is written as a instead of "a".
  if (!includeQuotes) encoding |= JCEncodeOptionStringObjTrimQuotes;
  return asData(JCSerializer::serializeObject(string, options, encoding, {}, {}, error));
}
std::optional<std::string> JSONStringWithOptions(const base::Value& string, JCSerializeOptionFlags options,
                                                 bool includeQuotes, base::ErrorPtr* error) {
  JCEncodeOptionType encoding = JCEncodeOptionStringObj | JCEncodeOptionAsString;
  if (!includeQuotes) encoding |= JCEncodeOptionStringObjTrimQuotes;
  return JCSerializer::serializeObject(string, options, encoding, {}, {}, error);
}

}  // namespace JSONCodecSerializing

namespace JSONCodecSerializingBlockAdditions {

std::optional<base::Data> JSONDataWithOptions(const base::Value& collection, JCSerializeOptionFlags options,
                                              const JCSerializeUnsupportedClassesBlock& block,
                                              base::ErrorPtr* error) {
  // The empty delegate leaves the block as the only hook for unsupported values.
  return asData(JCSerializer::serializeObject(
      collection, options, JCEncodeOptionCollectionObj | JCEncodeOptionAsData, block, {}, error));
}
std::optional<std::string> JSONStringWithOptions(const base::Value& collection,
                                                 JCSerializeOptionFlags options,
                                                 const JCSerializeUnsupportedClassesBlock& block,
                                                 base::ErrorPtr* error) {
  return JCSerializer::serializeObject(
      collection, options, JCEncodeOptionCollectionObj | JCEncodeOptionAsString, block, {}, error);
}

}  // namespace JSONCodecSerializingBlockAdditions
