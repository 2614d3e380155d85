#include "src/screens/ShareTaskCredit.h"

#include "platform/base/format.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "src/Config/UserManager.h"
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

constinit base::SharedInstance<ShareTaskCredit> gCredit{
    [](ShareTaskCredit& old) { base::NotificationCenter::defaultCenter().removeObserver(&old); }};

// The task the answer's request named when it is `expected` (the task of the answer's kit).
std::optional<int> named(const std::shared_ptr<base::Dictionary>& info, int expected) {
  if (!info) return std::nullopt;
  const base::Value& task = info->valueForKey(kTaskKey);
  if (!task.isNumber() || task.isBool() || task.intValue() != expected) return std::nullopt;
  return expected;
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
  center.addObserver(credit, credit->completeName_, base::Value(), deliver);
}

std::shared_ptr<base::Dictionary> ShareTaskCredit::shareUserInfo(int taskType) {
  LW_DCHECK_MAIN_THREAD();
  return base::Dictionary::create({{kTaskKey, taskType}});
}

std::optional<int> ShareTaskCredit::creditedTask(const base::Value& answer) {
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

void ShareTaskCredit::receive(const base::Notification& n) {
  LW_DCHECK_MAIN_THREAD();
  if (n.name == kShareCallbackName) {
    auto task = creditedTask(n.object);
    if (!task) return;
    long userId = 0;
    if (auto user = UserManager::sharedManager()->getCurrentUser()) userId = user->userId();
    request_->shareComplete(completeName_, base::format("%d", *task), base::format("%d", 1),
                            ShareTaskVC::identify(ZQDate::currentTimeMillis(), userId));
    return;
  }
  if (n.name != completeName_) return;
  auto r = n.object.as<JsonResult>();
  if (ConnectRoad::succeeded(r) && r->data().isDictionary()) {
    const base::Value integral = r->data()["integral"];
    if (integral.intValue() != 0) {
      ui::AlertView::create("分享成功", base::format("您已经获得了%@翎豆", integral), {}, "确定")->show();
      return toast("分享成功");
    }
    if (r->message() && !r->message()->empty()) return toast(*r->message());
  }
  toast("分享失败");
}
