#pragma once
// NavigationVC: the second page of the tab shell, the navigation tab. For now the page is its top
// strip (0, 0, W, 44) in the accent colour. Main thread only.

#include "src/app/base/BaseViewController.h"

class NavigationVC : public BaseViewController {
 public:
  void onCreate() override;
};
