// The task list: rows and taps by type, the three shares against their client stand-ins (installed,
// missing, too old), the share answers credited only to the share the screen started, the completion
// report with its sign, the points, and the logo as a thumbnail that fits.

#include "src/screens/ShareTaskVC.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/base/user_defaults.h"
#include "platform/device/installed_apps.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "src/Config/ZQNetWork.h"
#include "src/Libs/AnswerWaits/AnswerWaits.h"
#include "src/QQApi/QQApiInterfaceObject.h"
#include "src/WeiboSDK/core/WBBaseRequest.h"
#include "src/ZqUtils/ZQDate.h"
#include "src/screens/InviteRegisterVC.h"
#include "src/screens/OwedCredits.h"
#include "src/screens/ShareContent.h"
#include "src/screens/ShareTaskCredit.h"
#include "src/screens/UserLoginVC.h"
#include "src/screens/WebviewVC.h"
#include "src/wechat/WXApi.h"
#include "src/wechat/WXApiObject.h"
#include "tests/src/screens/task_env.h"
#include "tools/qq_client/qq_client.h"
#include "tools/wechat_client/wechat_client.h"
#include "tools/weibo_client/weibo_client.h"

namespace {

using hotspot::HttpResponse;
using tasktest::Seen;

// Walks the view tree depth first, a view before its subviews, collecting non-empty label texts
// and set images in that order. The row check relies on this order giving title, detail, status
// for texts, and icon then arrow for images.
void collect(const ui::View& v, std::vector<std::string>& texts, std::vector<ui::ImagePtr>& images) {
  // A button's own empty title label and image view are not the row's.
  if (auto l = dynamic_cast<const ui::Label*>(&v); l && !l->text().empty()) texts.push_back(l->text());
  // Image views with no image are skipped, so only pictures actually shown count toward the two
  // each row must have.
  if (auto i = dynamic_cast<const ui::ImageView*>(&v); i && i->image()) images.push_back(i->image());
  for (const auto& s : v.subviews()) collect(*s, texts, images);
}

// Builds on TaskEnvTest's server (reply, seen), its run helpers (runFor, until, settle) and its
// navigation controller. It adds opening the task screen on a given list, finding and tapping a
// row's action button, logging a user in, and posting a WeChat share answer.
class ShareTaskTest : public tasktest::TaskEnvTest {
 protected:
  // Each client a test installs is removed here, so an install cannot change the next test's
  // install checks or its answers.
  void TearDown() override {
    wechatclient::WeChatClient::uninstall();
    weiboclient::WeiboClient::uninstall();
    qqclient::QQClient::uninstall();
    TaskEnvTest::TearDown();
  }
  // The list reply is registered before the screen exists because the screen asks for
  // /mission/list once it is pushed. `list` is spliced into the body as raw JSON text, so callers
  // pass arrays or, to test failure, any other JSON. The wait needs both the request to be seen
  // and the loading overlay to be gone.
  std::shared_ptr<ShareTaskVC> open(const std::string& list) {
    reply("/mission/list", HttpResponse::json(200, R"({"status":200,"data":)" + list + "}"));
    auto vc = std::make_shared<ShareTaskVC>();
    push(vc);
    EXPECT_TRUE(runFor(1.0));
    EXPECT_TRUE(until([&] { return !seen("/mission/list").empty() && !vc->loadingOverlay(); }));
    return vc;
  }
  // Returns null when the table has not built the cell or the cell holds no matching button.
  // Otherwise it returns the first button in depth-first order whose tag equals `row` and whose
  // frame starts at y 58. Both must match.
  std::shared_ptr<ui::Button> action(const std::shared_ptr<ShareTaskVC>& vc, int row) {
    auto cell = vc->tableView()->cellForRowAtIndexPath({0, row});
    if (!cell) return nullptr;
    // Held in a std::function so the lambda can call itself; it captures itself by reference and
    // recurses into every subview.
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
  // A missing button fails the test, but ASSERT only returns from this helper, so the caller
  // carries on. runPending drains queued work, so the tap's toast or pushed screen is visible when
  // this returns.
  void tapRow(const std::shared_ptr<ShareTaskVC>& vc, int row) {
    auto b = action(vc, row);
    ASSERT_TRUE(b) << row;
    driver_.tap(*b);
    driver_.runPending();
  }
  // Counts every completion request the server saw in this test, refused and cut ones included, so
  // cases compare against a count taken before they start.
  size_t completions() { return seen("/mission/complete").size(); }
  // Runs until the share's answer came back and any report went out.
  void settle() { ASSERT_TRUE(runFor(0.5)); }
  // A user of the back end (with the id its records carry) logged in.
  void logIn(int64_t uid = 1001, const char* account = "13800138000") {
    // The dictionary is what the user manager builds its current user from. The fixed session
    // string only has to be present.
    UserManager::sharedManager()->setCurrentUser(
        base::Value(base::Dictionary::create({{"uid", uid},
                                              {"account", account},
                                              {"pwd", "pw"},
                                              {"session", "0123456789abcdef0123456789abcdef"}})));
    // Reading the id back makes sure the manager took the dictionary, so later identify checks can
    // rely on `uid`.
    ASSERT_EQ(UserManager::sharedManager()->getCurrentUser()->userId(), uid);
  }
  // A successful WeChat answer to a share of the task list made by the user logged in now.
  void answerWeChatShare() {
    // Posted on the same notification the share kits' answers arrive on. The user info comes from
    // shareUserInfo for the WeChat task, as a task share of the current user would carry.
    auto answer = std::make_shared<SendMessageToWXResp>();
    answer->requestUserInfo = ShareTaskCredit::shareUserInfo(TaskTypeWeChatShare);
    base::NotificationCenter::defaultCenter().post("Notif_msg_sharecallback", base::Value(answer));
  }
};

TEST_F(ShareTaskTest, RowsShowTheirTextsAndStateAndTapsOpenByType) {
  // Row 0 gives every field and is complete. The others leave out remark, name or both, or set
  // them null, so the screen's defaults show. Type 99 is a type no tap handles.
  auto vc = open(R"([{"type":5,"remark":"朋友圈","name":"分享一次","complete":true,"image":null},
                     {"type":4},
                     {"type":2,"remark":"会员"},
                     {"type":3,"complete":false},
                     {"type":99,"name":null}])");
  // Rows with missing fields, nulls or an unknown type are all kept, one row per list entry.
  ASSERT_EQ(vc->dataArr()->count(), 5u);
  // Missing remark shows 分享送翎豆 and missing or null name shows 详情. Only the completed row uses
  // item_arrow and 已完成; the others use item_arrow_blue and 去完成.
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
    // With no usable image in the entry, the icon is the find_task_default placeholder; the second
    // image is the state arrow.
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0], ui::Image::imageNamed("find_task_default")) << i;
    EXPECT_EQ(images[1], ui::Image::imageNamed(rows[i].arrow)) << i;
  }

  // Taps: type x logged in.
  tapRow(vc, 0);
  // A completed task only shows this toast; nothing is pushed.
  EXPECT_EQ(toast(), "您今天已经完成该任务了！");
  // A tap on the unknown type changes nothing: the task screen stays on top.
  tapRow(vc, 4);
  EXPECT_EQ(nav()->topViewController(), vc);
  // Row 3 is type 3, so actId 3 could come from either the row or the type here.
  tapRow(vc, 3);  // the invitation needs no log-in
  auto invite = std::dynamic_pointer_cast<InviteRegisterVC>(top());
  ASSERT_TRUE(invite);
  EXPECT_EQ(invite->actId(), 3);
  // Popping without animation makes the task screen top again at once, so the next tap reaches it.
  nav()->popToViewController(vc, false);
  // Type 2 while logged out sends the user to the login screen instead of the page.
  tapRow(vc, 2);
  EXPECT_TRUE(std::dynamic_pointer_cast<UserLoginVC>(top()));
  nav()->popToViewController(vc, false);
  logIn();
  // Logged in, the same row opens the member page under the test member base, titled 会员购买.
  tapRow(vc, 2);
  auto web = std::dynamic_pointer_cast<WebviewVC>(top());
  ASSERT_TRUE(web);
  EXPECT_EQ(web->url(), std::string(kTestMemberBase) + "/app/vip/list");
  EXPECT_EQ(web->title(), "会员购买");
}

