/*
 * Runs the SMS invite flow. SMSInviteVC collects phone numbers in _dataArr, either typed into an
 * alert or picked on the contact screen, shows them through Invitees::layOut and sends them with
 * Request::invite. The answer arrives as a notification whose name is built from this screen's
 * address, and receivesMessage then pushes InviteSuccessVC with the same array or shows a toast.
 * Each entry is either a plain phone string or a one-entry dictionary mapping a contact key to its
 * phone. The picked keys are also kept in SystemManager's selection, which deletions and
 * contactSelectComplete keep in step.
 */
#include "src/screens/SMSInviteVC.h"

#include "platform/base/format.h"
#include "platform/base/sequence_checker.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "src/Config/SystemManager.h"
#include "src/Config/ZQUtil.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/app/base/ZQToast.h"
#include "src/app/request/JsonResult.h"
#include "src/app/request/Request.h"
#include "src/app/widgets/ZQColor.h"
#include "src/app/widgets/ZQFont.h"
#include "src/app/widgets/ZQSize.h"
#include "src/screens/ConnectRoad.h"
#include "src/screens/ControlTarget.h"

namespace {

// Both source buttons share kSourceTag, so onClick tells them apart by comparing their title with
// these texts.
constexpr const char* kAddNumber = "添加手机号码";
constexpr const char* kFromContacts = "通讯录选择";

// The one entry of a picked contact.
std::optional<std::pair<std::string, std::string>> pickedEntry(const base::Value& invitee) {
  // Gives nothing for a plain phone string or for a dictionary with any other number of entries.
  const base::Dictionary* d = invitee.dictionary();
  if (!d || d->count() != 1) return std::nullopt;
  const base::Value key = d->allKeys().front();
  return std::make_pair(key.str(), d->valueForKey(key.str()).str());
}

}  // namespace

namespace Invitees {

// A picked contact shows as its name and number separated by three spaces; a typed number shows as
// it is.
std::string text(const base::Value& invitee) {
  if (auto picked = pickedEntry(invitee))
    return base::format("%@   %@", ContactKey::nameOf(picked->first), picked->second);
  return invitee.str();
}

std::string phone(const base::Value& invitee) {
  if (auto picked = pickedEntry(invitee)) return picked->second;
  return invitee.str();
}

void layOut(ui::ScrollView& sc, const base::Array& list,
            const std::function<void(ui::View& row, size_t index)>& decorate) {
  // Removes the old rows and places a new row 40 high every 50 points; the third row (k 2) sits at
  // y 100. The content height is 50 per entry, so three entries give 150. decorate adds
  // row-specific controls before the row is added.
  const double W = ZQUtil::getWidth();
  auto old = sc.subviews();
  for (auto it = old.rbegin(); it != old.rend(); ++it) (*it)->removeFromSuperview();
  for (size_t k = 0; k < list.count(); ++k) {
    auto row = ui::View::create(ui::Rect(12, 50.0 * static_cast<double>(k), W - 24, 40));
    row->setBackgroundColor(ZQColor::hex("e3e3e3"));
    row->layer().cornerRadius = 3;
    auto label = ui::Label::create(ui::Rect(0, 0, W - 24, 40));
    label->setFont(ui::Font::systemFontOfSize(14));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setText(text(list.objectAtIndex(k)));
    row->addSubview(label);
    if (decorate) decorate(*row, k);
    sc.addSubview(row);
  }
  sc.setContentSize(ui::Size{W, 50.0 * static_cast<double>(list.count())});
}

}  // namespace Invitees

SMSInviteVC::~SMSInviteVC() {
  // The observer was registered with a pointer to this, so removing by this drops it.
  base::NotificationCenter::defaultCenter().removeObserver(this);
}

std::string SMSInviteVC::notificationName() const {
  // The name includes this screen's address, so two invite screens never handle each other's
  // answers.
  return ZQUtil::NotificationName(kNotifRequestInvite, static_cast<long>(reinterpret_cast<intptr_t>(this)));
}

void SMSInviteVC::onCreate() {
  LW_DCHECK_MAIN_THREAD();
  initData();
  initNavBar();
  initView();
}

// Runs before initView and updateView, which both use _request and _dataArr.
void SMSInviteVC::initData() {
  LW_DCHECK_MAIN_THREAD();
  _request = Request::create();
  _dataArr = base::Array::create();
  std::weak_ptr<SMSInviteVC> self = std::static_pointer_cast<SMSInviteVC>(shared_from_this());
  // The observer pointer shares the screen's ownership but points at this, the same address the
  // destructor passes to removeObserver.
  auto observer = std::shared_ptr<const void>(shared_from_this(), static_cast<const void*>(this));
  base::NotificationCenter::defaultCenter().addObserver(observer, notificationName(), base::Value(),
                                                        [self](const base::Notification& n) {
                                                          // After the screen is released the lock fails and
                                                          // the notification is ignored.
                                                          if (auto s = self.lock()) s->receivesMessage(n);
                                                        });
}

