/*
 * Builds the home connection screen and drives a ConnectRoad from it. viewDidLoad makes the
 * Request, attaches the road and registers the observers before laying out the header, the
 * pull-down drawer, the banner, the three tiles and the item panel. onResume starts a probe that
 * repeats every 60 seconds, a Wi-Fi check one second later and a proxy-node request one second
 * after that. receivesMessage hands system notifications to their handlers, offers the rest to the
 * road, then reads proxy-node and ad replies. Taps arrive as button tags whose thousands digit
 * picks the group.
 */
#include "src/screens/ConnectVC.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/base/timer.h"
#include "platform/ui/alert_view.h"
#include "src/Config/SystemManager.h"
#include "src/Config/ZQNetWork.h"
#include "src/Config/ZQUtil.h"
#include "src/ZqUtils/ZQImage.h"
#include "src/app/request/BackendSettings.h"
#include "src/app/request/Request.h"
#include "src/app/widgets/ZQColor.h"
#include "src/app/widgets/ZQFont.h"
#include "src/app/widgets/ZQSize.h"
#include "src/app/widgets/ZQTabBar.h"

namespace {

// Shown when an alert's reply is missing or carries an empty message.
constexpr const char* kUnknownError = "未知错误，请稍候再试！";

// The header's right part behind the button, and the room kept between it and the texts.
constexpr double kBackdropWidth = 90;
constexpr double kTextGap = 4;

// The header's texts end before the button's backdrop while it shows, so that a long network name is
// shortened with an ellipsis instead of running under the button; without it they use the width.
void fitHeaderTexts(std::initializer_list<ui::Label*> texts, const ui::View& backdrop) {
  // With W = 320 and the backdrop at x 230, texts at x 94 end at 226 and get 132 wide; with the
  // backdrop hidden they get 310 - 94 = 216.
  const double right = backdrop.isHidden() ? ZQUtil::getWidth() - 10 : backdrop.frame().x() - kTextGap;
  for (ui::Label* text : texts) {
    const ui::Rect f = text->frame();
    text->setFrame(ui::Rect(f.x(), f.y(), std::max(0.0, right - f.x()), f.height()));
  }
}

ui::ImagePtr image(const std::string& name) {
  return ui::Image::imageNamed(name);
}

std::shared_ptr<ui::Label> label(ui::Rect frame, const std::string& text, double size, ui::Color color,
                                 int tag = 0) {
  auto l = ui::Label::create(frame);
  l->setText(text);
  l->setFont(ZQFont::font(size));
  l->setTextColor(color);
  l->setTag(tag);
  // Taps pass through the label to the button it sits on, as in the drawer and the tiles.
  l->setUserInteractionEnabled(false);
  return l;
}

std::shared_ptr<ui::ImageView> imageView(ui::Rect frame, const std::string& name, int tag = 0) {
  auto v = ui::ImageView::create(frame);
  v->setImage(image(name));
  v->setTag(tag);
  v->setUserInteractionEnabled(false);
  return v;
}

// A plain coloured view, used for separators and also as the header's button backdrop.
std::shared_ptr<ui::View> line(ui::Rect frame, const char* colour) {
  auto v = ui::View::create(frame);
  v->setBackgroundColor(ZQColor::hex(colour));
  v->setUserInteractionEnabled(false);
  return v;
}

}  // namespace

// ---- ConnectView

ConnectView::ConnectView(ui::Rect frame) : ui::View(frame) {
  LW_DCHECK_MAIN_THREAD();
  // Clear and not opaque, so only the arcs show over the header.
  setBackgroundColor(ui::Color::clearColor());
  setOpaque(false);
  setUserInteractionEnabled(false);
}

double ConnectView::radius(double degrees) {
  LW_DCHECK_MAIN_THREAD();
  // Degrees to radians: 90 gives π/2.
  return degrees * M_PI / 180;
}

void ConnectView::start() {
  LW_DCHECK_MAIN_THREAD();
  std::weak_ptr<void> self = shared_from_this();
  // Pending calls are cancelled first, so calling start() again while it turns keeps a single
  // chain. Each run asks for a redraw and schedules the next after a millisecond, so drawRect
  // advances the arcs frame by frame until stop() cancels the chain.
  base::cancelPreviousPerformRequests(self);
  turning_ = true;
  setHidden(false);
  setNeedsDisplay();
  base::performAfterDelay(self, 0.001, [this] { start(); });
}

void ConnectView::stop() {
  LW_DCHECK_MAIN_THREAD();
  // Cancelling the chain is what stops the redraws; hiding alone would leave it running.
  base::cancelPreviousPerformRequests(std::weak_ptr<void>(shared_from_this()));
  turning_ = false;
  setHidden(true);
}