// A data field that is an object rather than an array leaves no rows and shows no toast.
TEST_F(ShareTaskTest, AFailedListKeepsTheRowsAndSaysNothing) {
  auto vc = open(R"({"not":"a list"})");
  EXPECT_EQ(vc->dataArr()->count(), 0u);
  EXPECT_EQ(vc->tableView()->numberOfRowsInSection(0), 0);
  EXPECT_TRUE(driver_.toasts().empty());
}

TEST_F(ShareTaskTest, EachShareNeedsItsClientInstalledAndRecentEnough) {
  // Row 0 is the Weibo task (type 4), row 1 WeChat (type 5) and row 2 QQ (type 6). Each case
  // states which client is on the device.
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
         // An app answering only the weixin scheme, with a handler that ignores every URL. The
         // screen finds it installed but refuses it as too old.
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
  // The screen is reused across cases. Resetting the installed apps first keeps one case's install
  // from reaching the next.
  for (const auto& c : cases) {
    device::InstalledApps::shared().reset();
    c.install();
    tapRow(vc, c.row);
    EXPECT_EQ(toast(), c.toast) << c.row;
  }
}

TEST_F(ShareTaskTest, ASuccessfulShareIsReportedSignedAndItsPointsShown) {
  // Logged in before opening, so the share taps are not diverted to the login screen.
  logIn();
  auto vc = open(R"([{"type":4},{"type":5}])");
  // The completion reply is set before any tap, since the report goes out as soon as the client's
  // answer is taken.
  reply("/mission/complete", HttpResponse::json(200, R"({"status":200,"data":{"integral":5}})"));
  auto wechat = wechatclient::WeChatClient::install();
  tapRow(vc, 1);
  // Waits for both the client's receipt and the one report. On timeout the message shows the
  // counts and the received message described.
  ASSERT_TRUE(until([&] { return !wechat->received().empty() && completions() == 1; }))
      << wechat->received().size() << " " << completions() << " "
      << (wechat->received().empty() ? "" : wechatclient::WeChatClient::describe(wechat->received()[0]));
  const auto& got = wechat->received().front();
  EXPECT_TRUE(got.accepted) << got.refusal;
  EXPECT_EQ(got.scene, 1);
  EXPECT_EQ(got.title, ShareContent::kTitle);
  EXPECT_EQ(got.mediaUrl, tasktest::kDownloadPage);
  EXPECT_GT(got.thumbBytes, 0u);
  // The Weibo share follows on the same screen, so its report is the second request.
  auto weibo = weiboclient::WeiboClient::install();
  tapRow(vc, 0);
  ASSERT_TRUE(until([&] { return completions() == 2; }));
  EXPECT_TRUE(weibo->received().front().refusal.empty()) << weibo->received().front().refusal;

  // Requests are in sending order: WeChat (type 5) first, then Weibo (type 4).
  auto sent = seen("/mission/complete");
  const std::string uid = std::to_string(UserManager::sharedManager()->getCurrentUser()->userId());
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(TaskEnvTest::field(sent[i], "type"), i == 0 ? "5" : "4");
    EXPECT_EQ(TaskEnvTest::field(sent[i], "param"), "1");
    // Identify is all digits and ends with the user id, matching identify() below: milliseconds,
    // then the id.
    const std::string identify = TaskEnvTest::field(sent[i], "identify");
    EXPECT_TRUE(identify.ends_with(uid)) << identify;
    EXPECT_EQ(identify.find_first_not_of("0123456789"), std::string::npos) << identify;
    // The sign must equal what TaskEnvTest computes from the same request's fields.
    EXPECT_EQ(TaskEnvTest::field(sent[i], "sign"), TaskEnvTest::expectedSign(sent[i]));
  }
  // A short run lets the alert built from the reply's integral appear after the toast.
  ASSERT_TRUE(runFor(0.1));
  ASSERT_FALSE(driver_.alerts().empty());
  EXPECT_EQ(driver_.alerts().back()->title(), "分享成功");
  EXPECT_EQ(driver_.alerts().back()->message(), "您已经获得了5翎豆");
  EXPECT_EQ(driver_.alerts().back()->buttonTitleAtIndex(0), "确定");
  EXPECT_EQ(toast(), "分享成功");
}

