#pragma once
// The bar items of the kit's modal screens: a centred title and a plain left button on the
// navigation controller's bar (the platform's bar is a plain view). Setting them again replaces
// them. Main thread only.

#include <functional>
#include <string>

#include "platform/ui/navigation_controller.h"

void wbsdk_setNavigationBarItems(ui::NavigationController& nav, const std::string& title,
                                 const std::string& leftTitle, std::function<void()> leftAction);
