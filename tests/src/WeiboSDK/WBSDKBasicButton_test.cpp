// The follow and comment buttons against the hotspot world over TLS: the follow state from the
// friendship check, the widget pages opened by a tap (their query, their end on the kit's close
// address), the page's result and the completion, the button's life with its page, and a screenshot.
#include "src/WeiboSDK/WBSDKBasicButton.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "platform/base/bundle.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/window.h"
#include "src/WeiboSDK/core/WBSettingKeys.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "tests/src/WeiboSDK/weibo_world.h"
#include "tests/support/temp_dir.h"

namespace {

// Records what the completion handler saw: how many calls, and the last success flag and info.
struct Completion {
  int calls = 0;
  bool success = false;
  std::shared_ptr<base::Dictionary> info;
};

// A valid token is issued for the loopback user at set-up. Buttons are made with a handler that
// writes into done_.
class WBSDKButtonTest : public WeiboPageWorldTest {
 protected:
  void SetUp() override {
    WeiboPageWorldTest::SetUp();
    // The token comes from the world's own API, so the friendship check and the widget pages
    // accept it.
    token_ = api().issueToken(hotspot::kWeiboLoopbackUid).accessToken;
  }
  WBSDKBasicButton::CompletionHandler recorder() {
    // Each call counts up but overwrites success and info, so a test can tell one completion from
    // several.
    return [this](WBSDKBasicButton&, bool success, const std::shared_ptr<base::Dictionary>& info) {
      ++done_.calls;
      done_.success = success;
      done_.info = info;
    };
  }
  std::shared_ptr<WBSDKRelationshipButton> followButton(const std::string& follow,
                                                        std::optional<std::string> token = {}) {
    // When no token is given, the fixture's valid one is used. The button pairs the loopback user
    // with the `follow` account.
    return WBSDKRelationshipButton::create({20, 100, 90, 30}, token.value_or(token_),
                                           std::string(hotspot::kWeiboLoopbackUid), follow, recorder());
  }
  // Waits until the friendship check has answered: its handler, the only other owner, is gone.
  bool checked(const std::shared_ptr<WBSDKRelationshipButton>& button) {
    // The check's handler holds a strong reference. Once it has run and been dropped, the test's
    // pointer is the only owner, so use_count 1 means the check answered.
    return spinUntil([&] { return button.use_count() == 1; });
  }
  // The widget page presented on the root, once it shows a link with `text`.
  std::shared_ptr<WBSDKNormalWebViewController> pageShowing(const std::string& text) {
    return presentedPageShowing<WBSDKNormalWebViewController>(text);
  }
  // The kit bundle's own pictures: the repository's resources as the app package.
  static void useRepositoryResources() {
    // Clearing the named-image cache as well keeps images loaded by earlier tests from being
    // reused.
    base::Bundle::setMainBundle(nullptr);
    ui::Image::clearNamedImageCache();
  }
  // Sends the touch-up-inside action, which is what opens the widget page.
  static void tap(ui::Button& button) { button.sendActionsForControlEvents(ui::kControlEventTouchUpInside); }
  // Keeps only parameter names, so tests pin which fields were sent without pinning their values.
  static std::set<std::string> names(const hotspot::FormFields& fields) {
    std::set<std::string> out;
    for (const auto& [name, value] : fields) out.insert(name);
    return out;
  }

