#include "src/shell/AppDelegate.h"

#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/notification_center.h"
#include "platform/base/settings.h"
#include "platform/base/url.h"
#include "platform/base/user_defaults.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "src/Libs/AnswerWaits/AnswerWaits.h"
#include "src/RavuzozOvirIvu_IOS/facade/RezevazOAuth.h"
#include "src/app/base/AppSettings.h"
#include "src/app/base/BaseViewController.h"
#include "src/screens/ShareTaskCredit.h"

bool AppDelegate::applicationDidFinishLaunching(ui::Application&, const std::shared_ptr<base::Dictionary>&) {
  window_ = std::make_shared<ui::Window>(ui::Screen::bounds());
  mainTabViewVc_ = makeMainTabViewController();
  auto nav = ui::NavigationController::create(mainTabViewVc_);
  // Every screen draws its own title bar.
  nav->setNavigationBarHidden(true);
  window_->setRootViewController(nav);
  window_->setBackgroundColor(ui::Color::whiteColor());
  window_->makeKeyAndVisible();
  // Each kit is registered from launch, so it reads the answers to its requests whatever screen shows,
  // those a restart kept the waits of too. The WeChat registration also starts the usage analytics,
  // which then records each move to the background.
  WXApi::registerApp(AppSettings::weChatAppId(), kProductName);
  WeiboSDK::enableDebugMode(true);
  WeiboSDK::registerApp(AppSettings::weiboAppKey());
  (void)RezevazOAuth::registerApp(base::Settings::shared()->string(kQQAppIdSetting));
  // The kits' waits a restart kept end too when the user is back without an answer; an answer they
  // take for a task's share credits that task, whichever screen shows.
  AnswerWaits::watchReturns();
  ShareTaskCredit::start();
  return true;
}

void AppDelegate::applicationDidBecomeActive(ui::Application&) {
  base::NotificationCenter::defaultCenter().post(kNotifMsgAppBecomeActive);
}

void AppDelegate::applicationDidReceiveMemoryWarning(ui::Application&) {
  base::log(base::LogLevel::Warning, "did receiveMemorywarning !!!!!");
}

bool AppDelegate::applicationOpenURL(ui::Application& app, const std::string& url,
                                     const std::string& source) {
  return application(app, url, source, base::Value());
}

bool AppDelegate::application(ui::Application&, const std::string& url, const std::string&,
                              const base::Value&) {
  return routeURL(url);
}

bool AppDelegate::application(ui::Application&, const std::string& url) {
  return routeURL(url);
}

std::vector<std::string> AppDelegate::urlSchemes() {
  std::vector<std::string> schemes;
  for (const auto& s :
       {AppSettings::weChatAppId(), AppSettings::qqReplyScheme(), AppSettings::weiboReplyScheme()})
    if (s) schemes.push_back(*s);
  // The package also declares the QQ kits' "rezevaz" + app id scheme, on which the kits' web pages
  // answer; the QQ kit takes a share page's result there (routeURL).
  if (auto scheme = qqPageScheme()) schemes.push_back(*scheme);
  return schemes;
}

std::optional<std::string> AppDelegate::qqPageScheme() {
  if (!AppSettings::qqReplyScheme()) return std::nullopt;
  auto id = base::Settings::shared()->required(kQQAppIdSetting);
  if (!id) return std::nullopt;
  return "rezevaz" + *id;
}

bool AppDelegate::routeURL(const std::string& url) {
  // A kit ends the wait an answer belongs to and the app keeps what the answer earned (a share's
  // credit owed) in one write of the defaults: a process ended in between would lose the credit with
  // its wait gone.
  base::UserDefaults::Together together(base::UserDefaults::standardUserDefaults());
  auto parsed = base::URL::parse(url);
  if (!parsed) return true;
  // Exact comparison: a scheme that differs only in letter case belongs to no kit.
  const std::string scheme = parsed->scheme();
  if (scheme.empty()) return true;
  if (scheme == AppSettings::weChatAppId()) return WXApi::handleOpenURL(url, shared_from_this());
  if (scheme == AppSettings::qqReplyScheme() || scheme == qqPageScheme())
    return QQApiInterface::handleOpenURL(url, shared_from_this());
  if (scheme == AppSettings::weiboReplyScheme()) return WeiboSDK::handleOpenURL(url, shared_from_this());
  return true;
}

void AppDelegate::onReq(const std::shared_ptr<BaseReq>& req) {
  base::log(base::LogLevel::Info, "支付结果   onReq");
  if (std::dynamic_pointer_cast<GetMessageFromWXReq>(req)) {
    showAlert("微信请求App提供内容", "微信请求App提供内容，App要调用sendResp:GetMessageFromWXResp返回给微信",
              kGetMessageFromWXAlertTag);
  } else if (auto show = std::dynamic_pointer_cast<ShowMessageFromWXReq>(req)) {
    auto msg = show->message;
    base::Value title, description, extInfo;
    unsigned long thumbLength = 0;
    if (msg) {
      if (msg->title) title = *msg->title;
      if (msg->description) description = *msg->description;
      if (auto ext = std::dynamic_pointer_cast<WXAppExtendObject>(msg->mediaObject); ext && ext->extInfo)
        extInfo = *ext->extInfo;
      thumbLength = msg->thumbData.size();
    }
    showAlert("微信请求App显示内容",
              base::format("标题：%@ \n内容：%@ \n附带信息：%@ \n缩略图:%lu bytes\n\n", title, description,
                           extInfo, thumbLength),
              0);
  } else if (std::dynamic_pointer_cast<LaunchFromWXReq>(req)) {
    showAlert("从微信启动", "这是从微信启动的消息", 0);
  }
}

void AppDelegate::onResp(const std::shared_ptr<BaseResp>& resp) {
  base::NotificationCenter::defaultCenter().post(kNotifMsgShareCallback, base::Value(resp));
}

void AppDelegate::onResp(const std::shared_ptr<QQBaseResp>& resp) {
  base::NotificationCenter::defaultCenter().post(kNotifMsgShareCallback, base::Value(resp));
}

void AppDelegate::didReceiveWeiboRequest(const std::shared_ptr<WBBaseRequest>&) {}

void AppDelegate::didReceiveWeiboResponse(const std::shared_ptr<WBBaseResponse>& response) {
  base::NotificationCenter::defaultCenter().post(kNotifMsgShareCallback, base::Value(response));
}

void AppDelegate::showAlert(const std::string& title, const std::string& message, int tag) {
  std::weak_ptr<ui::AlertViewDelegate> self =
      std::shared_ptr<ui::AlertViewDelegate>(shared_from_this(), this);
  auto alert = ui::AlertView::create(title, message, self, std::string("OK"));
  if (tag) alert->setTag(tag);
  alert->show();
}