void ConnectView::drawRect(ui::Context& ctx, const ui::Rect&) {
  LW_DCHECK_MAIN_THREAD();
  // The sweep grows by 2 degrees per frame until it passes 350, then shrinks by 2 while the start
  // turns twice as fast (4 per frame) until it drops below 20, so the arc opens and closes as it
  // turns.
  if (sweepAngle > 350) {
    sweepStep = -2;
    startStep = 4;
  }
  if (sweepAngle < 20) {
    sweepStep = 2;
    startStep = 2;
  }
  startAngle += startStep;
  sweepAngle += sweepStep;
  const ui::Rect b = bounds();
  const double side = std::fmin(b.width(), b.height());
  // For the header's 40-point ring: side 40, line width min(5, 3.5) = 3.5, outer radius 14 - 1.75
  // = 12.25; the inner arc has radius 7 - 1.75 = 5.25, width 2.5, and is turned 80 degrees ahead.
  const double L = std::fmin(side / 8, 3.5);
  const double cx = b.midX(), cy = b.midY();
  ctx.setStrokeColor(ui::Color::whiteColor());
  ctx.setLineWidth(L);
  ctx.beginPath();
  ctx.addArc(cx, cy, side * 0.35 - L / 2, radius(startAngle), radius(startAngle + sweepAngle), false);
  ctx.strokePath();
  ctx.setLineWidth(L - 1);
  ctx.beginPath();
  ctx.addArc(cx, cy, side * 0.175 - L / 2, radius(startAngle + 80), radius(startAngle + sweepAngle + 80),
             false);
  ctx.strokePath();
}

// ---- ConnectVC: set-up

ConnectVC::ConnectVC()
    : road_([id = static_cast<long>(reinterpret_cast<intptr_t>(this))](std::string_view baseName) {
        // The road builds its names from this screen's address exactly as notificationName does,
        // so its replies arrive under the names initData observes.
        return ZQUtil::NotificationName(baseName, id);
      }) {
  LW_DCHECK_MAIN_THREAD();
}

ConnectVC::~ConnectVC() {
  // Takes away every observer registered under this screen in initData.
  base::NotificationCenter::defaultCenter().removeObserver(this);
}

std::weak_ptr<void> ConnectVC::weakSelf() {
  return std::weak_ptr<void>(shared_from_this());
}

std::string ConnectVC::notificationName(std::string_view baseName) const {
  LW_DCHECK_MAIN_THREAD();
  return ZQUtil::NotificationName(baseName, static_cast<long>(reinterpret_cast<intptr_t>(this)));
}

size_t ConnectVC::requestsInFlight() const {
  LW_DCHECK_MAIN_THREAD();
  // Zero before the view has loaded, when there is no Request yet.
  return _request ? _request->runningRequestCount() : 0;
}

void ConnectVC::viewDidLoad() {
  LW_DCHECK_MAIN_THREAD();
  BaseViewController::viewDidLoad();
  // initData runs first: initView's header update reads the road, and requestHomeAds needs the
  // Request.
  initData();
  initNavigationBar();
  initView();
  requestHomeAds();
}

void ConnectVC::initData() {
  LW_DCHECK_MAIN_THREAD();
  _request = Request::create();
  // The screen is the road's client and is held weakly there; the screen owns the road and the
  // Request it shares with it.
  road_.attach(_request, std::static_pointer_cast<ConnectVC>(shared_from_this()));
  auto& center = base::NotificationCenter::defaultCenter();
  std::weak_ptr<ConnectVC> self = std::static_pointer_cast<ConnectVC>(shared_from_this());
  auto handler = [self](const base::Notification& n) {
    if (auto s = self.lock()) s->receivesMessage(n);
  };
  // Registered under `this`, so the destructor can take them all away without a shared_ptr.
  auto observer = std::shared_ptr<const void>(shared_from_this(), static_cast<const void*>(this));
  // These three names are shared by the whole app and carry no screen address.
  for (const char* name :
       {kNetworkStatusChangedNotification, kConnectBecomeActiveName, kNotifMsgNetworkSpeed})
    center.addObserver(observer, name, base::Value(), handler);
  // These per-screen names include the road's eight reply names, so its replies reach
  // receivesMessage and then road_.handle.
  for (const char* base :
       {kNotifRequestProxyNode, kNotifRequestProxyNodeCallback, kNotifRequestCheckServer,
        kNotifRequestCheckNetwork, kNotifRequestLinkServer, kNotifRequestLinkNetwork, kNotifRequestTqAuth,
        kNotifRequestTqAuthCallback, kNotifRequestWxAuth, kNotifRequestWxAuthCallback})
    center.addObserver(observer, notificationName(base), base::Value(), handler);
  // Ad replies are named by slot number (1, 4, 5) instead of the screen's address, matching
  // requestHomeAds.
  for (long id : {1L, 4L, 5L})
    center.addObserver(observer, ZQUtil::NotificationName(kNotifRequestHomeAds, id), base::Value(), handler);
}

void ConnectVC::initNavigationBar() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth();
  _navigationBar = ui::View::create(ui::Rect(0, 0, W, 44));
  _navigationBar->setBackgroundColor(ZQColor::hex("35cdef"));
  auto logo = image("home_nav_logo.png");
  // The logo keeps its proportions at height 26: a 100 x 52 image gets width 50; a missing image
  // or a zero height gets width 0.
  double logoWidth = logo && logo->size().height > 0 ? 26 * logo->size().width / logo->size().height : 0;
  auto logoView = imageView(ui::Rect(10, 9, logoWidth, 26), "home_nav_logo.png");
  _navigationBar->addSubview(logoView);
  _navigationBar->addSubview(line(ui::Rect(0, 43.2, W, 0.7), "20b8fe"));
  view()->addSubview(_navigationBar);
}

std::shared_ptr<ui::Button> ConnectVC::makeButton(ui::Rect frame, int tag) {
  auto b = ui::Button::create(ui::ButtonType::Custom, frame);
  b->setTag(tag);
  std::weak_ptr<ConnectVC> self = std::static_pointer_cast<ConnectVC>(shared_from_this());
  // The action holds the screen weakly, and the tag alone tells onClick which button fired.
  b->addTarget(
      weakSelf(),
      [self](ui::Control& sender) {
        if (auto s = self.lock()) s->onClick(sender.tag());
      },
      ui::kControlEventTouchUpInside);
  return b;
}

