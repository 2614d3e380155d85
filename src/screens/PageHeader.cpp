/*
 * Builds the page header and list rows that the find and user pages share.
 */
#include "src/screens/PageHeader.h"

#include "platform/base/sequence_checker.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "src/Config/ZQUtil.h"
#include "src/app/widgets/ZQColor.h"
#include "src/app/widgets/ZQFont.h"

void addPageHeader(ui::View& view, const std::string& title) {
  LW_DCHECK_MAIN_THREAD();
  // The header is a button with no target, so it shows its centred title and takes no action.
  auto header = std::make_shared<ui::Button>(ui::Rect(0, 0, ZQUtil::getWidth(), 44));
  header->setTitle(title, ui::kControlStateNormal);
  header->setBackgroundColor(ZQColor::hex("35cdef"));
  view.addSubview(header);
}

namespace {

// Separator lines take no touches, so a tap on one reaches the row beneath.
std::shared_ptr<ui::View> line(ui::Rect frame) {
  auto v = ui::View::create(frame);
  v->setBackgroundColor(ZQColor::hex("dedede"));
  v->setUserInteractionEnabled(false);
  return v;
}

}  // namespace

std::shared_ptr<ui::Button> makeListRow(double y, int tag, const char* icon, const std::string& title,
                                        bool topLine, const std::weak_ptr<void>& target,
                                        std::function<void(int)> onTap,
                                        std::shared_ptr<ui::Label>* titleLabel) {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth();
  auto row = ui::Button::create(ui::ButtonType::Custom, ui::Rect(0, y, W, 60));
  row->setBackgroundColor(ui::Color::whiteColor());
  row->setTag(tag);
  // The tag is read from the sender at tap time, so onTap always gets the row's own tag.
  row->addTarget(
      target, [onTap = std::move(onTap)](ui::Control& sender) { onTap(sender.tag()); },
      ui::kControlEventTouchUpInside);
  auto iconView = ui::ImageView::create(ui::Rect(10, 15, 30, 30));
  iconView->setImage(ui::Image::imageNamed(icon));
  // The row's subviews take no touches, so the row button gets every tap inside it.
  iconView->setUserInteractionEnabled(false);
  row->addSubview(iconView);
  auto label = ui::Label::create(ui::Rect(50, 0, 150, 60));
  label->setText(title);
  label->setFont(ZQFont::font(17));
  label->setUserInteractionEnabled(false);
  row->addSubview(label);
  auto arrow = ui::ImageView::create(ui::Rect(W - 30, 20, 20, 20));
  arrow->setImage(ui::Image::imageNamed("item_arrow.png"));
  arrow->setUserInteractionEnabled(false);
  row->addSubview(arrow);
  // The bottom line runs from y 59.4 to 60, ending exactly at the row's bottom edge.
  row->addSubview(line(ui::Rect(0, 59.4, W, 0.6)));
  if (topLine) row->addSubview(line(ui::Rect(0, 0, W, 0.6)));
  // titleLabel is optional; callers can keep the label to change its text later.
  if (titleLabel) *titleLabel = label;
  return row;
}
