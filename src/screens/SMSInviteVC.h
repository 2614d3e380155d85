#pragma once
// SMSInviteVC ("选择联系人"): collects the numbers of an SMS invitation, typed in through an alert or
// ticked in the contact picker, and sends them to the campaign server, whose system sends the SMS.
// An invitee is a typed number (a text) or a picked contact (a one-entry dictionary, contact key →
// number). Deleting a picked contact also unticks it in SystemManager's selection. A good reply opens
// InviteSuccessVC with the list. Main thread only.
//
// InviteSuccessVC: the confirmation with the invited list; "返回本活动" goes back to the screen the
// invitation started from (the second of the stack), or to the root on a short stack.

#include <memory>
#include <string>

#include "platform/base/collections.h"
#include "platform/base/notification_center.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_field.h"
#include "src/app/base/BaseViewController.h"
#include "src/screens/ContactSelectVC.h"

namespace Invitees {

// What a row shows: a typed number as it is; a picked contact as its name, three blanks, its number.
std::string text(const base::Value& invitee);
// The number sent for an invitee.
std::string phone(const base::Value& invitee);
// Lays out one row per invitee in the scroll view (its old rows removed) and sets its content size;
// `decorate` may add to each row (its index given).
void layOut(ui::ScrollView& sc, const base::Array& list,
            const std::function<void(ui::View& row, size_t index)>& decorate);

}  // namespace Invitees

class SMSInviteVC : public BaseViewController, public ContactSelectVCDelegate, public ui::AlertViewDelegate {
 public:
  static constexpr int kSourceTag = -1;
  static constexpr int kInviteTag = 100;
  static constexpr int kDeleteTag = 1000;

  ~SMSInviteVC() override;

  void setActId(int actId) { _actId = actId; }
  int actId() const { return _actId; }

  void onCreate() override;
  void initData();
  void initNavBar();
  void initView();
  void updateView();
  using BaseViewController::onClick;
  void onClick(ui::Control& sender);
  void onClick(TitleBar& bar, int tag) override;
  void alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;
  void contactSelectComplete(const std::shared_ptr<base::Dictionary>& contacts) override;
  void receivesMessage(const base::Notification& notification);

  const std::shared_ptr<base::Array>& dataArr() const { return _dataArr; }
  const std::shared_ptr<ui::ScrollView>& scrollView() const { return _sc; }
  const std::shared_ptr<ui::Label>& titleLabel() const { return _titleLb; }
  const std::shared_ptr<ui::Label>& tipLabel() const { return _tipLb; }
  const std::shared_ptr<ui::Button>& operateButton() const { return _operateBt; }

 private:
  std::string notificationName() const;

  std::shared_ptr<ui::Label> _titleLb;
  std::shared_ptr<ui::Label> _tipLb;
  std::shared_ptr<ui::ScrollView> _sc;
  std::shared_ptr<ui::Button> _operateBt;
  std::shared_ptr<ui::TextField> _phoneTf;
  std::shared_ptr<base::Array> _dataArr;
  std::shared_ptr<base::Dictionary> _contactDic;
  int _actId = 0;
};

class InviteSuccessVC : public BaseViewController {
 public:
  explicit InviteSuccessVC(std::shared_ptr<base::Array> data) : _dataArr(std::move(data)) {}

  void onCreate() override;
  void initView();
  using BaseViewController::onClick;
  void onClick(ui::Control& sender);

  const std::shared_ptr<ui::ScrollView>& scrollView() const { return _sc; }
  const std::shared_ptr<ui::Button>& backButton() const { return backBt_; }

 private:
  std::shared_ptr<base::Array> _dataArr;
  std::shared_ptr<ui::ScrollView> _sc;
  std::shared_ptr<ui::Button> backBt_;
};