// A cancelled and a failed WeChat answer, then Weibo answers with statuses -1 and -8. Each client
// still receives both shares, but no answer is reported or alerted.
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

// An answer is credited only when its kit handed it with the task its share was for, of that kit, and
// successful: answers that name no task, another kit's task, a failure or another kind credit nothing.
TEST_F(ShareTaskTest, OnlyASuccessfulAnswerNamingItsKitsTaskIsCredited) {
  // The answers are posted straight on the notification, without any client, so each one's kind,
  // code and user info are chosen exactly.
  logIn();
  auto vc = open(R"([{"type":4},{"type":5},{"type":6}])");
  auto post = [&](std::shared_ptr<base::Object> answer) {
    base::NotificationCenter::defaultCenter().post("Notif_msg_sharecallback", base::Value(answer));
    settle();
  };
  // The user info a share of the given task type carries, made for the current user.
  auto task = [](int type) { return ShareTaskCredit::shareUserInfo(type); };
  auto wx = [](int code, std::shared_ptr<base::Dictionary> info) {
    auto r = std::make_shared<SendMessageToWXResp>();
    r->errCode = code;
    r->requestUserInfo = std::move(info);
    return r;
  };
  auto wb = [](long status, std::shared_ptr<base::Dictionary> info) {
    auto r = std::make_shared<WBSendMessageToWeiboResponse>();
    r->statusCode = status;
    r->requestUserInfo = std::move(info);
    return r;
  };
  auto qq = [](const char* result, std::shared_ptr<base::Dictionary> info) {
    auto r = std::make_shared<SendMessageToQQResp>();
    r->result = result;
    r->requestUserInfo = std::move(info);
    return r;
  };
  // An answer of another kind carrying the WeChat task's info: the kind alone must keep it from
  // counting.
  auto auth = std::make_shared<SendAuthResp>();
  auth->requestUserInfo = task(TaskTypeWeChatShare);
  // Three answers with no info, three naming another kit's task, three failures for their own
  // task, the other kind, and a WeChat answer whose info was built by hand rather than by
  // shareUserInfo.
  const std::shared_ptr<base::Object> nothing[] = {
      wx(0, nullptr),
      wb(0, nullptr),
      qq("0", nullptr),
      wx(0, task(TaskTypeWeiboShare)),
      wb(0, task(TaskTypeQQShare)),
      qq("0", task(TaskTypeWeChatShare)),
      wx(-2, task(TaskTypeWeChatShare)),
      wb(-1, task(TaskTypeWeiboShare)),
      qq("-4", task(TaskTypeQQShare)),
      auth,
      wx(0, base::Dictionary::create({{"task", "5"}})),
  };
  for (const auto& answer : nothing) post(answer);
  EXPECT_EQ(completions(), 0u);
  EXPECT_TRUE(driver_.alerts().empty());

  // One well-formed success per kit, reported in the order posted: types 5, 4, 6.
  post(wx(0, task(TaskTypeWeChatShare)));
  post(wb(0, task(TaskTypeWeiboShare)));
  post(qq("0", task(TaskTypeQQShare)));
  ASSERT_TRUE(until([&] { return completions() == 3; }));
  auto sent = seen("/mission/complete");
  EXPECT_EQ(TaskEnvTest::field(sent[0], "type"), "5");
  EXPECT_EQ(TaskEnvTest::field(sent[1], "type"), "4");
  EXPECT_EQ(TaskEnvTest::field(sent[2], "type"), "6");
}

