// The world's QQ open platform: every QQ host setting names its server; the CGIs answer as set,
// a path made to fail answers 503 that many times; reports are recorded and logged; other paths 404.
#include "tools/hotspot/qq_open.h"

#include <gtest/gtest.h>

#include "platform/base/log.h"
#include "src/QQServices/TCSettingKeys.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/hotspot/world_client.h"
#include "tools/hotspot/world.h"

namespace {

// The host keeps a window of the latest calls, bounded in count and bytes, as the back end does: a
// hundred 1 MiB uploads leave a few MiB held, the latest upload whole.
TEST(QQOpenCalls, ManyLargeCallsKeepABoundedWindowOfTheLatest) {
  hotspot::QQOpen host;
  for (int i = 0; i < 100; ++i) {
    hotspot::HttpRequest r;
    r.method = "POST";
    r.path = hotspot::kQQStatsReportPath;
    r.query = "n=" + std::to_string(i);
    r.target = r.path + "?" + r.query;
    r.version = "HTTP/1.1";
    r.body = std::string(1024 * 1024, static_cast<char>('a' + i % 26));
    EXPECT_EQ(host.handle(r).status, 200);
  }
  const auto calls = host.requests();
  ASSERT_FALSE(calls.empty());
  size_t held = 0;
  for (const auto& c : calls) held += c.body.size();
  EXPECT_LE(held, hotspot::CallLog<hotspot::QQOpen::Call>::kMaxHeldBytes);
  EXPECT_EQ(calls.back().query, "n=99");
  EXPECT_EQ(calls.back().body, std::string(1024 * 1024, static_cast<char>('a' + 99 % 26)));
  // Small calls: at most the window's count, the latest kept in order.
  for (int i = 0; i < 1500; ++i) {
    hotspot::HttpRequest r;
    r.method = "GET";
    r.path = hotspot::kQQActionReportPath;
    r.query = "n=" + std::to_string(i);
    host.handle(r);
  }
  const auto small = host.calls(hotspot::kQQActionReportPath);
  ASSERT_EQ(small.size(), hotspot::CallLog<hotspot::QQOpen::Call>::kMaxCalls);
  EXPECT_EQ(small.front().query, "n=500");
  EXPECT_EQ(small.back().query, "n=1499");
}

// Reports carry the user's open id: the log line of each shows the query with it masked, as the QQ
// kit's own lines do; the recorded call keeps it for the tests that read it.
TEST(QQOpenCalls, ReportLinesMaskTheOpenId) {
  hotspot::QQOpen host;
  const std::string id = "5D3E9A17C04B28F6A1E0D9C7B3F84A21";
  const struct {
    const char* method;
    const char* path;
  } reports[] = {{"GET", hotspot::kQQActionReportPath},
                 {"POST", hotspot::kQQStatsReportPath},
                 {"GET", hotspot::kQQCodeReportPath}};
  for (const auto& report : reports) {
    hotspot::HttpRequest r;
    r.method = report.method;
    r.path = report.path;
    r.query = "act_type=18&openid=" + id + "&app_id=1&OpenID=" + id + "&access_token=T0k3n";
    r.target = r.path + "?" + r.query;
    base::LogCapture capture;
    EXPECT_EQ(host.handle(r).status, 200) << report.path;
    EXPECT_TRUE(capture.contains(std::string("qq report ") + report.method + " " + report.path +
                                 "?act_type=18&openid=<not shown>&app_id=1&OpenID=<not shown>"
                                 "&access_token=<not shown>"))
        << ::testing::PrintToString(capture.lines());
    for (const std::string& line : capture.lines()) {
      EXPECT_EQ(line.find(id), std::string::npos) << line;
      EXPECT_EQ(line.find("T0k3n"), std::string::npos) << line;
    }
    EXPECT_EQ(hotspot::field(host.calls(report.path).back().fields, "openid"), id);
  }
}

class QQOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    world = hotspot::World::start({(tmp_.path() / "package").string(), "", 2}, &error);
    ASSERT_TRUE(world) << error;
    port = std::stoi(world->qqOpenOrigin().substr(world->qqOpenOrigin().rfind(':') + 1));
  }
  testsupport::TempDir tmp_{"lw-qq-open-test"};
  std::unique_ptr<hotspot::World> world;
  int port = 0;
};

TEST_F(QQOpenTest, SettingsNameTheServerAndAnswersAreSet) {
  for (const char* key :
       {kQQActionReportOriginSetting, kQQStatsReportOriginSetting, kQQCodeReportOriginSetting})
    EXPECT_EQ(world->setting(key), world->qqOpenOrigin()) << key;
  // The policy CGI and the browser share's pages, the share-limit CGI and the upload bridge, which
  // receives the token, over TLS.
  for (const char* key : {kQQOpenApiOriginSetting, kQQShareOriginSetting})
    EXPECT_EQ(world->setting(key), world->qqPagesOrigin()) << key;
  EXPECT_EQ(world->setting(kQQCodeReportDomainSetting), hotspot::kQQCodeReportDomain);

  auto policy = hotspottest::send(port, "GET", std::string(hotspot::kQQPolicyPath) + "?client_id=1");
  EXPECT_EQ(policy.http, 200);
  EXPECT_EQ(policy.json["Common_SSO_QZoneSchema"].str(), "mqq");
  world->qqOpen().setShareLimitAnswer(R"({"ret":0,"subcode":5})");
  world->qqOpen().failNext(hotspot::kQQShareLimitPath, 1);
  EXPECT_EQ(hotspottest::send(port, "GET", hotspot::kQQShareLimitPath).http, 503);
  EXPECT_EQ(hotspottest::send(port, "GET", hotspot::kQQShareLimitPath).json["subcode"].intValue(), 5);
  EXPECT_EQ(hotspottest::send(port, "POST", hotspot::kQQPolicyPath).http, 404);

  base::LogCapture capture;
  EXPECT_EQ(
      hotspottest::send(port, "POST", std::string(hotspot::kQQStatsReportPath) + "?act_type=18&app_id=1")
          .http,
      200);
  EXPECT_TRUE(capture.contains("act_type=18&app_id=1"));
  auto reports = world->qqOpen().calls(hotspot::kQQStatsReportPath);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(hotspot::field(reports[0].fields, "app_id"), "1");
  EXPECT_EQ(world->qqOpen().requests().size(), 5u);
}

