/*
 * Builds bar button items and lets a navigation item report each change of its title or buttons to
 * its one stored handler, which the navigation controller sets so that it can rebuild its bar.
 */
#include "platform/ui/navigation_item.h"

#include "platform/base/sequence_checker.h"

namespace ui {

std::shared_ptr<BarButtonItem> BarButtonItem::create(std::string title, BarButtonItemStyle style,
                                                     Action action) {
  LW_DCHECK_MAIN_THREAD();
  auto item = std::make_shared<BarButtonItem>();
  item->title_ = std::move(title);
  item->style_ = style;
  item->action_ = std::move(action);
  return item;
}

// A Done system item gets the Done style and any other system item gets Bordered; title_ stays
// empty because title() derives the shown title from the system item.
std::shared_ptr<BarButtonItem> BarButtonItem::createSystem(BarButtonSystemItem system, Action action) {
  LW_DCHECK_MAIN_THREAD();
  auto item = std::make_shared<BarButtonItem>();
  item->system_ = system;
  item->style_ =
      system == BarButtonSystemItem::Done ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered;
  item->action_ = std::move(action);
  return item;
}

std::string BarButtonItem::title() const {
  LW_DCHECK_MAIN_THREAD();
  if (!system_) return title_;
  // Any system item other than Done shows "Cancel".
  return *system_ == BarButtonSystemItem::Done ? "Done" : "Cancel";
}

void BarButtonItem::tap() {
  LW_DCHECK_MAIN_THREAD();
  // The action may replace this item on its bar; keep it alive through the call.
  auto action = action_;
  if (action) action(*this);
}

void NavigationItem::setTitle(std::string title) {
  LW_DCHECK_MAIN_THREAD();
  title_ = std::move(title);
  changed();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item) {
  LW_DCHECK_MAIN_THREAD();
  left_ = std::move(item);
  changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) {
  LW_DCHECK_MAIN_THREAD();
  right_ = std::move(item);
  changed();
}

void NavigationItem::changed() const {
  // Without a handler, as when the item is not shown in a bar, a change only stores the new value.
  if (changed_) changed_();
}

}  // namespace ui
