/*
 * Tests TableView layout, cell reuse, selection and the section index. Model serves as both data
 * source and delegate: it answers from plain vectors and maps, and it logs selection and
 * deselection. The fixture places a 320×440 table in a key window and wires the model. Each test
 * fills the model, calls reloadData, then checks geometry or drives taps through TestDriver. The
 * expected numbers assume 44-point rows and 22-point titled headers when the model returns no
 * height.
 */
#include "platform/ui/table_view.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/ui/button.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"

namespace ui {
namespace {

// Sections of given row counts; rows of section s are `heights[s]` high when given.
class Model : public TableViewDataSource, public TableViewDelegate {
 public:
  std::vector<int> rows;
  std::vector<std::optional<std::string>> headerTitles;
  std::vector<std::string> indexTitles;
  std::map<int, double> headerHeights;  // by section, from the delegate
  // A path missing from the map returns nullopt, so the table falls back to its own row height.
  std::map<IndexPath, double> rowHeights;
  int cellsMade = 0, cellsReused = 0;
  std::vector<std::string> calls;
  std::function<void(IndexPath)> onSelect;
  std::function<void(TableViewCell&, IndexPath)> fill;

  int numberOfSectionsInTableView(TableView&) override { return static_cast<int>(rows.size()); }
  int numberOfRowsInSection(TableView&, int s) override { return rows[static_cast<size_t>(s)]; }
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath p) override {
    // Reuse comes first. The two counters let the reuse test tell pooled cells apart from new
    // ones.
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (cell) {
      ++cellsReused;
    } else {
      ++cellsMade;
      cell = TableViewCell::create(TableViewCell::Style::Default, "Cell");
    }
    // The "section.row" text is what visibleTexts and the tap tests use to identify a row.
    cell->textLabel()->setText(base::format("%d.%d", p.section, p.row));
    if (fill) fill(*cell, p);
    return cell;
  }
  std::optional<std::string> titleForHeaderInSection(TableView&, int s) override {
    // Sections past the end of headerTitles have no title. In the geometry test this is why the
    // empty section takes no space.
    return static_cast<size_t>(s) < headerTitles.size() ? headerTitles[static_cast<size_t>(s)] : std::nullopt;
  }
  std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override { return indexTitles; }
  std::optional<double> heightForRowAtIndexPath(TableView&, IndexPath p) override {
    auto it = rowHeights.find(p);
    return it == rowHeights.end() ? std::nullopt : std::optional<double>(it->second);
  }
  std::optional<double> heightForHeaderInSection(TableView&, int s) override {
    auto it = headerHeights.find(s);
    return it == headerHeights.end() ? std::nullopt : std::optional<double>(it->second);
  }
  void didSelectRowAtIndexPath(TableView&, IndexPath p) override {
    calls.push_back(base::format("select %d.%d", p.section, p.row));
    if (onSelect) onSelect(p);
  }
  void didDeselectRowAtIndexPath(TableView&, IndexPath p) override {
    calls.push_back(base::format("deselect %d.%d", p.section, p.row));
  }
};

class TableViewTest : public testing::Test {
 protected:
  void SetUp() override {
    window->makeKeyAndVisible();
    window->addSubview(table);
    table->setDataSource(model);
    table->setDelegate(model);
  }
  std::vector<std::string> visibleTexts() {
    std::vector<std::string> out;
    for (auto& cell : table->visibleCells()) out.push_back(cell->textLabel()->text());
    return out;
  }

