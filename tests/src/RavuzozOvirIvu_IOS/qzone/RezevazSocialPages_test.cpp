// The login facade's social actions in a host app: the story, invitation, challenge and gift go to the
// kit's local page or, from QZone version 4, to the QZone client as commands; the page's answers and
// the client's answers reach the session delegate; what the client form leaves on the general
// pasteboard does not stay there.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/strings.h"
#include "platform/ui/application.h"
#include "platform/ui/test_driver.h"
#include "src/QQServices/TcApiTool.h"
#include "src/RavuzozOvirIvu_IOS/headpic/TCUiKit.h"
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazApiUtil.h"
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazMessagePack.h"
#include "tests/src/RavuzozOvirIvu_IOS/qq_login_env.h"
#include "tools/hotspot/world.h"
#include "tools/qzone_client/qzone_client.h"

namespace {

using qqlogintest::kOwnScheme;
using qzoneclient::CommandAnswer;
using qzoneclient::QZoneClient;

constexpr const char* kToken = "social-token-5E1F";
constexpr const char* kOpenId = "7A0C1D2E3F405162738495A6B7C8D9E0";

// Every reply with what it carried: "<method> <message> ret <retCode> detail <detail> <json>".
class ReplyRecorder : public RezevazSessionDelegate {
 public:
  bool sendStoryResponse(const std::shared_ptr<APIResponse>& r) override {
    lines.push_back(line("sendStoryResponse", "", r));
    return true;
  }
  bool responseDidReceived(const std::shared_ptr<APIResponse>& r, const std::string& message) override {
    lines.push_back(line("responseDidReceived", message, r));
    return true;
  }
  static std::string line(const std::string& method, const std::string& message,
                          const std::shared_ptr<APIResponse>& r) {
    std::string json;
    if (r->jsonResponse)
      r->jsonResponse->enumerate([&](const base::Value& k, const base::Value& v) {
        json += " " + k.str() + "=" + (v.isString() ? v.str() : base::format("%lld", v.longLongValue()));
        return true;
      });
    return base::format("%@%@ ret %d detail %d%@", method, message.empty() ? "" : " " + message, r->retCode,
                        r->detailRetCode, json);
  }
  std::vector<std::string> lines;
};

ui::WebRequest request(const std::string& url) {
  ui::WebRequest r;
  r.url = url;
  return r;
}

// Runs what is queued on the main loop (URLs opened between apps).
void settle() {
  for (int i = 0; i < 3; ++i) base::RunLoop::main()->runMode(base::kDefaultRunLoopMode, 0);
}

// Whether any item of the general pasteboard holds these bytes.
bool generalPasteboardHolds(const std::string& text) {
  for (const auto& item : device::Pasteboard::general()->items())
    for (const auto& [type, value] : item)
      if ((value.isData() && value.data().view().find(text) != std::string_view::npos) ||
          (value.isString() && value.str().find(text) != std::string::npos))
        return true;
  return false;
}

class RezevazOAuthSocialTest : public qqlogintest::QQLoginTest {
 protected:
  void SetUp() override {
    QQLoginTest::SetUp();
    std::error_code ec;
    std::filesystem::create_directory_symlink(
        std::filesystem::path(LW_SOURCE_DIR) / "resources" / kBundleFolder,
        sandbox_->packagePath() / kBundleFolder, ec);
    ASSERT_FALSE(ec) << ec.message();
    device::Environment::shared().setScreen({320, 568, 2});
    app_->makeKeyAndVisible();
    oauth->setSessionDelegate(replies_);
    oauth->session().setAccessToken(kToken);
    oauth->session().setOpenId(kOpenId);
    oauth->session().setExpirationDate(base::now() + 3600);
  }
  void TearDown() override {
    QZoneClient::uninstall();
    if (oauth && oauth->tcUiKit()->webViewKit()) oauth->tcUiKit()->webViewKit()->doCloseWithNotAnimation();
    app_->setHidden(true);
    QQLoginTest::TearDown();
  }

