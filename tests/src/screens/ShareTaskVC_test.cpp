// The task list: rows and taps by type, the three shares against their client stand-ins (installed,
// missing, too old), the share answers credited only to the share the screen started, the completion
// report with its sign, the points, and the logo as a thumbnail that fits.

#include "src/screens/ShareTaskVC.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/device/installed_apps.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "src/QQApi/QQApiInterfaceObject.h"
#include "src/WeiboSDK/core/WBBaseRequest.h"
#include "src/ZqUtils/ZQDate.h"
#include "src/screens/InviteRegisterVC.h"
#include "src/screens/ShareContent.h"
#include "src/screens/UserLoginVC.h"
#include "src/screens/WebviewVC.h"
#include "src/wechat/WXApiObject.h"
#include "tests/src/screens/task_env.h"
#include "tools/wechat_client/wechat_client.h"
#include "tools/weibo_client/weibo_client.h"

namespace {

using hotspot::HttpResponse;
using tasktest::Seen;

void collect(const ui::View& v, std::vector<std::string>& texts, std::vector<ui::ImagePtr>& images) {
  // A button's own empty title label and image view are not the row's.
  if (auto l = dynamic_cast<const ui::Label*>(&v); l && !l->text().empty()) texts.push_back(l->text());
  if (auto i = dynamic_cast<const ui::ImageView*>(&v); i && i->image()) images.push_back(i->image());
  for (const auto& s : v.subviews()) collect(*s, texts, images);
}

class ShareTaskTest : public tasktest::TaskEnvTest {
 protected:
  void TearDown() override {
    wechatclient::WeChatClient::uninstall();
    weiboclient::WeiboClient::uninstall();
    TaskEnvTest::TearDown();
  }
  std::shared_ptr<ShareTaskVC> open(const std::string& list) {
    reply("/mission/list", HttpResponse::json(200, R"({"status":200,"data":)" + list + "}"));
    auto vc = std::make_shared<ShareTaskVC>();
    push(vc);
    EXPECT_TRUE(runFor(1.0));
    EXPECT_TRUE(until([&] { return !seen("/mission/list").empty() && !vc->loadingOverlay(); }));
    return vc;
  }
  std::shared_ptr<ui::Button> action(const std::shared_ptr<ShareTaskVC>& vc, int row) {
    auto cell = vc->tableView()->cellForRowAtIndexPath({0, row});
    if (!cell) return nullptr;
    std::function<std::shared_ptr<ui::Button>(const ui::View&)> find = [&](const ui::View& v) {
      for (const auto& s : v.subviews()) {
        auto b = std::dynamic_pointer_cast<ui::Button>(s);
        if (b && b->tag() == row && b->frame().origin.y == 58) return b;
        if (auto inner = find(*s)) return inner;
      }
      return std::shared_ptr<ui::Button>();
    };
    return find(*cell);
  }
  void tapRow(const std::shared_ptr<ShareTaskVC>& vc, int row) {
    auto b = action(vc, row);
    ASSERT_TRUE(b) << row;
    driver_.tap(*b);
    driver_.runPending();
  }
  size_t completions() { return seen("/mission/complete").size(); }
  // Runs until the share's answer came back and any report went out.
  void settle() { ASSERT_TRUE(runFor(0.5)); }
};

TEST_F(ShareTaskTest, RowsShowTheirTextsAndStateAndTapsOpenByType) {
  auto vc = open(R"([{"type":5,"remark":"朋友圈","name":"分享一次","complete":true,"image":null},
                     {"type":4},
                     {"type":2,"remark":"会员"},
                     {"type":3,"complete":false},
                     {"type":99,"name":null}])");
  ASSERT_EQ(vc->dataArr()->count(), 5u);
  const struct {
    const char* title;
    const char* detail;
    const char* status;
    const char* arrow;
  } rows[] = {{"朋友圈", "分享一次", "已完成", "item_arrow"},
              {"分享送翎豆", "详情", "去完成", "item_arrow_blue"},
              {"会员", "详情", "去完成", "item_arrow_blue"},
              {"分享送翎豆", "详情", "去完成", "item_arrow_blue"},
              {"分享送翎豆", "详情", "去完成", "item_arrow_blue"}};
  for (int i = 0; i < 5; ++i) {
    auto cell = vc->tableView()->cellForRowAtIndexPath({0, i});
    ASSERT_TRUE(cell) << i;
    std::vector<std::string> texts;
    std::vector<ui::ImagePtr> images;
    collect(*cell, texts, images);
    EXPECT_EQ(texts, (std::vector<std::string>{rows[i].title, rows[i].detail, rows[i].status})) << i;
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0], ui::Image::imageNamed("find_task_default")) << i;
    EXPECT_EQ(images[1], ui::Image::imageNamed(rows[i].arrow)) << i;
  }

  // Taps: type x logged in.
  tapRow(vc, 0);
  EXPECT_EQ(toast(), "您今天已经完成该任务了！");
  tapRow(vc, 4);
  EXPECT_EQ(nav()->topViewController(), vc);
  tapRow(vc, 3);  // the invitation needs no log-in
  auto invite = std::dynamic_pointer_cast<InviteRegisterVC>(top());
  ASSERT_TRUE(invite);
  EXPECT_EQ(invite->actId(), 3);
  nav()->popToViewController(vc, false);
  tapRow(vc, 2);
  EXPECT_TRUE(std::dynamic_pointer_cast<UserLoginVC>(top()));
  nav()->popToViewController(vc, false);
  logIn();
  tapRow(vc, 2);
  auto web = std::dynamic_pointer_cast<WebviewVC>(top());
  ASSERT_TRUE(web);
  EXPECT_EQ(web->url(), std::string(kTestMemberBase) + "/app/vip/list");
  EXPECT_EQ(web->title(), "会员购买");
}

