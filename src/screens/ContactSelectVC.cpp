/*
 * Lets the user pick phone numbers from the device address book. onCreate builds the views, then
 * asks for access; the answer is handled on the main thread by readAddressBook, which stores each
 * number in _dataDic under a name-plus-counter key. handleData then uses CNSort to split those
 * keys into index titles (_keyArr) and matching groups (_contactArr), and the table draws from
 * them. Tapping a row's check button toggles that key in the selection kept by SystemManager. The
 * nav bar either pops the screen or pops it and hands _dataDic to the delegate; a completion
 * tapped before access is answered is held back and replayed once the answer arrives.
 */
#include "src/screens/ContactSelectVC.h"

#include "platform/base/dispatch.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/sequence_checker.h"
#include "platform/device/address_book.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/navigation_controller.h"
#include "src/Config/SystemManager.h"
#include "src/Config/ZQUtil.h"
#include "src/ZqUtils/CNSort.h"
#include "src/app/widgets/ZQColor.h"
#include "src/screens/ControlTarget.h"
#include "src/screens/RecycledCell.h"

namespace {

// One reuse identifier shared by every row.
constexpr const char* kCellIdentifier = "ExampleCell";
// Between a key's name and its counter: a control character no name is typed with; the counter is
// the text after the last one, so a name holding it keeps it too.
constexpr char kKeySeparator = '\x1F';

// Removes every '-', so "12-34-5" becomes "12345"; applied both when storing and when showing a
// number.
std::string withoutHyphens(std::string number) {
  std::erase(number, '-');
  return number;
}

// The selection holds keys, not numbers; with no selection stored, nothing counts as selected.
bool isSelected(const std::string& key) {
  auto selection = SystemManager::sharedManager()->getSelectContact();
  return selection && selection->containsObject(base::Value(key));
}

// A 0.8-high divider at y 47.2, so its bottom edge sits at 48.
std::shared_ptr<ui::View> line(double W) {
  auto v = ui::View::create(ui::Rect(0, 47.2, W, 0.8));
  v->setBackgroundColor(ZQColor::hex("a0d6d6d6"));
  return v;
}

}  // namespace

namespace ContactKey {

// The counter keeps keys unique, so two numbers of one person, or two people with the same name,
// never overwrite each other in _dataDic.
std::string make(const std::string& name, int counter) {
  return name + kKeySeparator + std::to_string(counter);
}

// rfind takes the last separator, so only the counter is cut off; a key with no separator is
// returned whole.
std::string nameOf(const std::string& key) {
  const size_t at = key.rfind(kKeySeparator);
  return at == std::string::npos ? key : key.substr(0, at);
}

}  // namespace ContactKey

ContactSelectVC::~ContactSelectVC() {
  if (_tableView) _tableView->removeFromSuperview();
  if (_tipsLb) _tipsLb->removeFromSuperview();
}

// initView has to run before getAddressBook, because readAddressBook shows _tipsLb without
// checking that it exists.
void ContactSelectVC::onCreate() {
  LW_DCHECK_MAIN_THREAD();
  initData();
  initNavBar();
  initView();
  getAddressBook();
}

void ContactSelectVC::initData() {
  LW_DCHECK_MAIN_THREAD();
  _keyArr.clear();
  _contactArr.clear();
  _dataDic = base::Dictionary::create();
}

void ContactSelectVC::initNavBar() {
  LW_DCHECK_MAIN_THREAD();
  initNavbar();
  _navBar->setLeftTitle("取消");
  _navBar->setMiddleTitle("通信录选择");
  _navBar->setRightTitle("完成");
}

