/*
 * Builds the user tab's list of rows inside one scroll view and forwards taps to the delegate.
 * initView creates the scroll view once and refills it on each later call, showing rows marked
 * needsNode only while hasProxyNode holds. updateView then writes the account into the first row's
 * label.
 */
#include "src/screens/UserMainVC.h"

#include "platform/base/sequence_checker.h"
#include "src/Config/SystemManager.h"
#include "src/Config/UserManager.h"
#include "src/Config/ZQUtil.h"
#include "src/app/widgets/ZQColor.h"
#include "src/screens/PageHeader.h"

namespace {

struct UserRow {
  const char* icon;
  const char* title;
  bool needsNode;
};

constexpr UserRow kRows[] = {
    {"user_avatar.png", "未登录", false},    {"user_vip.png", "会员购买", true},
    {"user_recharge.png", "快速充值", true}, {"user_mycore.png", "我的翎豆", true},
    {"user_service.png", "客服支持", false}, {"user_setting.png", "关       于", false},
    {"user_help.png", "帮       助", false},
};

// "default-node" stands for no particular node.
bool hasProxyNode() {
  auto node = SystemManager::sharedManager()->getProxyNode();
  return node && *node != "default-node";
}

}  // namespace

void UserMainVC::onCreate() {
  LW_DCHECK_MAIN_THREAD();
  addPageHeader(*view(), "我的");
  initView();
}

void UserMainVC::onResume() {
  LW_DCHECK_MAIN_THREAD();
  initView();
  updateView();
}

void UserMainVC::initView() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth(), H = ZQUtil::getHeight();
  view()->setBackgroundColor(ZQColor::hex("f0f0f0"));
  if (!_sc) {
    _sc = ui::ScrollView::create(ui::Rect(0, 44, W, H - 114));
    _sc->setBackgroundColor(ZQColor::hex("f0f0f0"));
    view()->addSubview(_sc);
  } else {
    // The subviews are copied into rows before removal, since removing a row changes the scroll
    // view's own list.
    auto rows = _sc->subviews();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) (*it)->removeFromSuperview();
  }
  // Rows hold the screen weakly, so a tap after the screen is gone does nothing.
  std::weak_ptr<UserMainVC> self = std::static_pointer_cast<UserMainVC>(shared_from_this());
  auto tap = [self](int tag) {
    if (auto s = self.lock()) s->onClick(tag);
  };
  const bool all = hasProxyNode();
  double y = 0;
  // Each shown row is 60 tall, with a 10 gap after row 0 and after row 3, even when row 3 is
  // hidden. Without a node, rows 0, 4, 5 and 6 sit at 0, 80, 140 and 200 and the content is 260
  // tall. With a node, all seven rows end at 440.
  for (int i = 0; i < 7; ++i) {
    if (all || !kRows[i].needsNode) {
      _sc->addSubview(makeListRow(y, 1000 + i, kRows[i].icon, kRows[i].title, i == 1 || i == 4, self, tap,
                                  i == 0 ? &_accountLb : nullptr));
      y += 60;
    }
    if (i == 0 || i == 3) y += 10;
  }
  _sc->setContentSize(ui::Size{W, y});
}

void UserMainVC::updateView() {
  LW_DCHECK_MAIN_THREAD();
  if (!_accountLb) return;
  auto manager = UserManager::sharedManager();
  auto user = manager->checkUserIsLogin() ? manager->getCurrentUser() : nullptr;
  _accountLb->setText(user ? user->account().value_or("") : "未登录");
}

void UserMainVC::onClick(int tag) {
  LW_DCHECK_MAIN_THREAD();
  if (auto d = delegate()) d->startActivityFormUserMainVC(tag);
}