  std::string token_;
  Completion done_;
};

// Row three shows that followed_by false keeps a preset 已关注. Row four shows that an error reply,
// lacking "source", drops a preset 0 back to 关注.
TEST_F(WBSDKButtonTest, FollowStateComesFromTheFriendshipCheck) {
  // The stranger follows the phone's user, not the other way round: "followed_by" is the phone
  // user's own following of the account.
  api().follow(hotspot::kWeiboLoopbackStrangerUid, hotspot::kWeiboLoopbackUid);
  struct Case {
    const char* follow;
    std::optional<unsigned> shownBeforeTheAnswer;
    const char* title;
  } cases[] = {
      {hotspot::kWeiboLoopbackFriendUid, {}, "已关注"},
      {hotspot::kWeiboLoopbackStrangerUid, {}, "关注"},
      {hotspot::kWeiboLoopbackStrangerUid, 0u, "已关注"},  // "followed_by" false leaves the state
      {"5009999999", 0u, "关注"},                          // an error reply has no "source"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.follow);
    auto button = followButton(c.follow);
    EXPECT_EQ(button->currentTitle(), "关注");
    // The preset is set before the check answers, so the check's reply decides whether it
    // survives.
    if (c.shownBeforeTheAnswer) button->setCurrentRelationShip(*c.shownBeforeTheAnswer);
    ASSERT_TRUE(checked(button));
    EXPECT_EQ(button->currentTitle(), c.title);
    EXPECT_EQ(button->accessibilityLabel(), c.title);
    // State 0 goes with 已关注 and 1 with 关注, as these rows expect.
    EXPECT_EQ(button->currentRelationShip(), std::string(c.title) == "已关注" ? 0u : 1u);
    const auto call = lastCall();
    EXPECT_EQ(call.path, "/2/friendships/show.json");
    EXPECT_EQ(hotspot::field(call.fields, "target_id"), hotspot::kWeiboLoopbackUid);
    EXPECT_EQ(hotspot::field(call.fields, "source_id"), c.follow);
    // Only the unknown account's call is flagged with a problem by the world.
    EXPECT_EQ(call.problem.empty(), std::string(c.follow) != "5009999999");  // signed and accepted
  }
  // A refused token brings no "source" either.
  auto refused = followButton(hotspot::kWeiboLoopbackFriendUid, "2.00Bogus");
  // The preset 0 makes the refused reply's reset to 关注 visible.
  refused->setCurrentRelationShip(0);
  ASSERT_TRUE(checked(refused));
  EXPECT_EQ(refused->currentTitle(), "关注");
}

TEST_F(WBSDKButtonTest, CheckHoldsTheButtonUntilItAnswers) {
  // Only a weak pointer is kept: the pending check alone holds the button, and once it has
  // answered the button is freed.
  std::weak_ptr<WBSDKRelationshipButton> weak = followButton(hotspot::kWeiboLoopbackFriendUid);
  EXPECT_FALSE(weak.expired());
  EXPECT_TRUE(spinUntil([&] { return weak.expired(); }));
  EXPECT_EQ(lastCall().path, "/2/friendships/show.json");
}

TEST_F(WBSDKButtonTest, AppearanceOfEachState) {
  useRepositoryResources();
  // An empty follow button and a comment button without a handler, made only to read their look in
  // each state.
  auto follow = WBSDKRelationshipButton::create({}, {}, {}, {}, {});
  auto comment = std::make_shared<WBSDKCommentButton>(ui::Rect{}, std::nullopt, std::string("k"),
                                                      std::nullopt, std::nullopt, nullptr);
  struct Case {
    WBSDKBasicButton* button;
    std::optional<unsigned> state;
    const char* title;
    ui::Color color;
    bool background;
  } cases[] = {
      {follow.get(), 1u, "关注", ui::Color::colorWithRed(1, 130 / 255.0, 0, 1), true},
      {follow.get(), 0u, "已关注", ui::Color::colorWithRed(120 / 255.0, 120 / 255.0, 120 / 255.0, 1), true},
      {follow.get(), 7u, "关注", ui::Color::colorWithRed(1, 130 / 255.0, 0, 1), true},
      {comment.get(), {}, "微博热评", ui::Color::colorWithRed(1, 82 / 255.0, 0, 1), false},
  };
  // State 7 looks like state 1, so any state other than 0 gets the orange follow look.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // Only follow rows set a state; the comment row reads the comment button as it is.
    if (c.state) follow->setCurrentRelationShip(*c.state);
    EXPECT_EQ(c.button->titleForState(ui::kControlStateNormal), c.title);
    EXPECT_EQ(c.button->titleColorForState(ui::kControlStateNormal), c.color);
    // Every button uses the same white shadow at 0.75 alpha.
    EXPECT_EQ(c.button->titleShadowColorForState(ui::kControlStateNormal),
              ui::Color::whiteColor().withAlpha(0.75));
    ASSERT_TRUE(c.button->imageForState(ui::kControlStateNormal));
    // The highlighted image is the same object as the normal one.
    EXPECT_EQ(c.button->imageForState(ui::kControlStateHighlighted),
              c.button->imageForState(ui::kControlStateNormal));
    // The follow button has backgrounds in both states; the comment button has none.
    EXPECT_EQ(bool(c.button->backgroundImageForState(ui::kControlStateNormal)), c.background);
    EXPECT_EQ(bool(c.button->backgroundImageForState(ui::kControlStateHighlighted)), c.background);
  }
  // The follow button's highlighted background is a different image from its normal one.
  EXPECT_NE(follow->backgroundImageForState(ui::kControlStateHighlighted),
            follow->backgroundImageForState(ui::kControlStateNormal));
  // Stretched from the centre: a 20 x 21 background keeps its middle column and row free.
  auto background = follow->backgroundImageForState(ui::kControlStateNormal);
  EXPECT_EQ(background->capInsets().left, 9);
  EXPECT_EQ(background->capInsets().top, 10);
}

