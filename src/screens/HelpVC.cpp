/*
 * Lays out three help pictures, one per third of the area below the 64-point bar. pictureFrame
 * fits each picture into its slot, keeping the aspect ratio and centring it.
 */
#include "src/screens/HelpVC.h"

#include "platform/base/sequence_checker.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/scroll_view.h"
#include "src/Config/ZQUtil.h"
#include "src/app/widgets/ZQColor.h"

void HelpVC::onCreate() {
  LW_DCHECK_MAIN_THREAD();
  PushedScreenVC::onCreate();
  initView();
}

std::optional<ui::Rect> HelpVC::pictureFrame(ui::Size size, int i, double W, double H) {
  LW_DCHECK_MAIN_THREAD();
  // Without a size there is no ratio: the slot stays empty.
  if (!(size.width > 0) || !(size.height > 0)) return std::nullopt;
  const double S = (H - 64) / 3, M = W - 20, r = size.width / size.height;
  // S is the slot height, M the width, r the aspect ratio. With W = 320 and H = 568, S = 168 and M
  // = 300. A 600 × 300 picture (r = 2 > 1.79) gets the full width, 300 × 150, with its top at
  // i·168 + 9.
  if (r > M / S) return ui::Rect(10, i * S + (S - M / r) / 2, M, M / r);
  return ui::Rect(10 + (M - r * S) / 2, i * S, r * S, S);
}

void HelpVC::initView() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth(), H = ZQUtil::getHeight();
  view()->setBackgroundColor(ZQColor::hex("35cdef"));
  auto sc = ui::ScrollView::create(ui::Rect(0, 64, W, H));
  sc->setBackgroundColor(ui::Color::whiteColor());
  const char* names[] = {"help_1.png", "help_2.png", "help_3.png"};
  for (int i = 0; i < 3; ++i) {
    auto picture = ui::Image::imageNamed(names[i]);
    auto frame = pictureFrame(picture ? picture->size() : ui::Size{}, i, W, H);
    if (!frame) continue;
    auto v = ui::ImageView::create(*frame);
    v->setImage(picture);
    sc->addSubview(v);
  }
  view()->addSubview(sc);
}
