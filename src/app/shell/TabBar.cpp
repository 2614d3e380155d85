/*
 * Lays out a row of equal-width buttons, one per normal icon, and keeps each button's icon and
 * title colour in step with the selected index. setData stores the three name lists and rebuilds
 * every subview. rebuild finishes by reapplying the stored index, so the selection survives new
 * data while it stays in range. A tap goes through onClick, which updates the index, repaints
 * through setSelectTag and then tells the delegate.
 */
#include "src/app/shell/TabBar.h"

#include "platform/ui/label.h"
#include "platform/ui/text_measurer.h"
#include "src/app/base/ShellColor.h"

namespace {

// Item tags are 1000 + i on the bar. Icon and title tags repeat on every button and are looked up
// through that button's own viewWithTag.
constexpr int kItemTag = 1000;
constexpr int kIconTag = 2000;
constexpr int kTitleTag = 2001;
constexpr int kBackgroundTag = 100;

}  // namespace

ShellTabBar::ShellTabBar(ui::Rect frame) : ui::View(frame) {
  setBackgroundColor(shellColor("ffffff"));
}

void ShellTabBar::setData(std::vector<std::string> titles, std::vector<std::string> normalIcons,
                          std::vector<std::string> selectIcons) {
  titles_ = std::move(titles);
  normalIcons_ = std::move(normalIcons);
  selectIcons_ = std::move(selectIcons);
  rebuild();
}

void ShellTabBar::rebuild() {
  auto subs = subviews();
  // Removal works on a copy, from the back, so removing views does not disturb the list being
  // walked.
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) (*it)->removeFromSuperview();
  const int n = itemCount();
  if (n == 0) return;
  // The widths come from the bounds at rebuild time: a width of 375 with 3 items gives 125 per
  // button.
  const double w = bounds().width() / n, h = bounds().height();
  for (int i = 0; i < n; ++i) {
    auto item = std::make_shared<ui::Button>(ui::Rect(i * w, 0, w, h));
    item->setTag(kItemTag + i);
    // The bar owns its buttons, so the action may hold the bar by a plain pointer.
    item->addAction([this, i](ui::Control&) { onClick(kItemTag + i); }, ui::kControlEventTouchUpInside);
    auto icon = ui::ImageView::create(ui::Rect(w / 2 - 12, 3, 24, 24));
    icon->setTag(kIconTag);
    item->addSubview(icon);
    // Titles are drawn only when there are exactly as many titles as normal icons.
    if (titles_.size() == normalIcons_.size()) {
      ui::Size s = ui::TextMeasurer::current()->measure(titles_[i], ui::Font::systemFontOfSize(14), w);
      auto title = ui::Label::create(ui::Rect(w / 2 - s.width / 2, 30, s.width, s.height));
      title->setTag(kTitleTag);
      title->setFont(ui::Font::systemFontOfSize(14));
      title->setText(titles_[i]);
      item->addSubview(title);
    }
    addSubview(item);
  }
  setSelectTag(index_);
}

void ShellTabBar::setBackgroundImage(const std::string& name) {
  setBackgroundColor(shellColor("00000000"));
  auto bg = std::dynamic_pointer_cast<ui::ImageView>(viewWithTag(kBackgroundTag));
  if (!bg) {
    bg = ui::ImageView::create(bounds());
    bg->setTag(kBackgroundTag);
    insertSubview(bg, 0);
  }
  bg->setImage(ui::Image::imageNamed(name));
}

void ShellTabBar::setSelectTag(int item) {
  if (item < 0 || item >= itemCount()) return;
  index_ = item;
  for (int i = 0; i < itemCount(); ++i) {
    auto button = viewWithTag(kItemTag + i);
    if (!button) continue;
    bool selected = i == index_;
    if (auto icon = std::dynamic_pointer_cast<ui::ImageView>(button->viewWithTag(kIconTag))) {
      // The selected icon is used only if selectIcons_ has an entry at i; otherwise the normal
      // icon is kept.
      const auto& names = selected && i < static_cast<int>(selectIcons_.size()) ? selectIcons_ : normalIcons_;
      icon->setImage(ui::Image::imageNamed(names[i]));
    }
    if (auto title = std::dynamic_pointer_cast<ui::Label>(button->viewWithTag(kTitleTag)))
      title->setTextColor(shellColor(selected ? "35cdef" : "8a8a8a"));
  }
}

void ShellTabBar::onClick(int tag) {
  // Recovers i from the item tag: 1002 gives 2.
  int item = tag % kItemTag;
  if (item < 0 || item >= itemCount()) return;
  index_ = item;
  setSelectTag(item);
  // The delegate hears of the tap after the repaint; if it is gone, nothing more happens.
  if (auto d = delegate_.lock()) d->tabBar(*this, item);
}
