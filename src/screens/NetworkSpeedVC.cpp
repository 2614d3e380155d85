/*
 * Builds the speed-test screen and drives it from button taps and SpeedUtil callbacks. The operate
 * button creates the SpeedUtil on its first tap, then toggles it between start and stop. SpeedUtil
 * calls back start, updateSpeed and stop, which reset the gauge, feed it speeds and place the
 * buttons when a test ends. isTest and _speed are shared between the taps, the callbacks and the
 * back action, which posts the last speed. updateView finds the usage icons by tag inside the
 * scroll view, so it only acts after initView has built them.
 */
#include "src/screens/NetworkSpeedVC.h"

#include "platform/base/format.h"
#include "platform/base/notification_center.h"
#include "platform/base/sequence_checker.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "src/Config/ZQUtil.h"
#include "src/app/widgets/ZQColor.h"
#include "src/app/widgets/ZQFont.h"
#include "src/screens/ConnectVC.h"
#include "src/screens/SpeedReportVC.h"

namespace {

// Index i of both arrays names the same usage; updateView builds image names like
// "home_speed_chat_normal" from kUsageNames.
const char* const kUsageNames[4] = {"chat", "internet", "game", "video"};
const char* const kUsageTexts[4] = {"聊天", "上网", "游戏", "视频"};

}  // namespace

NetworkSpeedVC::~NetworkSpeedVC() {
  // Clears the SpeedUtil's delegate so it holds none once the screen is gone.
  if (_speedUtil) _speedUtil->setDelegate({});
}

void NetworkSpeedVC::onCreate() {
  LW_DCHECK_MAIN_THREAD();
  initNavbar();
  initView();
}

void NetworkSpeedVC::initNavbar() {
  LW_DCHECK_MAIN_THREAD();
  BaseViewController::initNavbar();
  _navBar->setBackgroundColor(ZQColor::hex("00ffffff"));
  _navBar->setLeftTitle(ZQFont::kBackGlyph);
  _navBar->setMiddleTitle("网速测试");
}

std::shared_ptr<ui::Button> NetworkSpeedVC::makeButton(const std::string& title) {
  const double W = ZQUtil::getWidth();
  // Every button made here starts at the same frame, 100 wide and centred at y 300; stop() moves
  // them apart afterwards.
  auto b = ui::Button::create(ui::ButtonType::Custom, ui::Rect(W / 2 - 50, 300, 100, 40));
  b->setTitle(title, ui::kControlStateNormal);
  b->setBackgroundColor(ZQColor::hex("5071767d"));
  b->layer().cornerRadius = 20;
  // The action holds the screen only weakly, so the button does not keep its screen alive, and a
  // tap after release does nothing.
  std::weak_ptr<NetworkSpeedVC> self = std::static_pointer_cast<NetworkSpeedVC>(shared_from_this());
  b->addTarget(
      std::weak_ptr<void>(shared_from_this()),
      [self](ui::Control& sender) {
        if (auto s = self.lock()) s->onClick(sender);
      },
      ui::kControlEventTouchUpInside);
  return b;
}

void NetworkSpeedVC::initView() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth(), H = ZQUtil::getHeight();
  view()->setBackgroundColor(ZQColor::hex("35cdef"));
  _sc = ui::ScrollView::create(ui::Rect(0, 64, W, H - 64));
  view()->addSubview(_sc);

  _speedLb = ui::Label::create(ui::Rect(0, 0, W, 40));
  _speedLb->setTextAlignment(ui::TextAlignment::Center);
  _speedLb->setTextColor(ui::Color::whiteColor());
  _sc->addSubview(_speedLb);

  _speedView = SpeedView::create(ui::Rect(W / 2 - 130, 40, 260, 260));
  _speedView->setBackgroundColor(ZQColor::hex("35cdef"));
  _sc->addSubview(_speedView);

  _reportBt = makeButton("我要报告");
  _reportBt->setHidden(true);
  _sc->addSubview(_reportBt);
  _operateBt = makeButton("开始测速");
  _sc->addSubview(_operateBt);

  auto line = ui::View::create(ui::Rect(30, 350, W - 60, 1));
  line->setBackgroundColor(ZQColor::hex("23b1df"));
  _sc->addSubview(line);

  // w is a quarter of the width less 20 on each side; x is the centre of cell i. For W 320, w is
  // 70 and the centres are 55, 125, 195 and 265.
  const double w = (W - 40) / 4;
  for (int i = 0; i < 4; ++i) {
    const double x = (i + 1) * w + 20 - w / 2;
    auto icon = ui::ImageView::create(ui::Rect(0, 0, w, 40));
    icon->setCenter(ui::Point{x, 380});
    icon->setTag(kSpeedIconTag + i);
    icon->setContentMode(ui::ContentMode::ScaleAspectFit);
    _sc->addSubview(icon);
    auto label = ui::Label::create(ui::Rect(0, 0, w, 20));
    label->setCenter(ui::Point{x, 410});
    label->setTag(kSpeedIconLabelTag + i);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setText(kUsageTexts[i]);
    _sc->addSubview(label);
  }
  updateView(0);
}

