// The app-id conversion: accepted and refused ids, the table's rows, and the shared record.

#include "src/RavuzozOvirIvu_IOS/core/TXAppidConvert.h"

#include <gtest/gtest.h>

#include "platform/base/shared_instance.h"

namespace {

TEST(TXAppidConvert, ConvertsAcceptedIdsAndEmptiesTheRecordOnRefusal) {
  struct Case {
    std::optional<std::string> in;
    std::optional<std::string> connection;  // none: refused
    const char* scheme;
  } cases[] = {
      {"", "0", "QQ00000000"},
      {"222222", "222222", "QQ0003640E"},
      {"100393032", "100393032", "QQ25397024"},  // the table's first row
      {"201293", "201293", "QQ17E59D9F"},
      {"100383924", "100383924", "QQ075BCD15"},
      {"100393105", "100393105", "QQ4142A106"},  // its last row
      {"0000222222", "222222", "QQ0003640E"},    // leading zeros dropped
      {"0", "0", "QQ00000000"},                  // the terminator never matches
      {"4294967295", "4294967295", "QQFFFFFFFF"},
      {"4294967296", std::nullopt, nullptr},  // would wrap into 0 and "QQ00000000"
      {"9999999999", std::nullopt, nullptr},
      {"12345678901", std::nullopt, nullptr},  // 11 digits
      {"12a4", std::nullopt, nullptr},
      {"-1", std::nullopt, nullptr},
      {" 1", std::nullopt, nullptr},
      {std::nullopt, std::nullopt, nullptr},
  };
  TXAppidConvert convert;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.value_or("(none)"));
    ASSERT_TRUE(convert.InitWithAppId("222222"));  // an earlier result that a refusal must erase
    EXPECT_EQ(convert.InitWithAppId(c.in), c.connection.has_value());
    EXPECT_EQ(convert.GetConnectionAppId(), c.connection);
    EXPECT_EQ(convert.GetMQQAppId(), c.scheme ? std::optional<std::string>(c.scheme) : std::nullopt);
    // Every object reads the one record.
    EXPECT_EQ(TXAppidConvert().GetMQQAppId(), convert.GetMQQAppId());
  }
  EXPECT_EQ(CTXAppidConvert::IsConnectionAppId("4294967296"), 0);
  EXPECT_EQ(CTXAppidConvert::IsConnectionAppId(""), 1);
  EXPECT_EQ(CTXAppidConvert::IsConnectionAppId(nullptr), 0);
}

TEST(TXAppidConvert, ARestartOfTheAppForgetsTheRecord) {
  TXAppidConvert convert;
  ASSERT_TRUE(convert.InitWithAppId("222222"));
  const char* kept = CTXAppidConvert::MQQAppId();
  base::resetSharedInstances(base::SharedScope::kApp);
  EXPECT_EQ(convert.GetConnectionAppId(), std::nullopt);
  EXPECT_EQ(convert.GetMQQAppId(), std::nullopt);
  EXPECT_STREQ(kept, "QQ0003640E");  // a pointer handed out before stays readable
}

}  // namespace