TEST_F(QQOpenTest, ServesPreviewsUploadsAndPresence) {
  EXPECT_EQ(world->setting(kQQPresenceOriginSetting), world->qqOpenOrigin());
  const std::string previews = hotspot::kQQPreviewPathPrefix;
  struct Case {
    const char* name;
    int http;
    size_t size;
    const char* type;
  } cases[] = {
      {hotspot::kPreviewLarge, 200, 1048577, "image/png"},
      {hotspot::kPreviewLimit, 200, 1048576, "image/png"},
      {hotspot::kPreviewNotImage, 200, 0, "text/html"},
      {"other.png", 404, 0, ""},
  };
  for (const Case& c : cases) {
    auto r = hotspottest::send(port, "GET", previews + c.name);
    EXPECT_EQ(r.http, c.http) << c.name;
    if (c.size) {
      EXPECT_EQ(r.header("Content-Length"), std::to_string(c.size)) << c.name;
    }
    if (*c.type) {
      EXPECT_EQ(r.header("Content-Type"), c.type) << c.name;
    }
  }

  world->qqOpen().setOnline("10001", true);
  auto online = hotspottest::send(port, "GET", std::string(hotspot::kQQOnlinePath) + "?Type=1&10001:10002:");
  EXPECT_TRUE(online.raw.ends_with("\r\n\r\npre_state=1;pre_state=0;")) << online.raw;
  world->qqOpen().setOnlineAnswer("x;");
  online = hotspottest::send(port, "GET", std::string(hotspot::kQQOnlinePath) + "?Type=1&10001:");
  EXPECT_TRUE(online.raw.ends_with("\r\n\r\nx;")) << online.raw;

  auto upload = hotspottest::send(port, "POST", hotspot::kQQShareImageUploadPath, "a=1");
  EXPECT_EQ(upload.json["retcode"].intValue(), 0);
  EXPECT_EQ(upload.json["url"].str(), world->qqOpenOrigin() + previews + hotspot::kPreviewPicture);
  world->qqOpen().setPreviewUploadAnswer(R"({"ret":1})");
  EXPECT_EQ(hotspottest::send(port, "POST", hotspot::kQQPreviewUploadPath, "a=1").json["ret"].intValue(), 1);
  auto calls = world->qqOpen().calls(hotspot::kQQShareImageUploadPath);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].body, "a=1");
}

TEST_F(QQOpenTest, ServesTheSharePagesAndErrorPages) {
  // The pages act on the kit and carry the token: the settings name the server over TLS.
  const std::string pagesHost = world->qqPagesOrigin().substr(std::string_view("https://").size());
  for (const char* key : {kQQWebWidgetOriginSetting})
    EXPECT_EQ(world->setting(key), world->qqPagesOrigin()) << key;
  EXPECT_EQ(world->setting(kQQAuthHostSetting), pagesHost);
  EXPECT_EQ(world->setting(kQQWebHostSetting), pagesHost);
  // A page's results name the host it was asked for, here the plain port.
  const std::string host = world->qqOpenOrigin().substr(std::string_view("http://").size());
  const std::string result = "rezevaz1104528960://" + host + "/?#action=shareToQQ&amp;result=";
  const struct {
    std::string target;
    bool bridge;  // the bridge's links
    bool upload;  // the upload link
  } pages[] = {
      {std::string(hotspot::kQQSDKQZoneSharePage) +
           "?appId=1104528960&title=%3Cb%3E&uploadid=3&openid=O&access_token=T",
       true, true},
      {std::string(hotspot::kQQSDKFriendSharePage) + "?appId=1104528960&title=t", true, false},
      {std::string(hotspot::kQQBrowserQZoneSharePage) + "?appId=1104528960&title=t", false, false},
      {std::string(hotspot::kQQBrowserFriendSharePage) + "?appId=1104528960&title=t", false, false},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.target);
    auto page = hotspottest::send(port, "GET", p.target);
    EXPECT_EQ(page.http, 200);
    EXPECT_NE(
        page.raw.find(result + "complete&amp;response=%7B%22ret%22%3A0%2C%22msg%22%3A%22ok%22%7D\">分享"),
        std::string::npos)
        << page.raw;
    EXPECT_NE(page.raw.find(result + "cancel\">取消"), std::string::npos);
    EXPECT_EQ(page.raw.find("openjsbridge://updateSDKWebShare?appid=1104528960&amp;sdkWebShare=1") !=
                  std::string::npos,
              p.bridge);
    EXPECT_EQ(page.raw.find("openjsbridge://uploadImage?openid=O&amp;access_token=T") != std::string::npos,
              p.upload);
    EXPECT_EQ(page.raw.find("<b>"), std::string::npos) << "the query is written as text";
  }
  for (const char* error : {hotspot::kQQFavoriteErrorPage, hotspot::kQQShareErrorPage})
    EXPECT_NE(hotspottest::send(port, "GET", error).raw.find("<title>出错提示</title>"), std::string::npos)
        << error;
}

}  // namespace