// A task's share whose answer comes after the app was ended in the background and started again is
// credited once, on the screen the app shows then (its main tab): the kit's wait kept the task. A
// share the system refused, or one replaced by another screen's share, credits nothing.
TEST_F(ShareTaskTest, AShareAnsweredAfterARestartCreditsItsTaskOnce) {
  // Logged in and replied to before the loop; both rounds share the same user and reply.
  logIn();
  reply("/mission/complete", HttpResponse::json(200, R"({"status":200,"data":{"integral":5}})"));
  auto wechat = wechatclient::WeChatClient::install();
  auto weibo = weiboclient::WeiboClient::install();
  // The clients keep their answers until released, so the app can be relaunched between share and
  // answer.
  wechat->holdAnswers();
  weibo->holdAnswers();
  const struct {
    const char* type;
    std::function<size_t()> sent;
    std::function<size_t()> release;
    std::function<std::string()> answer;
  } shares[] = {
      {"5", [&] { return wechat->received().size(); }, [&] { return wechat->releaseAnswers(); },
       [&] { return wechat->received().back().reply; }},
      {"4", [&] { return weibo->received().size(); }, [&] { return weibo->releaseAnswers(); },
       [&] { return weibo->received().back().reply; }},
  };
  // Completions credited so far across rounds, so each round waits for exactly one more.
  size_t credited = 0;
  for (const auto& share : shares) {
    SCOPED_TRACE(share.type);
    auto vc = open(std::string(R"([{"type":)") + share.type + "}]");
    tapRow(vc, 0);
    ASSERT_TRUE(until([&] { return share.sent() == 1; }));
    // The test drops its own reference to the screen before the relaunch, so after it the screen
    // can only live on through the app.
    vc.reset();
    relaunch();
    // Exactly one held answer, this round's share, goes back after the relaunch.
    ASSERT_EQ(share.release(), 1u);
    app().becomeActive();
    ASSERT_TRUE(until([&] { return completions() == credited + 1 && !driver_.alerts().empty(); }));
    ++credited;
    EXPECT_EQ(TaskEnvTest::field(seen("/mission/complete").back(), "type"), share.type);
    EXPECT_EQ(driver_.alerts().back()->message(), "您已经获得了5翎豆");
    EXPECT_EQ(toast(), "分享成功");
    // After the relaunch the answer is shown on whatever the app shows, not on a task screen.
    EXPECT_FALSE(std::dynamic_pointer_cast<ShareTaskVC>(nav()->topViewController()))
        << "shown where the app is";
    // Cleared so the replay's check sees only alerts it caused.
    ui::AlertView::removeAllAlerts();
    // The same answer again, as another app may replay it: nothing more.
    device::InstalledApps::shared().openURL(share.answer(), "com.replaying.app");
    settle();
    EXPECT_EQ(completions(), credited);
    EXPECT_TRUE(driver_.alerts().empty());
  }

  // The task's WeChat share replaced by another screen's (which names no task): its answer is that
  // screen's.
  auto vc = open(R"([{"type":5}])");
  // Holding again before the tap keeps the task's answer back until the plain share has gone out.
  wechat->holdAnswers();
  tapRow(vc, 0);
  // Two in all: one from the loop's WeChat round and this task share.
  ASSERT_TRUE(until([&] { return wechat->received().size() == 2; }));
  const size_t before = completions();
  // A text share sent through WXApi directly. It names no task and takes the place of the task's
  // share.
  auto plain = std::make_shared<SendMessageToWXReq>();
  plain->bText = true;
  plain->text = "hello";
  ASSERT_TRUE(WXApi::sendReq(plain));
  ASSERT_TRUE(until([&] { return wechat->received().size() == 3; }));
  // Both the task's and the plain share's answers return; neither adds a completion.
  EXPECT_EQ(wechat->releaseAnswers(), 2u);
  settle();
  EXPECT_EQ(completions(), before);
}

