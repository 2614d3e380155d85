#pragma once
// TCOpenSDKErrorUtil: the QQ login kit's error codes and their fixed texts, the mapping of the
// servers' return codes and of URL-loading errors onto them, and the APIResponse made from them.
//
// An error dictionary holds "ret" (the kit's code), "msg" (its text) and, when given,
// "TCOpenSDKErrorExtraInfoKey" (the extra object). Any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/collections.h"
#include "platform/base/error.h"

class APIResponse;

inline constexpr const char* kTCOpenSDKErrorExtraInfoKey = "TCOpenSDKErrorExtraInfoKey";

class TCOpenSDKErrorUtil {
 public:
  // The code's dictionary; a code without a text is code 1 ("未知错误").
  static std::shared_ptr<base::Dictionary> openSDKErrorWithCode(int32_t code,
                                                                const base::Value& extraInfo = {});
  // A server's return code mapped (0 to 0; 100014, 100015, 100023 to 100027 and 100030 to 3; 100031
  // to 4; any other to 8), then as above.
  static std::shared_ptr<base::Dictionary> openSDKErrorWithCommonServerCode(
      int32_t serverCode, const base::Value& extraInfo = {});
  // A URL-loading error by its code; any other domain is 1. The extra object is the error's user info.
  static std::shared_ptr<base::Dictionary> openSDKErrorFromOSError(const base::ErrorPtr& error);
  // The code's text; none for a code without one.
  static std::optional<std::string> openSDKErrorMsgForErrorCode(int32_t code);
  static int32_t filterURLErrorCode(long platformCode);
  static int32_t serverCodeToSDKCode(int32_t serverCode);
  // "ret" and "msg" of an error dictionary (code 1 and its text when "ret" is no number); null for
  // anything but a dictionary.
  static std::shared_ptr<APIResponse> apiResponse(const base::Value& error);
  static std::shared_ptr<APIResponse> apiResponseFromErrorCode(int32_t code);
  // The reply's server "ret" mapped into detailRetCode and errorMsg: a whole number, or a decimal text
  // ("100030", "-1") read as its number; any other "ret" (another text, a bool, null, a collection) is
  // code 7, never success; a reply without "ret" is left alone. retCode and jsonResponse stay.
  static void apiResponseConvert(APIResponse& response);
  // Whether a reply's "ret" has the shape of a server code: a whole number (never a bool, never a
  // fraction such as 0.5 or 1e-300, which would read as 0) or a decimal text. Every reader of a QQ
  // server's or page's "ret" asks this before taking its value.
  static bool isServerCode(const base::Value* ret);
};
