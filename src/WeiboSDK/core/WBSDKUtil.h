#pragma once
// Small helpers of the Weibo kit: the MD5 text of a string, the dictionary setters that skip empty
// values, and the kit's error domain for what it reads from other apps. Any thread.

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/collections.h"
#include "platform/base/error.h"
#include "platform/base/error_list.h"

// A text that may be absent (nil).
using WBText = std::optional<std::string>;

class WBSDKUtil {
 public:
  // The MD5 digest of the bytes as 32 lower-case hexadecimal digits.
  static std::string md5(std::string_view text);
  // The same in upper case.
  static std::string md5Upper(std::string_view text);
};

// Stores the pair unless the object is nil or the empty string (then the dictionary is unchanged).
void wbsdk_setSafeObject(base::Dictionary& dict, const base::Value& object, std::string_view key);
// Stores the pair when the object is set, otherwise removes the key.
void wbsdk_setObject(base::Dictionary& dict, const base::Value& object, std::string_view key);

// The domain of the kit's errors about items that other apps leave on a pasteboard.
inline constexpr const char* kWBSDKTransferErrorDomain = "WBSDKTransferErrorDomain";
#define LW_WBSDK_TRANSFER_ERRORS(X)                                                           \
  /* The item is larger than the kit reads from another app. */                               \
  X(kWBTransferItemTooLarge, 1, "The pasteboard item is too large.")                          \
  /* The item is no keyed archive, or holds a class or nesting the kit does not read. */      \
  X(kWBTransferNotAnArchive, 2, "The pasteboard item is no archive of property-list values.") \
  /* The archive's root is not a dictionary with string keys. */                              \
  X(kWBTransferNotADictionary, 3, "The archived value is no dictionary.")                     \
  /* A value given to the kit cannot be archived. */                                          \
  X(kWBTransferNotArchivable, 4, "The value cannot be archived.")
enum WBTransferErrorCode : long { LW_WBSDK_TRANSFER_ERRORS(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(WBTransferErrorCode, kWBTransferErrorCodes, LW_WBSDK_TRANSFER_ERRORS)
LW_ERROR_DOMAIN(kWBTransferErrorCodes, kWBSDKTransferErrorDomain)
base::ErrorPtr wbTransferError(WBTransferErrorCode code, std::string detail = {});
