/*
 * Declares the Weibo kit's JSON surface as thin wrappers over the shared JSONCodec. Aliases give
 * the codec's containers, option flags and parse options kit names. The decoder and serializer
 * classes fix the names table to WBSDKJSONCodecNames. The free functions cover parsing strings and
 * data, writing receivers, collections and strings, and writing with an unsupported-value block or
 * delegate. The delegate variants are templates defined here; the other free functions are defined
 * in WBSDKJSONCodec.cpp.
 */
#pragma once
// The Weibo kit's JSON: the project's one codec (src/Libs/JSONCodec) under the kit's names. Errors
// carry the domain "WBSDKJCErrorDomain" (code -1) and the message texts say "WBSDKJSON"; parsed
// objects and arrays are the codec's containers, named "WBSDKJCDictionary" and "WBSDKJCArray" in
// their exception texts. Everything else (options, limits, behaviour) is the codec's; see
// JSONDecoder.h and JCSerializer.h. Any thread, as the codec.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "src/Libs/JSONCodec/JCCodecNames.h"
#include "src/Libs/JSONCodec/JCCollections.h"
#include "src/Libs/JSONCodec/JCSerializer.h"
#include "src/Libs/JSONCodec/JSONDecoder.h"

// This is the domain text that WBSDKJSONCodecNames places first in the codec's names.
inline constexpr const char* kWBSDKJCErrorDomain = "WBSDKJCErrorDomain";

// The codec's names as the Weibo kit carries it.
const JCCodecNames& WBSDKJSONCodecNames();

using WBSDKJCArray = JCArray;
using WBSDKJCDictionary = JCDictionary;

using WBSDKJCParseOptionFlags = JCParseOptionFlags;
// Each kit name carries the same value as the codec's flag, so the two kinds can be combined
// freely in one option set.
enum : WBSDKJCParseOptionFlags {
  WBSDKJCParseOptionStrict = JCParseOptionStrict,
  WBSDKJCParseOptionAllowComments = JCParseOptionAllowComments,
  WBSDKJCParseOptionUnicodeLineBreaks = JCParseOptionUnicodeLineBreaks,
  WBSDKJCParseOptionLenientUnicode = JCParseOptionLenientUnicode,
  WBSDKJCParseOptionAllowTrailingText = JCParseOptionAllowTrailingText,
};
using WBSDKJCSerializeOptionFlags = JCSerializeOptionFlags;

// A JSONDecoder that always carries the kit's names.
class WBSDKJSONDecoder : public JSONDecoder {
 public:
  // A directly constructed decoder defaults to strict parsing, while decoder() passes 0. The two
  // ways of getting a decoder therefore parse differently unless options are given.
  explicit WBSDKJSONDecoder(WBSDKJCParseOptionFlags options = WBSDKJCParseOptionStrict)
      : JSONDecoder(options, WBSDKJSONCodecNames()) {}
  static std::shared_ptr<WBSDKJSONDecoder> decoder() { return decoderWithParseOptions(0); }
  static std::shared_ptr<WBSDKJSONDecoder> decoderWithParseOptions(WBSDKJCParseOptionFlags options) {
    return std::make_shared<WBSDKJSONDecoder>(options);
  }
  // This forwards to objectWithData; the options fixed at construction govern the parse.
  base::Value parseWBSDKJSONData(const base::Data& data, base::ErrorPtr* error = nullptr) {
    return objectWithData(data, error);
  }
};

class WBSDKJCSerializer {
 public:
  static std::optional<std::string> serializeObject(const base::Value& object,
                                                    WBSDKJCSerializeOptionFlags options,
                                                    JCEncodeOptionType encodeOption,
                                                    const JCSerializeUnsupportedClassesBlock& block,
                                                    base::ErrorPtr* error) {
    // The empty argument after the block means no delegate, so only the block can answer for
    // unsupported values here.
    return JCSerializer::serializeObject(object, options, encodeOption, block, {}, error,
                                         WBSDKJSONCodecNames());
  }
};