void ConnectVC::initView() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth(), H = ZQUtil::getHeight();
  const ui::Color white = ui::Color::whiteColor();

  // The scroll area fills the space between the 44-point navigation bar and the tab bar.
  _sc = ui::ScrollView::create(ui::Rect(0, 44, W, H - 44 - ZQTabBar::kHeight));
  _sc->setBackgroundColor(ZQColor::hex("f0f0f0"));
  _sc->setShowsHorizontalScrollIndicator(false);
  view()->addSubview(_sc);

  // Header.
  _connectView = ui::View::create(ui::Rect(0, 0, W, 110));
  _connectView->setBackgroundColor(ZQColor::hex("35cdef"));
  const double h1 = ZQSize::getFontSize(14, std::string("微信认证"), 100).height;
  // Centres the 40-point icon, a 3-point gap and the title around y 52: a title 17 high gives top
  // 22, the icon from 22 to 62 and the title from 65 to 82.
  const double top = 52 - (h1 + 43) / 2;
  _connectView->addSubview(imageView(ui::Rect(20, top, 40, 40), "home_top_wifi_ok.png", kConnectIconTag));
  // The ring sits on the icon's frame and shows only while the road is connecting.
  _ring = std::make_shared<ConnectView>(ui::Rect(20, top, 40, 40));
  _ring->setTag(kConnectRingTag);
  _ring->setHidden(true);
  _connectView->addSubview(_ring);
  auto title = label(ui::Rect(0, top + 43, 80, h1), "微信认证", 14, white, kConnectTitleTag);
  title->setTextAlignment(ui::TextAlignment::Center);
  _connectView->addSubview(title);
  _connectView->addSubview(imageView(ui::Rect(80, 11, 2, 88), "home_line_wifi.png"));
  const double hA = ZQSize::getFontSize(14, std::string("WiFi未开启或未连接！"), W - 104).height;
  const double hB = ZQSize::getFontSize(18, std::string("点击帮助按钮"), W - 104).height;
  // Centres the two texts and their 8-point gap around y 55.
  const double wifiY = 55 - (hA + 8 + hB) / 2;
  // Widths as with the button shown (see fitHeaderTexts).
  _connectView->addSubview(label(ui::Rect(94, wifiY, W - 94 - kBackdropWidth - kTextGap, hA),
                                 "WiFi未开启或未连接！", 14, white, kConnectWifiLabelTag));
  _connectView->addSubview(label(ui::Rect(94, wifiY + hA + 8, W - 94 - kBackdropWidth - kTextGap, hA),
                                 "点击帮助按钮", 18, white, kConnectStatusLabelTag));
  _connectView->addSubview(line(ui::Rect(W - kBackdropWidth, 0, kBackdropWidth, 110), "35cdef"));
  // The backdrop is tagged through subviews().back(), so it must be the last view added before
  // this line.
  _connectView->subviews().back()->setTag(kConnectBackdropTag);
  auto connect = makeButton(ui::Rect(W - 80, 35, 70, 40), kConnectButtonTag);
  connect->setTitle("帮助", ui::kControlStateNormal);
  connect->setTitleColor(ZQColor::hex("35cdef"), ui::kControlStateNormal);
  connect->setBackgroundColor(white);
  connect->layer().cornerRadius = 5;
  _connectView->addSubview(connect);

  // Drawer with the two shortcuts and its pull tab.
  _safeSpeedView = ui::View::create(ui::Rect(0, _topY, W, 70));
  _safeSpeedView->setHidden(true);
  const double hTop = ZQSize::getFontSize(16, std::string("安全"), W / 2 - 53).height;
  const double hSub = ZQSize::getFontSize(14, std::string("安全"), W / 2 - 53).height;
  const double firstY = 20 - (hTop + 3 + hSub) / 2;
  const char* icons[] = {"home_icon_security", "home_icon_speed"};
  const char* names[] = {"安全", "网速"};
  const char* notes[] = {"当前：安全", "测一测"};
  for (int i = 0; i < 2; ++i) {
    auto b = makeButton(ui::Rect(i * W / 2, 0, W / 2, 40), kConnectSecurityTag + i);
    b->setBackgroundColor(ZQColor::hex("35cdef"));
    b->addSubview(imageView(ui::Rect(15, 5, 30, 30), icons[i]));
    b->addSubview(label(ui::Rect(53, firstY, W / 2 - 53, hTop), names[i], 16, white));
    // The second labels are tagged from kConnectSecurityLabelTag in the same order as the buttons.
    b->addSubview(label(ui::Rect(53, firstY + hTop + 3, W / 2 - 53, hSub), notes[i], 14, white,
                        kConnectSecurityLabelTag + i));
    b->addSubview(imageView(ui::Rect(W / 2 - 27, 10, 12, 12), "item_arrow_white"));
    _safeSpeedView->addSubview(b);
    if (i == 0) _safeSpeedView->addSubview(line(ui::Rect(W / 2 - 0.8, 5, 0.7, 30), "#20b8fe"));
  }
  auto pull = makeButton(ui::Rect(0, 40, W, 30), kConnectPullTabTag);
  pull->setBackgroundImage(image("home_center_bottombg"), ui::kControlStateNormal);
  pull->setAdjustsImageWhenHighlighted(false);
  pull->addSubview(imageView(ui::Rect(W / 2 - 11, 8, 21, 11), "home_down_arrow", kConnectPullArrowTag));
  _safeSpeedView->addSubview(pull);

  // Banner, then drawer and header on top of it.
  _adsView = ZQAdsView::create(ui::Rect(0, 110, W, W / 2));
  _adsView->setDelegate(selfAs<ZQAdsViewDelegate>());
  _sc->addSubview(_adsView);
  // Built-in pictures until the slot-1 reply replaces them.
  _adsView->setData({"home_bottom_banner1.png", "home_bottom_banner2.png"}, std::nullopt);
  // Added in this order so that, where they overlap, the header covers the drawer and the drawer
  // covers the banner.
  _sc->addSubview(_safeSpeedView);
  _sc->addSubview(_connectView);

  // Tiles.
  _threeView = ui::View::create(ui::Rect(0, 110 + W / 2, W, 70));
  _threeView->setBackgroundColor(white);
  const char* tileTexts[] = {"翎豆赚取", "每日签到", "天天抽奖"};
  const char* tileIcons[] = {"home_bottom_lingdou", "home_bottom_signin", "home_bottom_gift"};
  for (int i = 0; i < 3; ++i) {
    auto b = makeButton(ui::Rect(i * W / 3, 0, W / 3, 70), kConnectTileTag + i);
    const ui::Size t = ZQSize::getFontSize(14, std::string(tileTexts[i]), W / 3);
    // Tags 200 + 2i and 201 + 2i are how updateThreeView finds each tile's icon and text. The
    // 24-point icon, a 5-point gap and the text are centred on the tile: with W = 320 and a text
    // 56 wide, the icon starts at 10.8 and the text at 39.8.
    b->addSubview(imageView(ui::Rect(W / 6 - (t.width + 29) / 2, 23, 24, 24), tileIcons[i], 200 + 2 * i));
    b->addSubview(label(ui::Rect(W / 6 + (29 - t.width) / 2, 35 - t.height / 2, t.width, t.height),
                        tileTexts[i], 14, ZQColor::hex("0d050a"), 201 + 2 * i));
    _threeView->addSubview(b);
  }
  _threeView->addSubview(line(ui::Rect(W / 3, 14, 0.5, 42), "d6d6d6"));
  _threeView->addSubview(line(ui::Rect(2 * W / 3, 14, 0.5, 42), "d6d6d6"));
  _sc->addSubview(_threeView);
  _sc->addSubview(line(ui::Rect(0, 180 + W / 2, W, 0.5), "d6d6d6"));

  // Item panel.
  const double iw = W * 1270 / 4413, ih = iw * 843 / 1270;
  _itemView = makeButton(ui::Rect(0, 180.5 + W / 2, W, ih + 40), kConnectItemTag);
  _itemView->setBackgroundColor(white);
  // Tags 300, 302 and 304 are where updateItemView puts the first item's picture, title and
  // detail.
  _itemView->addSubview(imageView(ui::Rect(10, 20, iw, ih), "home_bottom_app.png", 300));
  const double tw = W - iw - 60;
  const double th = ZQSize::getFontSize(16, std::string("赚取翎豆"), tw).height;
  const double dh = ZQSize::getFontSize(14, std::string("0流量装应用得翎豆"), tw).height;
  _itemView->addSubview(label(ui::Rect(iw + 20, 20, tw, th), "赚取翎豆", 16, ZQColor::hex("0d050a"), 302));
  _itemView->addSubview(
      label(ui::Rect(iw + 20, 20 + th + 10, tw, dh), "0流量装应用得翎豆", 14, ZQColor::hex("b5b5b5"), 304));
  _sc->addSubview(_itemView);
  // The content ends at the item panel's bottom edge.
  _sc->setContentSize(ui::Size{W, _itemView->frame().maxY()});

  // Shows the road's initial state, which with wifiStatus 0 is the Wi-Fi-off look.
  updateConnectView();
}

