#pragma once
// The codec's entry points for the rest of the system, as free functions on the receiver:
//   JSONCodecDeserializing             text or bytes -> value (a new decoder per call)
//   JSONCodecSerializing               value -> JSON text or bytes, unsupported values via a delegate
//   JSONCodecSerializingBlockAdditions the same with an unsupported-class block
// Failures give nil / nothing and, through the forms with an error argument, the first error.
// Every function may be called from any thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "src/Libs/JSONCodec/JCCollections.h"
#include "src/Libs/JSONCodec/JCSerializer.h"
#include "src/Libs/JSONCodec/JSONDecoder.h"

// The steps every set of entry points shares, under the names of the codec copy that calls them
// (see JCCodecNames): the entry points below use the codec's own names, a component that carries
// the codec under its own names builds its entry points on these.
namespace JSONCodecEntry {
// The text parsed with read-only or mutable containers (a new decoder per call).
base::Value parse(std::string_view text, JCParseOptionFlags options, bool mutableCollections,
                  base::ErrorPtr* error, const JCCodecNames& names = JCCodecNames::standard());
// Serialised text as bytes; nothing stays nothing.
std::optional<base::Data> asData(std::optional<std::string> text);
// How a receiver is written: a string as a JSON string, anything else as a collection.
JCEncodeOptionType receiverEncoding(const base::Value& receiver);
}  // namespace JSONCodecEntry

namespace JSONCodecDeserializing {

// The text parsed with read-only containers; nil when it is not valid JSON.
base::Value objectFromJSONString(std::string_view string);
base::Value objectFromJSONStringWithParseOptions(std::string_view string, JCParseOptionFlags options,
                                                 base::ErrorPtr* error = nullptr);
// The same with mutable containers (nested ones too); strings stay immutable.
base::Value mutableObjectFromJSONString(std::string_view string);
base::Value mutableObjectFromJSONStringWithParseOptions(std::string_view string, JCParseOptionFlags options,
                                                        base::ErrorPtr* error = nullptr);

base::Value objectFromJSONData(const base::Data& data);
base::Value objectFromJSONDataWithParseOptions(const base::Data& data, JCParseOptionFlags options,
                                               base::ErrorPtr* error = nullptr);
base::Value mutableObjectFromJSONData(const base::Data& data);
base::Value mutableObjectFromJSONDataWithParseOptions(const base::Data& data, JCParseOptionFlags options,
                                                      base::ErrorPtr* error = nullptr);

}  // namespace JSONCodecDeserializing

namespace JSONCodecSerializing {

// A receiver that is a string is written as a JSON string (with quotes); any other receiver must be
// an array or a dictionary. Compact, no options.
std::optional<base::Data> JSONData(const base::Value& receiver);
std::optional<std::string> JSONString(const base::Value& receiver);

// Arrays and dictionaries.
std::optional<base::Data> JSONDataWithOptions(const base::Value& collection, JCSerializeOptionFlags options,
                                              base::ErrorPtr* error);
std::optional<std::string> JSONStringWithOptions(const base::Value& collection,
                                                 JCSerializeOptionFlags options, base::ErrorPtr* error);

// Strings, with or without the surrounding quotes.
std::optional<base::Data> JSONDataWithOptions(const base::Value& string, JCSerializeOptionFlags options,
                                              bool includeQuotes, base::ErrorPtr* error);
std::optional<std::string> JSONStringWithOptions(const base::Value& string, JCSerializeOptionFlags options,
                                                 bool includeQuotes, base::ErrorPtr* error);

// Arrays and dictionaries; unsupported values are handed to (delegate.get()->*selector). A delegate
// without a selector raises NSInvalidArgumentException.
template <class D>
std::optional<base::Data> JSONDataWithOptions(const base::Value& collection, JCSerializeOptionFlags options,
                                              const std::shared_ptr<D>& delegate,
                                              base::Value (D::*selector)(const base::Value&),
                                              base::ErrorPtr* error) {
  auto text =
      JCSerializer::serializeObject(collection, options, JCEncodeOptionCollectionObj | JCEncodeOptionAsData,
                                    {}, JCUnsupportedClassesDelegate::make(delegate, selector), error);
  if (!text) return std::nullopt;
  return base::Data(std::move(*text));
}
template <class D>
std::optional<std::string> JSONStringWithOptions(const base::Value& collection,
                                                 JCSerializeOptionFlags options,
                                                 const std::shared_ptr<D>& delegate,
                                                 base::Value (D::*selector)(const base::Value&),
                                                 base::ErrorPtr* error) {
  return JCSerializer::serializeObject(collection, options,
                                       JCEncodeOptionCollectionObj | JCEncodeOptionAsString, {},
                                       JCUnsupportedClassesDelegate::make(delegate, selector), error);
}

}  // namespace JSONCodecSerializing

namespace JSONCodecSerializingBlockAdditions {

// Arrays and dictionaries; unsupported values are handed to the block.
std::optional<base::Data> JSONDataWithOptions(const base::Value& collection, JCSerializeOptionFlags options,
                                              const JCSerializeUnsupportedClassesBlock& block,
                                              base::ErrorPtr* error = nullptr);
std::optional<std::string> JSONStringWithOptions(const base::Value& collection,
                                                 JCSerializeOptionFlags options,
                                                 const JCSerializeUnsupportedClassesBlock& block,
                                                 base::ErrorPtr* error = nullptr);

}  // namespace JSONCodecSerializingBlockAdditions
