/*
 * Loads and shows the customer-support page for the device's proxy node. initData creates the
 * Request and subscribes receivesMessage to three reply names that belong to this screen. Half a
 * second after onCreate, request() starts a chain: a proxy-node reply with an address and port
 * leads to the node's own configuration, which may store a node in SystemManager. nodeStep then
 * asks the portal for that node's information, or shows the error page when no node is known. The
 * portal's dictionary lands in _dataDic, which updateView, lineFor and the tap handler all read.
 */
#include "src/screens/CustomerSupportVC.h"

#include "platform/base/format.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/timer.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "src/Config/SystemManager.h"
#include "src/Config/ZQUtil.h"
#include "src/app/base/AppSettings.h"
#include "src/app/request/JsonResult.h"
#include "src/app/request/Request.h"
#include "src/app/widgets/ZQColor.h"
#include "src/app/widgets/ZQFont.h"
#include "src/app/widgets/ZQLabel.h"
#include "src/app/widgets/ZQSize.h"
#include "src/screens/ConnectRoad.h"
#include "src/screens/ControlTarget.h"
#include "src/screens/WebviewVC.h"

namespace {

// A node equal to this text gets the information page without the recharge-card section.
constexpr const char* kDefaultNode = "default-node";
// Shown in place of any value the node information lacks.
constexpr const char* kUnknown = "未知";
// A multi-byte UTF-8 character, so find and substr below work on its bytes.
constexpr const char* kSeparator = "、";

struct KeyLine {
  const char* key;
  const char* prefix;
};
// lineFor takes the prefix from here by key; a key not listed gets no prefix.
constexpr KeyLine kLines[] = {
    {"name", "所在网点:"},      {"code", "网点编号:"},          {"qqGroup", "客服QQ群:"},
    {"serviceqq", "客服QQ:"},   {"customerPhone", "客服电话:"}, {"saleAddress", "购买地点:"},
    {"salePhone", "购买地点:"},
};

// With no dictionary yet, every key reads as missing; otherwise the value is whatever
// ConnectRoad::textOf gives for it.
std::optional<std::string> valueText(const std::shared_ptr<base::Dictionary>& dic, const char* key) {
  if (!dic) return std::nullopt;
  return ConnectRoad::textOf(dic->valueForKey(key));
}

}  // namespace

CustomerSupportVC::~CustomerSupportVC() {
  // Observers were registered under a pointer aliasing `this`, so this call matches them without
  // needing a shared_ptr to the screen being destroyed.
  base::NotificationCenter::defaultCenter().removeObserver(this);
}

void CustomerSupportVC::onCreate() {
  LW_DCHECK_MAIN_THREAD();
  initData();
  initView();
  initNavBar();
  std::weak_ptr<CustomerSupportVC> self = std::static_pointer_cast<CustomerSupportVC>(shared_from_this());
  // Both the delay's owner and the captured self are weak, so a screen closed within the half
  // second sends no request.
  base::performAfterDelay(std::weak_ptr<void>(shared_from_this()), 0.5, [self] {
    if (auto s = self.lock()) s->request();
  });
}

std::string CustomerSupportVC::notificationName(const char* base) const {
  LW_DCHECK_MAIN_THREAD();
  // The screen's address goes into each name, so another instance of this screen handles its own
  // replies, not these.
  return ZQUtil::NotificationName(base, static_cast<long>(reinterpret_cast<intptr_t>(this)));
}

void CustomerSupportVC::initData() {
  LW_DCHECK_MAIN_THREAD();
  _request = Request::create();
  std::weak_ptr<CustomerSupportVC> self = std::static_pointer_cast<CustomerSupportVC>(shared_from_this());
  // Registered under `this`, so the destructor can take them away without a shared_ptr.
  auto observer = std::shared_ptr<const void>(shared_from_this(), static_cast<const void*>(this));
  // All three reply names lead to receivesMessage; the weak self keeps the subscriptions from
  // keeping the screen alive.
  for (const char* name :
       {kNotifRequestProxyNode, kNotifRequestProxyNodeCallback, kNotifRequestCustomerSupport})
    base::NotificationCenter::defaultCenter().addObserver(observer, notificationName(name), base::Value(),
                                                          [self](const base::Notification& n) {
                                                            if (auto s = self.lock()) s->receivesMessage(n);
                                                          });
}

void CustomerSupportVC::initView() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth(), H = ZQUtil::getHeight();
  view()->setBackgroundColor(ZQColor::hex("35cdef"));
  // Keeps a second call from stacking another scroll view.
  if (!_sc) {
    _sc = ui::ScrollView::create(ui::Rect(0, 64, W, H - 64));
    _sc->setBackgroundColor(ZQColor::hex("f0f0f0"));
    view()->addSubview(_sc);
  }
}