TEST_F(ShareTaskTest, PointsAndMessagesOfTheCompletionReply) {
  logIn();
  // An empty list: only the screen's handling of the report reply is tested.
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
    // The toast of the case before is gone: the one seen next is this reply's.
    ASSERT_TRUE(until([&] { return driver_.toasts().empty(); }));
    // Each case's reply replaces the last before its answer is posted.
    reply("/mission/complete", c.reply);
    const size_t before = completions();
    auto answer = std::make_shared<SendMessageToWXResp>();
    answer->requestUserInfo = ShareTaskCredit::shareUserInfo(TaskTypeWeChatShare);
    base::NotificationCenter::defaultCenter().post("Notif_msg_sharecallback", base::Value(answer));
    // Waits for this case's request and toast. Points above zero give 分享成功 and an alert. Zero
    // points give the message, or 分享失败 when it is empty. A data field that is no object, or a
    // non-200 status, also gives 分享失败.
    ASSERT_TRUE(until([&] { return completions() == before + 1 && toast() == c.toast; })) << c.toast;
    EXPECT_EQ(!driver_.alerts().empty(), c.alert) << c.toast;
  }
}

// A completion the campaign did not answer for (a 500, a connection cut once the request passed, a 200
// without the points the campaign's answer names) keeps the credit: it is told again at the next launch,
// return to the app or change of network, on that day or a later one (the campaign's day turns at 08:00 in
// China), its points shown then, and never again once the campaign answered.
TEST_F(ShareTaskTest, ACreditTheCampaignDidNotAnswerIsToldAgainUntilItDoes) {
  // A reply that drops the connection once the request has arrived.
  HttpResponse cut;
  cut.hangUp = true;
  // Past the next turn of the campaign's day by a minute.
  const auto nextDay = [&] { clock_.advanceTo(std::floor(clock_.now() / 86400 + 1) * 86400 + 60); };
  const struct {
    const char* name;
    HttpResponse fault;
    std::function<void()> again;
  } cases[] = {
      {"refused, then the next launch", HttpResponse::json(500, R"({"status":500})"), [&] { relaunch(); }},
      {"cut, then back in the app", cut, [&] { app().becomeActive(); }},
      {"refused, then the network changed", HttpResponse::json(500, R"({"status":500})"),
       [] {
         // The network-change notification the app listens to. The value 2 is simply the one
         // posted.
         base::NotificationCenter::defaultCenter().post(kNetworkStatusChangedNotification, base::Value(2));
       }},
      {"a 200 that is not the campaign's answer, then back in the app",
       HttpResponse::json(200, R"({"status":200,"data":{}})"), [&] { app().becomeActive(); }},
      {"refused, then the next launch on the next day", HttpResponse::json(500, R"({"status":500})"),
       [&] {
         nextDay();
         relaunch();
       }},
      {"cut, then back in the app three days later", cut,
       [&] {
         clock_.advance(3 * 86400);
         app().becomeActive();
       }},
      {"refused, then the network changed on the next day", HttpResponse::json(500, R"({"status":500})"),
       [&] {
         nextDay();
         base::NotificationCenter::defaultCenter().post(kNetworkStatusChangedNotification, base::Value(2));
       }},
  };
  // One user for every case; each case starts with no owed credit left by the last.
  logIn();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::AlertView::removeAllAlerts();
    reply("/mission/complete", c.fault);
    const size_t before = completions();
    answerWeChatShare();
    // The failed report goes out and shows 分享失败; the credit is then kept.
    ASSERT_TRUE(until([&] { return completions() > before && toast() == "分享失败"; }));
    settle();
    EXPECT_EQ(OwedCredits::all().size(), 1u);
    const size_t failed = completions();
    // The success reply is set before the trigger so the resend gets it.
    reply("/mission/complete", HttpResponse::json(200, R"({"status":200,"data":{"integral":5}})"));
    c.again();
    // Exactly one more request: the kept credit, told once.
    ASSERT_TRUE(until([&] { return completions() == failed + 1 && !driver_.alerts().empty(); }));
    EXPECT_EQ(TaskEnvTest::field(seen("/mission/complete").back(), "type"), "5");
    EXPECT_EQ(driver_.alerts().back()->message(), "您已经获得了5翎豆");
    EXPECT_TRUE(OwedCredits::all().empty());
    // A later return to the app must send nothing: once answered, the credit is gone.
    app().becomeActive();
    settle();
    EXPECT_EQ(completions(), failed + 1) << "told once the campaign answered";
  }
}