TEST_F(ShareTaskTest, AFailedListKeepsTheRowsAndSaysNothing) {
  auto vc = open(R"({"not":"a list"})");
  EXPECT_EQ(vc->dataArr()->count(), 0u);
  EXPECT_EQ(vc->tableView()->numberOfRowsInSection(0), 0);
  EXPECT_TRUE(driver_.toasts().empty());
}

TEST_F(ShareTaskTest, EachShareNeedsItsClientInstalledAndRecentEnough) {
  auto vc = open(R"([{"type":4},{"type":5},{"type":6}])");
  const struct {
    int row;
    std::function<void()> install;
    const char* toast;
  } cases[] = {
      {0, [] {}, "您没有安装微博客户端！"},
      {0, [] { weiboclient::WeiboClient::install(weiboclient::Version::Basic); },
       "您微博客户端版本过低，不能分享！"},
      {1, [] {}, "您还没有安装微信客户端！"},
      {1,
       [] {
         device::InstalledApps::shared().install({"com.old.wechat", {"weixin"}, [](auto&, auto&) {}});
       },
       "您当前的微信版本过低，不支持分享！"},
      {2, [] {}, "您没有安装QQ！"},
      {2,
       [] {
         device::InstalledApps::shared().install({"com.old.qq", {"mqq"}, [](auto&, auto&) {}});
       },
       "您当前的QQ版本过低，不支持分享！"},
  };
  for (const auto& c : cases) {
    device::InstalledApps::shared().reset();
    c.install();
    tapRow(vc, c.row);
    EXPECT_EQ(toast(), c.toast) << c.row;
  }
  EXPECT_FALSE(vc->weChatSharePending());
  EXPECT_FALSE(vc->weiboSharePending());
}

