/*
 * Lays out sections and rows of a table on top of ScrollView, taking counts, titles, cells and
 * index titles from a data source and heights, custom header and footer views and selection
 * callbacks from a delegate. reloadData returns the visible cells to a pool keyed by reuse
 * identifier, rebuilds the index strip and calls computeGeometry, which caches each section's
 * header position and row edges and sets the content size. Each layout pass, run when the bounds
 * origin moves, creates or recycles only the cells, headers and footers that meet the visible
 * rect. Cells keep a raw pointer back to the table plus their index path so a tap reaches
 * selectFromTouch, and the table clears that pointer when a cell leaves it or the table is
 * destroyed. Selection is a single optional index path kept apart from the cells, so it survives
 * recycling.
 */
#include "platform/ui/table_view.h"

#include <algorithm>
#include <cmath>

#include "platform/base/sequence_checker.h"
#include "platform/ui/control.h"
#include "platform/ui/gesture_recognizer.h"

namespace ui {
namespace {

constexpr double kSeparatorInset = 15;
constexpr double kSeparatorHeight = 0.5;
constexpr double kTextInset = 15;
// Index rows are at most this tall and shrink when the titles do not fit the strip.
constexpr double kIndexRowHeight = 14;

Color selectionColor() {
  return Color::colorWithWhite(0.85, 1);
}

// The strip of index titles along the table's right edge.
class SectionIndexView : public View {
 public:
  explicit SectionIndexView(TableView* table) : table_(table) {}

  void setTitles(const std::vector<std::string>& titles) {
    while (!subviews().empty()) subviews().back()->removeFromSuperview();
    for (const auto& title : titles) {
      auto label = Label::create();
      label->setText(title);
      label->setFont(Font::boldSystemFontOfSize(11));
      label->setTextColor(Color::colorWithRed(0, 0.48, 1, 1));
      label->setTextAlignment(TextAlignment::Center);
      addSubview(label);
    }
    setNeedsLayout();
  }

  void layoutSubviews() override {
    const auto& labels = subviews();
    if (labels.empty()) return;
    // Rows are centred vertically. Example: height 400 with 10 titles gives 14-point rows, 140 in
    // all, starting at 130.
    double rowHeight = std::min(kIndexRowHeight, bounds().height() / static_cast<double>(labels.size()));
    top_ = (bounds().height() - rowHeight * static_cast<double>(labels.size())) / 2;
    rowHeight_ = rowHeight;
    for (size_t i = 0; i < labels.size(); ++i)
      labels[i]->setFrame({0, top_ + rowHeight * static_cast<double>(i), bounds().width(), rowHeight});
  }

  void touchesEnded(const std::vector<Touch>& touches) override {
    // A touch before the first layout (row height still 0) is ignored.
    if (touches.empty() || subviews().empty() || rowHeight_ <= 0 || !table_) return;
    double y = touches.front().locationInView(this).y;
    int count = static_cast<int>(subviews().size());
    // Touches above or below the strip pick the first or last title. Example: y 160, top 130, row
    // 14 gives floor(30 / 14) = index 2.
    int index = std::clamp(static_cast<int>(std::floor((y - top_) / rowHeight_)), 0, count - 1);
    table_->scrollToSectionIndex(index);
  }

 private:
  TableView* table_;  // the table owns this view
  double top_ = 0, rowHeight_ = 0;
};

// A header or footer made from the data source's title, its text inset like the rows' text.
class TitleView : public View {
 public:
  TitleView(const std::string& title, bool header) : label_(Label::create()) {
    // Headers get a light grey band, footers a clear background and lighter, smaller text.
    setBackgroundColor(header ? Color::colorWithWhite(0.97, 1) : Color::clearColor());
    label_->setText(title);
    label_->setFont(header ? Font::boldSystemFontOfSize(14) : Font::systemFontOfSize(13));
    label_->setTextColor(header ? Color::darkGrayColor() : Color::grayColor());
    addSubview(label_);
  }
  void layoutSubviews() override {
    label_->setFrame({kTextInset, 0, std::max(0.0, bounds().width() - kTextInset), bounds().height()});
  }
  std::string debugText() const override { return label_->text(); }

