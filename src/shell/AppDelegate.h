#pragma once
// AppDelegate: the application's delegate. At launch it builds the window and the root tab shell
// inside a navigation stack whose bar is hidden, shows the window, then registers the app with the
// WeChat and Weibo kits. It posts "Notif_msg_appbecomeActive" each time the app becomes active,
// routes every URL another app opens in this app to the one kit that owns its scheme (compared
// exactly, letter case included; any other URL is accepted and ignored), and turns the kits'
// answers into "Notif_msg_sharecallback" with the answer as the object.
//
// It is the delegate given to the WeChat, QQ and Weibo kits; the kits do not retain it. It owns
// the window (which owns the navigation stack and the shell) for the life of the process. All entry
// points run on the main thread and post synchronously there.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "src/QQApi/QQApiInterface.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/shell/MainTabViewController.h"
#include "src/wechat/WXApi.h"

inline constexpr const char* kNotifMsgAppBecomeActive = "Notif_msg_appbecomeActive";
inline constexpr const char* kNotifMsgShareCallback = "Notif_msg_sharecallback";
inline constexpr int kGetMessageFromWXAlertTag = 1000;

class AppDelegate : public ui::ApplicationDelegate,
                    public WXApiDelegate,
                    public QQApiInterfaceDelegate,
                    public WeiboSDKDelegate,
                    public ui::AlertViewDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
 public:
  static std::shared_ptr<AppDelegate> create() { return std::make_shared<AppDelegate>(); }

  const std::shared_ptr<ui::Window>& window() const { return window_; }
  const std::shared_ptr<MainTabViewController>& mainTabViewVc() const { return mainTabViewVc_; }

  // ---- Life cycle
  bool applicationDidFinishLaunching(ui::Application& app,
                                     const std::shared_ptr<base::Dictionary>& options) override;
  void applicationDidBecomeActive(ui::Application& app) override;
  void applicationDidReceiveMemoryWarning(ui::Application& app) override;

  // ---- URLs opened in the app: the kit's answer, or true for a URL no kit owns.
  bool applicationOpenURL(ui::Application& app, const std::string& url, const std::string& source) override;
  bool application(ui::Application& app, const std::string& url, const std::string& sourceApplication,
                   const base::Value& annotation);
  bool application(ui::Application& app, const std::string& url);
  // The reply schemes the app answers (those configured).
  static std::vector<std::string> urlSchemes();

  // ---- The kits' callbacks
  using QQApiInterfaceDelegate::onReq;
  void onReq(const std::shared_ptr<BaseReq>& req) override;
  void onResp(const std::shared_ptr<BaseResp>& resp) override;
  void onResp(const std::shared_ptr<QQBaseResp>& resp) override;
  void didReceiveWeiboRequest(const std::shared_ptr<WBBaseRequest>& request) override;
  void didReceiveWeiboResponse(const std::shared_ptr<WBBaseResponse>& response) override;

 protected:
  // How the root shell is made (tests put a recording shell in its place).
  virtual std::shared_ptr<MainTabViewController> makeMainTabViewController() {
    return std::make_shared<MainTabViewController>();
  }

 private:
  bool routeURL(const std::string& url);
  // The QQ kits' "rezevaz" + app id scheme, on which the kit's share page hands the app its result.
  static std::optional<std::string> qqPageScheme();
  void showAlert(const std::string& title, const std::string& message, int tag);

  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<MainTabViewController> mainTabViewVc_;
};
