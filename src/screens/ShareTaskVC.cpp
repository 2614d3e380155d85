/*
 * Shows the tasks that earn points and starts each one. One second after onCreate the list is
 * requested under a name made unique to this screen; the reply replaces _dataArr and reloads the
 * table, whose rows each carry an action button tagged with their row. A tap looks the task up by
 * that tag and, by its type, opens the login or member page, the invitation screen, or one of the
 * three shares. Each share request carries ShareTaskCredit::shareUserInfo, so crediting happens in
 * ShareTaskCredit; this screen only drops its loading view when a kit answers.
 */
#include "src/screens/ShareTaskVC.h"

#include <utility>

#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/settings.h"
#include "platform/base/timer.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "src/Config/UserManager.h"
#include "src/Config/ZQUtil.h"
#include "src/QQApi/QQApi.h"
#include "src/QQApi/QQApiInterface.h"
#include "src/RavuzozOvirIvu_IOS/facade/RezevazOAuth.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/ZqUtils/ZQImage.h"
#include "src/app/base/AppSettings.h"
#include "src/app/base/ZQToast.h"
#include "src/app/request/JsonResult.h"
#include "src/app/request/Request.h"
#include "src/app/widgets/ZQColor.h"
#include "src/app/widgets/ZQFont.h"
#include "src/app/widgets/ZQSize.h"
#include "src/screens/ConnectRoad.h"
#include "src/screens/ControlTarget.h"
#include "src/screens/InviteRegisterVC.h"
#include "src/screens/RecycledCell.h"
#include "src/screens/ShareContent.h"
#include "src/screens/ShareTaskCredit.h"
#include "src/screens/UserLoginVC.h"
#include "src/screens/WebviewVC.h"
#include "src/wechat/WXApi.h"
#include "src/wechat/WXApiObject.h"

namespace {

constexpr const char* kCellIdentifier = "ExampleCell";
// Posted by the app delegate with a kit's answer as the object.
constexpr const char* kShareCallbackName = "Notif_msg_sharecallback";
// Shown while a task picture loads and when the record has none.
constexpr const char* kPlaceholder = "find_task_default";

// The record's value unless it is missing or JSON null.
base::Value entry(const base::Value& task, const char* key) {
  return ZQUtil::isNull(task[key]);
}

// A missing or null flag counts as not done.
bool isComplete(const base::Value& task) {
  const base::Value v = entry(task, "complete");
  return !v.isNil() && v.boolValue();
}

// None for a missing or null field, so the row's value_or default shows instead.
std::optional<std::string> text(const base::Value& task, const char* key) {
  const base::Value v = entry(task, key);
  if (v.isNil()) return std::nullopt;
  return ConnectRoad::textOf(v);
}

}  // namespace

ShareTaskVC::~ShareTaskVC() {
  // Stops a logo fetch that is still running, and its call with it.
  if (logoTask_) logoTask_->cancel();
  // Removes this screen's observers, registered in initData under the address of this object.
  base::NotificationCenter::defaultCenter().removeObserver(this);
  if (_tableView) _tableView->removeFromSuperview();
}

std::string ShareTaskVC::notificationName(const char* base) const {
  // The address suffix keeps the replies meant for two ShareTaskVC screens from reaching each
  // other.
  return ZQUtil::NotificationName(base, static_cast<long>(reinterpret_cast<intptr_t>(this)));
}

void ShareTaskVC::onCreate() {
  LW_DCHECK_MAIN_THREAD();
  initData();
  initNavBar();
  initView();
  std::weak_ptr<ShareTaskVC> self = std::static_pointer_cast<ShareTaskVC>(shared_from_this());
  // Keyed on the screen's lifetime: a screen left within the second never requests.
  base::performAfterDelay(std::weak_ptr<void>(shared_from_this()), 1.0, [self] {
    if (auto s = self.lock()) s->requestData();
  });
}

