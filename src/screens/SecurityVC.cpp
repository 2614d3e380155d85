/*
 * Builds the test screen and drives it with two chains started in onCreate: the clock (start),
 * which moves index_ forward once a second, and the animation passes (startAnimation), which
 * redraw all five icons from index_ and angle_. The chains share only those two fields. The clock
 * ends by reaching kSteps, and the animation chain ends on the first pass that sees it. Both
 * reschedule themselves through weak pointers, so neither keeps the screen alive.
 */
#include "src/screens/SecurityVC.h"

#include <cmath>

#include "platform/base/sequence_checker.h"
#include "platform/base/timer.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "src/Config/ZQUtil.h"
#include "src/app/widgets/ZQColor.h"
#include "src/app/widgets/ZQFont.h"

namespace {

// Indexed by step, the same index as the icon tags; a list longer than kSteps would not compile.
constexpr const char* kStepTitles[SecurityVC::kSteps] = {"已接入网路", "DNS防篡改", "防ARP攻击", "防虚假WiFi",
                                                         "防钓鱼WiFi"};

}  // namespace

std::weak_ptr<SecurityVC> SecurityVC::weakSelf() {
  return std::static_pointer_cast<SecurityVC>(shared_from_this());
}

void SecurityVC::onCreate() {
  LW_DCHECK_MAIN_THREAD();
  PushedScreenVC::onCreate();
  _navBar->setBackgroundColor(ZQColor::hex("00ffffff"));
  initView();
  auto self = weakSelf();
  // The first tick comes after 1.0 s; until then the pass started below spins step 0.
  base::performAfterDelay(self, 1.0, [self] {
    if (auto s = self.lock()) s->start();
  });
  startAnimation();
}

void SecurityVC::initView() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth(), H = ZQUtil::getHeight();
  view()->setBackgroundColor(ZQColor::hex("9de365"));
  _sc = ui::ScrollView::create(ui::Rect(0, 64, W, H - 64));
  // 320.7 = 120.7 (the header down to the 0.7-point rule) + 5 rows of 40.
  _sc->setContentSize(ui::Size{W, 320.7});
  auto shield = ui::ImageView::create(ui::Rect(W / 2 - 30, 20, 60, 60));
  shield->setImage(ui::Image::imageNamed("home_safe"));
  _sc->addSubview(shield);
  auto verdict = ui::Label::create(ui::Rect(0, 80, W, 40));
  verdict->setTag(kSecurityVerdictTag);
  verdict->setTextColor(ZQColor::hex("ffffff"));
  verdict->setTextAlignment(ui::TextAlignment::Center);
  _sc->addSubview(verdict);
  auto rule = ui::View::create(ui::Rect(10, 120, W - 20, 0.7));
  rule->setBackgroundColor(ZQColor::hex("#88d54b"));
  _sc->addSubview(rule);
  for (int i = 0; i < kSteps; ++i) {
    const double y = 120.7 + 40 * i;
    auto title = ui::Label::create(ui::Rect(20, y, W - 40, 40));
    title->setBackgroundColor(ui::Color::clearColor());
    title->setText(kStepTitles[i]);
    title->setTextColor(ZQColor::hex("ffffff"));
    title->setFont(ZQFont::font(16));
    _sc->addSubview(title);
    auto icon = ui::ImageView::create(ui::Rect(W - 46, y + 7, 26, 26));
    icon->setTag(kSecurityStepTag + i);
    _sc->addSubview(icon);
  }
  view()->addSubview(_sc);
}

void SecurityVC::start() {
  LW_DCHECK_MAIN_THREAD();
  // Incremented before the check: the tick that makes index_ 5 schedules nothing, so five ticks,
  // at about 1 s to 5 s, end the clock.
  ++index_;
  if (index_ >= kSteps) return;
  auto self = weakSelf();
  base::performAfterDelay(self, 1.0, [self] {
    if (auto s = self.lock()) s->start();
  });
}

void SecurityVC::startAnimation() {
  LW_DCHECK_MAIN_THREAD();
  for (int i = 0; i < kSteps; ++i) {
    auto v = std::dynamic_pointer_cast<ui::ImageView>(_sc->viewWithTag(kSecurityStepTag + i));
    if (!v) continue;
    // Tested first, so once the clock is done every icon takes the finished picture and no pass
    // schedules another.
    if (index_ >= kSteps) {
      if (auto verdict = std::dynamic_pointer_cast<ui::Label>(_sc->viewWithTag(kSecurityVerdictTag)))
        verdict->setText("安全");
      v->setTransform(ui::AffineTransform{});
      v->setImage(ui::Image::imageNamed("home_safe_right"));
    } else if (i > index_) {
      v->setImage(nullptr);
    } else if (i == index_) {
      v->setImage(ui::Image::imageNamed("home_progress_white"));
      // Only the current step's icon schedules the next pass, so one chain runs; angle_ is never
      // reset, so 36 passes leave it at 360.
      const double radians = angle_ * M_PI / 180;
      auto self = weakSelf();
      ui::View::animate(
          0.01, 0, ui::kAnimationOptionCurveLinear,
          [v, radians] { v->setTransform(ui::AffineTransform::rotation(radians)); },
          [self](bool) {
            auto s = self.lock();
            if (!s) return;
            s->angle_ += 10;
            s->startAnimation();
          });
    } else {
      // Clears the rotation a finished step kept from its spinning.
      v->setTransform(ui::AffineTransform{});
      v->setImage(ui::Image::imageNamed("home_safe_right"));
    }
  }
}
