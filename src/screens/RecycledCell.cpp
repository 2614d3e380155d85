/*
 * Hands out either a reused cell cleared of its old content or a new default cell, always without
 * a selection highlight.
 */
#include "src/screens/RecycledCell.h"

#include "platform/base/sequence_checker.h"

std::shared_ptr<ui::TableViewCell> recycledCell(ui::TableView& table, const std::string& identifier) {
  LW_DCHECK_MAIN_THREAD();
  auto cell = table.dequeueReusableCellWithIdentifier(identifier);
  if (cell) {
    auto old = cell->contentView()->subviews();
    // Removes the children from a copy of the list, so removing them does not disturb the loop.
    for (auto it = old.rbegin(); it != old.rend(); ++it) (*it)->removeFromSuperview();
  } else {
    cell = ui::TableViewCell::create(ui::TableViewCell::Style::Default, identifier);
  }
  cell->setSelectionStyle(ui::TableViewCell::SelectionStyle::None);
  return cell;
}