void ShareTaskVC::initData() {
  LW_DCHECK_MAIN_THREAD();
  _request = Request::create();
  std::weak_ptr<ShareTaskVC> self = std::static_pointer_cast<ShareTaskVC>(shared_from_this());
  // An aliasing pointer: it shares the screen's ownership but points at this, so the observer
  // identity is the same address the destructor removes.
  auto observer = std::shared_ptr<const void>(shared_from_this(), static_cast<const void*>(this));
  auto deliver = [self](const base::Notification& n) {
    if (auto s = self.lock()) s->receivesMessage(n);
  };
  auto& center = base::NotificationCenter::defaultCenter();
  center.addObserver(observer, notificationName(kNotifRequestTask), base::Value(), deliver);
  // Heard only to hide the loading view; ShareTaskCredit listens on the same name for the
  // crediting.
  center.addObserver(observer, kShareCallbackName, base::Value(), deliver);
  _dataArr = base::Array::create();
}

void ShareTaskVC::initNavBar() {
  LW_DCHECK_MAIN_THREAD();
  initNavbar();
  _navBar->setMiddleTitle("赚翎豆");
  _navBar->setLeftTitle(ZQFont::kBackGlyph);
}

void ShareTaskVC::initView() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth(), H = ZQUtil::getHeight();
  view()->setBackgroundColor(ZQColor::hex("35cdef"));
  _tableView = ui::TableView::create(ui::Rect(0, 64, W, H - 64));
  _tableView->setDataSource(selfAs<ui::TableViewDataSource>());
  _tableView->setDelegate(selfAs<ui::TableViewDelegate>());
  _tableView->setSeparatorColor(ui::Color::clearColor());
  _tableView->setBackgroundColor(ZQColor::hex("f0f0f0"));
  _tableView->setRowHeight(kRowHeight);
  view()->addSubview(_tableView);
}

void ShareTaskVC::requestData() {
  LW_DCHECK_MAIN_THREAD();
  // The loading view stays until the task reply arrives, whatever its outcome.
  pushLoadView("");
  _request->task(notificationName(kNotifRequestTask));
}

std::string ShareTaskVC::identify(int64_t millis, long userId) {
  LW_DCHECK_MAIN_THREAD();
  // Milliseconds and user id are written back to back with no separator: 123 and 42 give "12342".
  return base::format("%lld%ld", static_cast<long long>(millis), userId);
}

void ShareTaskVC::onClick(TitleBar&, int tag) {
  LW_DCHECK_MAIN_THREAD();
  // Only tag 1 acts, by popping this screen; other bar taps do nothing.
  if (tag != 1) return;
  if (auto nav = navigationController()) nav->popViewController(true);
}

void ShareTaskVC::toast(const std::string& message) {
  ZQToast::showText(message, view()->window());
}

void ShareTaskVC::onClick(ui::Control& sender) {
  LW_DCHECK_MAIN_THREAD();
  const int row = sender.tag();
  // The tag is the row set in cellForRowAtIndexPath; it is checked against the current list, which
  // a later reply may have made shorter.
  if (row < 0 || static_cast<size_t>(row) >= _dataArr->count()) return;
  const base::Value& task = _dataArr->objectAtIndex(static_cast<size_t>(row));
  // A finished task only shows a toast, whatever its type.
  if (isComplete(task)) return toast("您今天已经完成该任务了！");
  const base::Value type = entry(task, "type");
  // A record without a type does nothing.
  if (type.isNil()) return;
  auto nav = navigationController();
  switch (type.intValue()) {
    case TaskTypeVipPurchase: {
      if (!nav) return;
      // A user who is not logged in goes to the login screen instead; the member page opens on a
      // later tap.
      if (!UserManager::sharedManager()->checkUserIsLogin())
        return nav->pushViewController(std::make_shared<UserLoginVC>(), true);
      auto base = AppSettings::memberBaseURL();
      // Without a member base address the tap does nothing.
      if (!base) return;
      auto web = std::make_shared<WebviewVC>();
      web->setUrl(ZQUtil::Connect(*base, "/app/vip/list"));
      web->setTitle("会员购买");
      return nav->pushViewController(web, true);
    }
    case TaskTypeInvite: {
      if (!nav) return;
      auto invite = std::make_shared<InviteRegisterVC>();
      invite->setActId(3);
      return nav->pushViewController(invite, true);
    }
    case TaskTypeWeiboShare:
      return weiboShare();
    case TaskTypeWeChatShare:
      return weixinShare();
    case TaskTypeQQShare:
      return qqShare();
    default:
      return;
  }
}

