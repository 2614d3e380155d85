/*
 * Rebuilds the tab items from stored titles and icon names whenever data is set, then styles each
 * item by comparing its position with the selected index. Items and their icon and title views are
 * found again by tag rather than kept, so styling and taps depend on those tags staying unique. A
 * tap reads the item number from the button's tag, restyles all items and then tells the delegate.
 */
#include "src/app/widgets/ZQTabBar.h"

#include "platform/base/sequence_checker.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "src/app/widgets/ZQColor.h"
#include "src/app/widgets/ZQFont.h"
#include "src/app/widgets/ZQSize.h"

namespace {
constexpr const char* kSelectedColor = "35cdef";
constexpr const char* kNormalColor = "8a8a8a";
}  // namespace

ZQTabBar::ZQTabBar(ui::Rect frame) : ZQView(frame) {
  LW_DCHECK_MAIN_THREAD();
  if (auto c = ZQColor::ColorWithString("ffffff")) setBackgroundColor(*c);
}

void ZQTabBar::setData(const std::optional<std::vector<std::string>>& titles,
                       const std::vector<std::string>& normalIcons,
                       const std::vector<std::string>& selectIcons) {
  LW_DCHECK_MAIN_THREAD();
  _titles = titles;
  _normalIcons = normalIcons;
  _selectIcons = selectIcons;
  initView();
}

void ZQTabBar::initView() {
  // Every subview goes, including a background image view, so setBackgroundImage must follow
  // setData.
  removeSubView();
  // No icons means no items, and returning here also keeps n from being zero in the division.
  if (_normalIcons.empty()) return;
  const int n = itemCount();
  // A 375-point bar with 5 icons gives items 75 wide.
  const double w = bounds().width() / n, H = bounds().height();
  // Titles show only when there is exactly one per icon.
  const bool titled = _titles && _titles->size() == _normalIcons.size();
  for (int i = 0; i < n; ++i) {
    auto button = ui::Button::create(ui::ButtonType::Custom, ui::Rect(i * w, 0, w, H));
    button->setTag(kItemTag + i);
    // The bar owns its buttons, so their actions may hold the bar.
    button->addAction([this](ui::Control& sender) { onClick(sender); }, ui::kControlEventTouchUpInside);
    // The 24 x 24 icon is centred: in a 75-wide item it starts at x 25.5, 3 points from the top.
    auto icon = ui::ImageView::create(ui::Rect(w / 2 - size.width / 2, 3, size.width, size.height));
    icon->setTag(kIconTag);
    button->addSubview(icon);
    if (titled) {
      const std::string& title = (*_titles)[i];
      ui::Size t = ZQSize::getFontSize(14, title, w);
      auto label = ui::Label::create(ui::Rect(w / 2 - t.width / 2, size.height + 6, t.width, t.height));
      label->setTag(kTitleTag);
      label->setFont(ZQFont::font(14));
      label->setText(title);
      button->addSubview(label);
    }
    addSubview(button);
    // Styling must follow addSubview, since styleItem finds the item among the subviews by tag.
    styleItem(i);
  }
}

void ZQTabBar::styleItem(int i) {
  std::shared_ptr<ui::View> item;
  for (const auto& v : subviews())
    if (v->tag() == kItemTag + i) item = v;
  if (!item) return;
  const bool selected = i == index;
  if (auto icon = std::dynamic_pointer_cast<ui::ImageView>(item->viewWithTag(kIconTag))) {
    const auto& names = selected ? _selectIcons : _normalIcons;
    // An index past the icon list shows no image.
    icon->setImage(static_cast<size_t>(i) < names.size() ? ui::Image::imageNamed(names[i]) : nullptr);
  }
  if (auto label = std::dynamic_pointer_cast<ui::Label>(item->viewWithTag(kTitleTag))) {
    if (auto c = ZQColor::ColorWithString(selected ? kSelectedColor : kNormalColor)) label->setTextColor(*c);
  }
}

void ZQTabBar::setBackgroundImage(const std::string& name) {
  LW_DCHECK_MAIN_THREAD();
  setBackgroundColor(ZQColor::ColorWithString("00000000").value_or(ui::Color::clearColor()));
  std::shared_ptr<ui::ImageView> view;
  for (const auto& v : subviews())
    if (v->tag() == kBackgroundTag) view = std::dynamic_pointer_cast<ui::ImageView>(v);
  if (!view) {
    view = ui::ImageView::create(bounds());
    view->setTag(kBackgroundTag);
    // Index 0 puts the image behind every item.
    insertSubview(view, 0);
  }
  view->setImage(ui::Image::imageNamed(name));
}

void ZQTabBar::setSelectTag(int i) {
  LW_DCHECK_MAIN_THREAD();
  if (i < 0 || i >= itemCount()) return;
  index = i;
  for (int k = 0; k < itemCount(); ++k) styleItem(k);
}

void ZQTabBar::onClick(ui::Control& sender) {
  // Tag 1003 gives item 3.
  const int item = sender.tag() % kItemTag;
  if (item < 0 || item >= itemCount()) return;
  index = item;
  setSelectTag(item);
  auto keep = weak_from_this().lock();
  if (auto d = delegate()) d->tabBar(*this, item);
}