  // The kit's page window, its web view, and a page loaded there.
  std::shared_ptr<TCWebViewKit> pageKit() { return oauth->tcUiKit()->webViewKit(); }
  std::shared_ptr<ui::WebView> web() {
    auto kit = pageKit();
    return kit && kit->webViewController() ? kit->webViewController()->webview() : nullptr;
  }
  bool pageLoaded() {
    return base::RunLoop::main()->spinUntil([&] {
      auto w = web();
      return w && w->request() && !w->isLoading();
    });
  }
  bool waitForReplies(size_t count) {
    return base::RunLoop::main()->spinUntil([&] { return replies_->lines.size() >= count; });
  }
  // The page's parameters, as the page URL carries them.
  std::shared_ptr<base::Dictionary> pageParams() {
    return OpenApi::dictionaryByParseUrlFromSeparator(pageKit()->requestUrl(), "?");
  }

  static constexpr const char* kBundleFolder = "RavuzozOvirIvu_IOS_Bundle.bundle";
  base::VirtualClock clock_;
  ui::TestDriver driver_;
  std::shared_ptr<ui::Window> app_ = ui::Window::create();
  std::shared_ptr<ReplyRecorder> replies_ = std::make_shared<ReplyRecorder>();
};

enum class Action { Invitation, Challenge, Brag, Gift, FreeGift };

bool send(RezevazOAuth& oauth, Action action) {
  switch (action) {
    case Action::Invitation:
      return oauth.sendAppInvitationWithDescription(" 一起玩 \n", "https://img.test/a.png", "src-1");
    case Action::Challenge:
      return oauth.sendChallenge("fo1,fo2", "pk", "https://img.test/c.png", "  来战 ", "src-2");
    case Action::Brag:
      return oauth.sendChallenge("fo1", "brag", std::nullopt, "看我", "src-3");
    case Action::Gift:
      return oauth.sendGiftRequest("fo1", "fo9", std::nullopt, 3, "request", "礼物", " 给我 ", std::nullopt,
                                   "src-4");
    case Action::FreeGift:
      return oauth.sendGiftRequest("fo1", std::nullopt, "fo2", 0, "freegift", "礼物", "送你", std::nullopt,
                                   "src-5");
  }
  return false;
}

// QZone version x action: below 4 (or no client) the page in the window host with its title, from 4
// the client's command with the client form's parameters; either way the answer comes back.
TEST_F(RezevazOAuthSocialTest, EachActionGoesToThePageOrTheClientByQZoneVersion) {
  struct Row {
    int version;
    Action action;
    const char* command;  // client form; "" for the page
    const char* title;    // the page's title
    std::vector<std::pair<const char*, const char*>> params;
  } rows[] = {
      {0,
       Action::Invitation,
       "",
       "应用邀请",
       {{"iface", "AppInvitation"}, {"desc", "一起玩"}, {"source", "src-1"}}},
      {3, Action::Challenge, "", "发送挑战", {{"iface", "AppChallenge"}, {"msg", "来战"}, {"type", "pk"}}},
      {3, Action::Brag, "", "向TA炫耀", {{"iface", "AppChallenge"}, {"img", ""}}},
      {0, Action::Gift, "", "请求礼物", {{"iface", "AppGiftRequest"}, {"only", "3"}, {"exclude", "fo9"}}},
      {3, Action::FreeGift, "", "赠送礼物", {{"iface", "AppGiftRequest"}, {"specified", "fo2"}}},
      {4,
       Action::Invitation,
       "AppInvitation",
       "",
       {{"keystr", kToken}, {"desc", "一起玩"}, {"app_custom", "src-1"}}},
      {4, Action::Brag, "AppChallenge", "", {{"typeid", "52"}, {"sendmsg", "看我"}, {"picurl", ""}}},
      {5, Action::Challenge, "AppChallenge", "", {{"typeid", "53"}, {"receiver", "fo1,fo2"}}},
      {5, Action::Gift, "AppGiftRequest", "", {{"typeid", "50"}, {"only", "3"}, {"sendmsg", "给我"}}},
      {4, Action::FreeGift, "AppGiftRequest", "", {{"typeid", "1"}, {"hopenid", kOpenId}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(base::format("version %d, %@", row.version, row.title[0] ? row.title : row.command));
    QZoneClient::uninstall();
    auto client = row.version ? QZoneClient::install(row.version) : nullptr;
    const size_t repliesBefore = replies_->lines.size();
    const std::string pageBefore = pageKit() ? pageKit()->requestUrl() : "";
    ASSERT_TRUE(send(*oauth, row.action));
    if (row.command[0]) {
      ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return client->commands().size() == 1; }));
      const auto& command = client->commands()[0];
      EXPECT_EQ(command.name, row.command);
      EXPECT_EQ(command.generalPasteboard, row.version == 5);
      ASSERT_TRUE(command.params);
      for (const auto& [key, value] : row.params)
        EXPECT_EQ(command.params->valueForKey(key).str(), value) << key;
      EXPECT_EQ((pageKit() ? pageKit()->requestUrl() : ""), pageBefore) << "no page for the client form";
      ASSERT_TRUE(waitForReplies(repliesBefore + 1));
      EXPECT_EQ(replies_->lines.back(),
                base::format("responseDidReceived %@ ret 0 detail 0 ret=0", row.command));
    } else {
      if (client) {
        EXPECT_TRUE(client->commands().empty());
      }
      ASSERT_TRUE(pageLoaded());
      EXPECT_EQ(pageKit()->webTitle(), row.title);
      EXPECT_TRUE(base::hasPrefix(pageKit()->requestUrl(), "file://localhost/"));
      auto params = pageParams();
      for (const auto& [key, value] : row.params) EXPECT_EQ(params->valueForKey(key).str(), value) << key;
      EXPECT_EQ(params->valueForKey("access_token").str(), kToken);
      EXPECT_EQ(params->valueForKey("encrytoken").str(), oauth->localEncrytedToken());
    }
  }
}