 private:
  std::shared_ptr<Label> label_;
};

}  // namespace

// ---- TableViewCell

TableViewCell::TableViewCell(Style style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, TableView::kDefaultRowHeight)),
      style_(style),
      reuseIdentifier_(std::move(reuseIdentifier)),
      selectedBackground_(View::create()),
      contentView_(View::create()),
      separator_(View::create()) {
  // Selection background sits under the content and the separator over it. Both start hidden, and
  // the table's styleSeparator decides whether the separator shows.
  LW_DCHECK_MAIN_THREAD();
  setBackgroundColor(Color::whiteColor());
  selectedBackground_->setBackgroundColor(selectionColor());
  selectedBackground_->setHidden(true);
  separator_->setHidden(true);
  addSubview(selectedBackground_);
  addSubview(contentView_);
  addSubview(separator_);
}

std::shared_ptr<Label> TableViewCell::textLabel() {
  LW_DCHECK_MAIN_THREAD();
  // Labels and the image view are made on first access and added to the content view; the layout
  // request gives them a frame.
  if (!textLabel_) {
    textLabel_ = Label::create();
    textLabel_->setFont(Font::systemFontOfSize(17));
    contentView_->addSubview(textLabel_);
    setNeedsLayout();
  }
  return textLabel_;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
  LW_DCHECK_MAIN_THREAD();
  if (!detailTextLabel_) {
    detailTextLabel_ = Label::create();
    // Subtitle detail text is 12-point, all other styles 17-point; Value1 right-aligns it.
    detailTextLabel_->setFont(Font::systemFontOfSize(style_ == Style::Subtitle ? 12 : 17));
    detailTextLabel_->setTextColor(Color::grayColor());
    if (style_ == Style::Value1) detailTextLabel_->setTextAlignment(TextAlignment::Right);
    contentView_->addSubview(detailTextLabel_);
    setNeedsLayout();
  }
  return detailTextLabel_;
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
  LW_DCHECK_MAIN_THREAD();
  if (!imageView_) {
    imageView_ = ImageView::create();
    contentView_->addSubview(imageView_);
    setNeedsLayout();
  }
  return imageView_;
}

void TableViewCell::setSelected(bool selected, bool /*animated*/) {
  LW_DCHECK_MAIN_THREAD();
  selected_ = selected;
  // The selection background shows only when selected and the selection style is not None.
  selectedBackground_->setHidden(!selected || selectionStyle_ == SelectionStyle::None);
}

std::shared_ptr<View> TableViewCell::hitTest(Point p) {
  LW_DCHECK_MAIN_THREAD();
  auto hit = View::hitTest(p);
  if (!hit || hit.get() == this) return hit;
  // A control or a view with its own gestures keeps the touch; anything else in the cell is the row.
  for (View* v = hit.get(); v && v != this; v = v->superviewPtr()) {
    if (dynamic_cast<Control*>(v) || !v->gestureRecognizers().empty()) return hit;
  }
  return shared_from_this();
}

void TableViewCell::touchesEnded(const std::vector<Touch>&) {
  LW_DCHECK_MAIN_THREAD();
  if (!table_) return;
  // Both are held because selection callbacks may reload the table, which removes this cell, or
  // release the table.
  auto keepCell = shared_from_this();
  auto keepTable = table_->shared_from_this();
  table_->selectFromTouch(indexPath_);
}