  base::VirtualClock clock;
  TestDriver driver;
  std::shared_ptr<Window> window = Window::create();
  // At 440 points high, exactly ten 44-point rows fit.
  std::shared_ptr<TableView> table = TableView::create(Rect(0, 0, 320, 440));
  std::shared_ptr<Model> model = std::make_shared<Model>();
};

TEST_F(TableViewTest, GeometryFollowsHeadersRowsAndTheTableViews) {
  model->rows = {2, 0, 3};
  model->headerTitles = {"A", std::nullopt, std::nullopt};
  model->headerHeights = {{2, 48}};
  model->rowHeights = {{{2, 1}, 100}};
  auto header = View::create(Rect(0, 0, 10, 30));
  table->setTableHeaderView(header);
  table->setTableFooterView(View::create(Rect(0, 0, 10, 5)));
  table->reloadData();
  // 30 header | A: 22 + 2×44 | (empty, untitled: nothing) | 48 + 44 + 100 + 44 | 5 footer
  struct Case {
    IndexPath path;
    double y, height;
  } cases[] = {{{0, 0}, 52, 44}, {{0, 1}, 96, 44}, {{2, 0}, 188, 44}, {{2, 1}, 232, 100}, {{2, 2}, 332, 44}};
  for (const auto& c : cases) {
    Rect r = table->rectForRowAtIndexPath(c.path);
    EXPECT_EQ(r.y(), c.y) << c.path.section << "." << c.path.row;
    EXPECT_EQ(r.height(), c.height) << c.path.section << "." << c.path.row;
    EXPECT_EQ(table->indexPathForRowAtPoint({5, c.y}), c.path) << "a row's first point is its own";
    // Row spans are half-open: the last point just inside a row still belongs to it.
    EXPECT_EQ(table->indexPathForRowAtPoint({5, c.y + c.height - 0.01}), c.path);
  }
  EXPECT_EQ(table->contentSize(), (Size{320, 381}));
  EXPECT_EQ(table->rectForHeaderInSection(2), Rect(0, 140, 320, 48));
  EXPECT_EQ(table->rectForSection(1), Rect(0, 140, 320, 0));
  EXPECT_EQ(table->indexPathForRowAtPoint({5, 10}), std::nullopt) << "the table header";
  EXPECT_EQ(table->indexPathForRowAtPoint({5, 40}), std::nullopt) << "a section header";
  // 378 falls within the footer, which spans 376 to 381.
  EXPECT_EQ(table->indexPathForRowAtPoint({5, 378}), std::nullopt) << "the table footer";
  // Section 1 has zero rows, so the table returns an empty Rect instead of a position.
  EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}), Rect()) << "no such row";
  EXPECT_EQ(table->numberOfRowsInSection(7), 0);
}

TEST_F(TableViewTest, OnlyRowsOnScreenHaveCellsAndScrolledAwayCellsAreReused) {
  model->rows = {1000};
  table->reloadData();
  table->layoutIfNeeded();
  // Row 10 starts at 440, exactly at the bottom edge, so at offset 0 it has no cell.
  EXPECT_EQ(table->indexPathsForVisibleRows().size(), 10u);
  EXPECT_EQ(visibleTexts().front(), "0.0");
  EXPECT_EQ(visibleTexts().back(), "0.9");
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 10}), nullptr);
  // A partly shown row has its cell.
  table->setContentOffset({0, 22});
  table->layoutIfNeeded();
  EXPECT_EQ(visibleTexts().front(), "0.0");
  EXPECT_EQ(visibleTexts().back(), "0.10");
  // The loop steps through 1000 × 44 − 440 = 43560 points of offset, and each layout pass recycles
  // the cells that leave the screen.
  for (double y = 0; y <= table->maxContentOffset().y; y += 200) {
    table->setContentOffset({0, y});
    table->layoutIfNeeded();
  }
  table->setContentOffset(table->maxContentOffset());
  table->layoutIfNeeded();
  EXPECT_EQ(visibleTexts().back(), "0.999");
  EXPECT_LE(model->cellsMade, 16) << "cells come from the pool, not one per row";
  EXPECT_GT(model->cellsReused, 900);
  for (auto& cell : table->visibleCells()) EXPECT_EQ(cell->superview(), table);
  // reloadData puts every cell back into the pool.
  model->rows = {3};
  table->reloadData();
  table->layoutIfNeeded();
  EXPECT_EQ(visibleTexts(), (std::vector<std::string>{"0.0", "0.1", "0.2"}));
  // Three rows are 132 high, shorter than the view, so the only valid offset is 0.
  EXPECT_EQ(table->contentOffset().y, 0) << "the offset comes back within the shorter content";
}

