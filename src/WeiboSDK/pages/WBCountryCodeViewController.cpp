/*
 * Fills a table from the country sections handed to configData and reports which entry the user
 * picks. configData copies the sections, builds the table below a 64-point bar and makes this
 * controller the table's data source and delegate. It must run after the view exists and after the
 * object is owned by a shared_ptr, because it calls shared_from_this. Rows, headers and index
 * titles are read from countryArray_ by section and row. Selecting a row calls the weakly held
 * delegate and then dismisses the picker, all on the main thread.
 */
#include "src/WeiboSDK/pages/WBCountryCodeViewController.h"

#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/ui/navigation_controller.h"
#include "src/WeiboSDK/widgets/WBSDKNavigationBar.h"

namespace {

constexpr const char* kCellIdentifier = "CellIdentifier";

// Opaque grey from an 8-bit level: 230 gives white 230/255 ≈ 0.902.
ui::Color grey(int level) {
  return ui::Color::colorWithWhite(level / 255.0, 1);
}

}  // namespace

WBCountryCodeViewController::~WBCountryCodeViewController() {
  countryArray_.clear();
}

void WBCountryCodeViewController::viewDidLoad() {
  LW_DCHECK_MAIN_THREAD();
  setTitle("选择国家");
  view()->setBackgroundColor(ui::Color::whiteColor());
  if (auto nav = navigationController()) {
    // Weak capture, so the bar's cancel handler does not keep the picker alive; once the picker is
    // gone a tap does nothing.
    std::weak_ptr<WBCountryCodeViewController> weak =
        std::static_pointer_cast<WBCountryCodeViewController>(shared_from_this());
    wbsdk_setNavigationBarItems(*nav, "选择国家", "取消", [weak] {
      if (auto self = weak.lock()) self->back();
    });
  }
}

void WBCountryCodeViewController::configData(const WBSDKCountrySections& sections) {
  LW_DCHECK_MAIN_THREAD();
  countryArray_ = sections;
  const ui::Rect b = view()->bounds();
  // The table starts 64 points down and is 64 shorter, leaving room for the bar: on a 320×568 view
  // it is 320×504 at y 64.
  countryCodeTableView_ = ui::TableView::create(ui::Rect(0, 64, b.width(), b.height() - 64));
  countryCodeTableView_->setSeparatorColor(grey(230));
  countryCodeTableView_->setBackgroundColor(grey(248));
  auto self = std::static_pointer_cast<WBCountryCodeViewController>(shared_from_this());
  countryCodeTableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  countryCodeTableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  view()->addSubview(countryCodeTableView_);
  // Reloads after the data source is set, so counts and cells come from the sections just copied.
  countryCodeTableView_->reloadData();
}

void WBCountryCodeViewController::back() {
  LW_DCHECK_MAIN_THREAD();
  dismissViewController(true);
}

int WBCountryCodeViewController::numberOfSectionsInTableView(ui::TableView&) {
  LW_DCHECK_MAIN_THREAD();
  return static_cast<int>(countryArray_.size());
}

int WBCountryCodeViewController::numberOfRowsInSection(ui::TableView&, int section) {
  LW_DCHECK_MAIN_THREAD();
  // An out-of-range section reports 0 rows instead of indexing past the array.
  return section >= 0 && section < static_cast<int>(countryArray_.size())
             ? static_cast<int>(countryArray_[section].size())
             : 0;
}

std::shared_ptr<ui::TableViewCell> WBCountryCodeViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                      ui::IndexPath p) {
  LW_DCHECK_MAIN_THREAD();
  // Cells are reused by kCellIdentifier; fonts and colours are set only on a new cell, since a
  // reused one keeps them.
  auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell) {
    cell = ui::TableViewCell::create(ui::TableViewCell::Style::Value1, kCellIdentifier);
    cell->textLabel()->setFont(ui::Font::systemFontOfSize(16));
    cell->textLabel()->setTextColor(grey(51));
    cell->detailTextLabel()->setFont(ui::Font::systemFontOfSize(16));
    cell->detailTextLabel()->setTextColor(grey(80));
  }
  // Expects an index path the table built from the counts above; the row is not range-checked
  // here.
  const auto& entry = countryArray_[p.section][p.row];
  cell->textLabel()->setText(entry->country);
  cell->detailTextLabel()->setText(entry->code);
  return cell;
}

std::vector<std::string> WBCountryCodeViewController::sectionIndexTitlesForTableView(ui::TableView&) {
  LW_DCHECK_MAIN_THREAD();
  std::vector<std::string> titles;
  for (const auto& section : countryArray_) {
    // A section that compares equal to the first gets "+" as its index title; others use the
    // upper-cased sortSectionName of their first entry, or an empty title when empty.
    if (!countryArray_.empty() && section == countryArray_.front())
      titles.push_back("+");
    else
      titles.push_back(section.empty() ? std::string()
                                       : base::uppercaseString(section.front()->sortSectionName));
  }
  return titles;
}

std::optional<double> WBCountryCodeViewController::heightForHeaderInSection(ui::TableView& t, int section) {
  LW_DCHECK_MAIN_THREAD();
  // Empty sections get a zero-height header so they take no room; others get 21 points, matching
  // the view built below.
  return numberOfRowsInSection(t, section) > 0 ? 21 : 0;
}

std::shared_ptr<ui::View> WBCountryCodeViewController::viewForHeaderInSection(ui::TableView& t, int section) {
  LW_DCHECK_MAIN_THREAD();
  if (numberOfRowsInSection(t, section) == 0) return nullptr;
  auto header = ui::View::create(ui::Rect(0, 0, t.bounds().width(), 21));
  header->setBackgroundColor(grey(248));
  auto label = ui::Label::create(ui::Rect(10, 0, t.bounds().width() - 10, 21));
  label->setFont(ui::Font::systemFontOfSize(14));
  label->setTextColor(grey(146));
  // Section 0 shows the fixed title of the common list; others show their last entry's
  // sortSectionName upper-cased, which is safe because empty sections returned above.
  label->setText(section == 0 ? "常用"
                              : base::uppercaseString(countryArray_[section].back()->sortSectionName));
  header->addSubview(label);
  return header;
}

void WBCountryCodeViewController::didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath p) {
  LW_DCHECK_MAIN_THREAD();
  // Without a live delegate the choice is dropped and the picker stays open.
  auto d = delegate_.lock();
  if (!d) return;
  d->countryCodeDidSelect(countryArray_[p.section][p.row]);
  // Dismisses only after the delegate has been told the choice.
  back();
}