void TableViewCell::layoutSubviews() {
  LW_DCHECK_MAIN_THREAD();
  Rect b = bounds();
  selectedBackground_->setFrame(b);
  contentView_->setFrame(b);
  separator_->setFrame({kSeparatorInset, b.height() - kSeparatorHeight,
                        std::max(0.0, b.width() - kSeparatorInset), kSeparatorHeight});
  // An image sits at its own size at the left inset, centred vertically, and pushes the text
  // right. Example: width 320 with a 30-point image gives text x 60 and width 245.
  double x = kTextInset;
  if (imageView_ && imageView_->image()) {
    Size s = imageView_->image()->size();
    imageView_->setFrame({x, (b.height() - s.height) / 2, s.width, s.height});
    x += s.width + kTextInset;
  }
  double width = std::max(0.0, b.width() - x - kTextInset);
  // A detail label counts only once it has text.
  bool detail = detailTextLabel_ && !detailTextLabel_->text().empty();
  if (style_ == Style::Subtitle && detail) {
    // Subtitle stacks the title in the top 60% and the detail from 55% down for 40%.
    if (textLabel_) textLabel_->setFrame({x, 0, width, b.height() * 0.6});
    detailTextLabel_->setFrame({x, b.height() * 0.55, width, b.height() * 0.4});
    return;
  }
  // Otherwise title and detail split the width in halves once there is detail text.
  if (textLabel_) textLabel_->setFrame({x, 0, detail ? width / 2 : width, b.height()});
  if (detailTextLabel_) detailTextLabel_->setFrame({x + width / 2, 0, width / 2, b.height()});
}

std::string TableViewCell::debugText() const {
  LW_DCHECK_MAIN_THREAD();
  return textLabel_ ? textLabel_->text() : std::string();
}

// ---- TableView

TableView::TableView(Rect frame, Style style)
    : ScrollView(frame),
      style_(style),
      headerHeight_(style == Style::Plain ? 22 : 10),
      footerHeight_(style == Style::Plain ? 22 : 10),
      separatorColor_(Color::colorWithWhite(0.8, 1)) {
  // Plain tables default to 22-point section headers and footers on white, grouped ones to
  // 10-point on light grey.
  LW_DCHECK_MAIN_THREAD();
  setBackgroundColor(style == Style::Plain ? Color::whiteColor() : Color::colorWithRed(0.94, 0.94, 0.96, 1));
}

TableView::~TableView() {
  // Visible cells lose their back-pointer, so a cell that outlives the table no longer calls into
  // it.
  for (auto& [path, cell] : visible_) cell->table_ = nullptr;
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate) {
  LW_DCHECK_MAIN_THREAD();
  // Stored twice: typed for the table's own callbacks and as the ScrollView's delegate for
  // scrolling ones.
  delegate_ = delegate;
  ScrollView::setDelegate(std::move(delegate));
}

void TableView::setSeparatorStyle(SeparatorStyle s) {
  LW_DCHECK_MAIN_THREAD();
  separatorStyle_ = s;
  // Restyles only visible cells; others are styled when laid out.
  for (auto& [path, cell] : visible_) styleSeparator(*cell);
}

void TableView::setSeparatorColor(Color c) {
  LW_DCHECK_MAIN_THREAD();
  separatorColor_ = c;
  for (auto& [path, cell] : visible_) styleSeparator(*cell);
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
  LW_DCHECK_MAIN_THREAD();
  // Geometry is recomputed only once data has loaded, since the first layout loads it anyway.
  if (tableHeader_) tableHeader_->removeFromSuperview();
  tableHeader_ = std::move(view);
  if (tableHeader_) addSubview(tableHeader_);
  if (loaded_) computeGeometry();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
  LW_DCHECK_MAIN_THREAD();
  if (tableFooter_) tableFooter_->removeFromSuperview();
  tableFooter_ = std::move(view);
  if (tableFooter_) addSubview(tableFooter_);
  if (loaded_) computeGeometry();
}

void TableView::reloadData() {
  LW_DCHECK_MAIN_THREAD();
  auto keep = shared_from_this();
  // Visible cells are moved out before recycling, so visible_ starts empty for the next layout.
  auto cells = std::move(visible_);
  visible_.clear();
  for (auto& [path, cell] : cells) enqueue(cell);
  for (auto* views : {&visibleHeaders_, &visibleFooters_}) {
    for (auto& [section, view] : *views) view->removeFromSuperview();
    views->clear();
  }
  // A reload drops the selection.
  selected_.reset();
  auto source = dataSource();
  // The index strip is rebuilt from the data source's titles and removed when there are none.
  indexTitles_ = source ? source->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
  if (indexTitles_.empty()) {
    if (indexView_) indexView_->removeFromSuperview();
    indexView_.reset();
  } else {
    if (!indexView_) indexView_ = std::make_shared<SectionIndexView>(this);
    static_cast<SectionIndexView&>(*indexView_).setTitles(indexTitles_);
    addSubview(indexView_);
  }
  loaded_ = true;
  computeGeometry();
  // Shorter content brings the offset back within it, so the rows show.
  if (contentOffset().y > maxContentOffset().y) setContentOffset({contentOffset().x, maxContentOffset().y});
  // The next layout pass fills in the cells for the new geometry.
  setNeedsLayout();
}

