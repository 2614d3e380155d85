#pragma once
// The plain header of the find and user pages: a button (0, 0, W, 44) with the page's title on the
// accent colour, without an action. Main thread only.

#include <string>

#include "platform/ui/view.h"

void addPageHeader(ui::View& view, const std::string& title);
