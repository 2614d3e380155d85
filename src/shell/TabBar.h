#pragma once
// The shell's tab bar: the app's ZQTabBar. Its delegate hears tabBar(bar, item) when the user taps
// an item; setSelectTag selects without telling anyone.

#include "src/app/widgets/ZQTabBar.h"

using TabBar = ZQTabBar;
using TabBarDelegate = ZQTabBarDelegate;