// Stacks the table header, then for each section its header, rows and footer, then the table
// footer, all at the bounds width. Example: a 44-point table header and one titled section of two
// 44-point rows gives headerY 44, rowY {66, 110, 154} and, with no footer title, content height
// 154.
void TableView::computeGeometry() {
  auto source = dataSource();
  auto del = delegate();
  double width = bounds().width();
  double y = 0;
  if (tableHeader_) {
    tableHeader_->setFrame({0, 0, width, tableHeader_->frame().height()});
    y = tableHeader_->frame().height();
  }
  sections_.clear();
  // Negative section counts count as none; a positive count means a data source exists, so the
  // loop may use it.
  int count = source ? std::max(0, source->numberOfSectionsInTableView(*this)) : 0;
  sections_.reserve(static_cast<size_t>(count));
  for (int s = 0; s < count; ++s) {
    Section section;
    section.headerY = y;
    // A delegate height wins; otherwise the default height applies only when the data source gives
    // a title, and 0 when it does not.
    auto headerHeight = del ? del->heightForHeaderInSection(*this, s) : std::nullopt;
    if (!headerHeight) headerHeight = source->titleForHeaderInSection(*this, s) ? headerHeight_ : 0;
    section.headerHeight = std::max(0.0, *headerHeight);
    y += section.headerHeight;
    int rows = std::max(0, source->numberOfRowsInSection(*this, s));
    // rowY holds one more entry than there are rows: row r spans rowY[r] to rowY[r + 1], and the
    // last entry is the footer's top.
    section.rowY.reserve(static_cast<size_t>(rows) + 1);
    for (int r = 0; r < rows; ++r) {
      section.rowY.push_back(y);
      auto h = del ? del->heightForRowAtIndexPath(*this, {s, r}) : std::nullopt;
      // Negative row heights count as 0.
      y += std::max(0.0, h.value_or(rowHeight_));
    }
    section.rowY.push_back(y);
    auto footerHeight = del ? del->heightForFooterInSection(*this, s) : std::nullopt;
    if (!footerHeight) footerHeight = source->titleForFooterInSection(*this, s) ? footerHeight_ : 0;
    section.footerHeight = std::max(0.0, *footerHeight);
    y += section.footerHeight;
    sections_.push_back(std::move(section));
  }
  if (tableFooter_) {
    tableFooter_->setFrame({0, y, width, tableFooter_->frame().height()});
    y += tableFooter_->frame().height();
  }
  setContentSize({width, y});
}

int TableView::numberOfRowsInSection(int section) const {
  LW_DCHECK_MAIN_THREAD();
  if (section < 0 || section >= numberOfSections()) return 0;
  // The row count is the edge count minus the closing edge.
  return static_cast<int>(sections_[static_cast<size_t>(section)].rowY.size()) - 1;
}

bool TableView::validIndexPath(IndexPath p) const {
  return p.row >= 0 && p.row < numberOfRowsInSection(p.section);
}

Rect TableView::rectForSection(int section) const {
  LW_DCHECK_MAIN_THREAD();
  if (section < 0 || section >= numberOfSections()) return {};
  const auto& s = sections_[static_cast<size_t>(section)];
  return {0, s.headerY, bounds().width(), s.end() - s.headerY};
}

Rect TableView::rectForHeaderInSection(int section) const {
  LW_DCHECK_MAIN_THREAD();
  if (section < 0 || section >= numberOfSections()) return {};
  const auto& s = sections_[static_cast<size_t>(section)];
  return {0, s.headerY, bounds().width(), s.headerHeight};
}