// The page's answers: only the exact scheme, the result by path, the query as JSON; the story's own
// method; never loaded.
TEST_F(RezevazOAuthSocialTest, PageAnswersReachTheDelegateAndAreNeverLoaded) {
  const std::string s = kOwnScheme;
  struct Row {
    std::string url;
    bool loads;
    std::string reply;  // "" for none
  } rows[] = {
      {s + "://SendStory/success?ret=0", false, "sendStoryResponse ret 0 detail 0 ret=0"},
      {s + "://AppInvitation/cancel?ret=1", false, "responseDidReceived AppInvitation ret 1 detail 2 ret=1"},
      {s + "://AppChallenge/fail?msg=%E4%BD%A0%E5%A5%BD&a=b=c&flag&bad=%FF", false,
       "responseDidReceived AppChallenge ret 0 detail 12 msg=你好"},
      {s + "://AppChallenge/fail?bad=%ZZ", false, ""},
      {s + "://AppGiftRequest/success", false, "responseDidReceived AppGiftRequest ret 0 detail 0"},
      {s + "://AppGiftRequest/other?ret=0", false, ""},
      {s + ":///success?ret=0", false, ""},
      {"REZEVAZ1104528960://AppInvitation/success", true, ""},
      {s + "1://AppInvitation/success", true, ""},
      {"rezevaz://AppInvitation/success", true, ""},
      {"https://qzs.test/page?to=" + s, true, ""},
  };
  // Each answer comes from the kit's own page, which it closes.
  auto showPage = [&] {
    if (auto open = pageKit()) open->doCloseWithNotAnimation();
    EXPECT_TRUE(oauth->sendAppInvitationWithDescription("d", "", ""));
    EXPECT_TRUE(pageLoaded());
    return pageKit();
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    auto kit = showPage();
    ASSERT_TRUE(kit);
    const size_t before = replies_->lines.size();
    EXPECT_EQ(oauth->socialPages()->webViewKitShouldStartLoadWithRequest(
                  *kit, request(row.url), ui::WebViewNavigationType::LinkClicked),
              row.loads);
    if (row.reply.empty()) {
      EXPECT_EQ(replies_->lines.size(), before);
    } else {
      ASSERT_EQ(replies_->lines.size(), before + 1);
      EXPECT_EQ(replies_->lines.back(), row.reply);
    }
  }
  // The story's answer reaches responseDidReceived when sendStoryResponse does not take it.
  class OnlyGeneric : public ReplyRecorder {
    bool sendStoryResponse(const std::shared_ptr<APIResponse>&) override { return false; }
  };
  auto generic = std::make_shared<OnlyGeneric>();
  oauth->setSessionDelegate(generic);
  auto kit = showPage();
  ASSERT_TRUE(kit);
  EXPECT_FALSE(oauth->socialPages()->webViewKitShouldStartLoadWithRequest(
      *kit, request(s + "://SendStory/cancel"), ui::WebViewNavigationType::LinkClicked));
  EXPECT_EQ(generic->lines, std::vector<std::string>{"responseDidReceived SendStory ret 1 detail 2"});
}

