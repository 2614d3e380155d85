#pragma once
// WBCountryCodeViewController: the country picker of the SMS log-in. A plain table of the sections it
// is given (the common one first, then one per initial), with headers, a section index and 40-point
// rows; choosing a row tells the delegate (held weakly) and dismisses the picker. Main thread only.

#include <memory>

#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "src/WeiboSDK/pages/WBSDKCountryCode.h"

class WBCountryCodeViewControllerDelegate {
 public:
  virtual ~WBCountryCodeViewControllerDelegate() = default;
  virtual void countryCodeDidSelect(const std::shared_ptr<WBSDKCountryCode>& code) = 0;
};

class WBCountryCodeViewController : public ui::ViewController,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate {
 public:
  static std::shared_ptr<WBCountryCodeViewController> create() {
    return std::make_shared<WBCountryCodeViewController>();
  }
  ~WBCountryCodeViewController() override;

  // Takes the sections (the sections themselves are shared) and builds the table.
  void configData(const WBSDKCountrySections& sections);
  void back();
  const WBSDKCountrySections& countryArray() const { return countryArray_; }
  const std::shared_ptr<ui::TableView>& countryCodeTableView() const { return countryCodeTableView_; }
  void setDelegate(std::weak_ptr<WBCountryCodeViewControllerDelegate> d) { delegate_ = std::move(d); }

  void viewDidLoad() override;

  // The table's data source and delegate.
  int numberOfSectionsInTableView(ui::TableView&) override;
  int numberOfRowsInSection(ui::TableView&, int section) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
  std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override;
  std::optional<double> heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) override { return 40; }
  std::optional<double> heightForHeaderInSection(ui::TableView&, int section) override;
  std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView&, int section) override;
  void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;

 private:
  WBSDKCountrySections countryArray_;
  std::shared_ptr<ui::TableView> countryCodeTableView_;
  std::weak_ptr<WBCountryCodeViewControllerDelegate> delegate_;
};