void CustomerSupportVC::initNavBar() {
  LW_DCHECK_MAIN_THREAD();
  initNavbar();
  _navBar->setLeftTitle(ZQFont::kBackGlyph);
  _navBar->setMiddleTitle("客服支持");
}

void CustomerSupportVC::request() {
  LW_DCHECK_MAIN_THREAD();
  // Each step pushes its own overlay, and each reply branch below pops one, so pushes and pops
  // stay paired along the chain.
  pushLoadView("");
  _request->proxyNode(notificationName(kNotifRequestProxyNode));
}

void CustomerSupportVC::onClick(TitleBar&, int tag) {
  LW_DCHECK_MAIN_THREAD();
  // Tag 1 is the left title, the back glyph set in initNavBar; other tags are ignored.
  if (tag != 1) return;
  if (auto nav = navigationController()) nav->popViewController(true);
}

void CustomerSupportVC::receivesMessage(const base::Notification& n) {
  LW_DCHECK_MAIN_THREAD();
  auto r = n.object.as<JsonResult>();
  if (n.name == notificationName(kNotifRequestProxyNode)) {
    popLoadView();
    // Only the first element of a non-empty array is read.
    if (ConnectRoad::succeeded(r) && r->data().isArray() && r->data().array()->count() > 0) {
      const base::Value& first = r->data()[size_t{0}];
      auto ip = ConnectRoad::nonEmptyText(first["server_ip"]);
      auto port = ConnectRoad::nonEmptyText(first["server_port"]);
      // Without both parts no URL is made; the chain goes on with whatever node SystemManager
      // already holds.
      if (ip && port) {
        pushLoadView("");
        _request->proxyNodeCallback(notificationName(kNotifRequestProxyNodeCallback),
                                    Request::nodeConfigURL(*ip, *port));
        return;
      }
    }
    nodeStep();
  } else if (n.name == notificationName(kNotifRequestProxyNodeCallback)) {
    popLoadView();
    // A failed reply or an empty "proxy_node" leaves the stored node as it was.
    if (ConnectRoad::succeeded(r) && r->data().isDictionary())
      if (auto node = ConnectRoad::nonEmptyText(r->data()["proxy_node"]))
        SystemManager::sharedManager()->setProxyNode(node);
    nodeStep();
  } else if (n.name == notificationName(kNotifRequestCustomerSupport)) {
    popLoadView();
    // A failed portal reply leaves _dataDic and the page unchanged; only the overlay goes.
    if (ConnectRoad::succeeded(r) && r->data().isDictionary()) {
      _dataDic = r->data().dictionaryPtr();
      updateView();
    }
  }
}

void CustomerSupportVC::nodeStep() {
  // A known node asks the portal; with none, the error page is built at once.
  if (const auto& node = SystemManager::sharedManager()->getProxyNode()) {
    pushLoadView("");
    _request->customerSupport(notificationName(kNotifRequestCustomerSupport), *node);
  } else {
    updateView();
  }
}

std::string CustomerSupportVC::lineFor(const char* key) const {
  LW_DCHECK_MAIN_THREAD();
  const char* prefix = "";
  // The last matching entry gives the prefix.
  for (const auto& l : kLines)
    if (std::string_view(l.key) == key) prefix = l.prefix;
  auto value = valueText(_dataDic, key);
  // The node fills in a missing "code" only once a dictionary exists: with node "abc" and no
  // "code", the line reads "网点编号:abc". With no dictionary at all, every line ends in "未知".
  if (!value && _dataDic && std::string_view(key) == "code")
    value = SystemManager::sharedManager()->getProxyNode();
  return std::string(prefix) + value.value_or(kUnknown);
}

std::string CustomerSupportVC::firstEntry(const std::string& value) {
  LW_DCHECK_MAIN_THREAD();
  // "111、222" gives "111"; text without the separator comes back whole.
  size_t at = value.find(kSeparator);
  return at == std::string::npos ? value : value.substr(0, at);
}

bool CustomerSupportVC::isQQNumber(const std::string& text) {
  LW_DCHECK_MAIN_THREAD();
  // ASCII digits only, 1 to 20 bytes: "12345" passes, "12a" and "" fail.
  return !text.empty() && text.size() <= 20 && text.find_first_not_of("0123456789") == std::string::npos;
}

bool CustomerSupportVC::isPhoneNumber(const std::string& text) {
  LW_DCHECK_MAIN_THREAD();
  // At least one digit is required, so "+- " alone fails even though every character is allowed.
  return !text.empty() && text.size() <= 32 && text.find_first_not_of("0123456789+- ") == std::string::npos &&
         text.find_first_of("0123456789") != std::string::npos;
}