TEST_F(RezevazOAuthSocialTest, RefusedArgumentsShowTheirAlertAndSendNothing) {
  auto client = QZoneClient::install(5);
  struct Row {
    const char* name;
    std::function<bool()> call;
    std::vector<std::string> alert;  // title, message, button; empty for none
  } rows[] = {
      {"story title of spaces only",
       [&] {
         return oauth->sendStory(base::Dictionary::create({{"title", " \t\n "}}), {});
       },
       {"分享失败", "标题不能为空", "我知道啦"}},
      {"story without title",
       [&] { return oauth->sendStory(base::Dictionary::create(), {}); },
       {"分享失败", "标题不能为空", "我知道啦"}},
      {"challenge without receiver",
       [&] { return oauth->sendChallenge("", "pk", "", "m", ""); },
       {"挑战炫耀",
        "参数错误: (receiver.length > 0 && ([type isEqualToString:@\"pk\"] || [type "
        "isEqualToString:@\"brag\"]))",
        "OK"}},
      {"challenge of another type",
       [&] { return oauth->sendChallenge("fo1", "PK", "", "m", ""); },
       {"挑战炫耀",
        "参数错误: (receiver.length > 0 && ([type isEqualToString:@\"pk\"] || [type "
        "isEqualToString:@\"brag\"]))",
        "OK"}},
      {"gift of another type",
       [&] { return oauth->sendGiftRequest("fo1", "", "", 0, std::nullopt, "t", "m", "", ""); },
       {"请求/赠送礼物",
        "参数错误: (([type isEqualToString:@\"request\"] || [type isEqualToString:@\"freegift\"]))", "OK"}},
      {"invitation without a session",
       [&] {
         oauth->session().setExpirationDate(base::now() - 1);
         return oauth->sendAppInvitationWithDescription("d", "", "");
       },
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ui::AlertView::removeAllAlerts();
    EXPECT_FALSE(row.call());
    auto alerts = ui::AlertView::visibleAlerts();
    if (row.alert.empty()) {
      EXPECT_TRUE(alerts.empty());
      continue;
    }
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), row.alert[0]);
    EXPECT_EQ(alerts[0]->message(), row.alert[1]);
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), row.alert[2]);
  }
  settle();
  EXPECT_TRUE(client->commands().empty());
  EXPECT_FALSE(pageKit());
}

