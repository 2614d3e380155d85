/*
 * Routes each of the kit's JSON entry points to the shared codec and adds the kit's names on the
 * way. Parsing goes through parse, or through parseData for byte buffers, with a flag that chooses
 * mutable containers. Writing goes through write, or straight to WBSDKJCSerializer, with an
 * encoding made from the value's kind (receiver, collection or string) joined with the output form
 * (string or data). Variants without options pass 0, and variants without an error pointer pass
 * null, so their errors are not handed back.
 */
#include "src/WeiboSDK/core/WBSDKJSONCodec.h"

#include "src/Libs/JSONCodec/JSONCodec.h"

// The names are built at compile time as a function-local static, and every call returns that same
// object.
const JCCodecNames& WBSDKJSONCodecNames() {
  static constexpr JCCodecNames kNames{
      kWBSDKJCErrorDomain, "WBSDKJCAtIndexKey",           "WBSDKJCLineNumberKey",    "WBSDKJCArray",
      "WBSDKJCDictionary", "WBSDKJCDictionaryEnumerator", "WeiboSDK/WBSDKJSONCodec", "WBSDKJSON"};
  return kNames;
}

namespace {

base::Value parse(std::string_view text, WBSDKJCParseOptionFlags options, bool mutableCollections,
                  base::ErrorPtr* error) {
  return JSONCodecEntry::parse(text, options, mutableCollections, error, WBSDKJSONCodecNames());
}

base::Value parseData(const base::Data& data, WBSDKJCParseOptionFlags options, bool mutableCollections,
                      base::ErrorPtr* error) {
  // Empty data returns a null value without reaching the codec. It also clears *error, so a stale
  // error left in the caller's variable does not survive the call.
  if (data.empty()) {
    if (error) *error = nullptr;
    return base::Value();
  }
  return parse(data.view(), options, mutableCollections, error);
}

std::optional<std::string> write(const base::Value& object, WBSDKJCSerializeOptionFlags options,
                                 JCEncodeOptionType encoding, base::ErrorPtr* error) {
  // No block is passed here; the block variants further down call the serializer themselves.
  return WBSDKJCSerializer::serializeObject(object, options, encoding, {}, error);
}

// A top-level string, with or without its quotes.
JCEncodeOptionType stringEncoding(bool includeQuotes) {
  // For example, includeQuotes false gives JCEncodeOptionStringObj |
  // JCEncodeOptionStringObjTrimQuotes, and true gives JCEncodeOptionStringObj alone.
  JCEncodeOptionType option = JCEncodeOptionStringObj;
  if (!includeQuotes) option |= JCEncodeOptionStringObjTrimQuotes;
  return option;
}

using JSONCodecEntry::asData;
using JSONCodecEntry::receiverEncoding;

}  // namespace

namespace WBSDKJSONCodecDeserializing {

base::Value weibosdk_objectFromWBSDKJSONString(std::string_view string) {
  // This is the same as the WithParseOptions form called with options 0 and a null error pointer.
  return parse(string, 0, false, nullptr);
}
base::Value weibosdk_objectFromWBSDKJSONStringWithParseOptions(std::string_view string,
                                                               WBSDKJCParseOptionFlags options,
                                                               base::ErrorPtr* error) {
  return parse(string, options, false, error);
}
// The true flag asks the codec for its mutable containers; in every other way this matches the
// immutable form.
base::Value weibosdk_mutableObjectFromWBSDKJSONString(std::string_view string) {
  return parse(string, 0, true, nullptr);
}
base::Value weibosdk_mutableObjectFromWBSDKJSONStringWithParseOptions(std::string_view string,
                                                                      WBSDKJCParseOptionFlags options,
                                                                      base::ErrorPtr* error) {
  return parse(string, options, true, error);
}
// The data variants differ from the string ones only in the empty-data case that parseData handles
// before parsing.
base::Value weibosdk_objectFromWBSDKJSONData(const base::Data& data) {
  return parseData(data, 0, false, nullptr);
}
base::Value weibosdk_objectFromWBSDKJSONDataWithParseOptions(const base::Data& data,
                                                             WBSDKJCParseOptionFlags options,
                                                             base::ErrorPtr* error) {
  return parseData(data, options, false, error);
}
base::Value weibosdk_mutableObjectFromWBSDKJSONData(const base::Data& data) {
  return parseData(data, 0, true, nullptr);
}
base::Value weibosdk_mutableObjectFromWBSDKJSONDataWithParseOptions(const base::Data& data,
                                                                    WBSDKJCParseOptionFlags options,
                                                                    base::ErrorPtr* error) {
  return parseData(data, options, true, error);
}

}  // namespace WBSDKJSONCodecDeserializing

