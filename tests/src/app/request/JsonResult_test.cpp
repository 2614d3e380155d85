// A reply's members read by value, whatever the reply's spelling of the number: one beyond 32 bits
// saturates, as a fraction or a text does, and never wraps round into a small status or code.
#include "src/app/request/JsonResult.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(JsonResultNumbers, StatusAndCodeReadTheSameForEverySpelling) {
  struct Case {
    const char* body;
    int32_t status, code;
  } cases[] = {
      {R"({"status":200,"code":"7"})", 200, 7},
      {R"({"status":2e2,"code":7.9})", 200, 7},
      {R"({"status":4294967496,"code":-4294967296})", INT_MAX, INT_MIN},
      {R"({"status":4294967496.0,"code":"-4294967296"})", INT_MAX, INT_MIN},
      {R"({"status":"4294967496","code":18446744073709551615})", INT_MAX, INT_MAX},
      {R"({"status":2147483648471e000000000,"code":2147483648471})", INT_MAX, INT_MAX},
      {R"({"status":null})", 0, 0},
  };
  for (const auto& c : cases) {
    auto result = JsonResult::fromReply(200, std::string(c.body));
    EXPECT_EQ(result->status(), c.status) << c.body;
    EXPECT_EQ(result->code(), c.code) << c.body;
  }
}

}  // namespace