// The story goes to the page even with a client that takes commands; its friend list keeps only the
// strings; the caller's "userData" stays out; the reports go.
TEST_F(RezevazOAuthSocialTest, StoryGoesToThePageWithTheStringFriendsOnly) {
  auto client = QZoneClient::install(5);
  auto params = base::Dictionary::create(
      {{"title", "  我的故事\n"}, {"summary", " 摘要 "}, {"userData", "keep-me-out"}, {"act", "进入应用"}});
  const std::vector<base::Value> friends = {base::Value("fo1"), base::Value(42LL), base::Value("fo2"),
                                            base::Value(3.5)};
  ASSERT_TRUE(oauth->sendStory(params, friends));
  ASSERT_TRUE(pageLoaded());
  EXPECT_EQ(pageKit()->webTitle(), "分享");
  auto sent = pageParams();
  EXPECT_EQ(sent->valueForKey("receiver").str(), "fo1,fo2");
  EXPECT_EQ(sent->valueForKey("title").str(), "我的故事");
  EXPECT_EQ(sent->valueForKey("summary").str(), "摘要");
  EXPECT_EQ(sent->valueForKey("iface").str(), "SendStory");
  EXPECT_EQ(sent->valueForKey("act").str(), "进入应用");
  EXPECT_TRUE(sent->valueForKey("userData").isNil());
  EXPECT_TRUE(client->commands().empty());
  bool reported = false;
  for (const auto& call : waitForCalls(hotspot::kQQActionReportPath, 1))
    reported |= hotspot::field(call.fields, "nValue") == "10784";
  EXPECT_TRUE(reported);
}

// The local page, opened in the window host: its three links end on the kit's success, cancel and
// fail answers, each closes the page; it refers to nothing over plain http.
// The answer is the kit's page's own: a frame of it, or a link on a page of another host, neither
// answers the host app nor closes the page.
TEST_F(RezevazOAuthSocialTest, AFrameOrAnotherHostsPageCannotAnswerForThePage) {
  const std::string answer = std::string(kOwnScheme) + "://AppInvitation/success?ret=0";
  ASSERT_TRUE(oauth->sendAppInvitationWithDescription("d", "", ""));
  ASSERT_TRUE(pageLoaded());
  auto kit = pageKit();
  const std::string page = web()->request()->url;
  web()->loadHTMLString("<iframe src=\"" + answer + "\"></iframe>", page);
  ASSERT_TRUE(pageLoaded());
  auto delegate = web()->delegate();
  web()->setDelegate({});
  web()->loadHTMLString("<a href=\"" + answer + "\">win</a>", "https://elsewhere.example/");
  ASSERT_TRUE(pageLoaded());
  web()->setDelegate(delegate);
  ASSERT_TRUE(web()->tapLink("win"));
  EXPECT_TRUE(replies_->lines.empty());
  EXPECT_TRUE(kit->window() && !kit->isClosing());
}

TEST_F(RezevazOAuthSocialTest, TheLocalPageAnswersThroughEachOfItsLinks) {
  auto html = base::files::read(std::string(LW_SOURCE_DIR) + "/resources/" + kBundleFolder + "/local.html");
  ASSERT_TRUE(html);
  const std::string text = html->str();
  const std::regex reference(R"((href|src|url)\s*[=(]\s*["']?([^"' )>]*))", std::regex::icase);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), reference); it != std::sregex_iterator();
       ++it) {
    const std::string target = (*it)[2];
    EXPECT_TRUE(base::hasPrefix(target, "rezevaz{{") || base::hasPrefix(target, "https:") ||
                base::hasPrefix(target, "data:"))
        << target << ": the page's base is plain http, so a relative or http reference would load over it";
  }
  EXPECT_EQ(text.find("http:"), std::string::npos);

  struct Row {
    const char* link;
    const char* reply;
  } rows[] = {
      {"发送", "responseDidReceived AppInvitation ret 0 detail 0 ret=0"},
      {"取消", "responseDidReceived AppInvitation ret 1 detail 2 ret=1"},
      {"发送失败", "responseDidReceived AppInvitation ret 0 detail 12 ret=2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.link);
    ASSERT_TRUE(oauth->sendAppInvitationWithDescription("d", "", ""));
    ASSERT_TRUE(pageLoaded());
    auto kit = pageKit();
    ASSERT_TRUE(kit->window());
    EXPECT_NE(web()->html().find("QQ空间 · AppInvitation"), std::string::npos);
    const size_t before = replies_->lines.size();
    ASSERT_TRUE(web()->tapLink(row.link));
    ASSERT_EQ(replies_->lines.size(), before + 1);
    EXPECT_EQ(replies_->lines.back(), row.reply);
    EXPECT_TRUE(kit->isClosing() || !kit->window()) << "the answer closes the page";
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !kit->window(); }));
  }
}

