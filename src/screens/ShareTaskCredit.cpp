#include "src/screens/ShareTaskCredit.h"

#include <algorithm>

#include "platform/base/format.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "src/Config/UserManager.h"
#include "src/Config/ZQNetWork.h"
#include "src/Config/ZQUtil.h"
#include "src/QQApi/QQApiInterfaceObject.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/ZqUtils/ZQDate.h"
#include "src/app/base/ZQToast.h"
#include "src/app/request/JsonResult.h"
#include "src/app/request/Request.h"
#include "src/models/User.h"
#include "src/screens/ConnectRoad.h"
#include "src/screens/ShareTaskVC.h"
#include "src/wechat/WXApiObject.h"

namespace {

// Posted by the app delegate with a kit's answer as the object.
constexpr const char* kShareCallbackName = "Notif_msg_sharecallback";
constexpr const char* kTaskKey = "task";
constexpr const char* kUserKey = "user";
// The tasks a share earns.
constexpr int kShareTasks[] = {TaskTypeWeiboShare, TaskTypeWeChatShare, TaskTypeQQShare};

constinit base::SharedInstance<ShareTaskCredit> gCredit{
    [](ShareTaskCredit& old) { base::NotificationCenter::defaultCenter().removeObserver(&old); }};

// A stored whole number above nothing, never a flag or a text.
std::optional<int64_t> positive(const base::Value& v) {
  if (!v.isInteger() || v.longLongValue() <= 0) return std::nullopt;
  return v.longLongValue();
}

// The credit of the answer's request when it names `expected` (the task of the answer's kit) and the user
// who shared.
std::optional<OwedCredit> named(const std::shared_ptr<base::Dictionary>& info, int expected) {
  if (!info) return std::nullopt;
  const base::Value& task = info->valueForKey(kTaskKey);
  if (!task.isNumber() || task.isBool() || task.intValue() != expected) return std::nullopt;
  auto user = positive(info->valueForKey(kUserKey));
  if (!user) return std::nullopt;
  return OwedCredit{expected, *user, OwedCredits::today()};
}

void toast(const std::string& text) {
  ZQToast::showText(text, ui::Application::sharedApplication().keyWindow());
}

}  // namespace

void ShareTaskCredit::start() {
  LW_DCHECK_MAIN_THREAD();
  bool made = false;
  auto credit = gCredit.get([&] {
    made = true;
    return std::make_shared<ShareTaskCredit>();
  });
  if (!made) return;
  credit->request_ = Request::create();
  credit->completeName_ = ZQUtil::NotificationName(
      kNotifRequestShareComplete, static_cast<long>(reinterpret_cast<intptr_t>(credit.get())));
  std::weak_ptr<ShareTaskCredit> weak = credit;
  auto deliver = [weak](const base::Notification& n) {
    if (auto c = weak.lock()) c->receive(n);
  };
  auto& center = base::NotificationCenter::defaultCenter();
  center.addObserver(credit, kShareCallbackName, base::Value(), deliver);
  for (int task : kShareTasks) center.addObserver(credit, credit->completeName(task), base::Value(), deliver);
  center.addObserver(credit, ui::kApplicationDidBecomeActiveNotification, base::Value(), deliver);
  center.addObserver(credit, kNetworkStatusChangedNotification, base::Value(), deliver);
  // What an earlier run was owed and could not tell (a failure, a cut, the app ended before the call).
  credit->sendDue(std::nullopt);
}

std::shared_ptr<base::Dictionary> ShareTaskCredit::shareUserInfo(int taskType) {
  LW_DCHECK_MAIN_THREAD();
  auto info = base::Dictionary::create({{kTaskKey, taskType}});
  if (auto user = UserManager::sharedManager()->getCurrentUser(); user && user->userId() > 0)
    info->setObject(base::Value(static_cast<int64_t>(user->userId())), base::Value(kUserKey));
  return info;
}

std::optional<OwedCredit> ShareTaskCredit::creditFor(const base::Value& answer) {
  LW_DCHECK_MAIN_THREAD();
  if (auto wx = answer.as<SendMessageToWXResp>())
    return wx->errCode == 0 ? named(wx->requestUserInfo, TaskTypeWeChatShare) : std::nullopt;
  if (auto qq = answer.as<SendMessageToQQResp>())
    return qq->result == "0" ? named(qq->requestUserInfo, TaskTypeQQShare) : std::nullopt;
  if (auto wb = answer.as<WBSendMessageToWeiboResponse>())
    return wb->statusCode == WBResponseStatusSuccess ? named(wb->requestUserInfo, TaskTypeWeiboShare)
                                                     : std::nullopt;
  return std::nullopt;
}

std::string ShareTaskCredit::completeName(int task) const {
  return base::format("%@.%d", completeName_, task);
}

void ShareTaskCredit::sendDue(const std::optional<OwedCredit>& answered) {
  LW_DCHECK_MAIN_THREAD();
  auto user = UserManager::sharedManager()->getCurrentUser();
  if (!user || user->userId() <= 0) return;  // each credit waits for the user who shared
  for (const OwedCredit& credit : OwedCredits::due(user->userId(), OwedCredits::today())) {
    // An answer tells its own credit; the others wait for the launch, return or network change.
    if (answered && !(*answered == credit)) continue;
    const bool justAnswered = answered.has_value();
    if (auto on = sending_.find(credit.task); on != sending_.end()) {
      if (on->second.credit == credit) on->second.answered = on->second.answered || justAnswered;
      continue;
    }
    sending_[credit.task] = {credit, justAnswered};
    // Told again at every launch, return and network change until the campaign answers for it: the
    // campaign counts a task once per user and day, so a call it already acted on (its answer cut on
    // the way back) earns nothing twice, only its "already done" answer, which settles the credit.
    request_->shareComplete(completeName(credit.task), base::format("%d", credit.task), base::format("%d", 1),
                            ShareTaskVC::identify(ZQDate::currentTimeMillis(), user->userId()));
  }
}

void ShareTaskCredit::receive(const base::Notification& n) {
  LW_DCHECK_MAIN_THREAD();
  if (n.name == kShareCallbackName) {
    auto credit = creditFor(n.object);
    if (!credit) return;
    // Kept before the campaign is told: a cut, a failure or the app's end cannot lose it.
    OwedCredits::owe(*credit);
    return sendDue(credit);
  }
  if (n.name == ui::kApplicationDidBecomeActiveNotification || n.name == kNetworkStatusChangedNotification)
    return sendDue(std::nullopt);
  auto on = std::find_if(sending_.begin(), sending_.end(),
                         [&](const auto& entry) { return n.name == completeName(entry.first); });
  if (on == sending_.end()) return;
  const Sending sent = on->second;
  sending_.erase(on);
  auto r = n.object.as<JsonResult>();
  // The campaign's answer names the points the task earned: some, or none when it was already done that
  // day. Any other success (a body without them, a page on the way) settles nothing and the credit is
  // told again.
  const base::Value integral =
      ConnectRoad::succeeded(r) && r->data().isDictionary() ? r->data()["integral"] : base::Value();
  if (integral.isInteger()) {
    OwedCredits::settle(sent.credit);
    if (integral.intValue() != 0) {
      ui::AlertView::create("分享成功", base::format("您已经获得了%@翎豆", integral), {}, "确定")->show();
      return toast("分享成功");
    }
    if (!sent.answered) return;
    if (r->message() && !r->message()->empty()) return toast(*r->message());
  }
  if (sent.answered) toast("分享失败");
}
