#pragma once
// JCSerializer: writes an array, a dictionary or a string as JSON text (UTF-8).
//
// Compact output has no white space; pretty output puts each member on its own line, indents two
// spaces per level, writes ": " after keys and sorts dictionary keys. Dictionaries are otherwise
// written in their own enumeration order. Doubles are written as "%.17g" would in the C locale;
// NaN and infinities fail. Values the writer cannot write (data, dates, other objects) are handed to
// the unsupported-class block, else to the delegate, and the value they return is written instead
// (once: a returned value that is itself unsupported fails the call). The block or delegate may change
// the mutable collections being written: each is written as it was when its walk began.
//
// Every call is independent and may run on any thread. Failures give nothing and, when asked, the
// first error of the call (domain "JCErrorDomain", code -1, the message as its localized
// description). Nesting deeper than kJCMaxNestingDepth and a container that contains itself fail.
// Misuse of the delegate arguments raises base::Exception.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "src/Libs/JSONCodec/JCCodecNames.h"

// Serialize options, a bit set.
using JCSerializeOptionFlags = unsigned long;
enum : JCSerializeOptionFlags {
  JCSerializeOptionNone = 0,
  JCSerializeOptionPretty = 1,
  // Every non-ASCII character as "\u" escapes (a surrogate pair above U+FFFF).
  JCSerializeOptionEscapeUnicode = 2,
  // "/" as "\/".
  JCSerializeOptionEscapeForwardSlashes = 16,
};

// How the categories ask for the result; never chosen by their callers.
using JCEncodeOptionType = unsigned long;
enum : JCEncodeOptionType {
  JCEncodeOptionAsData = 1,
  JCEncodeOptionAsString = 2,
  JCEncodeOptionAsTypeMask = 7,
  JCEncodeOptionCollectionObj = 8,         // the top object must be an array or a dictionary
  JCEncodeOptionStringObj = 16,            // the top object must be a string
  JCEncodeOptionStringObjTrimQuotes = 32,  // a top-level string is written without its quotes
};

// Takes an unsupported value and returns its replacement.
using JCSerializeUnsupportedClassesBlock = std::function<base::Value(const base::Value& object)>;

// The delegate form of the same hook: whether a delegate was given, and the call of its selector
// (empty when the selector was not given, which raises). Made by the categories' delegate forms.
struct JCUnsupportedClassesDelegate {
  bool present = false;
  std::function<base::Value(const base::Value& object)> selector;

  // The delegate is used only during the call; it is not kept.
  template <class D>
  static JCUnsupportedClassesDelegate make(const std::shared_ptr<D>& delegate,
                                           base::Value (D::*selector)(const base::Value&)) {
    JCUnsupportedClassesDelegate result;
    if (!delegate) return result;
    result.present = true;
    if (selector) {
      result.selector = [target = delegate.get(), selector](const base::Value& object) {
        return (target->*selector)(object);
      };
    }
    return result;
  }
};

class JCSerializer {
 public:
  // The JSON text of `object`, or nothing with *error (when given) set to the first error. The
  // encode option's as-type must be JCEncodeOptionAsData or JCEncodeOptionAsString; both give the
  // UTF-8 bytes here and the categories wrap them.
  //   NSInvalidArgumentException "The delegate argument is not NULL, but the selector argument is
  //   NULL." when the delegate is present without a selector.
  static std::optional<std::string> serializeObject(const base::Value& object, JCSerializeOptionFlags options,
                                                    JCEncodeOptionType encodeOption,
                                                    const JCSerializeUnsupportedClassesBlock& block,
                                                    const JCUnsupportedClassesDelegate& delegate,
                                                    base::ErrorPtr* error,
                                                    const JCCodecNames& names = JCCodecNames::standard());
};