// ---- The road

void ConnectVC::onResume() {
  LW_DCHECK_MAIN_THREAD();
  view();  // the Request is made with the view
  checkNetWork();
  std::weak_ptr<ConnectVC> self = std::static_pointer_cast<ConnectVC>(shared_from_this());
  // One second later the Wi-Fi name is read, which starts its own probe when a network is joined.
  base::performAfterDelay(weakSelf(), 1.0, [self] {
    if (auto s = self.lock()) s->checkWiFiSSID();
  });
}

void ConnectVC::checkNetWork() {
  LW_DCHECK_MAIN_THREAD();
  // Cancelling everything pending first keeps one chain however often the screen is resumed.
  base::cancelPreviousPerformRequests(weakSelf());
  // The cancel above also drops a pending Wi-Fi check or proxy-node request, since every delayed
  // call of this screen is keyed on it; onResume schedules its Wi-Fi check after this call, so
  // that check survives.
  if (!_request) return;
  road_.probe(false);
  std::weak_ptr<ConnectVC> self = std::static_pointer_cast<ConnectVC>(shared_from_this());
  // The automatic probe repeats every 60 seconds while the screen exists; a resume restarts the
  // chain.
  base::performAfterDelay(weakSelf(), 60, [self] {
    if (auto s = self.lock()) s->checkNetWork();
  });
}