std::string CustomerSupportVC::hyphenated(const std::string& number) {
  LW_DCHECK_MAIN_THREAD();
  // Splits after the fourth byte: "12345" gives "1234-5"; four bytes or fewer, empty included,
  // come back unchanged.
  return number.size() > 4 ? number.substr(0, 4) + "-" + number.substr(4) : number;
}

void CustomerSupportVC::addLabel(ui::Rect frame, const std::string& text, double size, const char* color,
                                 bool wraps) {
  auto l = ZQLabel::create(frame);
  l->setFont(ui::Font::systemFontOfSize(size));
  l->setText(text);
  l->setTextColor(ZQColor::hex(color));
  if (wraps) {
    // Zero lines means as many as the text needs.
    l->setNumberOfLines(0);
    l->setLineBreakMode(ui::LineBreakMode::ByCharWrapping);
  }
  _sc->addSubview(l);
}

std::shared_ptr<ui::Button> CustomerSupportVC::contactButton(ui::Rect frame, int tag, const char* color,
                                                             const char* image, const char* title,
                                                             double insets) {
  auto b = ui::Button::create(ui::ButtonType::Custom, frame);
  b->setTag(tag);
  b->layer().cornerRadius = 5;
  b->layer().borderWidth = 1;
  b->layer().borderColor = ZQColor::hex(color);
  b->setImage(ui::Image::imageNamed(image), ui::kControlStateNormal);
  b->setImageEdgeInsets({insets, insets, insets, insets});
  if (b->imageView()) b->imageView()->setContentMode(ui::ContentMode::ScaleAspectFit);
  b->setTitle(std::string(title), ui::kControlStateNormal);
  b->setTitleColor(ZQColor::hex(color), ui::kControlStateNormal);
  // Taps reach onClick(ui::Control&), which tells the buttons apart by their tags.
  addClickTarget(*b, *this, &CustomerSupportVC::onClick);
  _sc->addSubview(b);
  return b;
}

void CustomerSupportVC::updateView() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth();
  auto subviews = _sc->subviews();
  // Walks a local copy, because each removal changes the scroll view's own list of subviews.
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) (*it)->removeFromSuperview();
  const auto& node = SystemManager::sharedManager()->getProxyNode();
  auto height = [&](double size, const char* text, double width) {
    return ZQSize::getFontSize(static_cast<int>(size), std::string(text), width).height;
  };
  if (node) {
    const double h1 = height(18, "网点信息", W - 20);
    addLabel(ui::Rect(10, 0, W - 20, h1), "网点信息", 18, "444444", false);
    // Measured once on a sample word, so each information line is one line high whatever its
    // value.
    const double hl = height(16, "text", W - 20);
    double y = h1 + 10;
    for (const char* key : {"name", "code", "qqGroup", "serviceqq", "customerPhone"}) {
      addLabel(ui::Rect(10, y, W - 20, hl), lineFor(key), 16, "acacac", false);
      y += hl + 10;
    }
    // The two buttons share the width: with W = 320, each is 145 wide, at x = 10 and x = 165, with
    // 10 between them.
    contactButton(ui::Rect(10, y, W / 2 - 15, 40), kSupportQQTag, "34cefd", "customer_qq", "QQ咨询", 10);
    contactButton(ui::Rect(10 + (W / 2 - 5), y, W / 2 - 15, 40), kSupportPhoneTag, "91d758",
                  "customer_phone_green", "电话咨询", 10);
    y += 40;
    if (*node != kDefaultNode) {
      y += 10;
      const double h2 = height(18, "小翎充值卡", W - 20);
      addLabel(ui::Rect(10, y, W - 20, h2), "小翎充值卡", 18, "444444", false);
      y += h2 + 10;
      for (const char* key : {"saleAddress", "salePhone"}) {
        const std::string text = lineFor(key);
        // Sale lines are measured on their own text and wrap, unlike the lines above.
        const double hs = height(16, text.c_str(), W - 20);
        addLabel(ui::Rect(10, y, W - 20, hs), text, 16, "acacac", true);
        y += hs + 10;
      }
      contactButton(ui::Rect(10, y, W / 2 - 15, 40), kSupportSalePhoneTag, "91d758", "customer_phone_green",
                    "电话咨询", 10);
    }
    // Returning here keeps the error page below from being added to the information page.
    return;
  }
  // No node: the error page.
  auto picture = ui::ImageView::create(ui::Rect(W / 2 - 25, 40, 50, 50));
  picture->setImage(ui::Image::imageNamed("customer_error"));
  _sc->addSubview(picture);
  auto heading = ZQLabel::create(ui::Rect(10, 110, W - 20, 30));
  heading->setText("网点信息获取失败");
  heading->setTextColor(ZQColor::hex("444444"));
  heading->setTextAlignment(ui::TextAlignment::Center);
  heading->setFont(ui::Font::systemFontOfSize(18));
  _sc->addSubview(heading);
  const double ht = height(16, "Test", W - 30);
  // A 5-point round bullet, centred on the first text line that starts at `top`.
  auto dot = [&](double top) {
    auto d = ui::View::create(ui::Rect(10, top + ht / 2 - 2.5, 5, 5));
    d->setBackgroundColor(ZQColor::hex("acacac"));
    d->layer().cornerRadius = 2.5;
    _sc->addSubview(d);
  };
  dot(180);
  const char* first = "请确保您的设备已连接了小翎认证WiFi";
  const double h3 = height(16, first, W - 30);
  addLabel(ui::Rect(20, 180, W - 30, h3), first, 16, "acacac", true);
  const double y = 180 + h3 + 5;
  dot(y);
  const char* second = "若您已经连接了小翎WiFi但仍然获取失败，请点击重试或联系小翎";
  const double h4 = height(16, second, W - 30);
  // Five extra points of height leave room for the 6-point line spacing set below.
  auto l = ZQLabel::create(ui::Rect(20, y, W - 30, h4 + 5));
  l->setText(second);
  l->setNumberOfLines(0);
  l->setTextColor(ZQColor::hex("acacac"));
  l->setFont(ui::Font::systemFontOfSize(16));
  l->setLineSpace(6.0);
  l->setLineBreakMode(ui::LineBreakMode::ByCharWrapping);
  _sc->addSubview(l);

  // The service-number button sits 96 below the text: the retry button's 30 + 46, plus a gap of
  // 20.
  auto retry = ui::Button::create(ui::ButtonType::Custom, ui::Rect(10, y + h4 + 30, W - 20, 46));
  retry->setTag(kSupportRetryTag);
  retry->setTitle(std::string("重试"), ui::kControlStateNormal);
  retry->setBackgroundColor(ZQColor::hex("35cdef"));
  retry->layer().cornerRadius = 5;
  addClickTarget(*retry, *this, &CustomerSupportVC::onClick);
  _sc->addSubview(retry);
  // Without a configured number the title is just "联系小翎", and the tap does nothing, because call
  // ignores an empty number.
  const std::string number = AppSettings::customerServicePhone().value_or("");
  auto contact = contactButton(ui::Rect(10, y + h4 + 96, W - 20, 46), kSupportServiceNumberTag, "35cdef",
                               "customer_phone_blue", ("联系小翎" + hyphenated(number)).c_str(), 13);
  contact->setBackgroundColor(ZQColor::hex("0035cdef"));
  // Content ends 20 below the last button, so the page can scroll on short screens.
  _sc->setContentSize(ui::Size{W, contact->frame().maxY() + 20});
}

