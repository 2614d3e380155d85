#pragma once
// The tab bar the shell uses. Until the app's tab bar widget is part of the build, a small
// stand-in with the same calls serves: one button per normal icon (tag 1000 + i) holding its icon
// (tag 2000) and, when there are as many titles as icons, its title (tag 2001, accent colour when
// selected, grey otherwise). A tap selects the item and tells the delegate (held weakly)
// tabBar(bar, item) on the main thread; setSelectTag selects without telling anyone.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/view.h"

class ShellTabBar;

class ShellTabBarDelegate {
 public:
  virtual ~ShellTabBarDelegate() = default;
  virtual void tabBar(ShellTabBar& /*bar*/, int /*selectTag*/) {}
};

class ShellTabBar : public ui::View {
 public:
  explicit ShellTabBar(ui::Rect frame);

  void setData(std::vector<std::string> titles, std::vector<std::string> normalIcons,
               std::vector<std::string> selectIcons);
  void setBackgroundImage(const std::string& name);
  // Ignored for an item out of range.
  void setSelectTag(int item);
  int index() const { return index_; }
  int itemCount() const { return static_cast<int>(normalIcons_.size()); }
  void setDelegate(std::weak_ptr<ShellTabBarDelegate> d) { delegate_ = std::move(d); }

 private:
  void rebuild();
  void onClick(int tag);

  std::vector<std::string> titles_, normalIcons_, selectIcons_;
  int index_ = 0;
  std::weak_ptr<ShellTabBarDelegate> delegate_;
};

using TabBar = ShellTabBar;
using TabBarDelegate = ShellTabBarDelegate;