// Icons with i < level use the "normal" image and the b8ff83 colour; the rest use "select" and
// 23b1df. A level of 2 lights icons 0 and 1, a level of 4 or more lights all of them, and a level
// of 0 or less lights none.
void NetworkSpeedVC::updateView(int level) {
  LW_DCHECK_MAIN_THREAD();
  // Returns when initView has not run yet, so there are no tagged views to find.
  if (!_sc) return;
  for (int i = 0; i < 4; ++i) {
    const bool lit = i < level;
    // A tagged view of another type is skipped rather than cast.
    if (auto icon = std::dynamic_pointer_cast<ui::ImageView>(_sc->viewWithTag(kSpeedIconTag + i)))
      icon->setImage(
          ui::Image::imageNamed(base::format("home_speed_%s_%s", kUsageNames[i], lit ? "normal" : "select")));
    if (auto label = std::dynamic_pointer_cast<ui::Label>(_sc->viewWithTag(kSpeedIconLabelTag + i)))
      label->setTextColor(ZQColor::hex(lit ? "b8ff83" : "23b1df"));
  }
}

void NetworkSpeedVC::onClick(ui::Control& sender) {
  LW_DCHECK_MAIN_THREAD();
  // The senders are told apart by address.
  if (&sender == _reportBt.get()) {
    if (auto nav = navigationController()) nav->pushViewController(SpeedReportVC::create(_speed), true);
    return;
  }
  if (&sender != _operateBt.get()) return;
  // Created on the first tap only, so the delegate is set once.
  if (!_speedUtil) {
    _speedUtil = SpeedUtil::create();
    _speedUtil->setDelegate(selfAs<SpeedUtilDelegate>());
  }
  // isTest is set before start(), so a second tap during the test takes the stop branch.
  if (!isTest) {
    isTest = true;
    _speedUtil->start();
  } else {
    _speedUtil->stop();
    isTest = false;
  }
}

void NetworkSpeedVC::onClick(TitleBar&, int tag) {
  LW_DCHECK_MAIN_THREAD();
  if (tag != 1) return;
  // The screen stays alive to the end of this call: the tap's own target holds it.
  auto keep = shared_from_this();
  if (auto nav = navigationController()) nav->popViewController(true);
  // The notification is posted after the pop and carries the last measured speed, or 0 if no test
  // ran.
  base::NotificationCenter::defaultCenter().post(kNotifMsgNetworkSpeed, base::Value(_speed));
  if (_speedUtil) _speedUtil->stop();
}

void NetworkSpeedVC::start() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth();
  // Resets the gauge and the icons. It also re-centres the operate button, which the last stop()
  // may have shifted right of centre.
  _speedView->setSpeed(0);
  updateView(0);
  isTest = true;
  _reportBt->setHidden(true);
  _operateBt->setTitle("取消测速", ui::kControlStateNormal);
  _operateBt->setCenter(ui::Point{W / 2, _operateBt->center().y});
}

// The level is the index of the first of the five kSpeedLevels entries at or above the speed. If
// no entry qualifies, the icons keep their last state. "%.f" prints no decimals, so 123.6 shows as
// "124K/s".
void NetworkSpeedVC::updateSpeed(float speed) {
  LW_DCHECK_MAIN_THREAD();
  _speed = speed;
  _speedView->setSpeed(speed);
  _speedLb->setText(base::format("%.fK/s", static_cast<double>(speed)));
  for (int i = 0; i < 5; ++i) {
    if (static_cast<float>(kSpeedLevels[i]) >= speed) {
      updateView(i);
      break;
    }
  }
}

void NetworkSpeedVC::stop() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth();
  isTest = false;
  _operateBt->setTitle("重新测速", ui::kControlStateNormal);
  const double bw = _reportBt->frame().width(), y = _operateBt->center().y;
  // Below 50 the two buttons sit side by side with a 10-point gap. With W 320 and both 100 wide,
  // the report button is centred at 105 and the operate button at 215.
  if (_speed < 50) {
    _reportBt->setHidden(false);
    _reportBt->setCenter(ui::Point{W / 2 - bw / 2 - 5, y});
    _operateBt->setCenter(ui::Point{W / 2 + _operateBt->frame().width() / 2 + 5, y});
  } else {
    _reportBt->setHidden(true);
    _operateBt->setCenter(ui::Point{W / 2, y});
  }
}
