#pragma once
// WBMessageRegisterViewController: the Weibo kit's log-in by SMS code. The user picks a country,
// types a phone number, asks the Open API host for a code (a 60-second countdown follows before the
// next), types the six digits and submits; the host's answer becomes a WBAuthorizeResponse that
// reaches the app through WBSDKKitState::directlySendResponseToCurrentApp after the screen has gone
// (status 0), or -1 on cancel. The send answer (a key the submit must bring back) is kept in the user
// defaults under "verifyCodeResponse" and merged into every submit.
//
// The calls go to the Open API base URL of the settings (kWeiboOpenApiURLSetting; https in every
// deployment of ours); the agreement and FAQ addresses are settings too. A submit while one is in
// flight is ignored, so exactly one response reaches the app. Phone numbers and codes never reach
// the log. Main thread only; requests hold the screen weakly, so an answer after it is gone is dropped.

#include <memory>
#include <optional>
#include <string>

#include "platform/base/timer.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view_controller.h"
#include "src/WeiboSDK/network/WBHttpRequest.h"
#include "src/WeiboSDK/pages/WBCountryCodeViewController.h"
#include "src/WeiboSDK/widgets/WBSDKLinkAttributedLabel.h"
#include "src/WeiboSDK/widgets/WBSDKProgressHUD.h"
#include "src/WeiboSDK/widgets/WBSDKTextField.h"

inline constexpr const char* kWBVerifyCodeResponseKey = "verifyCodeResponse";
inline constexpr const char* kWBSmsSendPath = "oauth2/sms_authorize/send";
inline constexpr const char* kWBSmsSubmitPath = "oauth2/sms_authorize/submit";
// The FAQ page (the agreement pages' origins are in WBSettingKeys.h).
inline constexpr const char* kWeiboFaqURLSetting = "weibo_sms_faq_url";

// What an answer of the SMS calls means for the screen.
struct WBSmsReply {
  enum class Kind { Ignored, SendError, SendStored, SubmitError, SubmitSuccess };
  Kind kind = Kind::Ignored;
  std::string message;                       // errors: the text shown
  std::shared_ptr<base::Dictionary> answer;  // the answer object (a copy); null when ignored
};

class WBAuthorizeResponse;

class WBMessageRegisterViewController : public ui::ViewController,
                                        public ui::TextFieldDelegate,
                                        public WBHttpRequestDelegate,
                                        public WBCountryCodeViewControllerDelegate {
 public:
  explicit WBMessageRegisterViewController(std::optional<std::string> title = std::nullopt);
  static std::shared_ptr<WBMessageRegisterViewController> create(
      std::optional<std::string> title = std::nullopt) {
    return std::make_shared<WBMessageRegisterViewController>(std::move(title));
  }
  ~WBMessageRegisterViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // ---- Actions
  void getVerifyCode();
  void SendVerify();
  void countryBtnClick();
  void presentedVCBackButtonClicked();
  void keyboardHide();
  void textFieldValueDidChanged(ui::TextField& field);
  void toastDisplayWithMessage(const std::optional<std::string>& message, bool isError);
  bool checkIsPhoneNumber();
  static bool isEmptyOrWhitespace(const std::string& s);
  static bool isPureInt(const std::string& s);
  void changeTime();

  // ---- Delegates
  void textFieldDidBeginEditing(ui::TextField& field) override;
  bool textFieldShouldReturn(ui::TextField& field) override;
  void requestDidFinishLoadingWithResult(WBHttpRequest& request,
                                         const std::optional<std::string>& result) override;
  void requestDidFailWithError(WBHttpRequest& request, const base::ErrorPtr& error) override;
  void countryCodeDidSelect(const std::shared_ptr<WBSDKCountryCode>& code) override;
  void attributedLabelDidSelectLinkWithURL(const std::string& url);

  // Reads an answer: anything but a JSON object is ignored; an object with "error" is an error (a
  // submit's description loses its digits for error code 21331); otherwise the send answer is stored
  // and the submit answer succeeds.
  static WBSmsReply readSmsReply(bool submit, const std::optional<std::string>& text);
  // The status-0 response to a successful submit answer for `phone`, `now` being its arrival.
  static std::shared_ptr<WBAuthorizeResponse> authorizeResponse(const base::Dictionary& answer,
                                                                const base::Value& phone, double now);

  // The addresses the screen uses.
  static std::string sendURL();
  static std::string submitURL();
  static std::string termsLinkURL();
  static std::string privacyLinkURL();

  // ---- State, for the host app and tests
  const std::shared_ptr<ui::ScrollView>& backgroundScrollView() const { return _backgroundScrollView; }
  const std::shared_ptr<WBSDKPhoneCountryView>& countryView() const { return _countryView; }
  const std::shared_ptr<WBSDKTextField>& phoneNumberTextField() const { return _phoneNumberTextField; }
  const std::shared_ptr<WBSDKTextField>& verifyCodeTextField() const { return _verifyCodeTextField; }
  const std::shared_ptr<ui::Label>& toastMessageLabel() const { return _toastMessageLabel; }
  const std::shared_ptr<ui::Button>& loginButton() const { return _loginButton; }
  const std::shared_ptr<ui::Button>& sendVerifyCodeButton() const { return _sendVerifyCodeButton; }
  long resendTime() const { return _resendTime; }
  bool isCountingDown() const { return static_cast<bool>(_resendCodeTimer); }
  const std::shared_ptr<WBSDKProgressHUD>& progressHUD() const { return hud; }
  std::shared_ptr<WBSDKLinkAttributedLabel> stipulationLabel();
  bool isSubmitting() const { return submitting_; }

 private:
  void resizeSendButton();
  void showAlert(const std::string& message);
  void openPage(const std::string& url, const std::string& title);

  std::optional<std::string> initialTitle_;
  std::shared_ptr<ui::ScrollView> _backgroundScrollView;
  std::shared_ptr<ui::Label> tipsLabel;
  std::shared_ptr<WBSDKPhoneCountryView> _countryView;
  std::shared_ptr<ui::ImageView> _textFieldBackgroudImageView;
  std::shared_ptr<WBSDKTextField> _phoneNumberTextField;
  std::shared_ptr<WBSDKTextField> _verifyCodeTextField;
  std::shared_ptr<ui::Label> _toastMessageLabel;
  std::shared_ptr<ui::Button> _loginButton;
  std::shared_ptr<ui::Button> _sendVerifyCodeButton;
  long _resendTime = 0;
  std::shared_ptr<base::Timer> _resendCodeTimer;
  std::shared_ptr<WBSDKProgressHUD> hud;
  std::shared_ptr<WBSDKLinkAttributedLabel> stipulationLabel_;
  std::shared_ptr<WBSDKLinkAttributedLabelDelegate> linkDelegate_;
  bool submitting_ = false;
  // The requests this screen sent: an answer is matched to them, whatever the settings say now.
  std::vector<std::weak_ptr<WBHttpRequest>> sendRequests_;
  std::weak_ptr<WBHttpRequest> submitRequest_;
  bool isSendRequest(const WBHttpRequest& request) const;
};
