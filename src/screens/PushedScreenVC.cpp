#include "src/screens/PushedScreenVC.h"

#include "platform/ui/navigation_controller.h"

void PushedScreenVC::onCreate() {
  initNavbar();
  _navBar->setLeftTitle(kBackGlyph);
  _navBar->setMiddleTitle(screenTitle());
}

void PushedScreenVC::onClick(TitleBar&, int tag) {
  if (tag != 1) return;
  if (auto nav = navigationController()) nav->popViewController(true);
}