Rect TableView::rectForFooterInSection(int section) const {
  LW_DCHECK_MAIN_THREAD();
  if (section < 0 || section >= numberOfSections()) return {};
  const auto& s = sections_[static_cast<size_t>(section)];
  // A footer starts at the bottom edge of the section's last row.
  return {0, s.rowY.back(), bounds().width(), s.footerHeight};
}

Rect TableView::rectForRowAtIndexPath(IndexPath p) const {
  LW_DCHECK_MAIN_THREAD();
  if (!validIndexPath(p)) return {};
  const auto& rows = sections_[static_cast<size_t>(p.section)].rowY;
  auto r = static_cast<size_t>(p.row);
  return {0, rows[r], bounds().width(), rows[r + 1] - rows[r]};
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
  LW_DCHECK_MAIN_THREAD();
  // The last section starting at or above the point, then the row within it.
  auto it = std::upper_bound(sections_.begin(), sections_.end(), p.y,
                             [](double y, const Section& s) { return y < s.headerY; });
  // A point above the first section, such as in the table header, has no row.
  if (it == sections_.begin()) return std::nullopt;
  --it;
  const auto& rows = it->rowY;
  // The first edge below the point marks its row: begin means the section header, end the footer.
  // Example: rowY {66, 110, 154} and y 120 stop at 154, so row 1.
  auto row = std::upper_bound(rows.begin(), rows.end(), p.y);
  if (row == rows.begin() || row == rows.end()) return std::nullopt;
  int index = static_cast<int>(row - rows.begin()) - 1;
  return IndexPath{static_cast<int>(it - sections_.begin()), index};
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
  LW_DCHECK_MAIN_THREAD();
  std::vector<std::shared_ptr<TableViewCell>> out;
  // Cells come in the map's key order.
  for (const auto& [path, cell] : visible_) out.push_back(cell);
  return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
  LW_DCHECK_MAIN_THREAD();
  std::vector<IndexPath> out;
  for (const auto& [path, cell] : visible_) out.push_back(path);
  return out;
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(IndexPath p) const {
  LW_DCHECK_MAIN_THREAD();
  auto it = visible_.find(p);
  return it == visible_.end() ? nullptr : it->second;
}

std::shared_ptr<View> TableView::headerViewForSection(int section) const {
  LW_DCHECK_MAIN_THREAD();
  auto it = visibleHeaders_.find(section);
  return it == visibleHeaders_.end() ? nullptr : it->second;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
  LW_DCHECK_MAIN_THREAD();
  auto it = pool_.find(identifier);
  // An empty pool returns null, and the caller makes a new cell.
  if (it == pool_.end() || it->second.empty()) return nullptr;
  auto cell = std::move(it->second.back());
  it->second.pop_back();
  // Pooled cells come back deselected and prepared for reuse.
  cell->setSelected(false);
  cell->prepareForReuse();
  return cell;
}

void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
  cell->removeFromSuperview();
  // A cell without a reuse identifier is dropped instead of pooled.
  cell->table_ = nullptr;
  if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

void TableView::styleSeparator(TableViewCell& cell) const {
  cell.separator_->setHidden(separatorStyle_ == SeparatorStyle::None);
  cell.separator_->setBackgroundColor(separatorColor_);
  // Raised each time so content added to the cell does not cover the separator.
  cell.bringSubviewToFront(cell.separator_.get());
}

void TableView::setBounds(const Rect& b) {
  LW_DCHECK_MAIN_THREAD();
  Point before = bounds().origin;
  ScrollView::setBounds(b);
  // Only an origin change lays rows out again; ScrollView has already sent didScroll.
  if (bounds().origin != before) setNeedsLayout();
}

void TableView::layoutSubviews() {
  LW_DCHECK_MAIN_THREAD();
  // Held across data source and delegate calls; the first layout loads the data.
  auto keep = shared_from_this();
  if (!loaded_) reloadData();
  // Content width follows the bounds width.
  if (contentSize().width != bounds().width()) setContentSize({bounds().width(), contentSize().height});
  Rect visible = bounds();
  layoutCells(visible);
  layoutSectionViews(visible, true);
  layoutSectionViews(visible, false);
  layoutIndex();
}

void TableView::layoutCells(const Rect& visible) {
  std::vector<IndexPath> wanted;
  for (int s = 0; s < numberOfSections(); ++s) {
    const auto& rows = sections_[static_cast<size_t>(s)].rowY;
    // Sections wholly above or below the visible rect are skipped.
    if (rows.back() <= visible.minY() || rows.front() >= visible.maxY()) continue;
    // The first row ending below the top of the visible rect.
    auto first = std::upper_bound(rows.begin(), rows.end() - 1, visible.minY());
    // Starts at the row before the first edge below the top. Example: rowY {66, 110, 154} with top
    // 100 finds 110 and starts at row 0, which ends below 100.
    auto r = static_cast<size_t>(std::max<ptrdiff_t>(0, first - rows.begin() - 1));
    for (; r + 1 < rows.size() && rows[r] < visible.maxY(); ++r) {
      // Zero-height rows get no cell. Sections and rows are visited in increasing order, so wanted
      // stays sorted for the binary_search below.
      if (rows[r + 1] > rows[r]) wanted.push_back({s, static_cast<int>(r)});
    }
  }
  // Cells whose rows left the visible rect go back to the pool.
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (std::binary_search(wanted.begin(), wanted.end(), it->first)) {
      ++it;
      continue;
    }
    auto cell = it->second;
    it = visible_.erase(it);
    enqueue(cell);
  }
  auto source = dataSource();
  for (const auto& path : wanted) {
    auto cell = cellForRowAtIndexPath(path);
    if (!cell) {
      // Without a data source no cells are made.
      if (!source) break;
      cell = source->cellForRowAtIndexPath(*this, path);
      // A null cell leaves the row empty.
      if (!cell) continue;
      cell->table_ = this;
      cell->indexPath_ = path;
      cell->setSelected(selected_ == path);
      // Inserted at the back so cells stay under headers, footers and the index strip.
      insertSubview(cell, 0);
      visible_[path] = cell;
    }
    // Frames are reassigned each pass so heights changed by a reload take effect.
    cell->setFrame(rectForRowAtIndexPath(path));
    styleSeparator(*cell);
  }
}