void ContactSelectVC::initView() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth(), H = ZQUtil::getHeight();
  view()->setBackgroundColor(ZQColor::hex("35cdef"));
  _tableView = ui::TableView::create(ui::Rect(0, 64, W, H - 64));
  _tableView->setBackgroundColor(ZQColor::hex("ffffff"));
  _tableView->setSeparatorStyle(ui::TableView::SeparatorStyle::None);
  _tableView->setDataSource(selfAs<ui::TableViewDataSource>());
  _tableView->setDelegate(selfAs<ui::TableViewDelegate>());
  _tableView->setRowHeight(kRowHeight);
  _tableView->setSectionHeaderHeight(kRowHeight);
  view()->addSubview(_tableView);
  if (auto index = _tableView->sectionIndexView()) index->setBackgroundColor(ZQColor::hex("80f0f0f0"));

  _tipsLb = ui::Label::create(ui::Rect(0, 64, W, H - 64));
  _tipsLb->setText("您还没有打开通讯录权限，请到设置中开启通讯录权限");
  _tipsLb->setNumberOfLines(0);
  _tipsLb->setLineBreakMode(ui::LineBreakMode::ByCharWrapping);
  _tipsLb->setTextAlignment(ui::TextAlignment::Center);
  _tipsLb->setHidden(true);
  view()->addSubview(_tipsLb);
}

void ContactSelectVC::getAddressBook() {
  LW_DCHECK_MAIN_THREAD();
  base::logf(base::LogLevel::Info, "asking for access to the address book");
  // Held weakly, so a screen closed before the answer arrives is not kept alive, and the answer is
  // then dropped.
  std::weak_ptr<ContactSelectVC> self = std::static_pointer_cast<ContactSelectVC>(shared_from_this());
  // The answer comes on another thread; the list is read on the main thread.
  device::AddressBook::shared().requestAccess([self](bool granted) {
    base::dispatchMain([self, granted] {
      if (auto s = self.lock()) s->readAddressBook(granted);
    });
  });
}

void ContactSelectVC::readAddressBook(bool granted) {
  LW_DCHECK_MAIN_THREAD();
  // Set first, so any later tap on complete finishes at once instead of waiting.
  answered_ = true;
  if (!granted) {
    _tipsLb->setHidden(false);
  } else {
    base::logf(base::LogLevel::Info, "access to the address book granted");
  }
  // Reset on each read, so keys are numbered again from 0.
  count = 0;
  // When access is denied the list is empty: no keys are stored, the count stays 0 and the tip
  // stays visible.
  const auto people = granted ? device::AddressBook::shared().contacts() : std::vector<device::Contact>{};
  for (const auto& person : people) {
    // The family name, then the given name.
    const std::string name = person.lastName + person.firstName;
    for (const auto& phone : person.phones) {
      _dataDic->setObject(base::Value(withoutHyphens(phone.number)),
                          base::Value(ContactKey::make(name, count)));
      ++count;
    }
    // Runs once per person, so the whole index and the table are rebuilt after each one.
    handleData();
  }
  base::logf(base::LogLevel::Info, "address book read: %d numbers", count);
  // Replays a complete tap (tag 2) that came before the answer.
  if (completeWhenAnswered_ && _navBar) onClick(*_navBar, 2);
}

void ContactSelectVC::handleData() {
  LW_DCHECK_MAIN_THREAD();
  // With no numbers, the earlier sections are left as they were.
  if (_dataDic->count() == 0) return;
  _keyArr.clear();
  _contactArr.clear();
  auto keys = base::Array::create();
  for (const auto& k : _dataDic->allKeys()) keys->addObject(k);
  auto index = CNSort::IndexList(*keys);
  auto groups = CNSort::GroupSortList(*keys);
  // Section i takes its header from _keyArr[i] and its rows from _contactArr[i], so both must come
  // from the same key set in the same order.
  for (size_t i = 0; i < index->count(); ++i) _keyArr.push_back(index->objectAtIndex(i).str());
  for (size_t i = 0; i < groups->count(); ++i) {
    std::vector<std::string> group;
    if (const base::Array* g = groups->objectAtIndex(i).array())
      for (size_t j = 0; j < g->count(); ++j) group.push_back(g->objectAtIndex(j).str());
    _contactArr.push_back(std::move(group));
  }
  if (_tableView) _tableView->reloadData();
}

void ContactSelectVC::onClick(TitleBar&, int tag) {
  LW_DCHECK_MAIN_THREAD();
  if (tag != 1 && tag != 2) return;
  // Before the answer, tag 2 only records the wish and returns; tag 1 clears any such wish and
  // pops right away.
  completeWhenAnswered_ = tag == 2 && !answered_;
  if (completeWhenAnswered_) return;
  if (auto nav = navigationController()) nav->popViewController(true);
  if (tag == 2)
    if (auto d = delegate()) d->contactSelectComplete(_dataDic);
}