void ConnectVC::checkWiFiSSID() {
  LW_DCHECK_MAIN_THREAD();
  // On a joined network the road sets Connecting without telling the client, so the header is
  // updated here to show the ring.
  road_.wifiChecked(ZQNetWork::getSSID());
  updateConnectView();
  std::weak_ptr<ConnectVC> self = std::static_pointer_cast<ConnectVC>(shared_from_this());
  // The proxy node is asked for one second after each Wi-Fi check.
  base::performAfterDelay(weakSelf(), 1.0, [self] {
    if (auto s = self.lock()) s->requestProxyNode();
  });
}

void ConnectVC::requestProxyNode() {
  LW_DCHECK_MAIN_THREAD();
  if (_request) _request->proxyNode(notificationName(kNotifRequestProxyNode));
}

void ConnectVC::requestHomeAds() {
  LW_DCHECK_MAIN_THREAD();
  if (!_request) return;
  // Only slots still without server content are asked for again; the third slot's request goes out
  // under name id 5 with 13 as its argument.
  if (!_isAdsOK) _request->homeAds(ZQUtil::NotificationName(kNotifRequestHomeAds, 1), 1);
  if (!_isThreeOK) _request->homeAds(ZQUtil::NotificationName(kNotifRequestHomeAds, 4), 4);
  if (!_isItemOK) _request->homeAds(ZQUtil::NotificationName(kNotifRequestHomeAds, 5), 13);
}

void ConnectVC::roadDeviceLimit(bool reached, bool byUser) {
  // Not reached: the dialog goes away if it is shown. Reached on the automatic check: nothing
  // opens; only a tap builds the dialog.
  if (!reached) {
    if (_mutiDeviceView) _mutiDeviceView->removeFromSuperview();
  } else if (byUser) {
    buildDialog();
  }
}

void ConnectVC::onProxyNodeReply(const std::shared_ptr<JsonResult>& r) {
  // Only the first node of a non-empty list is used; numeric ip or port values are accepted as
  // their text.
  if (!ConnectRoad::succeeded(r) || !r->data().isArray() || r->data().array()->count() == 0) return;
  const base::Value& first = r->data()[size_t{0}];
  auto ip = ConnectRoad::nonEmptyText(first["server_ip"]),
       port = ConnectRoad::nonEmptyText(first["server_port"]);
  if (!ip || !port) return;
  _request->proxyNodeCallback(notificationName(kNotifRequestProxyNodeCallback),
                              Request::nodeConfigURL(*ip, *port));
}

void ConnectVC::onNodeReply(const std::shared_ptr<JsonResult>& r) {
  if (!ConnectRoad::succeeded(r) || !r->data().isDictionary()) return;
  auto node = ConnectRoad::textOf(r->data()["proxy_node"]);
  if (!node) return;
  // An empty text is stored as it is; only a missing or non-text value is skipped.
  SystemManager::sharedManager()->setProxyNode(node);
}

void ConnectVC::onAdsReply(const std::shared_ptr<JsonResult>& r, int slot) {
  if (!ConnectRoad::succeeded(r) || !r->data().isArray()) return;
  auto list = r->data().arrayPtr();
  // Slot 1 fills the banner, 4 the tiles and any other slot (5) the item panel; each update sets
  // its flag only when the list fits.
  if (slot == 1) {
    _adsArr = list;
    updateAdsView();
  } else if (slot == 4) {
    _threeArr = list;
    updateThreeView();
  } else {
    _itemArr = list;
    updateItemView();
  }
}

void ConnectVC::onNetworkStatusChanged(const base::Value& object) {
  if (!object.isNumber()) return;
  int status = object.intValue();
  // Status 2 reads the Wi-Fi name again and may probe; 0 and 1 mark the Wi-Fi as gone; other
  // numbers do nothing.
  if (status == 2) {
    checkWiFiSSID();
  } else if (status == 0 || status == 1) {
    road_.wifiLost();
    updateConnectView();
  }
}

void ConnectVC::onNetworkSpeed(const base::Value& object) {
  if (!object.isNumber()) return;
  // 12.34 is shown as "12.3K/s".
  if (auto l = viewWithTag<ui::Label>(kConnectSpeedLabelTag))
    l->setText(base::format("%0.1fK/s", object.doubleValue()));
}

void ConnectVC::receivesMessage(const base::Notification& n) {
  LW_DCHECK_MAIN_THREAD();
  const std::string& name = n.name;
  auto r = n.object.as<JsonResult>();
  if (name == kNetworkStatusChangedNotification) return onNetworkStatusChanged(n.object);
  if (name == kConnectBecomeActiveName) return checkWiFiSSID();
  if (name == kNotifMsgNetworkSpeed) return onNetworkSpeed(n.object);
  // The road sees a notification only when none of the three global names matched; a name it does
  // not own returns false and falls through to the proxy and ad replies.
  if (road_.handle(n)) return;
  if (name == notificationName(kNotifRequestProxyNode)) return onProxyNodeReply(r);
  if (name == notificationName(kNotifRequestProxyNodeCallback)) return onNodeReply(r);
  for (int slot : {1, 4, 5})
    if (name == ZQUtil::NotificationName(kNotifRequestHomeAds, slot)) return onAdsReply(r, slot);
}

void ConnectVC::popAlertView(const std::shared_ptr<JsonResult>& result) {
  LW_DCHECK_MAIN_THREAD();
  // A null reply or an empty message falls back to kUnknownError; the alert's tag records whether
  // there was a reply (1) or not (0).
  std::string message =
      result && result->message() && !result->message()->empty() ? *result->message() : kUnknownError;
  auto alert = ui::AlertView::create("提示", message, {}, std::string("确定"));
  alert->setTag(result ? 1 : 0);
  alert->show();
}