TEST_F(TableViewTest, TapsSelectRowsButControlsInACellKeepTheirTouches) {
  model->rows = {5};
  int buttonTaps = 0;
  model->fill = [&](TableViewCell& cell, IndexPath p) {
    // The tag check stops a pooled cell that already carries the button from getting a second one.
    if (p.row != 3 || cell.contentView()->viewWithTag(77)) return;
    auto button = Button::create(ButtonType::Custom, Rect(250, 5, 60, 34));
    button->setTag(77);
    button->addAction([&](Control&) { ++buttonTaps; }, kControlEventTouchUpInside);
    cell.contentView()->addSubview(button);
  };
  table->reloadData();
  flushDisplay();
  // A tap on the label inside a cell still selects that row. Selecting 0.2 deselects 0.1 before
  // the select call.
  driver.tap(*table->cellForRowAtIndexPath({0, 1})->textLabel());
  driver.tap(*table->cellForRowAtIndexPath({0, 2}));
  EXPECT_EQ(model->calls, (std::vector<std::string>{"select 0.1", "deselect 0.1", "select 0.2"}));
  EXPECT_TRUE(table->cellForRowAtIndexPath({0, 2})->isSelected());
  EXPECT_FALSE(table->cellForRowAtIndexPath({0, 1})->isSelected());

  model->calls.clear();
  // The button lives in row 3, and its action consumes the touch, so no select is logged.
  driver.tapTag(77);
  EXPECT_EQ(buttonTaps, 1);
  EXPECT_TRUE(model->calls.empty()) << "the button took the tap";

  // A delegate that reloads the table from the selection call is safe.
  model->onSelect = [&](IndexPath) { table->reloadData(); };
  driver.tap(*table->cellForRowAtIndexPath({0, 0}));
  // The deselect is logged before the select, and the reload triggered from the callback then
  // clears the selection.
  EXPECT_EQ(model->calls, (std::vector<std::string>{"deselect 0.2", "select 0.0"}));
  EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt) << "reloadData clears the selection";

  model->calls.clear();
  table->setAllowsSelection(false);
  flushDisplay();
  driver.tap(*table->cellForRowAtIndexPath({0, 4}));
  // With selection off, the tap reaches no delegate method.
  EXPECT_TRUE(model->calls.empty());
}

TEST_F(TableViewTest, SectionIndexStaysOnTheRightEdgeAndScrollsToItsSection) {
  model->rows = {3, 3, 3, 3, 3};
  model->headerTitles = {"A", "B", "C", "D", "E"};
  model->indexTitles = {"A", "B", "C", "D", "E"};
  table->reloadData();
  flushDisplay();
  auto index = table->sectionIndexView();
  ASSERT_TRUE(index);
  EXPECT_EQ(index->subviews().size(), 5u);
  auto titleCenter = [&](size_t i) {
    return index->subviews()[i]->convertPointToView(index->subviews()[i]->bounds().center(), nullptr);
  };
  // Section C starts at 2 × (22 + 3 × 44) = 308.
  driver.tap(titleCenter(2));
  EXPECT_EQ(table->contentOffset().y, 308);
  // The strip's y equals the offset, so it sits at x 305 with a width of 15 inside the visible
  // area.
  EXPECT_EQ(index->frame(), Rect(305, 308, 15, 440)) << "the strip does not scroll away";
  ASSERT_TRUE(table->headerViewForSection(2));
  EXPECT_EQ(table->headerViewForSection(2)->debugText(), "C");
  // Section 0 spans 0 to 154, which lies above the offset of 308.
  EXPECT_EQ(table->headerViewForSection(0), nullptr) << "headers scrolled away are dropped";
  // The last section cannot reach the top: the offset stops at the end of the content.
  driver.tap(titleCenter(4));
  EXPECT_EQ(table->contentOffset(), table->maxContentOffset());
  // Section E starts at 616, but the offset stops at 770 − 440 = 330.
  EXPECT_EQ(table->contentOffset().y, 5 * 154 - 440);
}

}  // namespace
}  // namespace ui