std::shared_ptr<View> TableView::makeHeaderOrFooter(int section, bool header) {
  auto del = delegate();
  std::shared_ptr<View> view;
  if (del)
    view = header ? del->viewForHeaderInSection(*this, section) : del->viewForFooterInSection(*this, section);
  // A delegate view wins, then a title from the data source; with neither the section shows
  // nothing.
  if (view) return view;
  auto source = dataSource();
  if (!source) return nullptr;
  auto title = header ? source->titleForHeaderInSection(*this, section)
                      : source->titleForFooterInSection(*this, section);
  return title ? std::make_shared<TitleView>(*title, header) : nullptr;
}

void TableView::layoutSectionViews(const Rect& visible, bool header) {
  auto& shown = header ? visibleHeaders_ : visibleFooters_;
  for (auto it = shown.begin(); it != shown.end();) {
    Rect r = header ? rectForHeaderInSection(it->first) : rectForFooterInSection(it->first);
    // Shown views still visible with height are reframed; the rest are removed.
    if (r.height() > 0 && r.maxY() > visible.minY() && r.minY() < visible.maxY()) {
      it->second->setFrame(r);
      ++it;
    } else {
      it->second->removeFromSuperview();
      it = shown.erase(it);
    }
  }
  for (int s = 0; s < numberOfSections(); ++s) {
    Rect r = header ? rectForHeaderInSection(s) : rectForFooterInSection(s);
    // Makes views only for sections newly visible and not shown yet.
    if (r.height() <= 0 || r.maxY() <= visible.minY() || r.minY() >= visible.maxY() || shown.count(s))
      continue;
    auto view = makeHeaderOrFooter(s, header);
    if (!view) continue;
    view->setFrame(r);
    addSubview(view);
    shown[s] = view;
  }
}