void ContactSelectVC::onClick(ui::Control& sender) {
  LW_DCHECK_MAIN_THREAD();
  // Decodes the tag built in cellForRowAtIndexPath. With a factor of 1000, tag 2005 gives section
  // 2, row 5.
  const int section = sender.tag() / kSectionTagFactor;
  const int row = sender.tag() - section * kSectionTagFactor;
  // Drops taps whose position no longer exists after the list was rebuilt.
  if (section < 0 || static_cast<size_t>(section) >= _contactArr.size() || row < 0 ||
      static_cast<size_t>(row) >= _contactArr[section].size())
    return;
  const base::Value key(_contactArr[section][row]);
  auto current = SystemManager::sharedManager()->getSelectContact();
  // Works on a copy and stores it back, so the toggle is seen by anyone who reads the selection
  // later.
  auto selection = current ? current->mutableCopy() : base::Array::create();
  if (selection->containsObject(key)) {
    selection->removeObject(key);
  } else {
    selection->addObject(key);
  }
  SystemManager::sharedManager()->setSelectContact(selection);
  _tableView->reloadData();
}

int ContactSelectVC::numberOfSectionsInTableView(ui::TableView&) {
  LW_DCHECK_MAIN_THREAD();
  // The section count comes from _keyArr, while row lookups are bounded by _contactArr.
  return static_cast<int>(_keyArr.size());
}

int ContactSelectVC::numberOfRowsInSection(ui::TableView&, int section) {
  LW_DCHECK_MAIN_THREAD();
  if (section < 0 || static_cast<size_t>(section) >= _contactArr.size()) return 0;
  return static_cast<int>(_contactArr[section].size());
}

std::shared_ptr<ui::View> ContactSelectVC::viewForHeaderInSection(ui::TableView&, int section) {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth();
  // A new header view is built on every call; none is reused.
  auto header = ui::View::create(ui::Rect(0, 0, W, kRowHeight));
  header->setBackgroundColor(ZQColor::hex("f0f0f0"));
  auto label = ui::Label::create(ui::Rect(10, 0, W - 12, kRowHeight));
  label->setBackgroundColor(ui::Color::clearColor());
  label->setTextColor(ZQColor::hex("aaaaaa"));
  if (section >= 0 && static_cast<size_t>(section) < _keyArr.size()) label->setText(_keyArr[section]);
  header->addSubview(label);
  header->addSubview(line(W));
  return header;
}

std::shared_ptr<ui::TableViewCell> ContactSelectVC::cellForRowAtIndexPath(ui::TableView& table,
                                                                          ui::IndexPath indexPath) {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth();
  auto cell = recycledCell(table, kCellIdentifier);
  // Not bounds-checked, so this relies on the table asking only within the counts reported above.
  const std::string& key = _contactArr[indexPath.section][indexPath.row];
  const std::string phone = withoutHyphens(_dataDic->valueForKey(key).str());

  auto name = ui::Label::create(ui::Rect(10, 0, 100, kRowHeight));
  name->setText(ContactKey::nameOf(key));
  cell->contentView()->addSubview(name);
  auto number = ui::Label::create(ui::Rect(110, 0, 110, kRowHeight));
  number->setText(phone);
  cell->contentView()->addSubview(number);

  auto image = ui::Image::imageNamed(isSelected(key) ? "find_contact_select.png" : "find_contact_normal.png");
  // Sized by the picture's proportions; no picture, no width.
  const double bw = image && image->size().height > 0 ? 30 * image->size().width / image->size().height : 0;
  auto check = ui::Button::create(ui::ButtonType::Custom, ui::Rect(W - bw - 15, 9, bw, 30));
  // The inverse of the decoding in onClick(ui::Control&).
  check->setTag(indexPath.section * kSectionTagFactor + indexPath.row);
  check->setImage(image, ui::kControlStateNormal);
  addClickTarget(*check, *this, &ContactSelectVC::onClick);
  cell->contentView()->addSubview(check);
  cell->contentView()->addSubview(line(W));
  return cell;
}