TEST_F(ShareTaskTest, ASuccessfulShareIsReportedSignedAndItsPointsShown) {
  logIn();
  auto vc = open(R"([{"type":4},{"type":5}])");
  reply("/mission/complete", HttpResponse::json(200, R"({"status":200,"data":{"integral":5}})"));
  auto wechat = wechatclient::WeChatClient::install();
  tapRow(vc, 1);
  ASSERT_TRUE(until([&] { return !wechat->received().empty() && completions() == 1; }))
      << wechat->received().size() << " " << completions() << " "
      << (wechat->received().empty() ? "" : wechatclient::WeChatClient::describe(wechat->received()[0]));
  const auto& got = wechat->received().front();
  EXPECT_TRUE(got.accepted) << got.refusal;
  EXPECT_EQ(got.scene, 1);
  EXPECT_EQ(got.title, ShareContent::kTitle);
  EXPECT_EQ(got.mediaUrl, tasktest::kDownloadPage);
  EXPECT_GT(got.thumbBytes, 0u);
  auto weibo = weiboclient::WeiboClient::install();
  tapRow(vc, 0);
  ASSERT_TRUE(until([&] { return completions() == 2; }));
  EXPECT_TRUE(weibo->received().front().refusal.empty()) << weibo->received().front().refusal;

  auto sent = seen("/mission/complete");
  const std::string uid = std::to_string(UserManager::sharedManager()->getCurrentUser()->userId());
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(TaskEnvTest::field(sent[i], "type"), i == 0 ? "5" : "4");
    EXPECT_EQ(TaskEnvTest::field(sent[i], "param"), "1");
    const std::string identify = TaskEnvTest::field(sent[i], "identify");
    EXPECT_TRUE(identify.ends_with(uid)) << identify;
    EXPECT_EQ(identify.find_first_not_of("0123456789"), std::string::npos) << identify;
    EXPECT_EQ(TaskEnvTest::field(sent[i], "sign"), TaskEnvTest::expectedSign(sent[i]));
  }
  ASSERT_TRUE(runFor(0.1));
  ASSERT_FALSE(driver_.alerts().empty());
  EXPECT_EQ(driver_.alerts().back()->title(), "分享成功");
  EXPECT_EQ(driver_.alerts().back()->message(), "您已经获得了5翎豆");
  EXPECT_EQ(driver_.alerts().back()->buttonTitleAtIndex(0), "确定");
  EXPECT_EQ(toast(), "分享成功");
  EXPECT_FALSE(vc->weChatSharePending());
  EXPECT_FALSE(vc->weiboSharePending());
}

TEST_F(ShareTaskTest, FailedOrCancelledSharesReportNothing) {
  logIn();
  auto vc = open(R"([{"type":4},{"type":5}])");
  auto wechat = wechatclient::WeChatClient::install();
  auto weibo = weiboclient::WeiboClient::install();
  for (auto answer : {wechatclient::Answer::userCancel(), wechatclient::Answer::failure()}) {
    wechat->setAnswer(answer);
    tapRow(vc, 1);
    settle();
  }
  for (long status : {-1L, -8L}) {
    weibo->setStatus(status);
    tapRow(vc, 0);
    settle();
  }
  EXPECT_EQ(wechat->received().size(), 2u);
  EXPECT_EQ(weibo->received().size(), 2u);
  EXPECT_EQ(completions(), 0u);
  EXPECT_TRUE(driver_.alerts().empty());
}

