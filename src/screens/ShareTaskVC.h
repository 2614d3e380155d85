#pragma once
// ShareTaskVC: the "赚翎豆" screen, the list of tasks by which the user earns points. The list comes
// from the campaign server one second after the view is made; each row leads to the VIP purchase page,
// the invitation screen or a share of the app's download page to Weibo, the WeChat moments or QZone.
//
// The screen credits only the answer to a share it started itself, once: each kit has a pending-share
// record, set by the screen's own share and cleared by the first answer to it (WeChat: a
// SendMessageToWXResp; QQ: a QQ response; Weibo: a response carrying the id of the request sent).
// Answers of another kind, to another share, or when nothing is pending are ignored. A successful
// answer is reported to the campaign server, whose points the screen shows.
//
// The WeChat thumbnail (the service's logo) is fetched without blocking the main thread; the message
// is sent when it came, or without thumbnail when it did not. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/base/collections.h"
#include "platform/base/notification_center.h"
#include "platform/net/url_loader.h"
#include "platform/ui/table_view.h"
#include "src/app/base/BaseViewController.h"

enum TaskType {
  TaskTypeVipPurchase = 2,
  TaskTypeInvite = 3,
  TaskTypeWeiboShare = 4,
  TaskTypeWeChatShare = 5,
  TaskTypeQQShare = 6,
};

class ShareTaskVC : public BaseViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  static constexpr double kRowHeight = 100;

  ~ShareTaskVC() override;

  void onCreate() override;
  // A WeChat share still unanswered when another screen covers the list is given up: WeChat's
  // answers carry nothing that ties them to a request, so a later one belongs to that screen.
  void viewDidDisappear(bool animated) override;
  void initData();
  void initNavBar();
  void initView();
  void requestData();
  void requestComplete(int type, int param);
  using BaseViewController::onClick;
  void onClick(ui::Control& sender);
  void onClick(TitleBar& bar, int tag) override;
  void receivesMessage(const base::Notification& notification);

  void weiboShare();
  void weixinShare();
  void qqShare();

  // The identify field of a share completion: the milliseconds, then the user id, with no separator.
  static std::string identify(int64_t millis, long userId);

  int numberOfRowsInSection(ui::TableView&, int section) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
  std::optional<double> heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) override { return kRowHeight; }

  const std::shared_ptr<ui::TableView>& tableView() const { return _tableView; }
  const std::shared_ptr<base::Array>& dataArr() const { return _dataArr; }
  // The pending shares (for tests and the phone's report).
  bool weChatSharePending() const { return weChatPending_; }
  bool qqSharePending() const { return qqPending_; }
  const std::optional<std::string>& weiboSharePending() const { return weiboPendingId_; }

 private:
  std::string notificationName(const char* base) const;
  void shareCallback(const base::Value& response);
  void toast(const std::string& text);

  std::shared_ptr<ui::TableView> _tableView;
  std::shared_ptr<base::Array> _dataArr;
  bool weChatPending_ = false;
  bool qqPending_ = false;
  std::optional<std::string> weiboPendingId_;
  std::shared_ptr<net::FetchTask> logoTask_;
};
