/*
 * Builds the speed-report form and sends it. create() needs an owning shared_ptr before the setup
 * steps run, because initData and initView call shared_from_this. Submitting shows a load view and
 * sends the speed and comment under a reply name built from this screen's address. receivesMessage
 * takes the load view down and either leaves the screen or shows why the report failed. The hint
 * label lies under a transparent text view and is emptied while the comment has text. Every
 * callback holds the screen weakly, so a callback that arrives after the screen is gone does
 * nothing.
 */
#include "src/screens/SpeedReportVC.h"

#include <cstdint>

#include "platform/base/format.h"
#include "platform/base/sequence_checker.h"
#include "platform/ui/navigation_controller.h"
#include "src/Config/ZQUtil.h"
#include "src/app/base/ZQToast.h"
#include "src/app/request/JsonResult.h"
#include "src/app/request/Request.h"
#include "src/app/widgets/ZQColor.h"
#include "src/app/widgets/ZQFont.h"
#include "src/app/widgets/ZQSize.h"
#include "src/screens/ConnectVC.h"

namespace {

std::shared_ptr<ui::Label> label(ui::Rect frame, const std::string& text, const char* colour) {
  auto l = ui::Label::create(frame);
  l->setText(text);
  l->setFont(ZQFont::font(16));
  l->setTextColor(ZQColor::hex(colour));
  return l;
}

}  // namespace

// make_shared comes before the init calls because initData and initView use shared_from_this,
// which needs the object to be owned already.
std::shared_ptr<SpeedReportVC> SpeedReportVC::create(float speed) {
  LW_DCHECK_MAIN_THREAD();
  auto vc = std::make_shared<SpeedReportVC>(speed);
  vc->addGestureRecognizer();
  vc->initData();
  vc->initNavbar();
  vc->initView();
  return vc;
}

SpeedReportVC::~SpeedReportVC() {
  base::NotificationCenter::defaultCenter().removeObserver(this);
}

// The screen's address is cast to long and joined to the base name, so two report screens alive at
// once never take each other's replies.
std::string SpeedReportVC::notificationName() const {
  LW_DCHECK_MAIN_THREAD();
  return ZQUtil::NotificationName(kNotifRequestNetworkSpeed,
                                  static_cast<long>(reinterpret_cast<intptr_t>(this)));
}

void SpeedReportVC::initData() {
  LW_DCHECK_MAIN_THREAD();
  _request = Request::create();
  std::weak_ptr<SpeedReportVC> self = std::static_pointer_cast<SpeedReportVC>(shared_from_this());
  // Registered under `this`, so the destructor can take it away without a shared_ptr.
  auto observer = std::shared_ptr<const void>(shared_from_this(), static_cast<const void*>(this));
  base::NotificationCenter::defaultCenter().addObserver(observer, notificationName(), base::Value(),
                                                        [self](const base::Notification& n) {
                                                          // The capture is weak so the notification center
                                                          // does not keep the screen alive; once the screen is
                                                          // released, lock fails and the notification is
                                                          // dropped.
                                                          if (auto s = self.lock()) s->receivesMessage(n);
                                                        });
}

void SpeedReportVC::initNavbar() {
  LW_DCHECK_MAIN_THREAD();
  BaseViewController::initNavbar();
  _navBar->setMiddleTitle("检测报告");
  _navBar->setLeftTitle(ZQFont::kBackGlyph);
}

