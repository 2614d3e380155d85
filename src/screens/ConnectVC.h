#pragma once
// ConnectVC: the first page of the tab shell, the connection screen. It reads the joined Wi-Fi
// name, probes whether the internet is reachable (the probe does not follow redirects), recognises
// a captive portal from the probe's redirect and asks the back end to let this device through,
// either by the service's gateway authentication or by WeChat authentication. Around that it keeps
// the service's limit of devices online (with a replace-a-device dialog), fetches the proxy node
// and fills the three advertisement slots.
//
// The road (the state machine) is a ConnectRoad the screen drives; its states (networkStatus) drive
// the header: see ConnectNetworkStatus. The automatic check (each onResume and every 60 s after)
// only classifies the network and ends waiting in 3, 5, 6, 7 or 8; the authentication itself
// starts from the user's tap on the connect button (tag 1000).
//
// Timers are delayed calls on the main run loop targeted at this screen: checkNetWork cancels all
// of them before it re-arms itself, so any number of onResume calls leaves one 60 s chain.
//
// Ownership. The tab shell owns the screen and is its delegate (held weakly): taps that leave the
// screen go to startActivityFromConnectVC with an advertisement record, or with none and one of
// the ConnectActivity tags. The screen owns its views and its Request; the views' actions, the
// banner and the delayed calls hold it weakly. It observes the notifications listed in initData
// until it is destroyed. Main thread only: every reply arrives as a notification on the main
// thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/collections.h"
#include "platform/base/notification_center.h"
#include "platform/base/value.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "src/app/base/BaseViewController.h"
#include "src/app/request/JsonResult.h"
#include "src/app/widgets/ZQAdsView.h"
#include "src/screens/ConnectRoad.h"

enum ConnectActivity {
  ConnectActivityShareTask = 0,
  ConnectActivitySignIn = 1,
  ConnectActivityDailyDraw = 2,
  ConnectActivitySecurity = 10,
  ConnectActivitySpeedTest = 11,
  ConnectActivityHelp = 100,
};

// App-wide notifications the screen takes part in.
inline constexpr const char* kNotifMsgNetworkSpeed = "Notif_msg_networkspeed";  // object: K/s
inline constexpr const char* kConnectBecomeActiveName = "Notif_msg_appbecomeActive";

// Tags of the screen's views.
enum ConnectTag {
  kConnectIconTag = 100,
  kConnectRingTag = 101,
  kConnectTitleTag = 102,
  kConnectWifiLabelTag = 104,
  kConnectStatusLabelTag = 106,
  kConnectBackdropTag = 108,
  kConnectButtonTag = 1000,
  kConnectTileTag = 2000,  // + 0, 1, 2
  kConnectItemTag = 3000,
  kConnectDialogCloseTag = 4000,
  kConnectDialogAutoTag = 4001,
  kConnectDialogReplaceTag = 5000,  // + device index
  kConnectSecurityTag = 6000,
  kConnectSpeedTag = 6001,
  kConnectSecurityLabelTag = 600,
  kConnectSpeedLabelTag = 601,
  kConnectPullTabTag = 6010,
  kConnectPullArrowTag = 6020,
};

class ConnectVCDelegate {
 public:
  virtual ~ConnectVCDelegate() = default;
  // `data`: an advertisement dictionary, or nil when only `tag` counts.
  virtual void startActivityFromConnectVC(const base::Value& /*data*/, int /*tag*/) {}
};

// The turning ring shown while connecting: two white arcs whose start and sweep change a little at
// each redraw, one redraw every 0.001 s while it turns. The delayed calls hold the ring weakly.
class ConnectView : public ui::View {
 public:
  explicit ConnectView(ui::Rect frame = {});

  void start();
  void stop();
  bool isTurning() const { return turning_; }
  void drawRect(ui::Context& ctx, const ui::Rect& rect) override;
  static double radius(double degrees);

  float startAngle = 0, sweepAngle = 20, startStep = 2, sweepStep = 2;

 private:
  bool turning_ = false;
};

class ConnectVC : public BaseViewController, public ZQAdsViewDelegate, public ConnectRoadClient {
 public:
  ConnectVC();
  ~ConnectVC() override;

