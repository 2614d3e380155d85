#pragma once
// ZQTabBar: the root shell's tab bar: one item per normal icon, side by side, each a button (tag
// 1000 + i) holding a 24 x 24 icon view (tag 2000) and, when there is one title per icon, a title
// label (tag 2001) under it. The selected item shows its selected icon and the accent colour
// "35cdef"; the others their normal icon and "8a8a8a". A tap on an item selects it and tells the
// delegate; setSelectTag() selects without telling. An optional background image lies behind the
// items (tag 100).
//
// The bar owns its subviews; the delegate is held weakly. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/control.h"
#include "src/app/widgets/ZQView.h"

class ZQTabBar;

class ZQTabBarDelegate {
 public:
  virtual ~ZQTabBarDelegate() = default;
  virtual void tabBar(ZQTabBar& /*bar*/, int /*index*/) {}
};

class ZQTabBar : public ZQView {
 public:
  static constexpr int kItemTag = 1000, kIconTag = 2000, kTitleTag = 2001, kBackgroundTag = 100;
  // The bar's height along the foot of the window; the pages the shell shows above it end there.
  static constexpr double kHeight = 50;

  explicit ZQTabBar(ui::Rect frame = {});
  static std::shared_ptr<ZQTabBar> create(ui::Rect frame = {}) { return std::make_shared<ZQTabBar>(frame); }

  // Keeps the titles (may be absent) and the icon names, and rebuilds the items.
  void setData(const std::optional<std::vector<std::string>>& titles,
               const std::vector<std::string>& normalIcons, const std::vector<std::string>& selectIcons);
  // Makes the bar transparent and shows the package image of that name behind the items.
  void setBackgroundImage(const std::string& name);
  // Selects an item without telling the delegate; ignored outside 0 ... count - 1.
  void setSelectTag(int index);

  int selectedIndex() const { return index; }
  int itemCount() const { return static_cast<int>(_normalIcons.size()); }
  std::shared_ptr<ZQTabBarDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ZQTabBarDelegate> d) { delegate_ = std::move(d); }

 private:
  void initView();
  // The item buttons' target.
  void onClick(ui::Control& sender);
  // Shows item i as selected or not.
  void styleItem(int i);

  std::optional<std::vector<std::string>> _titles;
  std::vector<std::string> _normalIcons;
  std::vector<std::string> _selectIcons;
  ui::Size size{24, 24};
  int index = 0;
  std::weak_ptr<ZQTabBarDelegate> delegate_;
};