void SpeedReportVC::initView() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth(), H = ZQUtil::getHeight();
  view()->setBackgroundColor(ZQColor::hex("35cdef"));
  _sc = ui::ScrollView::create(ui::Rect(0, 64, W, H - 64));
  _sc->setBackgroundColor(ui::Color::whiteColor());
  _sc->setContentSize(ui::Size{W, 235});
  view()->addSubview(_sc);

  // The caption's width at font 16 decides where the value label starts; the value label takes the
  // rest of the width, less a 12-point margin on each side.
  const double sw = ZQSize::getFontSize(16, std::string("网络速度:"), W).width;
  _sc->addSubview(label(ui::Rect(12, 0, sw, 50), "网络速度:", "333333"));
  // One decimal place, so a speed of 52.36 shows as "52.4K/s".
  _sc->addSubview(label(ui::Rect(sw + 12, 0, W - sw - 24, 50),
                        base::format("%0.1fK/s", static_cast<double>(_speed)), "5ac722"));
  auto line = ui::View::create(ui::Rect(12, 50, W - 24, 0.7));
  line->setBackgroundColor(ZQColor::hex("d7d7d7"));
  _sc->addSubview(line);

  auto box = ui::View::create(ui::Rect(12, 60, W - 24, 120));
  box->layer().cornerRadius = 5;
  box->layer().borderWidth = 1;
  box->layer().borderColor = ZQColor::hex("d9d9dc");
  _sc->addSubview(box);

  // The hint is added before the text view, so it is drawn underneath it.
  _tipsLb = label(ui::Rect(22, 66.5, W - 44, 30), kSpeedReportHint, "808080");
  _sc->addSubview(_tipsLb);

  _textView = std::make_shared<ui::TextView>(ui::Rect(17, 65, W - 34, 110));
  _textView->setFont(ZQFont::font(16));
  // The text view's background is fully transparent so the hint underneath shows through.
  _textView->setBackgroundColor(ZQColor::hex("00000000"));
  _textView->setDelegate(selfAs<ui::TextViewDelegate>());
  _sc->addSubview(_textView);

  _submitBt = ui::Button::create(ui::ButtonType::Custom, ui::Rect(12, 195, W - 24, 40));
  _submitBt->setTitle("提交报告", ui::kControlStateNormal);
  _submitBt->setBackgroundColor(ZQColor::hex("35cdef"));
  _submitBt->layer().cornerRadius = 5;
  // Both the button's target and the captured screen are weak, so the button cannot keep the
  // screen alive.
  std::weak_ptr<SpeedReportVC> self = std::static_pointer_cast<SpeedReportVC>(shared_from_this());
  _submitBt->addTarget(
      std::weak_ptr<void>(shared_from_this()),
      [self](ui::Control& sender) {
        if (auto s = self.lock()) s->onClick(sender);
      },
      ui::kControlEventTouchUpInside);
  _sc->addSubview(_submitBt);
}

void SpeedReportVC::textViewDidChange(ui::TextView& textView) {
  LW_DCHECK_MAIN_THREAD();
  // The hint shows only while the comment is empty: typing one character clears it, and deleting
  // that character brings it back.
  _tipsLb->setText(textView.text().empty() ? kSpeedReportHint : "");
}

void SpeedReportVC::handleTapGesture(ui::GestureRecognizer&) {
  LW_DCHECK_MAIN_THREAD();
  view()->endEditing(true);
}

// Each rect is converted to window coordinates (nullptr as the target view). A touch inside the
// hint or the comment field returns false, so it never reaches handleTapGesture and the keyboard
// stays open; any other touch returns true and closes it.
bool SpeedReportVC::gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer&, ui::Point p) {
  LW_DCHECK_MAIN_THREAD();
  for (const ui::View* v :
       {static_cast<const ui::View*>(_tipsLb.get()), static_cast<const ui::View*>(_textView.get())})
    if (v && v->convertRectToView(v->bounds(), nullptr).contains(p)) return false;
  return true;
}

void SpeedReportVC::onClick(ui::Control&) {
  LW_DCHECK_MAIN_THREAD();
  // The load view is popped at the start of receivesMessage, whatever the reply is.
  pushLoadView("");
  _request->networkSpeed(notificationName(), _speed, _textView->text());
}

void SpeedReportVC::onClick(TitleBar&, int tag) {
  LW_DCHECK_MAIN_THREAD();
  // Only tag 1 pops the screen; the title bar's other tags are ignored.
  if (tag != 1) return;
  if (auto nav = navigationController()) nav->popViewController(true);
}

void SpeedReportVC::receivesMessage(const base::Notification& n) {
  LW_DCHECK_MAIN_THREAD();
  popLoadView();
  // The load view is already down before notifications under another name are ignored.
  if (n.name != notificationName()) return;
  auto r = n.object.as<JsonResult>();
  auto window = view()->window();
  // Both the HTTP status and the body's status must be 200; a missing result or one that is not a
  // JsonResult counts as a failure.
  if (r && r->httpStatus() == 200 && r->status() == 200) {
    ZQToast::showText("提交成功", window);
    if (auto nav = navigationController()) nav->popToRootViewController(true);
    // The speed screen went too, without its back button: the connection screen's drawer takes the
    // measured speed from here instead.
    base::NotificationCenter::defaultCenter().post(kNotifMsgNetworkSpeed, base::Value(_speed));
    return;
  }
  // The server's message is shown only when it is present and not empty.
  const bool hasMessage = r && r->message() && !r->message()->empty();
  ZQToast::showText(hasMessage ? *r->message() : std::string("提交失败"), window);
}