namespace WBSDKJSONCodecDeserializing {

// Options are 0 and there is no error pointer; use the WithParseOptions form to learn why a parse
// failed.
base::Value weibosdk_objectFromWBSDKJSONString(std::string_view string);
base::Value weibosdk_objectFromWBSDKJSONStringWithParseOptions(std::string_view string,
                                                               WBSDKJCParseOptionFlags options,
                                                               base::ErrorPtr* error = nullptr);
// This returns the codec's mutable containers, with options 0 and no error pointer.
base::Value weibosdk_mutableObjectFromWBSDKJSONString(std::string_view string);
base::Value weibosdk_mutableObjectFromWBSDKJSONStringWithParseOptions(std::string_view string,
                                                                      WBSDKJCParseOptionFlags options,
                                                                      base::ErrorPtr* error = nullptr);
// Empty data gives nil and no error.
base::Value weibosdk_objectFromWBSDKJSONData(const base::Data& data);
base::Value weibosdk_objectFromWBSDKJSONDataWithParseOptions(const base::Data& data,
                                                             WBSDKJCParseOptionFlags options,
                                                             base::ErrorPtr* error = nullptr);
base::Value weibosdk_mutableObjectFromWBSDKJSONData(const base::Data& data);
base::Value weibosdk_mutableObjectFromWBSDKJSONDataWithParseOptions(const base::Data& data,
                                                                    WBSDKJCParseOptionFlags options,
                                                                    base::ErrorPtr* error = nullptr);

}  // namespace WBSDKJSONCodecDeserializing

namespace WBSDKJSONCodecSerializing {

// A string receiver is written as a JSON string; any other receiver must be an array or a dictionary.
std::optional<std::string> weibosdk_WBSDKJSONString(const base::Value& receiver);
// The receiver's kind chooses the encoding, as in the string form, but the output is a byte
// buffer.
std::optional<base::Data> weibosdk_WBSDKJSONData(const base::Value& receiver);
std::optional<std::string> weibosdk_WBSDKJSONStringWithOptions(const base::Value& collection,
                                                               WBSDKJCSerializeOptionFlags options,
                                                               base::ErrorPtr* error);
std::optional<base::Data> weibosdk_WBSDKJSONDataWithOptions(const base::Value& collection,
                                                            WBSDKJCSerializeOptionFlags options,
                                                            base::ErrorPtr* error);
// Strings, with or without their enclosing quotes.
std::optional<std::string> weibosdk_WBSDKJSONStringWithOptions(const base::Value& string,
                                                               WBSDKJCSerializeOptionFlags options,
                                                               bool includeQuotes, base::ErrorPtr* error);
std::optional<base::Data> weibosdk_WBSDKJSONDataWithOptions(const base::Value& string,
                                                            WBSDKJCSerializeOptionFlags options,
                                                            bool includeQuotes, base::ErrorPtr* error);
// Arrays and dictionaries; an unsupported value is handed to (delegate.get()->*selector) once, and
// its answer written instead. A delegate without a selector raises NSInvalidArgumentException.
template <class D>
std::optional<std::string> weibosdk_WBSDKJSONStringWithOptions(const base::Value& collection,
                                                               WBSDKJCSerializeOptionFlags options,
                                                               const std::shared_ptr<D>& delegate,
                                                               base::Value (D::*selector)(const base::Value&),
                                                               base::ErrorPtr* error) {
  // The empty braces stand for no block, so unsupported values go to the delegate alone.
  return JCSerializer::serializeObject(
      collection, options, JCEncodeOptionCollectionObj | JCEncodeOptionAsString, {},
      JCUnsupportedClassesDelegate::make(delegate, selector), error, WBSDKJSONCodecNames());
}
template <class D>
std::optional<base::Data> weibosdk_WBSDKJSONDataWithOptions(const base::Value& collection,
                                                            WBSDKJCSerializeOptionFlags options,
                                                            const std::shared_ptr<D>& delegate,
                                                            base::Value (D::*selector)(const base::Value&),
                                                            base::ErrorPtr* error) {
  auto text = JCSerializer::serializeObject(
      collection, options, JCEncodeOptionCollectionObj | JCEncodeOptionAsData, {},
      JCUnsupportedClassesDelegate::make(delegate, selector), error, WBSDKJSONCodecNames());
  // When the codec writes nothing the answer stays none; otherwise the written text becomes the
  // buffer's bytes.
  if (!text) return std::nullopt;
  return base::Data(std::move(*text));
}

}  // namespace WBSDKJSONCodecSerializing

namespace WBSDKJSONCodecSerializingBlockAdditions {

// Arrays and dictionaries; an unsupported value is handed to the block once, and its answer written.
std::optional<std::string> weibosdk_WBSDKJSONStringWithOptions(
    const base::Value& collection, WBSDKJCSerializeOptionFlags options,
    const JCSerializeUnsupportedClassesBlock& block, base::ErrorPtr* error = nullptr);
// This is the data form of the block variant above, and its error pointer also defaults to null.
std::optional<base::Data> weibosdk_WBSDKJSONDataWithOptions(const base::Value& collection,
                                                            WBSDKJCSerializeOptionFlags options,
                                                            const JCSerializeUnsupportedClassesBlock& block,
                                                            base::ErrorPtr* error = nullptr);

}  // namespace WBSDKJSONCodecSerializingBlockAdditions