TEST_F(WBSDKButtonTest, FollowPageFollowsAndTheResultTurnsTheButton) {
  auto button = followButton(hotspot::kWeiboLoopbackStrangerUid);
  // The check answers first, so the tap happens while 关注 is showing.
  ASSERT_TRUE(checked(button));
  ASSERT_EQ(button->currentTitle(), "关注");
  tap(*button);
  // Waits until the presented page shows a link with this text.
  auto page = pageShowing("关注");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->navigationBarTitle(), "微博关注");
  // The widget web host: the world gives it as https (the page carries the token).
  EXPECT_EQ(page->webView()->internalWebView()->request()->url.rfind(world_->weiboOpenOrigin() + "/", 0), 0u);
  EXPECT_EQ(world_->weiboOpenOrigin().rfind("https://", 0), 0u);
  const auto opened = world_->weiboWidgets().visits().back();
  EXPECT_EQ(opened.path, "/relationship/followsdk.php");
  // The exact set of parameters: any added or missing field fails the test.
  EXPECT_EQ(names(opened.fields), (std::set<std::string>{"access_token", "fuid", "version", "source",
                                                         "packagename", "key_hash", "aid"}));
  EXPECT_EQ(hotspot::field(opened.fields, "fuid"), hotspot::kWeiboLoopbackStrangerUid);
  EXPECT_EQ(hotspot::field(opened.fields, "access_token"), token_);

  // Tapping the link follows in the world. The page then ends on the kit's close address, which
  // produces the result dictionary.
  ASSERT_TRUE(page->webView()->internalWebView()->tapLink("关注"));
  ASSERT_TRUE(spinUntil([&] { return done_.calls == 1; }));
  EXPECT_TRUE(done_.success);
  ASSERT_TRUE(done_.info);
  // Result "1" gives success and turns the button to 已关注.
  EXPECT_EQ(base::Value(done_.info)["result"], base::Value("1"));
  EXPECT_EQ(button->currentTitle(), "已关注");
  // The world's own record confirms the follow took place.
  EXPECT_TRUE(api().follows(hotspot::kWeiboLoopbackUid, hotspot::kWeiboLoopbackStrangerUid));
  EXPECT_TRUE(page->webView()->errorView()->isHidden());
  // The page is dismissed once it has finished.
  EXPECT_TRUE(spinUntil([&] { return !root_->presentedViewController(); }));
}

TEST_F(WBSDKButtonTest, RefusedFollowPageEndsWithAnErrorAndNoSuccess) {
  auto button = followButton(hotspot::kWeiboLoopbackStrangerUid, "2.00Bogus");
  ASSERT_TRUE(checked(button));
  tap(*button);
  auto page = pageShowing("关闭");
  ASSERT_TRUE(page);
  // The world flags the bogus token when the page is opened; the page then offers only 关闭.
  EXPECT_EQ(world_->weiboWidgets().visits().back().problem, "access_token 无效");
  ASSERT_TRUE(page->webView()->internalWebView()->tapLink("关闭"));
  ASSERT_TRUE(spinUntil([&] { return done_.calls == 1; }));
  EXPECT_FALSE(done_.success);
  // The error_code from the refusal reaches the completion, and the button stays 关注.
  EXPECT_EQ(base::Value(done_.info)["error_code"], base::Value("21332"));
  EXPECT_EQ(button->currentTitle(), "关注");
}

