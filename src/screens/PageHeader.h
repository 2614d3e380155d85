#pragma once
// What the find and user pages share: the plain header, a button (0, 0, W, 44) with the page's
// title on the accent colour and no action, and the list rows. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

void addPageHeader(ui::View& view, const std::string& title);

// A list row (0, y, W, 60): white, tagged, calling `onTap` with its tag on touch-up-inside (the
// action holds `target` weakly); in it the icon, the title label (answered through `titleLabel`
// when given), the arrow and a bottom line. `topLine` adds a line at its top too.
std::shared_ptr<ui::Button> makeListRow(double y, int tag, const char* icon, const std::string& title,
                                        bool topLine, const std::weak_ptr<void>& target,
                                        std::function<void(int)> onTap,
                                        std::shared_ptr<ui::Label>* titleLabel = nullptr);
