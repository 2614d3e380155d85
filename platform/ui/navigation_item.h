#pragma once
// ui::NavigationItem and ui::BarButtonItem: what a view controller shows in its navigation
// controller's bar while it is the top one: a title and a button on either side.
//
// A bar button item is a title with a style, or one of the platform's system items (shown with the
// platform's own title), and an action run when the user taps its button in the bar. Changing an
// item's title or buttons updates the bar at once when the item is shown. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ui {

enum class BarButtonSystemItem { Done = 0, Cancel = 1 };
enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };

class BarButtonItem {
 public:
  using Action = std::function<void(BarButtonItem&)>;

  static std::shared_ptr<BarButtonItem> create(std::string title, BarButtonItemStyle style, Action action);
  static std::shared_ptr<BarButtonItem> createSystem(BarButtonSystemItem item, Action action);

  // The system item, none for a titled one.
  std::optional<BarButtonSystemItem> systemItem() const { return system_; }
  BarButtonItemStyle style() const { return style_; }
  // The title the bar shows: the item's own, or the system item's ("Done", "Cancel").
  std::string title() const;
  // The user's tap: runs the action.
  void tap();

 private:
  std::optional<BarButtonSystemItem> system_;
  BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
  std::string title_;
  Action action_;
};

class NavigationItem {
 public:
  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return left_; }
  void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item);
  const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return right_; }
  void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);

  // The bar that shows the item (its navigation controller) hears of each change.
  void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

 private:
  void changed() const;

  std::string title_;
  std::shared_ptr<BarButtonItem> left_, right_;
  std::function<void()> changed_;
};

}  // namespace ui
