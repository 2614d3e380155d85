#include "src/screens/PageHeader.h"

#include "platform/ui/button.h"
#include "src/Config/ZQUtil.h"
#include "src/app/widgets/ZQColor.h"

void addPageHeader(ui::View& view, const std::string& title) {
  auto header = std::make_shared<ui::Button>(ui::Rect(0, 0, ZQUtil::getWidth(), 44));
  header->setTitle(title, ui::kControlStateNormal);
  header->setBackgroundColor(ZQColor::hex("35cdef"));
  view.addSubview(header);
}
