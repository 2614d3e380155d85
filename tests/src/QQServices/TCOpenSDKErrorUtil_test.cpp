// TCOpenSDKErrorUtil: every error text by code, the server and URL-loading code maps, and the
// responses made from them.
#include "src/QQServices/TCOpenSDKErrorUtil.h"

#include <gtest/gtest.h>

#include "platform/net/errors.h"
#include "src/QQServices/APIBase.h"

namespace {

// Each row pairs a code with its text. The loop checks that the message lookup returns that text,
// and that apiResponseFromErrorCode puts the same code into detailRetCode and the same text into
// errorMsg.
TEST(TCOpenSDKErrorUtilTest, ErrorTexts) {
  const struct {
    int32_t code;
    const char* text;
  } cases[] = {
      {-2, "不支持的接口"},      {0, "操作成功"},
      {1, "未知错误"},           {2, "用户取消"},
      {3, "请重新登录"},         {4, "应用没有操作权限"},
      {5, "网络异常或没有网络"}, {6, "URL格式或协议错误"},
      {7, "解析数据出错"},       {8, "传入参数有误"},
      {9, "连接超时"},           {10, "安全问题"},
      {11, "文件读写错误"},      {12, "服务器端错误"},
      {13, "页面错误"},          {65536, "设置头像图片过大, 需要小于(3264 * 2448)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TCOpenSDKErrorUtil::openSDKErrorMsgForErrorCode(c.code), c.text) << c.code;
    auto response = TCOpenSDKErrorUtil::apiResponseFromErrorCode(c.code);
    EXPECT_EQ(response->detailRetCode, c.code);
    EXPECT_EQ(response->errorMsg, c.text);
  }
  // The probes sit just outside the table: -1 lies between -2 and 0, 14 follows 13, and 65535 is
  // just under the image-size code. For each, the lookup gives nullopt. openSDKErrorWithCode then
  // falls back to a dictionary of exactly two entries, ret 1 with code 1's text, so the unknown
  // code itself is not kept.
  for (int32_t none : {-1, 14, 65535, 100000}) {
    EXPECT_EQ(TCOpenSDKErrorUtil::openSDKErrorMsgForErrorCode(none), std::nullopt) << none;
    auto error = TCOpenSDKErrorUtil::openSDKErrorWithCode(none);
    EXPECT_EQ(error->count(), 2u);
    EXPECT_EQ((*error->objectForKey(std::string_view("ret"))).intValue(), 1);
    EXPECT_EQ((*error->objectForKey(std::string_view("msg"))).str(), "未知错误");
  }
  // With an extra value, openSDKErrorWithCode stores it under kTCOpenSDKErrorExtraInfoKey; only
  // that key is checked here.
  auto extra = TCOpenSDKErrorUtil::openSDKErrorWithCode(5, base::Value("why"));
  EXPECT_EQ((*extra->objectForKey(std::string_view(kTCOpenSDKErrorExtraInfoKey))).str(), "why");
}

TEST(TCOpenSDKErrorUtilTest, ServerCodes) {
  // Worked mapping: 0 stays 0, and the five codes 100014, 100015, 100023, 100027 and 100030 become
  // 3. 100031 becomes 4. Every other value tried becomes 8, including the neighbours 99999, 100000
  // and 100016 as well as -1.
  const std::pair<int32_t, int32_t> cases[] = {{0, 0},      {100014, 3}, {100015, 3}, {100023, 3},
                                               {100027, 3}, {100030, 3}, {100031, 4}, {100016, 8},
                                               {100000, 8}, {99999, 8},  {-1, 8}};
  for (auto [server, sdk] : cases) {
    EXPECT_EQ(TCOpenSDKErrorUtil::serverCodeToSDKCode(server), sdk) << server;
    // openSDKErrorWithCommonServerCode stores the mapped SDK code under ret, not the server's own
    // code.
    EXPECT_EQ(
        (*TCOpenSDKErrorUtil::openSDKErrorWithCommonServerCode(server)->objectForKey(std::string_view("ret")))
            .intValue(),
        sdk);
  }
}

TEST(TCOpenSDKErrorUtilTest, URLLoadingCodes) {
  // The rows fix the edges of each group: -1200 and -1206 give 10 but -1207 gives 1, and -3000 and
  // -3007 give 11 but -3008 gives 1. Codes in no group, such as -999 and 0, give 1.
  const std::pair<long, int32_t> cases[] = {
      {-1001, 9},  {-1002, 6},  {-1000, 6},  {-1003, 5},  {-1009, 5},  {-1020, 5},  {-1007, 12}, {-1014, 12},
      {-1012, 10}, {-1200, 10}, {-1206, 10}, {-2000, 10}, {-1008, 11}, {-1100, 11}, {-1103, 11}, {-3000, 11},
      {-3007, 11}, {-1015, 7},  {-1017, 7},  {-999, 1},   {-1207, 1},  {-3008, 1},  {0, 1}};
  for (auto [platform, sdk] : cases)
    EXPECT_EQ(TCOpenSDKErrorUtil::filterURLErrorCode(platform), sdk) << platform;

  // An error of the network domain goes through the same mapping, so a timeout becomes 9. The
  // result also carries an entry under the extra-info key.
  auto timedOut = TCOpenSDKErrorUtil::openSDKErrorFromOSError(net::networkError(net::kURLErrorTimedOut));
  EXPECT_EQ((*timedOut->objectForKey(std::string_view("ret"))).intValue(), 9);
  EXPECT_TRUE(timedOut->objectForKey(std::string_view(kTCOpenSDKErrorExtraInfoKey)));
  // The same number -1001 from another domain is not mapped; only the network domain is read, so
  // the result is 1.
  auto other = TCOpenSDKErrorUtil::openSDKErrorFromOSError(base::Error::make("OtherDomain", -1001));
  EXPECT_EQ((*other->objectForKey(std::string_view("ret"))).intValue(), 1);
}

TEST(TCOpenSDKErrorUtilTest, ResponsesFromDictionaries) {
  // apiResponse gives nothing for a value that is not a dictionary. For a dictionary whose ret is
  // the text "3" it still gives detail code 1 with code 1's text, while apiResponseConvert below
  // does read decimal text.
  EXPECT_FALSE(TCOpenSDKErrorUtil::apiResponse(base::Value("text")));
  auto noRet = TCOpenSDKErrorUtil::apiResponse(base::Value(base::Dictionary::create({{"ret", "3"}})));
  EXPECT_EQ(noRet->detailRetCode, 1);
  EXPECT_EQ(noRet->errorMsg, "未知错误");

  // apiResponseConvert works on the reply in place. It maps the server ret 100015 to 3, sets the
  // matching text, and leaves retCode and jsonResponse as they were.
  APIResponse reply;
  reply.retCode = 0;
  reply.jsonResponse = base::Dictionary::create({{"ret", 100015}});
  TCOpenSDKErrorUtil::apiResponseConvert(reply);
  EXPECT_EQ(reply.detailRetCode, 3);
  EXPECT_EQ(reply.errorMsg, "请重新登录");
  EXPECT_EQ(reply.retCode, 0);
  EXPECT_TRUE(reply.jsonResponse);
}

// The server's "ret" of every shape a reply may carry: a whole number or a decimal text is its code; any
// other shape is an error (code 7), never success; a reply without one is left as it is.
TEST(TCOpenSDKErrorUtilTest, ServerRetOfEveryShape) {
  const struct {
    const char* name;
    base::Value ret;  // nil: the reply has no "ret"
    int32_t detail;
    const char* text;  // nullptr: none set
  } cases[] = {
      {"number", base::Value(100015), 3, "请重新登录"},
      {"number 0", base::Value(0), 0, "操作成功"},
      {"whole double", base::Value(100015.0), 3, "请重新登录"},
      {"fraction", base::Value(0.5), 7, "解析数据出错"},
      {"negative fraction", base::Value(-0.5), 7, "解析数据出错"},
      {"tiny fraction", base::Value(1e-300), 7, "解析数据出错"},
      {"fraction text", base::Value("0.5"), 7, "解析数据出错"},
      {"decimal text", base::Value("100030"), 3, "请重新登录"},
      {"negative text", base::Value("-1"), 8, "传入参数有误"},
      {"text 0", base::Value("0"), 0, "操作成功"},
      {"text beyond 32 bits", base::Value("99999999999"), 8, "传入参数有误"},
      {"text with a tail", base::Value("0abc"), 7, "解析数据出错"},
      {"text with a space", base::Value(" 0"), 7, "解析数据出错"},
      {"text with a plus", base::Value("+0"), 7, "解析数据出错"},
      {"empty text", base::Value(""), 7, "解析数据出错"},
      {"minus alone", base::Value("-"), 7, "解析数据出错"},
      {"bool", base::Value(false), 7, "解析数据出错"},
      {"null", base::Value::null(), 7, "解析数据出错"},
      {"array", base::Value(base::Array::create({base::Value(0)}, false)), 7, "解析数据出错"},
      {"dictionary", base::Value(base::Dictionary::create({{"code", 0}})), 7, "解析数据出错"},
      {"no ret", base::Value(), 0, nullptr},
  };
  // Every reply starts from a dictionary holding only msg, so a case without ret still has JSON to
  // convert. retCode must stay 0 whatever ret holds.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    APIResponse reply;
    reply.retCode = 0;
    reply.jsonResponse = base::Dictionary::create({{"msg", "ok"}});
    // setObject takes the value first and the key second.
    if (!c.ret.isNil()) reply.jsonResponse->setObject(c.ret, base::Value("ret"));
    TCOpenSDKErrorUtil::apiResponseConvert(reply);
    // Rows to note: 1e-300 shows that any nonzero fraction is an error rather than rounding to 0.
    // "99999999999" overflows 32 bits yet gives 8, like an unlisted server code, rather than 7.
    EXPECT_EQ(reply.detailRetCode, c.detail);
    // A reply with no ret keeps errorMsg unset and detailRetCode 0.
    EXPECT_EQ(reply.errorMsg, c.text ? std::optional<std::string>(c.text) : std::nullopt);
    EXPECT_EQ(reply.retCode, 0);
  }
}

}  // namespace
