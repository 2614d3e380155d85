#include "src/screens/NavigationVC.h"

#include "src/Config/ZQUtil.h"
#include "src/app/widgets/ZQColor.h"

void NavigationVC::onCreate() {
  auto strip = ui::View::create(ui::Rect(0, 0, ZQUtil::getWidth(), 44));
  strip->setBackgroundColor(ZQColor::hex("35cdef"));
  view()->addSubview(strip);
}
