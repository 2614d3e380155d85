#pragma once
// ui::TableView and ui::TableViewCell: a scrolling list of rows in sections.
//
// The data source says how many sections and rows there are and makes the cell of a row; the delegate
// (also the scroll view's delegate) gives heights and header views and hears about selection. Both are
// held weakly. Sizes not given by the delegate come from rowHeight(), sectionHeaderHeight() and
// sectionFooterHeight().
//
// Geometry is worked out by reloadData(): a table header view, then per section its header, rows and
// footer, then a table footer view; the content size follows. Cells and header views exist only for
// what the bounds show: each layout pass (after a scroll, a resize or reloadData) asks the data source
// for the cells that came into view and puts the ones that left it into a pool per reuse identifier,
// from which dequeueReusableCellWithIdentifier() hands them out again (after prepareForReuse()).
//
// Touches: a tap on a cell selects its row (unless allowsSelection() is off or the tap lands on a
// control, or on a view with its own gesture recognizers, inside the cell): the delegate hears
// didDeselectRowAtIndexPath for the row selected before, then didSelectRowAtIndexPath. A section index
// (the data source's sectionIndexTitlesForTableView) is drawn as a strip of titles along the right
// edge, fixed while the rows scroll; a tap on a title scrolls its section to the top.
//
// Main thread only.

#include <compare>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"

namespace ui {

class TableView;

struct IndexPath {
  int section = 0;
  int row = 0;
  auto operator<=>(const IndexPath&) const = default;
};

class TableViewCell : public View {
 public:
  enum class Style { Default, Value1, Value2, Subtitle };
  enum class SelectionStyle { None, Blue, Gray, Default };

  explicit TableViewCell(Style style = Style::Default, std::string reuseIdentifier = {});
  static std::shared_ptr<TableViewCell> create(Style style = Style::Default,
                                               std::string reuseIdentifier = {}) {
    return std::make_shared<TableViewCell>(style, std::move(reuseIdentifier));
  }

  Style style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  // Where a cell's own views go; it fills the cell.
  const std::shared_ptr<View>& contentView() const { return contentView_; }
  // The text and image of the built-in styles, made on first use inside the content view.
  std::shared_ptr<Label> textLabel();
  std::shared_ptr<Label> detailTextLabel();
  std::shared_ptr<ImageView> imageView();

  SelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(SelectionStyle s) { selectionStyle_ = s; }
  bool isSelected() const { return selected_; }
  // A selected cell shows the selection colour unless its style is None.
  void setSelected(bool selected, bool animated = false);

  // Called before the table hands the cell out again; subclasses reset their state here.
  virtual void prepareForReuse() {}

  std::shared_ptr<View> hitTest(Point p) override;
  void touchesEnded(const std::vector<Touch>& touches) override;
  void layoutSubviews() override;
  std::string debugText() const override;

 private:
  friend class TableView;
  Style style_;
  std::string reuseIdentifier_;
  std::shared_ptr<View> selectedBackground_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<View> separator_;
  std::shared_ptr<Label> textLabel_, detailTextLabel_;
  std::shared_ptr<ImageView> imageView_;
  SelectionStyle selectionStyle_ = SelectionStyle::Default;
  bool selected_ = false;
  TableView* table_ = nullptr;  // set while the table shows the cell
  IndexPath indexPath_;
};

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int numberOfSectionsInTableView(TableView&) { return 1; }
  virtual int numberOfRowsInSection(TableView&, int section) = 0;
  virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) = 0;
  // A header (footer) title makes a plain header (footer) view when the delegate gives no view.
  virtual std::optional<std::string> titleForHeaderInSection(TableView&, int /*section*/) {
    return std::nullopt;
  }
  virtual std::optional<std::string> titleForFooterInSection(TableView&, int /*section*/) {
    return std::nullopt;
  }
  // The titles of the section index; none shows no index.
  virtual std::vector<std::string> sectionIndexTitlesForTableView(TableView&) { return {}; }
  // The section a tap on index title `index` scrolls to (by default the section of that number).
  virtual int sectionForSectionIndexTitle(TableView&, const std::string& /*title*/, int index) {
    return index;
  }
};

class TableViewDelegate : public ScrollViewDelegate {
 public:
  // Heights; nullopt takes the table's default.
  virtual std::optional<double> heightForRowAtIndexPath(TableView&, IndexPath) { return std::nullopt; }
  virtual std::optional<double> heightForHeaderInSection(TableView&, int /*section*/) { return std::nullopt; }
  virtual std::optional<double> heightForFooterInSection(TableView&, int /*section*/) { return std::nullopt; }
  virtual std::shared_ptr<View> viewForHeaderInSection(TableView&, int /*section*/) { return nullptr; }
  virtual std::shared_ptr<View> viewForFooterInSection(TableView&, int /*section*/) { return nullptr; }
  virtual void didSelectRowAtIndexPath(TableView&, IndexPath) {}
  virtual void didDeselectRowAtIndexPath(TableView&, IndexPath) {}
};