// A credit kept by a run that ended before it told the campaign is told at the next launch, once.
TEST_F(ShareTaskTest, ACreditKeptByARunEndedBeforeItsCallIsToldAtTheNextLaunch) {
  logIn();
  reply("/mission/complete", HttpResponse::json(200, R"({"status":200,"data":{"integral":5}})"));
  // A credit written as a past run would leave it: QQ task, user 1001, today, never sent.
  OwedCredits::owe({TaskTypeQQShare, 1001, OwedCredits::today()});
  relaunch();
  ASSERT_TRUE(until([&] { return completions() == 1 && !driver_.alerts().empty(); }));
  EXPECT_EQ(TaskEnvTest::field(seen("/mission/complete").back(), "type"), "6");
  EXPECT_TRUE(TaskEnvTest::field(seen("/mission/complete").back(), "identify").ends_with("1001"));
  // A second launch finds no credit left and sends nothing.
  relaunch();
  settle();
  EXPECT_EQ(completions(), 1u);
}

// The answer ends its wait and keeps its credit in one write of the defaults, on each kit's road: while the
// answer is taken the file still holds the wait and no credit (a process ended then has lost nothing of the
// answer), after it the credit and no wait.
TEST_F(ShareTaskTest, AnAnswerEndsItsWaitAndKeepsItsCreditInOneWrite) {
  logIn();
  // Every report is refused, so each kit's credit stays owed and the owed count grows by one per
  // kit.
  reply("/mission/complete", HttpResponse::json(500, "{}"));
  const struct {
    const char* type;
    const char* wait;
    // Each kit's client, holding its answers, and the name of the wait its share leaves in the
    // defaults.
    std::function<std::function<size_t()>()> install;  // the client holding its answers; its release
  } kits[] = {
      {"5", "wechat.message",
       [] {
         auto client = wechatclient::WeChatClient::install();
         client->holdAnswers();
         return [client] { return client->releaseAnswers(); };
       }},
      {"4", "weibo.request",
       [] {
         auto client = weiboclient::WeiboClient::install();
         client->holdAnswers();
         return [client] { return client->releaseAnswers(); };
       }},
      {"6", "qq.share.client",
       [] {
         auto client = qqclient::QQClient::install(qqclient::Preset::Current);
         client->holdAnswers();
         return [client] { return client->releaseAnswers(); };
       }},
  };
  // The kit waits and owed credits are read back from the defaults file itself, through a fresh
  // UserDefaults on this path, not from the app's object.
  const std::string path = base::UserDefaults::standardUserDefaults()->path();
  const auto waiting = [&](const char* kind) {
    auto waits = base::UserDefaults(path).dictionaryForKey(kAnswerWaitsDefaultsKey);
    return waits && waits->objectForKey(kind);
  };
  const auto owed = [&] {
    auto credits = base::UserDefaults(path).arrayForKey(kOwedCreditsDefaultsKey);
    return credits ? credits->count() : 0;
  };
  for (const auto& kit : kits) {
    SCOPED_TRACE(kit.type);
    auto release = kit.install();
    auto vc = open(std::string(R"([{"type":)") + kit.type + "}]");
    // Credits already owed from earlier kits in the loop.
    const size_t before = owed();
    tapRow(vc, 0);
    // The share's wait reaches the file before its answer is released.
    ASSERT_TRUE(until([&] { return waiting(kit.wait); }));
    std::optional<std::pair<bool, size_t>> onDiskWhileTaken;
    // Runs when the answer is posted on the notification, recording the file as it is then.
    auto observer = base::NotificationCenter::defaultCenter().addObserverForName(
        "Notif_msg_sharecallback", base::Value(), [&](const base::Notification&) {
          onDiskWhileTaken = {waiting(kit.wait), owed()};
        });
    const size_t sent = completions();
    // One held answer, this share's, goes back.
    ASSERT_EQ(release(), 1u);
    ASSERT_TRUE(until([&] { return completions() == sent + 1; }));
    settle();
    ASSERT_TRUE(onDiskWhileTaken);
    EXPECT_TRUE(onDiskWhileTaken->first) << "the wait already gone from the file";
    EXPECT_EQ(onDiskWhileTaken->second, before);
    EXPECT_FALSE(waiting(kit.wait));
    // Refused by the campaign, the credit stays in the file, and the wait is gone.
    EXPECT_EQ(owed(), before + 1) << "refused by the campaign: still owed";
  }
}

