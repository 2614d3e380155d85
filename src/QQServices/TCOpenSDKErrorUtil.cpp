/*
 * Turns errors from several sources, such as SDK codes, server "ret" codes and platform
 * URL-loading errors, into the kit's small set of codes. Each error becomes a dictionary holding
 * "ret", "msg" and optional extra info, or an APIResponse read from such a dictionary. A code
 * missing from the table is replaced by code 1 and its text, so every dictionary built here
 * carries a code from the table. apiResponseConvert rewrites a response's code and message in
 * place from its JSON "ret" by the same path, sending unreadable values to code 7.
 */
#include "src/QQServices/TCOpenSDKErrorUtil.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/net/errors.h"
#include "src/QQServices/APIBase.h"

namespace {

struct ErrorText {
  int32_t code;
  const char* text;
};

// Searched linearly, with the first match winning, so codes must stay unique.
constexpr ErrorText kErrorTexts[] = {
    {-2, "不支持的接口"},      {0, "操作成功"},
    {1, "未知错误"},           {2, "用户取消"},
    {3, "请重新登录"},         {4, "应用没有操作权限"},
    {5, "网络异常或没有网络"}, {6, "URL格式或协议错误"},
    {7, "解析数据出错"},       {8, "传入参数有误"},
    {9, "连接超时"},           {10, "安全问题"},
    {11, "文件读写错误"},      {12, "服务器端错误"},
    {13, "页面错误"},          {65536, "设置头像图片过大, 需要小于(3264 * 2448)"},
};

// Booleans are rejected so that a JSON true is not taken as ret 1.
bool isNumber(const base::Value* v) {
  return v && v->isNumber() && !v->isBool();
}

// Integers pass; doubles must be finite and integral, so 3.0 passes while 3.5, NaN and infinity do
// not.
bool isWholeNumber(const base::Value* v) {
  if (!isNumber(v)) return false;
  if (!v->isDouble()) return true;
  const double d = v->doubleValue();
  return std::isfinite(d) && d == std::trunc(d);
}

// An optional "-" and ASCII digits, nothing else.
bool isDecimal(std::string_view text) {
  // A lone "-" becomes empty and fails, as do "", "+5" and " 5".
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "解析数据出错": the reply's data did not read.
constexpr int32_t kUnreadableReplyCode = 7;

}  // namespace

// Unknown codes such as 14 give nullopt rather than a fallback text.
std::optional<std::string> TCOpenSDKErrorUtil::openSDKErrorMsgForErrorCode(int32_t code) {
  for (const auto& e : kErrorTexts)
    if (e.code == code) return e.text;
  return std::nullopt;
}

std::shared_ptr<base::Dictionary> TCOpenSDKErrorUtil::openSDKErrorWithCode(int32_t code,
                                                                           const base::Value& extraInfo) {
  auto text = openSDKErrorMsgForErrorCode(code);
  // Example: code 42 is not in the table, so the dictionary carries ret 1 with code 1's text.
  if (!text) {
    code = 1;
    text = openSDKErrorMsgForErrorCode(1);
  }
  auto dict = base::Dictionary::create({{"ret", code}, {"msg", *text}});
  // A nil extraInfo leaves the extra-info key out entirely.
  if (!extraInfo.isNil()) dict->setObject(extraInfo, base::Value(kTCOpenSDKErrorExtraInfoKey));
  return dict;
}

// 0 stays 0; the listed codes map to 3 and 100031 to 4. Every other value, negatives included,
// maps to 8.
int32_t TCOpenSDKErrorUtil::serverCodeToSDKCode(int32_t serverCode) {
  switch (serverCode) {
    case 0:
      return 0;
    case 100014:
    case 100015:
    case 100023:
    case 100024:
    case 100025:
    case 100026:
    case 100027:
    case 100030:
      return 3;
    case 100031:
      return 4;
    default:
      return 8;
  }
}

std::shared_ptr<base::Dictionary> TCOpenSDKErrorUtil::openSDKErrorWithCommonServerCode(
    int32_t serverCode, const base::Value& extraInfo) {
  return openSDKErrorWithCode(serverCodeToSDKCode(serverCode), extraInfo);
}

// Examples: -1001 gives 9, -1201 falls in the range giving 10, -3003 gives 11, and any unlisted
// code such as -999 gives 1.
int32_t TCOpenSDKErrorUtil::filterURLErrorCode(long c) {
  if (c == -1001) return 9;
  if (c == -1002 || c == -1000) return 6;
  if (c == -1003 || c == -1004 || c == -1005 || c == -1006 || c == -1009 || c == -1018 || c == -1019 ||
      c == -1020)
    return 5;
  if (c == -1007 || c == -1010 || c == -1011 || c == -1014) return 12;
  if (c == -1012 || c == -1013 || (c >= -1206 && c <= -1200) || c == -2000) return 10;
  if (c == -1008 || c == -1021 || (c >= -1103 && c <= -1100) || (c >= -3007 && c <= -3000)) return 11;
  if (c == -1015 || c == -1016 || c == -1017) return 7;
  return 1;
}

// A null error gives code 1 with no extra info; errors from other domains keep code 1 but still
// carry a copy of their userInfo.
std::shared_ptr<base::Dictionary> TCOpenSDKErrorUtil::openSDKErrorFromOSError(const base::ErrorPtr& error) {
  int32_t code = 1;
  base::Value extra;
  if (error) {
    // The platform's transport reports URL-loading codes in its network domain as well.
    if (error->domain() == net::kURLErrorDomain || error->domain() == net::kNetworkErrorDomain)
      code = filterURLErrorCode(error->code());
    extra = base::Value(error->userInfo().copy());
  }
  return openSDKErrorWithCode(code, extra);
}

// Returns null for a non-dictionary. A missing, boolean or non-numeric "ret" becomes code 1 with
// its table text, while a non-string "msg" leaves errorMsg unset.
std::shared_ptr<APIResponse> TCOpenSDKErrorUtil::apiResponse(const base::Value& error) {
  if (!error.isDictionary()) return nullptr;
  auto response = std::make_shared<APIResponse>();
  const base::Value& ret = error["ret"];
  if (isNumber(&ret)) {
    response->detailRetCode = ret.intValue();
    const base::Value& msg = error["msg"];
    if (msg.isString()) response->errorMsg = msg.str();
  } else {
    response->detailRetCode = 1;
    response->errorMsg = openSDKErrorMsgForErrorCode(1);
  }
  return response;
}

std::shared_ptr<APIResponse> TCOpenSDKErrorUtil::apiResponseFromErrorCode(int32_t code) {
  return apiResponse(base::Value(openSDKErrorWithCode(code)));
}

void TCOpenSDKErrorUtil::apiResponseConvert(APIResponse& response) {
  // Without a JSON body or a "ret" key the response is left untouched.
  if (!response.jsonResponse) return;
  const base::Value* ret = response.jsonResponse->objectForKey(std::string_view("ret"));
  if (!ret) return;
  // A whole number, or a decimal text, is the server's code; anything else is a reply the kit cannot
  // read, never a success.
  std::shared_ptr<base::Dictionary> mapped;
  // Example: ret 100014 or "100014" maps through the server table to 3, while ret true or "abc"
  // gives 7, never 0.
  if (isServerCode(ret))
    mapped = openSDKErrorWithCommonServerCode(ret->intValue());
  else
    mapped = openSDKErrorWithCode(kUnreadableReplyCode);
  // Routing through the dictionary reuses apiResponse's parsing; converted is never null because
  // mapped is always a dictionary.
  auto converted = apiResponse(base::Value(mapped));
  response.detailRetCode = converted->detailRetCode;
  response.errorMsg = converted->errorMsg;
}

// Accepts a whole number, or a string of an optional "-" and digits only.
bool TCOpenSDKErrorUtil::isServerCode(const base::Value* ret) {
  return isWholeNumber(ret) || (ret && ret->isString() && isDecimal(ret->str()));
}