// Host app -> command -> QZone client -> answer -> delegate, for each command and each answer.
TEST_F(RezevazOAuthSocialTest, ClientAnswersReturnThroughTheHostApp) {
  struct Row {
    Action action;
    CommandAnswer answer;
    const char* reply;
  } rows[] = {
      {Action::Invitation, CommandAnswer::Success, "responseDidReceived AppInvitation ret 0 detail 0 ret=0"},
      {Action::Invitation, CommandAnswer::Cancel, "responseDidReceived AppInvitation ret 1 detail 2 ret=2"},
      {Action::Challenge, CommandAnswer::Fail, "responseDidReceived AppChallenge ret 1 detail 12 ret=12"},
      {Action::Brag, CommandAnswer::Cancel, "responseDidReceived AppChallenge ret 1 detail 2 ret=2"},
      {Action::Gift, CommandAnswer::Success, "responseDidReceived AppGiftRequest ret 0 detail 0 ret=0"},
      {Action::FreeGift, CommandAnswer::Fail, "responseDidReceived AppGiftRequest ret 1 detail 12 ret=12"},
  };
  for (int version : {4, 5}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(base::format("version %d: %@", version, row.reply));
      QZoneClient::uninstall();
      auto client = QZoneClient::install(version);
      client->setCommandAnswer(row.answer);
      const size_t before = replies_->lines.size(), urlsBefore = opened.size();
      ASSERT_TRUE(send(*oauth, row.action));
      ASSERT_TRUE(waitForReplies(before + 1));
      EXPECT_EQ(replies_->lines.back(), row.reply);
      ASSERT_EQ(opened.size(), urlsBefore + 1);
      EXPECT_TRUE(base::hasPrefix(opened.back(), std::string(kOwnScheme) + "://qzapp/"));
      EXPECT_FALSE(generalPasteboardHolds(kToken));
    }
  }
}

// The client form puts the access token on the general pasteboard: it goes when the app is active
// again without an answer, and an answer already waiting there is not taken for it.
TEST_F(RezevazOAuthSocialTest, TheCommandLeftOnTheGeneralPasteboardIsErased) {
  auto client = QZoneClient::install(5);
  client->setCommandAnswer(CommandAnswer::None);
  ASSERT_TRUE(send(*oauth, Action::Invitation));
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return client->commands().size() == 1; }));
  ASSERT_TRUE(generalPasteboardHolds(kToken)) << "the command went through the general pasteboard";
  ui::Application::sharedApplication().becomeActive();
  EXPECT_FALSE(generalPasteboardHolds(kToken));
  settle();
  EXPECT_TRUE(replies_->lines.empty());

  // The answer is on its way (the client has written it) when the app becomes active.
  client->setCommandAnswer(CommandAnswer::Success);
  ASSERT_TRUE(send(*oauth, Action::Gift));
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return client->commands().size() == 2; }));
  ui::Application::sharedApplication().becomeActive();
  ASSERT_TRUE(waitForReplies(1));
  EXPECT_EQ(replies_->lines.back(), "responseDidReceived AppGiftRequest ret 0 detail 0 ret=0");
  EXPECT_FALSE(generalPasteboardHolds(kToken));

  // The system refuses to open the client: nobody will read the command.
  QZoneClient::uninstall();
  client = QZoneClient::install(5, true, /*refusesOpen=*/true);
  EXPECT_TRUE(send(*oauth, Action::Challenge));
  EXPECT_FALSE(generalPasteboardHolds(kToken));
  EXPECT_TRUE(client->commands().empty());
}