// A share is credited to the user who made it, only in their session: user A shares and logs out, B
// logs in and the answer comes: B is not credited; A's credit waits for A's next session.
TEST_F(ShareTaskTest, AShareIsCreditedOnlyToTheUserWhoMadeIt) {
  // The reply allows crediting; only the user check decides here.
  reply("/mission/complete", HttpResponse::json(200, R"({"status":200,"data":{"integral":5}})"));
  logIn(1001, "13800138000");
  // The answer's user info is made while A is logged in.
  auto answer = std::make_shared<WBSendMessageToWeiboResponse>();
  answer->statusCode = WBResponseStatusSuccess;
  answer->requestUserInfo = ShareTaskCredit::shareUserInfo(TaskTypeWeiboShare);
  UserManager::sharedManager()->logout();
  logIn(1002, "13900139000");
  // B is logged in when the answer arrives.
  base::NotificationCenter::defaultCenter().post("Notif_msg_sharecallback", base::Value(answer));
  settle();
  // A return to the app while B is logged in tells nothing either.
  app().becomeActive();
  settle();
  EXPECT_EQ(completions(), 0u) << "B is not credited for A's share";
  UserManager::sharedManager()->logout();
  logIn(1001, "13800138000");
  // With A back, the return to the app tells A's credit.
  app().becomeActive();
  ASSERT_TRUE(until([&] { return completions() == 1; }));
  EXPECT_EQ(TaskEnvTest::field(seen("/mission/complete").back(), "type"), "4");
  EXPECT_TRUE(TaskEnvTest::field(seen("/mission/complete").back(), "identify").ends_with("1001"));
}