// ---- The header

template <class T>
std::shared_ptr<T> ConnectVC::viewWithTag(int tag) const {
  // Searches the scroll area only, so the navigation bar and the dialog, which sit on the screen's
  // view, are not found; null before initView.
  if (!_sc) return nullptr;
  return std::dynamic_pointer_cast<T>(_sc->viewWithTag(tag));
}

void ConnectVC::updateConnectView() {
  LW_DCHECK_MAIN_THREAD();
  if (!_connectView) return;
  struct Look {
    const char* icon;  // nullptr: icon hidden
    const char* title;
    const char* status;
    bool button;  // backdrop and connect button shown, titled "上网"
    bool drawer;
  };
  // Rows are in ConnectNetworkStatus order, from Idle (0) to NoInternet (8), and are indexed by
  // its value; a new status needs a row here.
  static const Look kLooks[] = {
      {"home_top_tq.png", "小翎", "", false, false},
      {nullptr, "小翎", "正在尝试网络连接", false, false},
      {"home_top_tq.png", "小翎认证", "网络连接成功", false, true},
      {"home_top_tq.png", "小翎认证", "点击按钮上网", true, false},
      {"home_top_weixin.png", "微信认证", "网络连接成功", false, true},
      {"home_top_weixin.png", "微信认证", "点击按钮上网", true, false},
      {"home_top_wifi_ok.png", "小翎", "网络连接成功", false, true},
      {"home_top_wifi.png", "小翎", "点击按钮上网", true, false},
      {"home_top_wifi.png", "小翎", "此WiFi上不了网", false, false},
  };
  auto icon = std::dynamic_pointer_cast<ui::ImageView>(_connectView->viewWithTag(kConnectIconTag));
  auto title = std::dynamic_pointer_cast<ui::Label>(_connectView->viewWithTag(kConnectTitleTag));
  auto wifi = std::dynamic_pointer_cast<ui::Label>(_connectView->viewWithTag(kConnectWifiLabelTag));
  auto status = std::dynamic_pointer_cast<ui::Label>(_connectView->viewWithTag(kConnectStatusLabelTag));
  auto backdrop = _connectView->viewWithTag(kConnectBackdropTag);
  auto button = std::dynamic_pointer_cast<ui::Button>(_connectView->viewWithTag(kConnectButtonTag));
  if (!icon || !title || !wifi || !status || !backdrop || !button) return;

  // Off Wi-Fi the header shows the Wi-Fi-off look whatever networkStatus says, and the button
  // opens help.
  if (road_.wifiStatus() != 1) {
    icon->setImage(image("home_top_wifi.png"));
    icon->setHidden(false);
    _ring->stop();
    title->setText("小翎");
    wifi->setText("WiFi未开启或未连接！");
    status->setText("点击帮助按钮");
    backdrop->setHidden(false);
    button->setHidden(false);
    button->setTitle("帮助", ui::kControlStateNormal);
    fitHeaderTexts({wifi.get(), status.get()}, *backdrop);
    _safeSpeedView->setHidden(true);
    return;
  }
  const int state = road_.networkStatus();
  // Guards the table index against a status outside 0 to 8.
  if (state < 0 || state > NetworkStatusNoInternet) return;
  const Look& look = kLooks[state];
  // The only row without an icon is Connecting: the icon hides and the ring turns in its place.
  if (look.icon) {
    icon->setImage(image(look.icon));
    icon->setHidden(false);
    _ring->stop();
  } else {
    icon->setImage(image("home_top_wifi_ok.png"));
    icon->setHidden(true);
    _ring->start();
  }
  title->setText(look.title);
  wifi->setText(base::format("已连接%@", road_.wifiSsid().value_or("")));
  status->setText(look.status);
  // The backdrop and button show together, only in the two waiting rows and the no-gateway row,
  // which are the states where connect() acts.
  backdrop->setHidden(!look.button);
  button->setHidden(!look.button);
  button->setTitle(look.button ? "上网" : "", ui::kControlStateNormal);
  fitHeaderTexts({wifi.get(), status.get()}, *backdrop);
  _safeSpeedView->setHidden(!look.drawer);
  // Each time an online state is shown, slots not yet filled are asked for again.
  if (look.drawer) requestHomeAds();
}

// ---- Slots

void ConnectVC::updateAdsView() {
  LW_DCHECK_MAIN_THREAD();
  if (!_adsView || !_adsArr || _adsArr->count() == 0) return;
  std::vector<std::string> urls;
  // Every entry gives one URL, empty when it has no picUrl, so banner positions stay aligned with
  // _adsArr for taps.
  for (const auto& entry : *_adsArr) urls.push_back(ConnectRoad::textOf(entry["picUrl"]).value_or(""));
  _adsView->setData(urls, std::nullopt);
  _isAdsOK = true;
}