TEST_F(ShareTaskTest, OnlyTheFirstAnswerToTheScreensOwnShareIsCredited) {
  logIn();
  auto vc = open(R"([{"type":4},{"type":5}])");
  auto post = [&](std::shared_ptr<base::Object> answer) {
    base::NotificationCenter::defaultCenter().post("Notif_msg_sharecallback", base::Value(answer));
    settle();
  };
  auto wxAnswer = [](int code) {
    auto r = std::make_shared<SendMessageToWXResp>();
    r->errCode = code;
    return r;
  };
  auto wbAnswer = [](std::optional<std::string> id) {
    auto r = std::make_shared<WBSendMessageToWeiboResponse>();
    r->requestID = std::move(id);
    return r;
  };
  auto qq = std::make_shared<SendMessageToQQResp>();
  qq->result = "0";
  // Nothing pending: a successful answer of each kit is not the screen's.
  post(wxAnswer(0));
  post(wbAnswer("any"));
  post(qq);
  EXPECT_EQ(completions(), 0u);

  // Clients that take the share and do not answer yet.
  device::InstalledApps::shared().install({"com.silent.wechat", {"weixin", "wechat"}, [](auto&, auto&) {}});
  device::InstalledApps::shared().install(
      {"com.silent.weibo", {"weiboapp", "weibosdk", "weibosdk2.5"}, [](auto&, auto&) {}});
  tapRow(vc, 1);
  ASSERT_TRUE(until([&] { return vc->weChatSharePending(); }));
  tapRow(vc, 0);
  ASSERT_TRUE(vc->weiboSharePending());
  const std::string weiboId = *vc->weiboSharePending();

  // Answers of another kind, or to another request, neither count nor clear the record.
  post(std::make_shared<SendAuthResp>());
  post(wbAnswer("another-request"));
  post(wbAnswer(std::nullopt));
  EXPECT_EQ(completions(), 0u);
  EXPECT_TRUE(vc->weChatSharePending());
  EXPECT_EQ(vc->weiboSharePending(), weiboId);

  // The own answers count once each.
  post(wxAnswer(0));
  post(wxAnswer(0));
  post(wbAnswer(weiboId));
  post(wbAnswer(weiboId));
  ASSERT_TRUE(until([&] { return completions() == 2; }));
  settle();
  EXPECT_EQ(completions(), 2u);
  EXPECT_FALSE(vc->weChatSharePending());
  EXPECT_FALSE(vc->weiboSharePending());
}

// A WeChat share the system refused to hand over, or one left unanswered when another screen covers
// the list, leaves nothing pending: a later WeChat answer (say, to an invitation sent from a screen
// above) is not credited as the list's share.
TEST_F(ShareTaskTest, ARefusedOrLeftWeChatShareIsNotCreditedWithALaterAnswer) {
  logIn();
  auto vc = open(R"([{"type":5}])");
  auto success = [&] {
    auto r = std::make_shared<SendMessageToWXResp>();
    r->errCode = 0;
    base::NotificationCenter::defaultCenter().post("Notif_msg_sharecallback", base::Value(r));
    settle();
  };
  device::InstalledApps::shared().install(
      {"com.refusing.wechat", {"weixin", "wechat"}, [](auto&, auto&) {}, /*refusesOpen=*/true});
  tapRow(vc, 0);
  settle();
  EXPECT_FALSE(vc->weChatSharePending()) << "the system refused the share";
  success();
  EXPECT_EQ(completions(), 0u);

  device::InstalledApps::shared().install({"com.refusing.wechat", {"weixin", "wechat"}, [](auto&, auto&) {}});
  tapRow(vc, 0);
  ASSERT_TRUE(until([&] { return vc->weChatSharePending(); }));
  push(std::make_shared<InviteRegisterVC>());
  ASSERT_TRUE(runFor(0.5));
  EXPECT_FALSE(vc->weChatSharePending()) << "the list went away unanswered";
  success();
  EXPECT_EQ(completions(), 0u);
}

TEST_F(ShareTaskTest, PointsAndMessagesOfTheCompletionReply) {
  logIn();
  auto vc = open("[]");
  const struct {
    HttpResponse reply;
    const char* toast;
    bool alert;
  } cases[] = {
      {HttpResponse::json(200, R"({"status":200,"data":{"integral":5}})"), "分享成功", true},
      {HttpResponse::json(200, R"({"status":200,"message":"今日已完成","data":{"integral":0}})"),
       "今日已完成", false},
      {HttpResponse::json(200, R"({"status":200,"message":"","data":{"integral":0}})"), "分享失败", false},
      {HttpResponse::json(200, R"({"status":200,"data":[1]})"), "分享失败", false},
      {HttpResponse::json(200, R"({"status":403,"message":"签名错误"})"), "分享失败", false},
  };
  for (const auto& c : cases) {
    ui::AlertView::removeAllAlerts();
    reply("/mission/complete", c.reply);
    const size_t before = completions();
    vc->requestComplete(TaskTypeWeiboShare, 1);
    ASSERT_TRUE(until([&] { return completions() == before + 1 && toast() == c.toast; })) << c.toast;
    EXPECT_EQ(!driver_.alerts().empty(), c.alert) << c.toast;
  }
}