// The milliseconds and the user id are joined without a separator: 1000 and 7 give "10007", and a
// zero id adds a trailing 0.
TEST(ShareTaskIdentify, MillisecondsThenUserIdWithoutSeparator) {
  EXPECT_EQ(ShareTaskVC::identify(1000, 7), "10007");
  EXPECT_EQ(ShareTaskVC::identify(1765000000123, 0), "17650000001230");
}

}  // namespace

namespace {

// A picture of noise: its PNG hardly compresses.
base::Data noisePng(int side) {
  // One 32-bit value per pixel, side² in all: 40000 for side 200.
  std::vector<uint32_t> pixels(static_cast<size_t>(side * side));
  uint32_t state = 12345;
  // Each pixel is the next value of a fixed sequence with its top byte set. The same picture comes
  // out on every run, with no repeats for PNG to compress.
  for (auto& p : pixels) p = (state = state * 1103515245u + 12345u) | 0xFF000000u;
  return *ui::pngRepresentation(*ui::Image::create(side, side, 1, std::move(pixels), false));
}

TEST(ShareContentThumbnail, APictureIsMadeSmallerUntilItsPngFits) {
  // At 200 by 200 the noise is already over the thumbnail limit, so fitting must shrink it.
  const base::Data big = noisePng(200);
  ASSERT_GT(big.size(), ShareContent::kMaxThumbnailBytes);
  // Returns the PNG made smaller step by step until it fits, empty when that fails.
  auto fitted = ShareContent::fittedThumbnail(big);
  ASSERT_TRUE(fitted);
  EXPECT_LE(fitted->size(), ShareContent::kMaxThumbnailBytes);
  auto image = ui::Image::imageWithData(*fitted);
  ASSERT_TRUE(image);
  // Square in, square out: only the size changes.
  EXPECT_EQ(image->size().width, image->size().height) << "the proportions stay";
  const base::Data small = noisePng(20);
  EXPECT_EQ(ShareContent::fittedThumbnail(small), small) << "a picture that fits stays as it is";
  // Data that is no image gives no thumbnail.
  EXPECT_FALSE(ShareContent::fittedThumbnail(base::Data(std::string("not a picture"))));
  // With 10 as the second argument no size fits, and nothing is returned.
  EXPECT_FALSE(ShareContent::fittedThumbnail(big, 10)) << "no size fits";
}

TEST_F(ShareTaskTest, TheLogoNeverHoldsUpTheWeChatShare) {
  auto vc = open(R"([{"type":5}])");
  auto wechat = wechatclient::WeChatClient::install();
  // The slow host holds each request up to 10 s, until `release` is set under `gate`.
  std::mutex gate;
  std::condition_variable opened;
  bool release = false;
  hotspot::HttpServer slow([&](const hotspot::HttpRequest&) {
    std::unique_lock lock(gate);
    opened.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    return HttpResponse::text(200, "late");
  });
  ASSERT_TRUE(slow.start(0));
  // A logo that is missing, not a picture, too big, or held up by the slow host. Only the too-big
  // one gives a thumbnail.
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
    // The logo URL setting is replaced for each case. The campaign host serves the given reply;
    // with no reply the URL points to the slow host.
    auto settings = base::Settings::shared()->dictionary().mutableCopy();
    settings->setObject(c.logo ? campaign_.origin() + "/logo.png" : slow.origin() + "/logo.png",
                        kShareLogoURLSetting);
    base::Settings::setShared(std::make_shared<base::Settings>(settings));
    if (c.logo) reply("/logo.png", *c.logo);
    tapRow(vc, 0);
    // The share must reach WeChat in every case, including while the slow host is still holding
    // the logo.
    ASSERT_TRUE(until([&] { return !wechat->received().empty(); })) << c.name;
    const auto& got = wechat->received().front();
    EXPECT_TRUE(got.accepted) << c.name << ": " << got.refusal;
    EXPECT_EQ(got.thumbBytes > 0, c.thumbnail) << c.name;
    // No thumbnail sent may be over the limit, the made-smaller one included.
    EXPECT_LE(got.thumbBytes, ShareContent::kMaxThumbnailBytes) << c.name;
  }
  {
    // Setting `release` wakes the handler still waiting, so stop() need not sit out its 10 s.
    std::lock_guard lock(gate);
    release = true;
  }
  opened.notify_all();
  slow.stop();
}

}  // namespace