void ConnectVC::updateThreeView() {
  LW_DCHECK_MAIN_THREAD();
  // Exactly three entries are needed; any other count keeps the built-in tiles and leaves
  // _isThreeOK false, so taps use the built-in kinds.
  if (!_threeView || !_threeArr || _threeArr->count() != 3) return;
  const char* icons[] = {"home_bottom_lingdou", "home_bottom_signin", "home_bottom_gift"};
  for (int i = 0; i < 3; ++i) {
    const base::Value& entry = _threeArr->objectAtIndex(i);
    if (auto icon = std::dynamic_pointer_cast<ui::ImageView>(_threeView->viewWithTag(200 + 2 * i)))
      WebCache::setImageWithString(*icon, ConnectRoad::textOf(entry["picUrl"]), image(icons[i]));
    if (auto text = std::dynamic_pointer_cast<ui::Label>(_threeView->viewWithTag(201 + 2 * i)))
      text->setText(ConnectRoad::textOf(entry["title"]).value_or(""));
  }
  _isThreeOK = true;
}

void ConnectVC::updateItemView() {
  LW_DCHECK_MAIN_THREAD();
  // Only the first entry is shown.
  if (!_itemView || !_itemArr || _itemArr->count() == 0) return;
  const base::Value& entry = _itemArr->objectAtIndex(0);
  if (auto icon = std::dynamic_pointer_cast<ui::ImageView>(_itemView->viewWithTag(300)))
    WebCache::setImageWithString(*icon, ConnectRoad::textOf(entry["picUrl"]),
                                 image("home_bottom_default.png"));
  if (auto text = std::dynamic_pointer_cast<ui::Label>(_itemView->viewWithTag(302)))
    text->setText(ConnectRoad::textOf(entry["title"]).value_or(""));
  if (auto text = std::dynamic_pointer_cast<ui::Label>(_itemView->viewWithTag(304)))
    text->setText(ConnectRoad::textOf(entry["detail"]).value_or(""));
  _isItemOK = true;
}

// ---- Taps

void ConnectVC::onClick(int tag) {
  LW_DCHECK_MAIN_THREAD();
  // Tags outside 1000 to 6999 belong to no button of this screen; within that range the thousands
  // digit picks the group.
  if (tag < 1000 || tag > 6999) return;
  auto d = delegate();
  switch (tag / 1000) {
    case 1:
      if (tag != kConnectButtonTag) return;
      // Off Wi-Fi the button is titled for help and opens it; on Wi-Fi it asks the road to
      // connect, which acts only while waiting.
      if (road_.wifiStatus() != 1) {
        if (d) d->startActivityFromConnectVC(base::Value(), ConnectActivityHelp);
        return;
      }
      road_.connect();
      return;
    case 2: {
      int i = tag - kConnectTileTag;
      if (i > 2 || !d) return;
      // With the server tiles loaded, the tile's entry is passed with kind 0; otherwise the kind
      // is the tile's position, 0 to 2.
      if (_isThreeOK && _threeArr && static_cast<size_t>(i) < _threeArr->count())
        d->startActivityFromConnectVC(_threeArr->objectAtIndex(i), 0);
      else
        d->startActivityFromConnectVC(base::Value(), i);
      return;
    }
    case 3:
      if (tag != kConnectItemTag || !d) return;
      // Kind 3 is used when there is no server content.
      if (_isItemOK && _itemArr && _itemArr->count() > 0)
        d->startActivityFromConnectVC(_itemArr->objectAtIndex(0), 0);
      else
        d->startActivityFromConnectVC(base::Value(), 3);
      return;
    case 4:
      if (tag != kConnectDialogCloseTag && tag != kConnectDialogAutoTag) return;
      if (_mutiDeviceView) _mutiDeviceView->removeFromSuperview();
      // Close only dismisses; the automatic button also starts gateway authentication without
      // taking a device off.
      if (tag == kConnectDialogAutoTag) road_.startNetwork(-1);
      return;
    case 5:
      if (_mutiDeviceView) _mutiDeviceView->removeFromSuperview();
      // The replace button's tag minus kConnectDialogReplaceTag is the device's position in the
      // online list, which startNetwork checks against the list.
      road_.startNetwork(tag - kConnectDialogReplaceTag);
      return;
    case 6:
      if (tag == kConnectSecurityTag || tag == kConnectSpeedTag) {
        // Security opens kind 10, speed kind 11.
        if (d) d->startActivityFromConnectVC(base::Value(), tag == kConnectSecurityTag ? 10 : 11);
      } else if (tag == kConnectPullTabTag && _safeSpeedView) {
        const ui::Rect from = _safeSpeedView->frame();
        // The drawer slides 50 points down from _topY, or back up, over 0.3 seconds; _isDown only
        // flips in complete(), after the animation.
        const double y = _isDown ? _topY : _topY + 50;
        std::weak_ptr<ConnectVC> self = std::static_pointer_cast<ConnectVC>(shared_from_this());
        startAnimation(_safeSpeedView, from, ui::Rect(0, y, from.width(), from.height()), 0.3, [self] {
          if (auto s = self.lock()) s->complete();
        });
      }
      return;
    default:
      return;
  }
}

void ConnectVC::complete() {
  LW_DCHECK_MAIN_THREAD();
  // When down, the arrow becomes home_up_arrow at 16 x 8; when up, home_down_arrow at 21 x 11. The
  // centre is kept, so the size change does not move it.
  _isDown = !_isDown;
  auto arrow = std::dynamic_pointer_cast<ui::ImageView>(_safeSpeedView->viewWithTag(kConnectPullArrowTag));
  if (!arrow) return;
  const ui::Point c = arrow->center();
  arrow->setImage(image(_isDown ? "home_up_arrow" : "home_down_arrow"));
  arrow->setBounds(_isDown ? ui::Rect(0, 0, 16, 8) : ui::Rect(0, 0, 21, 11));
  arrow->setCenter(c);
}