void SMSInviteVC::initNavBar() {
  LW_DCHECK_MAIN_THREAD();
  initNavbar();
  _navBar->setLeftTitle(ZQFont::kBackGlyph);
  _navBar->setMiddleTitle("选择联系人");
}

void SMSInviteVC::initView() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth(), H = ZQUtil::getHeight();
  view()->setBackgroundColor(ZQColor::hex("35cdef"));
  auto bar = ui::View::create(ui::Rect(0, 64, W, 50));
  bar->setBackgroundColor(ZQColor::hex("ffffff"));
  view()->addSubview(bar);
  const char* titles[] = {kAddNumber, kFromContacts};
  // The two source buttons split the bar in half and share one tag. Their visible text comes from
  // the label laid over them, while onClick reads the button title.
  for (int i = 0; i < 2; ++i) {
    auto b = ui::Button::create(ui::ButtonType::Custom, ui::Rect(i * W / 2, 0, W / 2, 50));
    b->setTag(kSourceTag);
    b->setTitle(std::string(titles[i]), ui::kControlStateNormal);
    b->setTitleColor(ZQColor::hex("00ffffff"), ui::kControlStateNormal);
    addClickTarget(*b, *this, &SMSInviteVC::onClick);
    auto label = ui::Label::create(ui::Rect(0, 0, W / 2 - 30, 50));
    label->setText(titles[i]);
    label->setTextAlignment(ui::TextAlignment::Center);
    b->addSubview(label);
    auto arrow = ui::ImageView::create(ui::Rect(W / 2 - 30, 17, 16, 16));
    arrow->setImage(ui::Image::imageNamed("item_arrow.png"));
    b->addSubview(arrow);
    // Only the left button gets the divider, placed at its right edge.
    if (i == 0) {
      auto divider = ui::View::create(ui::Rect(W / 2 - 0.7, 5, 0.7, 40));
      divider->setBackgroundColor(ZQColor::hex("d6d6d6"));
      b->addSubview(divider);
    }
    bar->addSubview(b);
  }
  auto panel = ui::View::create(ui::Rect(0, 114, W, H - 114));
  panel->setBackgroundColor(ZQColor::hex("f0f0f0"));
  view()->addSubview(panel);

  _titleLb = ui::Label::create(ui::Rect(0, 114, W, 60));
  _titleLb->setText("请选择联系人");
  _titleLb->setFont(ui::Font::systemFontOfSize(18));
  _titleLb->setTextAlignment(ui::TextAlignment::Center);
  _titleLb->setTextColor(ZQColor::hex("444444"));
  view()->addSubview(_titleLb);

  const std::string tip = "请选择或添加手机号码以发出邀请";
  // The tip label's height is measured for its text at 14 points over the full width.
  _tipLb = ui::Label::create(ui::Rect(0, 174, W, ZQSize::getFontSize(14, tip, W).height));
  _tipLb->setText(tip);
  _tipLb->setFont(ui::Font::systemFontOfSize(14));
  _tipLb->setTextAlignment(ui::TextAlignment::Center);
  _tipLb->setTextColor(ZQColor::hex("444444"));
  view()->addSubview(_tipLb);

  // The scroll view starts where the tip label does; the tip is hidden whenever there are
  // invitees.
  _sc = ui::ScrollView::create(ui::Rect(0, 174, W, H - 284));
  view()->addSubview(_sc);

  // The invite button starts grey and stays tappable; updateView recolours it, and onClick shows a
  // toast when the list is empty.
  _operateBt = ui::Button::create(ui::ButtonType::Custom, ui::Rect(15, H - 90, W - 30, 40));
  _operateBt->setBackgroundColor(ZQColor::hex("d5d5d5"));
  _operateBt->setTag(kInviteTag);
  _operateBt->setTitle(std::string("立即邀请"), ui::kControlStateNormal);
  _operateBt->setTitleColor(ZQColor::hex("ffffff"), ui::kControlStateNormal);
  _operateBt->layer().cornerRadius = 5;
  addClickTarget(*_operateBt, *this, &SMSInviteVC::onClick);
  view()->addSubview(_operateBt);

  auto note = ui::Label::create(ui::Rect(0, H - 50, W, 50));
  note->setText("邀请后，系统将通过短信通知邀请人");
  note->setFont(ui::Font::systemFontOfSize(14));
  note->setTextColor(ZQColor::hex("444444"));
  note->setTextAlignment(ui::TextAlignment::Center);
  view()->addSubview(note);
}