void ShareTaskVC::weixinShare() {
  LW_DCHECK_MAIN_THREAD();
  if (!WXApi::isWXAppInstalled()) return toast("您还没有安装微信客户端！");
  if (!WXApi::isWXAppSupportApi()) return toast("您当前的微信版本过低，不支持分享！");
  // A new tap drops an earlier fetch, so only the latest tap sends a message.
  if (logoTask_) logoTask_->cancel();
  std::weak_ptr<ShareTaskVC> self = std::static_pointer_cast<ShareTaskVC>(shared_from_this());
  // The message is built only when the logo arrives or fails, so sending waits up to the logo
  // time-out; without a thumbnail it is still sent.
  logoTask_ = ShareContent::fetchThumbnail([self](std::optional<base::Data> thumbnail) {
    auto s = self.lock();
    if (!s) return;
    // Cleared before sending, so the destructor and the next tap find no task to cancel.
    s->logoTask_.reset();
    auto page = WXWebpageObject::object();
    page->webpageUrl = AppSettings::shareDownloadURL();
    auto message = WXMediaMessage::message();
    message->title = ShareContent::kTitle;
    message->description = ShareContent::kDescription;
    message->mediaObject = page;
    if (thumbnail) message->thumbData = *thumbnail;
    auto req = std::make_shared<SendMessageToWXReq>();
    req->bText = false;
    req->scene = kSceneShareTask;
    req->message = message;
    // Names the task and the user for ShareTaskCredit, which credits the kit's answer.
    req->userInfo = ShareTaskCredit::shareUserInfo(TaskTypeWeChatShare);
    (void)WXApi::sendReq(req);
  });
}

void ShareTaskVC::qqShare() {
  LW_DCHECK_MAIN_THREAD();
  if (!QQApiInterface::isQQInstalled()) return toast("您没有安装QQ！");
  if (!QQApiInterface::isQQSupportApi()) return toast("您当前的QQ版本过低，不支持分享！");
  // Made for the share configuration the kit fetches (the launch registered the kit); it goes at once.
  (void)RezevazOAuth::initWithAppId(base::Settings::shared()->string(kQQAppIdSetting), {});
  // The logo goes by address here; unlike the WeChat share, no thumbnail is fetched.
  auto news = QQApiNewsObject::objectWithPreviewURL(AppSettings::shareDownloadURL(), ShareContent::kTitle,
                                                    ShareContent::kDescription, AppSettings::shareLogoURL());
  auto req = SendMessageToQQReq::reqWithContent(news);
  req->userInfo = ShareTaskCredit::shareUserInfo(TaskTypeQQShare);
  // The client's answer comes back through the app's URL entry.
  const int32_t code = QQApiInterface::SendReqToQZone(req);
  // The kit's return code is only logged; nothing here reacts to it.
  base::logf(base::LogLevel::Info, "code===========%d", code);
}

void ShareTaskVC::weiboShare() {
  LW_DCHECK_MAIN_THREAD();
  if (!WeiboSDK::isWeiboAppInstalled()) return toast("您没有安装微博客户端！");
  if (!WeiboSDK::isCanShareInWeiboAPP()) return toast("您微博客户端版本过低，不能分享！");
  auto request = ShareContent::weiboShareRequest();
  // Merged into the dictionary weiboShareRequest fills, so its own entries stay.
  request->userInfo->addEntriesFromDictionary(*ShareTaskCredit::shareUserInfo(TaskTypeWeiboShare));
  (void)WeiboSDK::sendRequest(request);
}