void ConnectVC::ZqAdsView(ZQAdsView&, int index) {
  LW_DCHECK_MAIN_THREAD();
  auto d = delegate();
  if (!d) return;
  if (_isAdsOK && _adsArr) {
    // The banner's index is one past the entry's position: index 1 opens entry 0; an index outside
    // the list does nothing.
    const int entry = index - 1;
    if (entry >= 0 && static_cast<size_t>(entry) < _adsArr->count())
      d->startActivityFromConnectVC(_adsArr->objectAtIndex(entry), 0);
    return;
  }
  // Before server content arrives, the kind is 1000 plus the banner index.
  d->startActivityFromConnectVC(base::Value(), 1000 + index);
}

// ---- The device dialog

void ConnectVC::buildDialog() {
  const double W = ZQUtil::getWidth(), H = ZQUtil::getHeight();
  // The overlay is made once and its content is rebuilt each time, so the dialog lists the current
  // device record.
  if (!_mutiDeviceView) {
    _mutiDeviceView = ui::View::create(ui::Rect(0, 0, W, H));
    _mutiDeviceView->setBackgroundColor(ZQColor::hex("80000000"));
  }
  auto old = _mutiDeviceView->subviews();
  for (auto& v : old) v->removeFromSuperview();

  auto card = ui::View::create(ui::Rect(10, 0, 300, 0));
  card->setBackgroundColor(ui::Color::whiteColor());
  card->layer().cornerRadius = 8;
  card->layer().borderWidth = 0;
  card->setClipsToBounds(true);

  const auto& status = road_.tqStatusData();
  const base::Value* online = status ? status->objectForKey("onlinedevices") : nullptr;
  // An absent or non-array list gives no rows, and the header then counts 0 devices.
  const size_t count = online && online->isArray() ? online->array()->count() : 0;

  auto header = ui::View::create(ui::Rect(0, 0, 300, 77));
  header->setBackgroundColor(ZQColor::hex("35cdfe"));
  auto first = label(ui::Rect(0, 6, 300, 33), base::format("您已有%ld个设备在线", static_cast<long>(count)),
                     22, ui::Color::whiteColor());
  first->setTextAlignment(ui::TextAlignment::Center);
  header->addSubview(first);
  auto second = label(ui::Rect(0, 33, 300, 33), "请选择替换其他设备上网", 22, ZQColor::hex("bbeefe"));
  second->setTextAlignment(ui::TextAlignment::Center);
  header->addSubview(second);
  card->addSubview(header);

  auto close = makeButton(ui::Rect(256, 2, 44, 44), kConnectDialogCloseTag);
  close->setTitle("\xEE\x98\x81", ui::kControlStateNormal);  // U+E601
  close->titleLabel()->setFont(ZQFont::fontByIcon(26));
  close->setTitleColor(ZQColor::hex("068fbb"), ui::kControlStateNormal);
  close->setTitleColor(ZQColor::hex("0000bb"), ui::kControlStateHighlighted);
  card->addSubview(close);

  double y = 77;
  // Each row is 44 points high, starting at y 77; its replace button's tag carries the row's
  // position for onClick.
  for (size_t i = 0; i < count; ++i, y += 44) {
    const base::Value& device = online->array()->objectAtIndex(i);
    auto row = ui::View::create(ui::Rect(0, y, 300, 44));
    row->setBackgroundColor(ui::Color::whiteColor());
    row->addSubview(label(ui::Rect(10, 0, 75, 44), ConnectRoad::textOf(device["method"]).value_or(""), 12,
                          ui::Color::blackColor()));
    row->addSubview(label(ui::Rect(85, 0, 130, 44), ConnectRoad::textOf(device["beginTime"]).value_or(""), 12,
                          ui::Color::blackColor()));
    auto replace = makeButton(ui::Rect(210, 0, 90, 44), kConnectDialogReplaceTag + static_cast<int>(i));
    replace->setTitle("替换此设备", ui::kControlStateNormal);
    replace->titleLabel()->setFont(ZQFont::font(16));
    replace->setTitleColor(ZQColor::hex("35cdef"), ui::kControlStateNormal);
    replace->setTitleColor(ZQColor::hex("000000"), ui::kControlStateHighlighted);
    row->addSubview(replace);
    card->addSubview(row);
  }
  auto automatic = makeButton(ui::Rect(10, y, 280, 44), kConnectDialogAutoTag);
  automatic->setTitle("自动替换上网", ui::kControlStateNormal);
  automatic->titleLabel()->setFont(ZQFont::boldFont(18));
  automatic->setBackgroundColor(ZQColor::hex("35cdef"));
  automatic->layer().cornerRadius = 20;
  card->addSubview(automatic);

  // With 2 devices y is 165 and the card 225 high; on a 568-point overlay its top is (568 - 225 -
  // 44) / 2 - 60 = 89 in integer points.
  const int cardHeight = static_cast<int>(y) + 60;
  const int overlayHeight = static_cast<int>(_mutiDeviceView->frame().height());
  const int cardTop = (overlayHeight - cardHeight - 44) / 2 - 60;
  card->setFrame(ui::Rect(10, cardTop, 300, cardHeight));
  _mutiDeviceView->addSubview(card);
  // Added to the screen's own view, above the scroll area and the navigation bar.
  view()->addSubview(_mutiDeviceView);
}