void TableView::layoutIndex() {
  if (!indexView_) return;
  Rect b = bounds();
  // Pinned to the right edge of the bounds, whose origin moves with the offset, so the strip stays
  // on screen while scrolling.
  indexView_->setFrame({b.maxX() - kSectionIndexWidth, b.minY(), kSectionIndexWidth, b.height()});
  bringSubviewToFront(indexView_.get());
}

void TableView::scrollToSectionIndex(int index) {
  LW_DCHECK_MAIN_THREAD();
  if (index < 0 || index >= static_cast<int>(indexTitles_.size())) return;
  auto source = dataSource();
  // The data source maps the title to a section; without one the index is used directly.
  int section =
      source ? source->sectionForSectionIndexTitle(*this, indexTitles_[static_cast<size_t>(index)], index)
             : index;
  if (section < 0 || section >= numberOfSections()) return;
  // Clamped so a late section does not scroll past the content's end; the move is not animated.
  double y = std::clamp(rectForSection(section).minY(), minContentOffset().y, maxContentOffset().y);
  setContentOffset({contentOffset().x, y});
}

void TableView::scrollToRowAtIndexPath(IndexPath p, ScrollPosition position, bool animated) {
  LW_DCHECK_MAIN_THREAD();
  if (!validIndexPath(p)) return;
  Rect row = rectForRowAtIndexPath(p);
  Rect b = bounds();
  double y = b.minY();
  // Example: Middle for a row spanning 200 to 244 in a 500-point view gives 222 - 250 = -28, then
  // clamped to the minimum.
  switch (position) {
    case ScrollPosition::Top:
      y = row.minY();
      break;
    case ScrollPosition::Middle:
      y = row.midY() - b.height() / 2;
      break;
    case ScrollPosition::Bottom:
      y = row.maxY() - b.height();
      break;
    case ScrollPosition::None:
      // None moves only as far as needed to show the row, and not at all when it is already in
      // full view.
      if (row.minY() < b.minY())
        y = row.minY();
      else if (row.maxY() > b.maxY())
        y = row.maxY() - b.height();
      break;
  }
  y = std::clamp(y, minContentOffset().y, maxContentOffset().y);
  setContentOffset({contentOffset().x, y}, animated);
}

void TableView::selectRowAtIndexPath(std::optional<IndexPath> p, bool animated, ScrollPosition position) {
  LW_DCHECK_MAIN_THREAD();
  // The old selection is cleared first, so nullopt or an invalid path only deselects.
  if (selected_) {
    if (auto cell = cellForRowAtIndexPath(*selected_)) cell->setSelected(false, animated);
    selected_.reset();
  }
  if (!p || !validIndexPath(*p)) return;
  selected_ = p;
  // A row off screen gets its selected look when a cell is laid out for it, since layoutCells
  // reads selected_.
  if (auto cell = cellForRowAtIndexPath(*p)) cell->setSelected(true, animated);
  if (position != ScrollPosition::None) scrollToRowAtIndexPath(*p, position, animated);
}

void TableView::deselectRowAtIndexPath(IndexPath p, bool animated) {
  LW_DCHECK_MAIN_THREAD();
  // Only the current selection can be deselected.
  if (selected_ != p) return;
  selected_.reset();
  if (auto cell = cellForRowAtIndexPath(p)) cell->setSelected(false, animated);
}

void TableView::selectFromTouch(IndexPath p) {
  // Ignored while selection is off or for a stale path. Tapping the selected row again sends
  // didSelect again with no deselect.
  if (!allowsSelection_ || !validIndexPath(p)) return;
  auto del = delegate();
  if (selected_ && *selected_ != p) {
    IndexPath old = *selected_;
    // The old row is deselected and reported before the new one is selected.
    deselectRowAtIndexPath(old, false);
    if (del) del->didDeselectRowAtIndexPath(*this, old);
  }
  selected_ = p;
  if (auto cell = cellForRowAtIndexPath(p)) cell->setSelected(true);
  if (del) del->didSelectRowAtIndexPath(*this, p);
}

}  // namespace ui