class TableView : public ScrollView {
 public:
  enum class Style { Plain, Grouped };
  enum class SeparatorStyle { None, SingleLine };
  enum class ScrollPosition { None, Top, Middle, Bottom };
  static constexpr double kDefaultRowHeight = 44;
  static constexpr double kSectionIndexWidth = 15;

  explicit TableView(Rect frame = {}, Style style = Style::Plain);
  ~TableView() override;
  static std::shared_ptr<TableView> create(Rect frame = {}, Style style = Style::Plain) {
    return std::make_shared<TableView>(frame, style);
  }

  Style style() const { return style_; }
  void setDataSource(std::weak_ptr<TableViewDataSource> dataSource) { dataSource_ = std::move(dataSource); }
  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  // Also the scroll view's delegate.
  void setDelegate(std::weak_ptr<TableViewDelegate> delegate);
  std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }

  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double h) { rowHeight_ = h; }
  double sectionHeaderHeight() const { return headerHeight_; }
  void setSectionHeaderHeight(double h) { headerHeight_ = h; }
  double sectionFooterHeight() const { return footerHeight_; }
  void setSectionFooterHeight(double h) { footerHeight_ = h; }
  SeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(SeparatorStyle s);
  Color separatorColor() const { return separatorColor_; }
  void setSeparatorColor(Color c);
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool v) { allowsSelection_ = v; }
  // Views above the first section and below the last; they scroll with the rows.
  std::shared_ptr<View> tableHeaderView() const { return tableHeader_; }
  void setTableHeaderView(std::shared_ptr<View> view);
  std::shared_ptr<View> tableFooterView() const { return tableFooter_; }
  void setTableFooterView(std::shared_ptr<View> view);

  // Asks the data source and the delegate again, drops the cells on screen into the pool and lays the
  // rows out anew; the selection is cleared.
  void reloadData();
  // A cell from the pool for `identifier`, or null when there is none.
  std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);

  int numberOfSections() const { return static_cast<int>(sections_.size()); }
  int numberOfRowsInSection(int section) const;
  Rect rectForSection(int section) const;
  Rect rectForHeaderInSection(int section) const;
  Rect rectForFooterInSection(int section) const;
  Rect rectForRowAtIndexPath(IndexPath indexPath) const;
  // The row under a point of the content; nullopt over headers, footers and empty space.
  std::optional<IndexPath> indexPathForRowAtPoint(Point p) const;

  // The cells on screen (after the last layout pass), in row order.
  std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
  std::vector<IndexPath> indexPathsForVisibleRows() const;
  // The cell of a row on screen, or null.
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(IndexPath indexPath) const;
  // The header view of a section on screen, or null.
  std::shared_ptr<View> headerViewForSection(int section) const;

  void scrollToRowAtIndexPath(IndexPath indexPath, ScrollPosition position, bool animated);
  std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
  // Programmatic selection calls no delegate, as on the platform.
  void selectRowAtIndexPath(std::optional<IndexPath> indexPath, bool animated, ScrollPosition position);
  void deselectRowAtIndexPath(IndexPath indexPath, bool animated);

  // The section index strip (null without titles) and what it shows.
  const std::vector<std::string>& sectionIndexTitles() const { return indexTitles_; }
  std::shared_ptr<View> sectionIndexView() const { return indexView_; }
  // What a tap on index title `index` does: scrolls its section to the top.
  void scrollToSectionIndex(int index);

  void layoutSubviews() override;
  void setBounds(const Rect& bounds) override;

 private:
  friend class TableViewCell;
  struct Section {
    double headerY = 0, headerHeight = 0;
    std::vector<double> rowY;  // rowY[i] = top of row i; rowY[rows] = end of the rows
    double footerHeight = 0;
    double end() const { return rowY.back() + footerHeight; }
  };
  void computeGeometry();
  bool validIndexPath(IndexPath p) const;
  void enqueue(const std::shared_ptr<TableViewCell>& cell);
  std::shared_ptr<View> makeHeaderOrFooter(int section, bool header);
  void layoutCells(const Rect& visible);
  void layoutSectionViews(const Rect& visible, bool header);
  void layoutIndex();
  void styleSeparator(TableViewCell& cell) const;
  void selectFromTouch(IndexPath indexPath);

  Style style_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> delegate_;
  double rowHeight_ = kDefaultRowHeight;
  double headerHeight_, footerHeight_;
  SeparatorStyle separatorStyle_ = SeparatorStyle::SingleLine;
  Color separatorColor_;
  bool allowsSelection_ = true;
  bool loaded_ = false;
  std::shared_ptr<View> tableHeader_, tableFooter_;
  std::vector<Section> sections_;
  std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
  std::map<int, std::shared_ptr<View>> visibleHeaders_, visibleFooters_;
  std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
  std::optional<IndexPath> selected_;
  std::vector<std::string> indexTitles_;
  std::shared_ptr<View> indexView_;
};

}  // namespace ui
