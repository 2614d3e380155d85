#pragma once
// ShareTaskVC: the "赚翎豆" screen, the list of tasks by which the user earns points. The list comes
// from the campaign server one second after the view is made; each row leads to the VIP purchase page,
// the invitation screen or a share of the app's download page to Weibo, the WeChat moments or QZone.
//
// Each share names its task in the request's userInfo, which the kit keeps with the share's wait (across
// a restart) and hands back with the one answer it takes for it; ShareTaskCredit credits that answer,
// wherever the app is then, and shows the campaign server's points.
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
  void initData();
  void initNavBar();
  void initView();
  void requestData();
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

 private:
  std::string notificationName(const char* base) const;
  void toast(const std::string& text);

  std::shared_ptr<ui::TableView> _tableView;
  std::shared_ptr<base::Array> _dataArr;
  std::shared_ptr<net::FetchTask> logoTask_;
};