namespace WBSDKJSONCodecSerializing {

std::optional<std::string> weibosdk_WBSDKJSONString(const base::Value& receiver) {
  // receiverEncoding picks the encoding from the receiver's kind, and only the output form is
  // added here. Options are 0 and no error is returned.
  return write(receiver, 0, receiverEncoding(receiver) | JCEncodeOptionAsString, nullptr);
}
std::optional<base::Data> weibosdk_WBSDKJSONData(const base::Value& receiver) {
  // This writes the same text as weibosdk_WBSDKJSONString, but asks for the data form and hands
  // the result through asData.
  return asData(write(receiver, 0, receiverEncoding(receiver) | JCEncodeOptionAsData, nullptr));
}
std::optional<std::string> weibosdk_WBSDKJSONStringWithOptions(const base::Value& collection,
                                                               WBSDKJCSerializeOptionFlags options,
                                                               base::ErrorPtr* error) {
  // The collection variants force JCEncodeOptionCollectionObj whatever the value is, unlike the
  // receiver variants above, which let the value's kind decide.
  return write(collection, options, JCEncodeOptionCollectionObj | JCEncodeOptionAsString, error);
}
std::optional<base::Data> weibosdk_WBSDKJSONDataWithOptions(const base::Value& collection,
                                                            WBSDKJCSerializeOptionFlags options,
                                                            base::ErrorPtr* error) {
  return asData(write(collection, options, JCEncodeOptionCollectionObj | JCEncodeOptionAsData, error));
}
std::optional<std::string> weibosdk_WBSDKJSONStringWithOptions(const base::Value& string,
                                                               WBSDKJCSerializeOptionFlags options,
                                                               bool includeQuotes, base::ErrorPtr* error) {
  // This overload is told apart from the collection form with the same name by the bool
  // includeQuotes that comes before the error pointer.
  return write(string, options, stringEncoding(includeQuotes) | JCEncodeOptionAsString, error);
}
std::optional<base::Data> weibosdk_WBSDKJSONDataWithOptions(const base::Value& string,
                                                            WBSDKJCSerializeOptionFlags options,
                                                            bool includeQuotes, base::ErrorPtr* error) {
  return asData(write(string, options, stringEncoding(includeQuotes) | JCEncodeOptionAsData, error));
}

}  // namespace WBSDKJSONCodecSerializing

namespace WBSDKJSONCodecSerializingBlockAdditions {

std::optional<std::string> weibosdk_WBSDKJSONStringWithOptions(
    const base::Value& collection, WBSDKJCSerializeOptionFlags options,
    const JCSerializeUnsupportedClassesBlock& block, base::ErrorPtr* error) {
  // The block goes to the serializer unchanged; these are the only functions in this file that
  // pass one.
  return WBSDKJCSerializer::serializeObject(
      collection, options, JCEncodeOptionCollectionObj | JCEncodeOptionAsString, block, error);
}
std::optional<base::Data> weibosdk_WBSDKJSONDataWithOptions(const base::Value& collection,
                                                            WBSDKJCSerializeOptionFlags options,
                                                            const JCSerializeUnsupportedClassesBlock& block,
                                                            base::ErrorPtr* error) {
  return asData(WBSDKJCSerializer::serializeObject(
      collection, options, JCEncodeOptionCollectionObj | JCEncodeOptionAsData, block, error));
}

}  // namespace WBSDKJSONCodecSerializingBlockAdditions