// Calls the result callback directly. Result "1" sets 已关注; any "error" makes success false even
// when followed; no info, or another result, leaves 关注 with success true.
TEST_F(WBSDKButtonTest, ResultDictionaryDecidesStateAndSuccess) {
  struct Case {
    const char* name;
    std::shared_ptr<base::Dictionary> info;
    const char* title;
    bool success;
  } cases[] = {
      {"followed", base::Dictionary::create({{"result", base::Value("1")}}), "已关注", true},
      {"followed with an error",
       base::Dictionary::create({{"result", base::Value("1")}, {"error", base::Value("x")}}), "已关注",
       false},
      {"error only", base::Dictionary::create({{"error", base::Value("x")}}), "关注", false},
      {"other result", base::Dictionary::create({{"result", base::Value("0")}}), "关注", true},
      {"nothing", nullptr, "关注", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the recorder so each row counts its own calls.
    done_ = {};
    auto button = WBSDKRelationshipButton::create({}, {}, {}, {}, recorder());
    auto response = std::make_shared<WBSDKNormalWebResponse>();
    response->userInfo = c.info;
    response->statusCode = WBResponseStatusWebShareFailed;  // not looked at
    button->didFinishBrowsingWithResultResponse(response);
    EXPECT_EQ(button->currentTitle(), c.title);
    // Each result calls the completion exactly once.
    EXPECT_EQ(done_.calls, 1);
    EXPECT_EQ(done_.success, c.success);
  }
}

TEST_F(WBSDKButtonTest, CommentButtonWithOnlyAKeywordSendsOnlyQ) {
  // Gives the world a post containing the keyword, so the comment page has something to list.
  api().recordShare(hotspot::kWeiboLoopbackFriendUid, "免费 Wi-Fi 真好用", "");
  auto button = std::make_shared<WBSDKCommentButton>(
      ui::Rect{20, 150, 100, 30}, std::nullopt, std::string("Wi-Fi"), std::nullopt, std::nullopt, recorder());
  tap(*button);
  auto page = pageShowing("完成");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->navigationBarTitle(), "微博热评");
  EXPECT_NE(page->webView()->internalWebView()->html().find("免费 Wi-Fi 真好用"), std::string::npos);
  const auto opened = world_->weiboWidgets().visits().back();
  EXPECT_EQ(opened.path, "/distribution/socail_comments_sdk.php");
  // Without a token only q and the kit's fixed fields are sent; there is no access_token.
  EXPECT_EQ(names(opened.fields),
            (std::set<std::string>{"q", "version", "source", "packagename", "key_hash", "aid"}));
  ASSERT_TRUE(page->webView()->internalWebView()->tapLink("完成"));
  ASSERT_TRUE(spinUntil([&] { return done_.calls == 1; }));
  EXPECT_TRUE(done_.success);
  // The count comes from the page's close address.
  EXPECT_EQ(base::Value(done_.info)["count"], base::Value("1"));
}

// A widget host over plain http refuses the kit's set-up: a tap then opens no page (whose address would
// carry the token) and ends at once with the refusal, which names the setting.
TEST_F(WBSDKButtonTest, OnAKitWhoseSetUpRefusedASettingATapEndsAtOnceWithTheRefusal) {
  // Copies the settings, points the widget URL at plain http and installs the copy as shared.
  auto settings = base::Settings::shared()->dictionary().mutableCopy();
  settings->setObject(base::Value(std::string("http://127.0.0.1:9/")),
                      base::Value(kWeiboWidgetWebURLSetting));
  base::Settings::setShared(std::make_shared<base::Settings>(settings));
  // Registration itself refuses, before any button exists.
  ASSERT_FALSE(WeiboSDK::registerApp(std::string(hotspot::kLoopbackWeiboAppKey)));
  auto button = std::make_shared<WBSDKCommentButton>(ui::Rect{20, 150, 100, 30}, token_, std::string("Wi-Fi"),
                                                     std::nullopt, std::nullopt, recorder());
  tap(*button);
  // The completion has already run inside tap, with no spinning, so it is synchronous.
  EXPECT_EQ(done_.calls, 1);
  EXPECT_FALSE(done_.success);
  const base::Value error = base::Value(done_.info)["error"];
  // The error's description names the setting key.
  EXPECT_NE(error.description().find(kWeiboWidgetWebURLSetting), std::string::npos) << error.description();
  // No page was created or presented.
  EXPECT_FALSE(button->webVC());
  EXPECT_FALSE(root_->presentedViewController());
}

TEST_F(WBSDKButtonTest, TapBeforeTheCheckAnswersStillOpensThePage) {
  auto button = followButton(hotspot::kWeiboLoopbackFriendUid);
  // The tap comes before the check has answered.
  tap(*button);                     // the check has not answered yet
  auto page = pageShowing("完成");  // the friend is followed already
  ASSERT_TRUE(page);
  EXPECT_EQ(world_->weiboWidgets().visits().back().path, "/relationship/followsdk.php");
  // The check still answers after the page opened, and it sets the title.
  ASSERT_TRUE(checked(button));
  EXPECT_EQ(button->currentTitle(), "已关注");
}

