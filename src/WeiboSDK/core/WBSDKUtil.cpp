/*
 * Implements the kit's small helpers: hex-encoded MD5 digests from the platform digest and hex
 * routines, two dictionary setters that differ on nil and empty strings, and transfer errors in
 * the kit's domain.
 */
#include "src/WeiboSDK/core/WBSDKUtil.h"

#include "platform/base/hex.h"
#include "platform/security/digest.h"

std::string WBSDKUtil::md5(std::string_view text) {
  return base::hexEncode(security::md5(text));
}

std::string WBSDKUtil::md5Upper(std::string_view text) {
  return base::hexEncode(security::md5(text), base::HexCase::Upper);
}

void wbsdk_setSafeObject(base::Dictionary& dict, const base::Value& object, std::string_view key) {
  if (object.isNil() || (object.isString() && object.stringView().empty())) return;
  dict.setObject(object, base::Value(key));
}

// Unlike wbsdk_setSafeObject, an empty string is stored, and nil removes any earlier value.
void wbsdk_setObject(base::Dictionary& dict, const base::Value& object, std::string_view key) {
  if (object.isNil())
    dict.removeObjectForKey(base::Value(key));
  else
    dict.setObject(object, base::Value(key));
}

base::ErrorPtr wbTransferError(WBTransferErrorCode code, std::string detail) {
  std::string text = errorCodeText(code);
  // The detail is added only when non-empty: code 1 with detail "3 MB" gives the code's text
  // followed by " (3 MB)".
  if (!detail.empty()) text += " (" + detail + ")";
  return base::Error::make(kWBSDKTransferErrorDomain, code, text);
}