void ShareTaskVC::receivesMessage(const base::Notification& n) {
  LW_DCHECK_MAIN_THREAD();
  // The answer itself is ShareTaskCredit's.
  if (n.name == kShareCallbackName) return popLoadView();
  auto r = n.object.as<JsonResult>();
  if (n.name == notificationName(kNotifRequestTask)) {
    popLoadView();
    // A failed reply or a body that is not an array keeps the list already shown.
    if (!ConnectRoad::succeeded(r) || !r->data().isArray()) return;
    // A fresh array, so the old list is replaced, not appended to.
    _dataArr = base::Array::create();
    const base::Array& list = *r->data().array();
    for (size_t i = 0; i < list.count(); ++i) _dataArr->addObject(list.objectAtIndex(i));
    _tableView->reloadData();
  }
}

int ShareTaskVC::numberOfRowsInSection(ui::TableView&, int) {
  LW_DCHECK_MAIN_THREAD();
  return _dataArr ? static_cast<int>(_dataArr->count()) : 0;
}

std::shared_ptr<ui::TableViewCell> ShareTaskVC::cellForRowAtIndexPath(ui::TableView& table,
                                                                      ui::IndexPath indexPath) {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth();
  auto cell = recycledCell(table, kCellIdentifier);
  cell->contentView()->setBackgroundColor(ZQColor::hex("f0f0f0"));
  const base::Value& task = _dataArr->objectAtIndex(static_cast<size_t>(indexPath.row));

  auto card = ui::Button::create(ui::ButtonType::Custom, ui::Rect(0, 10, W, 90));
  card->setBackgroundColor(ZQColor::hex("ffffff"));
  cell->contentView()->addSubview(card);

  auto picture = ui::ImageView::create(ui::Rect(12, 12, 99, 66));
  auto placeholder = ui::Image::imageNamed(kPlaceholder);
  // A record with an image address loads it over the placeholder; otherwise the placeholder stays.
  if (auto image = text(task, "image")) {
    WebCache::setImageWithString(*picture, *image, placeholder);
  } else {
    picture->setImage(placeholder);
  }
  card->addSubview(picture);

  // The height of one 16-point line at the title's width, measured on a sample text.
  const double lineHeight = ZQSize::getFontSize(16, std::string("测试"), W - 135).height;
  auto title = ui::Label::create(ui::Rect(123, 12, W - 135, lineHeight));
  title->setFont(ui::Font::systemFontOfSize(16));
  title->setTextColor(ZQColor::hex("444444"));
  title->setText(text(task, "remark").value_or("分享送翎豆"));
  card->addSubview(title);

  auto detail = ui::Label::create(ui::Rect(123, 12, W - 135, 66));
  detail->setTextColor(ZQColor::hex("b5b5b5"));
  detail->setFont(ui::Font::systemFontOfSize(14));
  detail->setLineBreakMode(ui::LineBreakMode::ByWordWrapping);
  detail->setNumberOfLines(0);
  detail->setText(text(task, "name").value_or("详情"));
  card->addSubview(detail);

  const double bw = W - 135;
  auto action = ui::Button::create(ui::ButtonType::Custom, ui::Rect(123, 58, bw, 20));
  // The row index, read back by onClick to find the task.
  action->setTag(indexPath.row);
  addClickTarget(*action, *this, &ShareTaskVC::onClick);
  const bool complete = isComplete(task);
  const std::string status = complete ? "已完成" : "去完成";
  const ui::Size ts = ZQSize::getFontSize(16, status, W);
  // Placed left of the 20-point arrow and centred on the middle (y 10) of the 20-high button: a
  // label 18 high starts at y 1.
  auto statusLabel = ui::Label::create(ui::Rect(bw - ts.width - 20, 10 - ts.height / 2, ts.width, ts.height));
  statusLabel->setText(status);
  statusLabel->setFont(ui::Font::systemFontOfSize(16));
  statusLabel->setTextColor(ZQColor::hex(complete ? "b5b5b5" : "35cdef"));
  action->addSubview(statusLabel);
  auto arrow = ui::ImageView::create(ui::Rect(bw - 20, 0, 20, 20));
  arrow->setImage(ui::Image::imageNamed(complete ? "item_arrow" : "item_arrow_blue"));
  action->addSubview(arrow);
  card->addSubview(action);
  return cell;
}