TEST_F(WBSDKButtonTest, PageDoesNotKeepTheButtonAndLosesItsDelegateWithIt) {
  auto button = std::make_shared<WBSDKCommentButton>(ui::Rect{}, token_, std::string("k"), std::nullopt,
                                                     std::nullopt, recorder());
  tap(*button);
  auto first = button->webVC();
  // The first page reports to the button.
  ASSERT_TRUE(first && first->delegate());
  tap(*button);  // a second tap opens a new page; the first one no longer reports
  auto second = button->webVC();
  ASSERT_NE(first, second);
  // Opening a second page clears the first page's delegate.
  EXPECT_FALSE(first->delegate());
  std::weak_ptr<WBSDKCommentButton> weak = button;
  // Dropping the test's pointer frees the button, so the presented page does not own it. The
  // second page's delegate then becomes empty.
  button.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(second->delegate());
}

TEST_F(WBSDKButtonTest, ScreenshotShowsIconsLogoAndTitles) {
  useRepositoryResources();
  window_->setBackgroundColor(ui::Color::whiteColor());
  auto following = followButton(hotspot::kWeiboLoopbackFriendUid);
  auto notFollowing = followButton(hotspot::kWeiboLoopbackStrangerUid);
  // Moved below the first button so the two don't overlap.
  notFollowing->setFrame({20, 150, 90, 30});
  auto comment = std::make_shared<WBSDKCommentButton>(ui::Rect{20, 200, 110, 30}, std::nullopt,
                                                      std::string("k"), std::nullopt, std::nullopt, nullptr);
  ASSERT_TRUE(checked(following));
  ASSERT_TRUE(checked(notFollowing));
  for (const auto& b : std::initializer_list<std::shared_ptr<ui::View>>{following, notFollowing, comment})
    root_->view()->addSubview(b);
  testsupport::TempDir dir{"lw-weibo-buttons-shot"};
  // Scale 2 makes each point two pixels, which is why `shows` doubles coordinates.
  ASSERT_TRUE(ui::writeScreenshotPNG(*window_, dir / "buttons.png", nullptr, 2));
  // Setting the variable keeps a copy of the screenshot in that directory.
  if (const char* keep = std::getenv("LW_WIDGET_SHOTS_DIR"))
    ui::writeScreenshotPNG(*window_, std::string(keep) + "/weibo_buttons.png", nullptr, 2);
  auto shot = ui::Image::imageWithContentsOfFile(dir / "buttons.png");
  ASSERT_TRUE(shot);
  // Some pixel of the view's rect (in window points) within 0.1 of the colour.
  auto shows = [&](const ui::View& view, ui::Color want) {
    const ui::Rect r = view.convertRectToView(view.bounds(), window_.get());
    // Converts points to pixels by doubling. A 12 point wide image at x=20 scans pixel columns 40
    // to 63.
    for (int y = int(r.y() * 2); y < int(r.maxY() * 2); ++y)
      for (int x = int(r.x() * 2); x < int(r.maxX() * 2); ++x) {
        const ui::Color c = shot->colorAtPixel(x, y);
        // Each channel must be within 0.1 of the wanted colour; alpha is ignored.
        if (std::abs(c.red - want.red) < 0.1 && std::abs(c.green - want.green) < 0.1 &&
            std::abs(c.blue - want.blue) < 0.1)
          return true;
      }
    return false;
  };
  // Orange and grey are the title colours checked in AppearanceOfEachState; logoRed is checked
  // against the comment button's logo.
  const ui::Color orange = ui::Color::colorWithRed(1, 130 / 255.0, 0, 1),
                  grey = ui::Color::colorWithRed(120 / 255.0, 120 / 255.0, 120 / 255.0, 1),
                  logoRed = ui::Color::colorWithRed(0xE6 / 255.0, 0x16 / 255.0, 0x2D / 255.0, 1);
  ASSERT_FALSE(following->imageView()->isHidden());
  EXPECT_TRUE(shows(*following->imageView(), grey)) << "the tick";
  EXPECT_TRUE(shows(*following->titleLabel(), grey)) << "已关注";
  EXPECT_TRUE(shows(*notFollowing->imageView(), orange)) << "the plus";
  EXPECT_TRUE(shows(*notFollowing->titleLabel(), orange)) << "关注";
  EXPECT_TRUE(shows(*comment->imageView(), logoRed)) << "the logo";
  // The logo shows no orange, so it is not the follow button's plus.
  EXPECT_FALSE(shows(*comment->imageView(), orange));
  // The tick image is laid out at 12 by 12 points.
  EXPECT_EQ(following->imageView()->frame().size, (ui::Size{12, 12}));
}

}  // namespace