  void setDelegate(std::weak_ptr<ConnectVCDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<ConnectVCDelegate> delegate() const { return delegate_.lock(); }

  // ---- Life cycle
  void viewDidLoad() override;
  void onResume() override;
  void onPause() override {}

  void initData();
  void initNavigationBar();
  void initView();

  // ---- The road
  void checkNetWork();
  void checkWiFiSSID();
  void requestProxyNode();
  void requestHomeAds();
  // "提示" with the reply's message (or a fixed text), one button "确定"; tag 1 with a reply.
  void popAlertView(const std::shared_ptr<JsonResult>& result);
  void receivesMessage(const base::Notification& notification);
  // Shows the state in the header; nothing before the header exists.
  void updateConnectView();

  // ---- Views
  void updateAdsView();
  void updateThreeView();
  void updateItemView();
  using BaseViewController::onClick;
  // Every button of the screen, by its tag.
  void onClick(int tag);
  void ZqAdsView(ZQAdsView& banner, int index) override;
  // End of the drawer's slide.
  void complete();

  // ---- Read-outs
  const ConnectRoad& road() const { return road_; }
  int wifiStatus() const { return road_.wifiStatus(); }
  ConnectNetworkStatus networkStatus() const { return road_.networkStatus(); }
  const std::optional<std::string>& wifiSsid() const { return road_.wifiSsid(); }
  const std::shared_ptr<base::Dictionary>& tqAuthData() const { return road_.tqAuthData(); }
  const std::shared_ptr<base::Dictionary>& tqStatusData() const { return road_.tqStatusData(); }
  const std::shared_ptr<ui::View>& connectView() const { return _connectView; }
  const std::shared_ptr<ui::View>& safeSpeedView() const { return _safeSpeedView; }
  const std::shared_ptr<ZQAdsView>& adsView() const { return _adsView; }
  const std::shared_ptr<ui::View>& mutiDeviceView() const { return _mutiDeviceView; }
  const std::shared_ptr<ui::ScrollView>& scrollView() const { return _sc; }
  bool isDown() const { return _isDown; }
  bool isAdsOK() const { return _isAdsOK; }
  bool isThreeOK() const { return _isThreeOK; }
  bool isItemOK() const { return _isItemOK; }
  // Requests of this screen still on their way.
  size_t requestsInFlight() const;
  // The per-screen notification name for a base name.
  std::string notificationName(std::string_view baseName) const;

 private:
  // ConnectRoadClient
  void roadStatusChanged() override { updateConnectView(); }
  void roadAlert(const std::shared_ptr<JsonResult>& reply) override { popAlertView(reply); }
  void roadDeviceLimit(bool reached, bool byUser) override;
  void onProxyNodeReply(const std::shared_ptr<JsonResult>& r);
  void onNodeReply(const std::shared_ptr<JsonResult>& r);
  void onAdsReply(const std::shared_ptr<JsonResult>& r, int slot);
  void onNetworkStatusChanged(const base::Value& object);
  void onNetworkSpeed(const base::Value& object);
  void buildDialog();
  std::shared_ptr<ui::Button> makeButton(ui::Rect frame, int tag);
  std::weak_ptr<void> weakSelf();
  template <class T>
  std::shared_ptr<T> viewWithTag(int tag) const;

  std::weak_ptr<ConnectVCDelegate> delegate_;

  ConnectRoad road_;

  std::shared_ptr<ui::View> _navigationBar;
  std::shared_ptr<ui::ScrollView> _sc;
  std::shared_ptr<ui::View> _connectView;
  std::shared_ptr<ConnectView> _ring;
  std::shared_ptr<ui::View> _safeSpeedView;
  std::shared_ptr<ZQAdsView> _adsView;
  std::shared_ptr<ui::View> _threeView;
  std::shared_ptr<ui::Button> _itemView;
  std::shared_ptr<ui::View> _mutiDeviceView;
  float _topY = 60;
  bool _isDown = false;
  std::shared_ptr<base::Array> _adsArr, _threeArr, _itemArr;
  bool _isAdsOK = false, _isThreeOK = false, _isItemOK = false;
};
