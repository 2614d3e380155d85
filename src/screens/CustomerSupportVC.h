#pragma once
// CustomerSupportVC: customer support ("客服支持") for the service point the phone is connected
// through. Half a second after the view is made it makes sure the device knows its proxy node (the
// configuration server, then the node's own configuration, as the connection screen does), then asks
// the portal for the node's information and shows it: the service point's name and number, the
// service QQ group, the service QQ and phone with QQ and phone buttons and, for a real node, where
// recharge cards are sold. Without any node it shows an error page with a retry button and a button
// that calls the service's customer-service number (AppSettings::customerServicePhone()).
//
// Server texts that go into other apps' URLs are checked: a QQ number must be digits, a phone digits
// with "+", "-" and blanks; anything else opens nothing. The node server's URL is made only from a
// reply that gives both its address and its port.
//
// The screen owns its Request and its views; replies arrive as notifications on the main thread
// under the screen's own names. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/base/notification_center.h"
#include "platform/ui/button.h"
#include "platform/ui/scroll_view.h"
#include "src/app/base/BaseViewController.h"

enum CustomerSupportTag {
  kSupportQQTag = 1000,
  kSupportPhoneTag = 1001,
  kSupportSalePhoneTag = 2000,
  kSupportRetryTag = 3000,
  kSupportServiceNumberTag = 3001,
};

class CustomerSupportVC : public BaseViewController {
 public:
  ~CustomerSupportVC() override;

  void onCreate() override;
  void initData();
  void initView();
  void initNavBar();
  // Overlay and the configuration-server request.
  void request();
  // Rebuilds the page: the information page with a node, the error page without.
  void updateView();
  using BaseViewController::onClick;
  void onClick(ui::Control& sender);
  void onClick(TitleBar& bar, int tag) override;
  void receivesMessage(const base::Notification& notification);

  // The per-screen notification name of a base name.
  std::string notificationName(const char* base) const;
  // The line of a node-information key ("name", "code", ...): its prefix and value or "未知".
  std::string lineFor(const char* key) const;
  // The first entry of a "、"-separated value.
  static std::string firstEntry(const std::string& value);
  // Checks of server texts that go into URLs.
  static bool isQQNumber(const std::string& text);
  static bool isPhoneNumber(const std::string& text);
  // "4008001234" -> "4008-001234".
  static std::string hyphenated(const std::string& number);

  const std::shared_ptr<ui::ScrollView>& scrollView() const { return _sc; }
  const std::shared_ptr<base::Dictionary>& dataDic() const { return _dataDic; }

 private:
  void nodeStep();
  std::shared_ptr<ui::Button> contactButton(ui::Rect frame, int tag, const char* color, const char* image,
                                            const char* title, double insets);
  void addLabel(ui::Rect frame, const std::string& text, double size, const char* color, bool wraps);
  void call(const std::optional<std::string>& number);
  void showCannotDial();

  std::shared_ptr<ui::ScrollView> _sc;
  std::shared_ptr<base::Dictionary> _dataDic;
};
