// The about screen: its rows, the feedback page, and the public-account panel (built once, closed by
// the layer or the close button, the copy with its pasteboard text and the WeChat URL opened).

#include "src/screens/AboutUsVC.h"

#include <gtest/gtest.h>

#include "platform/device/installed_apps.h"
#include "platform/device/pasteboard.h"
#include "platform/ui/label.h"
#include "src/Config/ZQUtil.h"
#include "src/app/base/AppSettings.h"
#include "src/app/base/ZQToast.h"
#include "src/screens/WebviewVC.h"
#include "src/wechat/WXApi.h"
#include "tests/src/screens/web_env.h"

namespace {

// open() shows the navigation stack and pushes a fresh AboutUsVC, then returns it for the test to
// inspect.
class AboutTest : public webtest::WebEnvTest {
 protected:
  std::shared_ptr<AboutUsVC> open() {
    show();
    auto vc = std::make_shared<AboutUsVC>();
    push(vc);
    return vc;
  }
  // Finds a Button by tag under root and taps it. When no button has that tag, the failure message
  // carries the tag.
  void tap(const std::shared_ptr<ui::View>& root, int tag) {
    auto b = std::dynamic_pointer_cast<ui::Button>(root->viewWithTag(tag));
    ASSERT_TRUE(b) << tag;
    driver_.tap(*b);
  }
  // Shown means the panel exists and is attached. The panel view outlives its closing, so the
  // superview is what tells the two states apart.
  bool panelShown(const std::shared_ptr<AboutUsVC>& vc) { return vc->wxView() && vc->wxView()->superview(); }
};

TEST_F(AboutTest, RowsAndTheFeedbackPage) {
  auto vc = open();
  EXPECT_TRUE(phone::findText(driver_, "当前版本:" + ZQUtil::appVersion()));
  EXPECT_TRUE(phone::findText(driver_, std::string("微信号：") + hotspot::kPublicAccount));
  tap(vc->view(), kAboutFeedbackTag);
  auto web = std::dynamic_pointer_cast<WebviewVC>(top());
  ASSERT_TRUE(web);
  EXPECT_EQ(web->url(), site("/app/user/fadeback"));
  // The page loads asynchronously, so the title is read only after the web view reports it has
  // stopped loading.
  ASSERT_TRUE(until([&] { return !web->webView()->isLoading(); }));
  EXPECT_EQ(web->webView()->document().title(), "意见反馈");
}

TEST_F(AboutTest, ThePanelIsBuiltOnceAndClosesByTheLayerOrTheButton) {
  auto vc = open();
  // Two rounds on the same screen: the first closes by tapping the area above the panel, the
  // second by the close button.
  for (int round = 0; round < 2; ++round) {
    tap(vc->view(), kAboutFollowTag);
    // Waits 0.4 seconds of virtual time, after which the panel must sit at y 0.
    ASSERT_TRUE(runFor(0.4));
    ASSERT_TRUE(panelShown(vc));
    EXPECT_EQ(vc->wxView()->frame().y(), 0);
    if (round == 0)
      driver_.tap(ui::Point{160, 100});  // the transparent area above the panel
    else
      tap(vc->wxView(), kAboutCloseTag);
    ASSERT_TRUE(runFor(0.4));
    EXPECT_FALSE(panelShown(vc));
  }
  // Opening twice reuses the panel built in the first round.
  EXPECT_EQ(vc->panelsBuilt(), 1);
  // Closing without copying leaves the pasteboard empty.
  EXPECT_TRUE(device::Pasteboard::general()->string().value_or("").empty());
}

TEST_F(AboutTest, CopyClosesThePanelThenCopiesTheIdAndOpensACurrentWeChat) {
  // The client answers "weixin" when installed and "wechat" too from the version that supports the
  // kit's calls on.
  const struct {
    const char* state;
    std::vector<std::string> schemes;
    std::vector<std::string> opened;
    const char* toast;
  } cases[] = {{"none", {}, {}, "您还没有安装微信客户端！"},
               {"too old", {"weixin"}, {}, "您当前的微信版本过低，不支持分享！"},
               {"current", {"weixin", "wechat"}, {"weixin://"}, nullptr}};
  // Resets the kit with the configured app id, or with a fixed id when settings have none.
  WXApi::resetForTesting(AppSettings::weChatAppId().value_or("wx-about"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    std::vector<std::string> opened;
    // Each case clears the installed apps and the pasteboard, so nothing carries over from the
    // case before.
    device::InstalledApps::shared().reset();
    device::Pasteboard::general()->setString("");
    // The "none" case installs nothing. Otherwise an app with the case's schemes is installed, and
    // its handler records every URL opened.
    if (!c.schemes.empty())
      device::InstalledApps::shared().install(
          {"com.example.wechat", c.schemes,
           [&](const std::string& url, const std::string&) { opened.push_back(url); }});
    auto vc = open();
    tap(vc->view(), kAboutFollowTag);
    ASSERT_TRUE(runFor(0.4));
    tap(vc->wxView(), kAboutCopyTag);
    driver_.runPending();
    // Right after the tap the pasteboard is still empty, because the copy waits until the panel
    // has closed.
    EXPECT_TRUE(device::Pasteboard::general()->string().value_or("").empty());
    ASSERT_TRUE(runFor(0.35));
    EXPECT_FALSE(panelShown(vc));
    EXPECT_EQ(device::Pasteboard::general()->string(), hotspot::kPublicAccount);
    EXPECT_EQ(opened, c.opened);
    // Each of the two toasts must show exactly when this case names it, so the "current" case
    // shows neither.
    for (const char* toast : {"您还没有安装微信客户端！", "您当前的微信版本过低，不支持分享！"})
      EXPECT_EQ(c.toast && std::string(c.toast) == toast, phone::toastShows(driver_, toast)) << toast;
    // Clears the shared toast, so the next case does not see this case's toast.
    ZQToast::resetSharedToastForTesting();
  }
  // Resets the kit again after the last case.
  WXApi::resetForTesting();
}

}  // namespace
