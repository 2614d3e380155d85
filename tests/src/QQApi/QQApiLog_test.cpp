// QQApiLog: the line forms, the file's trimming when a process first opens it, and what never
// reaches the file.

#include "src/QQApi/QQApiLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/log.h"
#include "platform/base/log_mask.h"
#include "platform/base/sandbox.h"
#include "platform/device/installed_apps.h"
#include "src/QQApi/QQOpenApiUtility.h"
#include "tests/support/app_sandbox.h"

namespace {

class QQApiLogTest : public testing::Test {
 protected:
  static std::string path() { return base::sandbox::documentsPath() + "/" + kQQApiLogFileName; }
  static std::string contents() {
    std::ifstream in(path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void writeLog(size_t size) {
    std::filesystem::create_directories(base::sandbox::documentsPath());
    std::string text(size, 'a');
    for (size_t i = 0; i < size; i += 1000) text[i] = static_cast<char>('0' + (i / 1000) % 10);
    std::ofstream(path(), std::ios::binary) << text;
  }

  testsupport::AppSandbox sandbox_;
};

TEST_F(QQApiLogTest, TrimsOnlyALogAboveOneMegabyteToItsLastHalf) {
  for (size_t size : {kQQApiLogTrimAbove, kQQApiLogTrimAbove + 1}) {
    SCOPED_TRACE(size);
    writeLog(size);
    std::string before = contents();
    QQApiLogCloseForTesting();
    QQAPI_LOG("param error: %s", "title is too long");
    std::string after = contents();
    const std::string kept =
        size > kQQApiLogTrimAbove ? before.substr(before.size() - kQQApiLogKeepBytes) : before;
    ASSERT_GT(after.size(), kept.size());
    EXPECT_EQ(after.substr(0, kept.size()), kept);
    EXPECT_NE(after.find("********** BEGIN LOG ON "), std::string::npos);
    EXPECT_NE(after.find("-QQAPI- QQApiLog_test.cpp:"), std::string::npos);
    EXPECT_NE(after.find(" param error: title is too long\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(base::sandbox::documentsPath() + "/" + kQQApiLogTempFileName));
  }
}

// The log is private whatever the umask: a new one is made 0600, an old one open to others is closed
// to them.
TEST_F(QQApiLogTest, TheLogIsPrivate) {
  const mode_t oldMask = ::umask(022);
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing" : "new");
    QQApiLogCloseForTesting();
    std::filesystem::create_directories(base::sandbox::documentsPath());
    std::filesystem::remove(path());
    if (existing) {
      writeLog(10);
      std::filesystem::permissions(path(), std::filesystem::perms(0644));
    }
    QQAPI_LOG("param error: %s", "title is too long");
    struct stat st {};
    ASSERT_EQ(::stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  ::umask(oldMask);
}

TEST_F(QQApiLogTest, BaseNames) {
  EXPECT_EQ(QQApiLogFileBaseName("/a/b/File.cpp"), 8);
  EXPECT_STREQ(QQApiLogBaseName(), "File.cpp");
  EXPECT_EQ(QQApiLogFileBaseName("NoSlash.cpp"), 11);
  EXPECT_STREQ(QQApiLogBaseName(), "NoSlash.cpp");
  std::string longName(70, 'n');
  EXPECT_EQ(QQApiLogFileBaseName(("/dir/" + longName).c_str()), 70);
  EXPECT_EQ(std::string(QQApiLogBaseName()), longName.substr(0, 63));
  EXPECT_EQ(QQApiLogFileBaseName("/dir/"), 0);
  EXPECT_EQ(QQApiLogFileBaseName(""), 0);
  EXPECT_EQ(QQApiLogFileBaseName(nullptr), 0);
}

TEST_F(QQApiLogTest, TokensAndOpenIdsNeverReachTheFile) {
  device::InstalledApps::shared().reset();
  EXPECT_EQ(QQOpenApiUtility::openURL(std::string(
                "mqqapi://share/"
                "to_fri?openId=OPENID123&access_token=TOKEN456&AccessToken=T3&pay_token=P9&version=1")),
            -1);
  EXPECT_EQ(QQOpenApiUtility::openURL(std::nullopt), -1);
  std::string log = contents();
  EXPECT_NE(log.find("unable to open url:mqqapi://share/to_fri?openId=<not shown>&access_token=<not shown>"),
            std::string::npos)
      << log;
  for (const char* secret : {"OPENID123", "TOKEN456", "T3", "P9"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  EXPECT_NE(log.find("&version=1"), std::string::npos);
}

// The kit's secret fields are masked wherever they stand, as the log's own are: a report line carries
// a whole query string percent-encoded as its "data" value.
TEST_F(QQApiLogTest, SecretFieldsAreMaskedInEveryForm) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"?openid=O1&access_token=T1&v=1", "?openid=<not shown>&access_token=<not shown>&v=1"},
      {"report data=appid%3D1%26openid%3DO2%26pay_token%3DP2%26v%3D1&t=2",
       "report data=appid%3D1%26openid%3D<not shown>%26pay_token%3D<not shown>%26v%3D1&t=2"},
      {"url=http%3A%2F%2Fh%2F%3FOpenId%3DO3%23f", "url=http%3A%2F%2Fh%2F%3FOpenId%3D<not shown>%23f"},
      {R"({"u":"http:\/\/h\/?a=1\u0026accessToken=T4"})",
       R"({"u":"http:\/\/h\/?a=1\u0026accessToken=<not shown>"})"},
      {"<a href='/p?x=1&amp;paytoken=P5'>", "<a href='/p?x=1&amp;paytoken=<not shown>'>"},
      // The log's own fields too; a field that only begins like a secret one stays.
      {"?token=T6&openids=x&openid=", "?token=<not shown>&openids=x&openid="},
  };
  for (const auto& c : cases) EXPECT_EQ(QQApiLogMaskSecrets(c.in), c.out) << c.in;
}

// The kit's log masks each name of the one list of secret names, as every log does.
TEST_F(QQApiLogTest, EachNameOfTheSecretListIsMasked) {
  for (const base::SecretField& field : base::kSecretFields) {
    const std::string name(field.name);
    EXPECT_EQ(QQApiLogMaskSecrets("mqqapi://x?v=1&" + name + "=S"),
              "mqqapi://x?v=1&" + name + "=<not shown>");
  }
}

// The console line goes to the process log (the app's log file in a run), never straight to the
// terminal, masked as the file's.
TEST_F(QQApiLogTest, TheConsoleLineGoesToTheProcessLog) {
  base::LogCapture capture;
  QQAPI_LOG("unable to open url:%s", "mqqapi://x?openId=OPENID123&v=1");
  ASSERT_EQ(capture.lines().size(), 1u);
  const std::string line = capture.lines()[0];
  EXPECT_NE(line.find("-QQAPI- QQApiLog_test.cpp:"), std::string::npos) << line;
  EXPECT_NE(line.find("openId=<not shown>&v=1"), std::string::npos) << line;
  EXPECT_EQ(line.find("OPENID123"), std::string::npos) << line;
}

}  // namespace