void SMSInviteVC::updateView() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth();
  // With no invitees, the rows are cleared, the tip shows again and the button goes back to grey.
  if (_dataArr->count() == 0) {
    auto old = _sc->subviews();
    for (auto it = old.rbegin(); it != old.rend(); ++it) (*it)->removeFromSuperview();
    _titleLb->setText("请选择联系人");
    _tipLb->setHidden(false);
    _operateBt->setBackgroundColor(ZQColor::hex("d5d5d5"));
    return;
  }
  _titleLb->setText("已选择的联系人");
  _tipLb->setHidden(true);
  _operateBt->setBackgroundColor(ZQColor::hex("35cdfe"));
  // Each row gets a delete button tagged kDeleteTag plus its index. Every removal rebuilds all
  // rows, so the tags keep matching the indices: after deleting index 1 of 3, the former index 2
  // is rebuilt with tag kDeleteTag + 1.
  Invitees::layOut(*_sc, *_dataArr, [&](ui::View& row, size_t k) {
    auto del = ui::Button::create(ui::ButtonType::Custom, ui::Rect(W - 64, 0, 40, 40));
    del->setImage(ui::Image::imageNamed("icon_delete2.png"), ui::kControlStateNormal);
    del->setImageEdgeInsets({10, 10, 10, 10});
    del->setTag(kDeleteTag + static_cast<int>(k));
    addClickTarget(*del, *this, &SMSInviteVC::onClick);
    row.addSubview(del);
  });
}

void SMSInviteVC::onClick(TitleBar&, int tag) {
  LW_DCHECK_MAIN_THREAD();
  if (tag != 1) return;
  if (auto nav = navigationController()) nav->popViewController(true);
}

void SMSInviteVC::onClick(ui::Control& sender) {
  LW_DCHECK_MAIN_THREAD();
  const int tag = sender.tag();
  if (tag == kInviteTag) {
    // Nothing is sent for an empty list.
    if (_dataArr->count() == 0) return ZQToast::showText("您还没有添加选择联系人", view()->window());
    auto phones = base::Array::create();
    for (size_t i = 0; i < _dataArr->count(); ++i)
      phones->addObject(base::Value(Invitees::phone(_dataArr->objectAtIndex(i))));
    // The loading view stays up until receivesMessage pops it.
    pushLoadView("");
    auto text = JSONCodecSerializing::JSONString(base::Value(phones));
    // The request is sent with "[]" if the phones cannot be serialised.
    _request->invite(notificationName(), text.value_or("[]"), _actId);
    return;
  }
  if (tag == kSourceTag) {
    auto button = dynamic_cast<ui::Button*>(&sender);
    const std::string title = button ? button->titleForState(ui::kControlStateNormal).value_or("") : "";
    if (title == kAddNumber) {
      auto alert = ui::AlertView::create("请输入被邀请人的手机号码", "", selfAs<ui::AlertViewDelegate>(),
                                         "取消", {"确定"});
      alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
      // The text field is kept so alertViewClickedButtonAtIndex can read the number typed.
      _phoneTf = alert->textFieldAtIndex(0);
      if (_phoneTf) _phoneTf->setKeyboardType(ui::KeyboardType::NumberPad);
      alert->show();
    } else if (title == kFromContacts) {
      if (auto nav = navigationController()) {
        auto picker = std::make_shared<ContactSelectVC>();
        // The picker reports back through contactSelectComplete.
        picker->setDelegate(selfAs<ContactSelectVCDelegate>());
        nav->pushViewController(picker, true);
      }
    }
    return;
  }
  if (tag >= kDeleteTag) {
    const size_t k = static_cast<size_t>(tag - kDeleteTag);
    // A tag beyond the current list is ignored.
    if (k >= _dataArr->count()) return;
    const base::Value invitee = _dataArr->objectAtIndex(k);
    // A picked contact is also removed from SystemManager's selection, so the next pick does not
    // add it back.
    if (auto picked = pickedEntry(invitee)) {
      auto current = SystemManager::sharedManager()->getSelectContact();
      auto selection = current ? current->mutableCopy() : base::Array::create();
      selection->removeObject(base::Value(picked->first));
      SystemManager::sharedManager()->setSelectContact(selection);
    }
    // Removes every entry equal to the invitee.
    _dataArr->removeObject(invitee);
    updateView();
  }
}

void SMSInviteVC::alertViewClickedButtonAtIndex(ui::AlertView&, int buttonIndex) {
  LW_DCHECK_MAIN_THREAD();
  // Index 1 is the "确定" button; index 0 is the cancel button.
  if (buttonIndex != 1) return;
  const std::string text = _phoneTf ? _phoneTf->text() : std::string();
  if (text.empty()) return ZQToast::showText("手机号码不能为空", view()->window());
  if (!ZQUtil::isValidMobile(text)) return ZQToast::showText("请输入正确的手机号码", view()->window());
  // A number already in the list is not added twice.
  if (!_dataArr->containsObject(base::Value(text))) _dataArr->addObject(base::Value(text));
  updateView();
}

