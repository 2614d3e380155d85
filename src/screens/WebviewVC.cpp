#include "src/screens/WebviewVC.h"

void WebviewVC::setTitle(std::string title) {
  BaseViewController::setTitle(std::move(title));
  if (_navBar && !this->title().empty()) _navBar->setMiddleTitle(this->title());
}

void WebviewVC::onCreate() {
  initNavbar();
  _navBar->setMiddleTitle(title().empty() ? "小翎导航" : title());
}
