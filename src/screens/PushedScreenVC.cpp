/*
 * Gives pushed screens a title bar in onCreate with the back glyph and the subclass's
 * screenTitle(), and pops the screen when tag 1 is tapped.
 */
#include "src/screens/PushedScreenVC.h"

#include "platform/base/sequence_checker.h"
#include "platform/ui/navigation_controller.h"

void PushedScreenVC::onCreate() {
  LW_DCHECK_MAIN_THREAD();
  initNavbar();
  _navBar->setLeftTitle(kBackGlyph);
  _navBar->setMiddleTitle(screenTitle());
}

void PushedScreenVC::onClick(TitleBar&, int tag) {
  LW_DCHECK_MAIN_THREAD();
  if (tag != 1) return;
  if (auto nav = navigationController()) nav->popViewController(true);
}