void SMSInviteVC::contactSelectComplete(const std::shared_ptr<base::Dictionary>& contacts) {
  LW_DCHECK_MAIN_THREAD();
  // A null book is treated as an empty one, so every pick is kept.
  _contactDic = contacts ? contacts : base::Dictionary::create();
  auto selection = SystemManager::sharedManager()->getSelectContact();
  std::vector<base::Value> chosen;
  if (selection) {
    for (size_t i = 0; i < selection->count(); ++i) {
      const std::string key = selection->objectAtIndex(i).str();
      const base::Value* phone = _contactDic->objectForKey(key);
      // A ticked key missing from the book adds nothing.
      if (!phone) continue;
      chosen.push_back(base::Value(base::Dictionary::create({{base::Value(key), *phone}})));
    }
  }
  // An entry with the same key and number is already present and is skipped. If the book now has a
  // new number for a key, the new entry is added here and the old one is removed below.
  for (const auto& c : chosen)
    if (!_dataArr->containsObject(c)) _dataArr->addObject(c);
  // A pick goes when it was unticked, or when the book now gives its contact another number; a book
  // that did not answer (or answered nothing) drops no pick.
  for (size_t i = _dataArr->count(); i-- > 0;) {
    // The loop walks backwards so a removal does not shift entries it has yet to visit.
    auto picked = pickedEntry(_dataArr->objectAtIndex(i));
    if (!picked) continue;
    const bool ticked = selection && selection->containsObject(base::Value(picked->first));
    const base::Value* phone = _contactDic->objectForKey(picked->first);
    if (!ticked || (phone && phone->str() != picked->second)) _dataArr->removeObjectAtIndex(i);
  }
  updateView();
}

void SMSInviteVC::receivesMessage(const base::Notification& n) {
  LW_DCHECK_MAIN_THREAD();
  // Ignores any notification not meant for this screen.
  if (n.name != notificationName()) return;
  popLoadView();
  auto r = n.object.as<JsonResult>();
  // On success, the success screen gets this screen's own array, so it lists exactly the numbers
  // sent.
  if (ConnectRoad::succeeded(r)) {
    if (auto nav = navigationController())
      nav->pushViewController(std::make_shared<InviteSuccessVC>(_dataArr), true);
    return;
  }
  ZQToast::showText("邀请失败", view()->window());
}

void InviteSuccessVC::onCreate() {
  LW_DCHECK_MAIN_THREAD();
  initView();
}

// The icon and heading are centred as one pair, 25 for the icon plus a 10 gap before the text.
// With W 320 and tw 108, the icon sits at x 88.5 and the heading at 123.5.
void InviteSuccessVC::initView() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth(), H = ZQUtil::getHeight();
  view()->setBackgroundColor(ZQColor::hex("f4f4f4"));
  const std::string heading = "您已成功邀请";
  const double tw = ZQSize::getFontSize(18, heading, W).width;
  auto icon = ui::ImageView::create(ui::Rect(W / 2 - (tw + 35) / 2, 67.5, 25, 25));
  icon->setImage(ui::Image::imageNamed("find_invite_ok"));
  view()->addSubview(icon);
  auto label = ui::Label::create(ui::Rect(icon->frame().origin.x + 35, 40, tw, 80));
  label->setText(heading);
  label->setFont(ui::Font::boldSystemFontOfSize(18));
  view()->addSubview(label);
  _sc = ui::ScrollView::create(ui::Rect(0, 120, W, H - 200));
  view()->addSubview(_sc);
  // Rows are laid out without a decorate call, so they have no delete buttons.
  if (_dataArr && _dataArr->count() > 0) Invitees::layOut(*_sc, *_dataArr, {});
  backBt_ = ui::Button::create(ui::ButtonType::Custom, ui::Rect(13, H - 80, W - 26, 46));
  backBt_->layer().cornerRadius = 5;
  backBt_->setBackgroundColor(ZQColor::hex("35cdef"));
  backBt_->setTitle(std::string("返回本活动"), ui::kControlStateNormal);
  addClickTarget(*backBt_, *this, &InviteSuccessVC::onClick);
  view()->addSubview(backBt_);
}

void InviteSuccessVC::onClick(ui::Control&) {
  LW_DCHECK_MAIN_THREAD();
  auto nav = navigationController();
  if (!nav) return;
  const auto& stack = nav->viewControllers();
  // With fewer than three screens on the stack, it returns to the root. Otherwise it returns to
  // the second screen: from root, activity, invite and success, it goes back to the activity at
  // index 1.
  if (stack.size() < 3) {
    nav->popToRootViewController(true);
  } else {
    nav->popToViewController(stack[1], true);
  }
}