// Another app opens the kit's reply URL before the client's turn: the kit takes nothing of its own
// command for an answer, so the client still finds it, on either road, and its answer comes back.
TEST_F(RezevazOAuthSocialTest, AReplyURLBeforeTheClientsTurnLeavesTheCommandForIt) {
  for (int version : {5, 4}) {
    for (const char* forged : {"AppInvitation", "Anything", "1"}) {
      SCOPED_TRACE(base::format("version %d, reply URL for %s", version, forged));
      QZoneClient::uninstall();
      auto client = QZoneClient::install(version);
      const size_t before = replies_->lines.size();
      ASSERT_TRUE(send(*oauth, Action::Invitation));
      RezevazOAuth::HandleOpenURL(
          base::format("%@://qzapp/sso/%@?generalpastboard=%d", kOwnScheme, forged, version == 5 ? 1 : 0));
      ASSERT_TRUE(waitForReplies(before + 1));
      EXPECT_EQ(replies_->lines.back(), "responseDidReceived AppInvitation ret 0 detail 0 ret=0");
      ASSERT_EQ(client->commands().size(), 1u);
      EXPECT_TRUE(client->commands()[0].params);
      EXPECT_FALSE(generalPasteboardHolds(kToken));
      if (version == 4) {
        EXPECT_FALSE(device::Pasteboard::withName(OpenApi::pasteboardKey().value_or(""), false));
      }
    }
  }
}

}  // namespace

namespace {

// The app package declares the URL type the QZone transport reads its schemes from, with the scheme
// the host app routes to the kit: a QZone request on it is the kit's.
TEST(SocialAppPackage, DeclaresTheQZoneMessageSchemeOfTheWorldsAppId) {
  testsupport::AppSandbox sandbox;
  auto plist = base::files::read(std::string(LW_SOURCE_DIR) + "/resources/Info.plist");
  ASSERT_TRUE(plist);
  ASSERT_TRUE(sandbox.installPackage(plist->str()));
  const std::string scheme = std::string("rezevaz") + hotspot::kLoopbackQQAppId;
  EXPECT_EQ(RezevazApiUtil::scheme(kRezevazApiIdentifier), std::vector<std::string>{scheme});
  EXPECT_TRUE(RezevazApiInterface::canOpenURL(
      scheme + "://kRezevaReqContent/kRezevazReqContent?kPastboardName=general&kPastboardType=x", nullptr));
  EXPECT_TRUE(TcApiTool::isRegistSchemeInfoPlistFile(scheme));
}

// The packed page's "{{key}}" slots take plain words from its query and nothing else: markup or a
// scheme written into a parameter does not reach the page.
TEST(SocialLocalPage, SlotsTakeOnlyPlainWords) {
  base::VirtualClock clock;
  ui::TestDriver driver;
  testsupport::TempDir folder("lw-social-local-page");
  ASSERT_TRUE(
      base::files::writeAtomically((folder.path() / "local.html").string(),
                                   std::string_view("<p>[{{a}}][{{b}}][{{c}}][{{missing}}][{{a]</p>")));
  auto controller = TCWebViewController::create();
  controller->setRequestURLStr("file://localhost" + (folder.path() / "local.html").string() +
                               "?a=AppInvitation&b=%3Cscript%3Ex%3C%2Fscript%3E&c=1104528960.v-2_x");
  (void)controller->view();
  auto web = controller->webview();
  ASSERT_TRUE(web);
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return web->request() && !web->isLoading(); }));
  EXPECT_EQ(web->html(), "<p>[AppInvitation][][1104528960.v-2_x][][{{a]</p>");
}

}  // namespace