TEST(ShareTaskIdentify, MillisecondsThenUserIdWithoutSeparator) {
  EXPECT_EQ(ShareTaskVC::identify(1000, 7), "10007");
  EXPECT_EQ(ShareTaskVC::identify(1765000000123, 0), "17650000001230");
}

}  // namespace

namespace {

// A picture of noise: its PNG hardly compresses.
base::Data noisePng(int side) {
  std::vector<uint32_t> pixels(static_cast<size_t>(side * side));
  uint32_t state = 12345;
  for (auto& p : pixels) p = (state = state * 1103515245u + 12345u) | 0xFF000000u;
  return *ui::pngRepresentation(*ui::Image::create(side, side, 1, std::move(pixels), false));
}

TEST(ShareContentThumbnail, APictureIsMadeSmallerUntilItsPngFits) {
  const base::Data big = noisePng(200);
  ASSERT_GT(big.size(), ShareContent::kMaxThumbnailBytes);
  auto fitted = ShareContent::fittedThumbnail(big);
  ASSERT_TRUE(fitted);
  EXPECT_LE(fitted->size(), ShareContent::kMaxThumbnailBytes);
  auto image = ui::Image::imageWithData(*fitted);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size().width, image->size().height) << "the proportions stay";
  const base::Data small = noisePng(20);
  EXPECT_EQ(ShareContent::fittedThumbnail(small), small) << "a picture that fits stays as it is";
  EXPECT_FALSE(ShareContent::fittedThumbnail(base::Data(std::string("not a picture"))));
  EXPECT_FALSE(ShareContent::fittedThumbnail(big, 10)) << "no size fits";
}

TEST_F(ShareTaskTest, TheLogoNeverHoldsUpTheWeChatShare) {
  auto vc = open(R"([{"type":5}])");
  auto wechat = wechatclient::WeChatClient::install();
  std::mutex gate;
  std::condition_variable opened;
  bool release = false;
  hotspot::HttpServer slow([&](const hotspot::HttpRequest&) {
    std::unique_lock lock(gate);
    opened.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    return HttpResponse::text(200, "late");
  });
  ASSERT_TRUE(slow.start(0));
  const struct {
    const char* name;
    std::optional<HttpResponse> logo;  // none: the slow host
    bool thumbnail;
  } cases[] = {
      {"missing", HttpResponse::json(404, "{}"), false},
      {"not a picture", HttpResponse::text(200, "<html>"), false},
      {"too big, made smaller", HttpResponse{200, {}, noisePng(200).str()}, true},
      {"slow host", std::nullopt, false},
  };
  for (const auto& c : cases) {
    wechat->clearReceived();
    auto settings = base::Settings::shared()->dictionary().mutableCopy();
    settings->setObject(c.logo ? campaign_.origin() + "/logo.png" : slow.origin() + "/logo.png",
                        kShareLogoURLSetting);
    base::Settings::setShared(std::make_shared<base::Settings>(settings));
    if (c.logo) reply("/logo.png", *c.logo);
    tapRow(vc, 0);
    ASSERT_TRUE(until([&] { return !wechat->received().empty(); })) << c.name;
    const auto& got = wechat->received().front();
    EXPECT_TRUE(got.accepted) << c.name << ": " << got.refusal;
    EXPECT_EQ(got.thumbBytes > 0, c.thumbnail) << c.name;
    EXPECT_LE(got.thumbBytes, ShareContent::kMaxThumbnailBytes) << c.name;
  }
  {
    std::lock_guard lock(gate);
    release = true;
  }
  opened.notify_all();
  slow.stop();
}

}  // namespace
