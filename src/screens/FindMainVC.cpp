/*
 * Builds the find tab once: a "发现" header, then a scroll view of rows taken from kRows. Rows whose
 * flag is off are skipped, and each tap is passed on to the delegate.
 */
#include "src/screens/FindMainVC.h"

#include "platform/base/sequence_checker.h"
#include "src/Config/ZQUtil.h"
#include "src/app/widgets/ZQColor.h"
#include "src/screens/PageHeader.h"

namespace {

struct FindRow {
  const char* icon;
  const char* title;
  bool shown;
};

constexpr FindRow kRows[] = {
    {"find_hottask.png", "热门活动", true},
    {"find_signin.png", "每日签到", true},
    {"find_gift.png", "天天抽奖", true},
    {"find_mobilegame.png", "手机游戏", false},
    {"find_downloadapp.png", "装应用得翎豆", false},
    {"find_task.png", "做任务赚翎豆", true},
    {"find_store.png", "翎豆商城", true},
};

}  // namespace

void FindMainVC::onCreate() {
  LW_DCHECK_MAIN_THREAD();
  addPageHeader(*view(), "发现");
  initView();
}

void FindMainVC::initView() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth(), H = ZQUtil::getHeight();
  view()->setBackgroundColor(ZQColor::hex("f0f0f0"));
  _sc = ui::ScrollView::create(ui::Rect(0, 44, W, H - 114));
  _sc->setBackgroundColor(ZQColor::hex("f0f0f0"));
  std::weak_ptr<FindMainVC> self = std::static_pointer_cast<FindMainVC>(shared_from_this());
  auto tap = [self](int tag) {
    if (auto s = self.lock()) s->onClick(tag);
  };
  double y = 0;
  // A row's tag is 1000 plus its index in kRows, so hidden rows leave gaps in the tags. Rows are
  // 60 high, with 10 more after index 2. With the five rows shown, the content height is 5 × 60 +
  // 10 = 310.
  for (int i = 0; i < 7; ++i) {
    if (!kRows[i].shown) continue;
    _sc->addSubview(makeListRow(y, 1000 + i, kRows[i].icon, kRows[i].title, false, self, tap));
    y += 60;
    if (i == 2) y += 10;
  }
  _sc->setContentSize(ui::Size{W, y});
  view()->addSubview(_sc);
}

void FindMainVC::onClick(int tag) {
  LW_DCHECK_MAIN_THREAD();
  if (auto d = delegate()) d->startActivityFromFindMainVC(tag);
}