void CustomerSupportVC::onClick(ui::Control& sender) {
  LW_DCHECK_MAIN_THREAD();
  // Tags from CustomerSupportTag; any other tag does nothing.
  switch (sender.tag()) {
    case kSupportQQTag: {
      auto qq = valueText(_dataDic, "serviceqq");
      // A missing value, or a first entry that is not a QQ number, opens nothing.
      if (!qq) return;
      const std::string uin = firstEntry(*qq);
      if (!isQQNumber(uin)) return;
      const std::string url = base::format("mqq://im/chat?chat_type=wpa&uin=%@&version=1&src_type=web", uin);
      // Without the QQ app, the same URL opens in an in-app web view; without a navigation
      // controller, nothing opens.
      if (ui::Application::sharedApplication().canOpenURL("mqq://")) {
        ZQUtil::openUrl(url);
      } else if (auto nav = navigationController()) {
        auto web = std::make_shared<WebviewVC>();
        web->setUrl(url);
        web->setTitle("QQ客服");
        nav->pushViewController(web, true);
      }
      return;
    }
    case kSupportPhoneTag:
    case kSupportSalePhoneTag: {
      // Both phone buttons share this path; the tag picks the key.
      auto phone = valueText(_dataDic, sender.tag() == kSupportPhoneTag ? "customerPhone" : "salePhone");
      if (!phone) return;
      const std::string number = firstEntry(*phone);
      if (!isPhoneNumber(number)) return;
      return call(number);
    }
    case kSupportRetryTag:
      return request();
    case kSupportServiceNumberTag:
      return call(AppSettings::customerServicePhone());
  }
}

void CustomerSupportVC::call(const std::optional<std::string>& number) {
  // An absent or empty number does nothing.
  if (!number || number->empty()) return;
  // Dials only where the device can; otherwise it shows an alert.
  if (ZQUtil::isCanDial())
    ZQUtil::dial(*number);
  else
    showCannotDial();
}

void CustomerSupportVC::showCannotDial() {
  ui::AlertView::create("温馨提示", "你的设备不支持拨打电话！", {}, std::string("确定"))->show();
}
