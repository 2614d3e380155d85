#pragma once
// The title bar the base screen uses: the app's ZQNavBar. Taps reach its delegate as
// onClick(bar, tag): 0 middle, 1 left, 2 right.

#include "src/app/widgets/ZQNavBar.h"

using TitleBar = ZQNavBar;
using TitleBarDelegate = ZQNavBarDelegate;
