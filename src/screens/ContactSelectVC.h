#pragma once
// ContactSelectVC ("通信录选择"): ticks phone numbers of the phone's address book for an SMS
// invitation. It asks for access to the address book and waits for the answer without blocking the
// main thread; then it lists one row per phone number, grouped by the initial of the name with a
// section index. The ticked rows' keys live in SystemManager's selection, so they outlast the screen.
// "完成" pops the screen and hands the whole contact dictionary (key → number without "-") to the
// delegate; "取消" only pops it.
//
// A contact key names one number: the contact's name (family name, then given name) and a counter
// running over every number read, kept apart by a separator so that the name keeps all its
// characters, digits at its end included. Names and numbers never go to the log. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "src/app/base/BaseViewController.h"

namespace ContactKey {

// The key of the `counter`-th number read, of a contact of that name.
std::string make(const std::string& name, int counter);
// The name a key was made with.
std::string nameOf(const std::string& key);

}  // namespace ContactKey

class ContactSelectVCDelegate {
 public:
  virtual ~ContactSelectVCDelegate() = default;
  virtual void contactSelectComplete(const std::shared_ptr<base::Dictionary>& contacts) = 0;
};

class ContactSelectVC : public BaseViewController,
                        public ui::TableViewDataSource,
                        public ui::TableViewDelegate {
 public:
  static constexpr double kRowHeight = 48;
  static constexpr int kSectionTagFactor = 100000;

  ~ContactSelectVC() override;

  void onCreate() override;
  void initData();
  void initNavBar();
  void initView();
  // Asks for access; the list is read when the answer arrives on the main loop.
  void getAddressBook();
  void handleData();
  using BaseViewController::onClick;
  void onClick(ui::Control& sender);
  void onClick(TitleBar& bar, int tag) override;

  std::shared_ptr<ContactSelectVCDelegate> delegate() const { return _delegate.lock(); }
  void setDelegate(std::weak_ptr<ContactSelectVCDelegate> delegate) { _delegate = std::move(delegate); }

  int numberOfSectionsInTableView(ui::TableView&) override;
  int numberOfRowsInSection(ui::TableView&, int section) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
  std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override { return _keyArr; }
  std::optional<double> heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) override { return kRowHeight; }
  std::optional<double> heightForHeaderInSection(ui::TableView&, int) override { return kRowHeight; }
  std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView&, int section) override;

  const std::shared_ptr<ui::TableView>& tableView() const { return _tableView; }
  const std::shared_ptr<ui::Label>& tipsLabel() const { return _tipsLb; }
  const std::vector<std::string>& keyArr() const { return _keyArr; }
  const std::vector<std::vector<std::string>>& contactArr() const { return _contactArr; }
  const std::shared_ptr<base::Dictionary>& dataDic() const { return _dataDic; }
  bool answered() const { return answered_; }

 private:
  void readAddressBook(bool granted);

  std::shared_ptr<ui::TableView> _tableView;
  std::shared_ptr<ui::Label> _tipsLb;
  std::vector<std::string> _keyArr;
  std::vector<std::vector<std::string>> _contactArr;
  std::shared_ptr<base::Dictionary> _dataDic;
  int count = 0;
  std::weak_ptr<ContactSelectVCDelegate> _delegate;
  bool answered_ = false;
  // "完成" was tapped before the book answered: the picks are handed over with the answer.
  bool completeWhenAnswered_ = false;
};
