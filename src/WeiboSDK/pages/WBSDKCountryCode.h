#pragma once
// The country entries of the Weibo kit's SMS log-in: WBSDKCountryCode (one entry of the bundle's
// "WeiboSDK.bundle/others/countryList" or of the four built-in common ones), the pinyin helpers that
// sort Chinese names, and WBSDKPhoneCountryView, the button that shows the selected country, picks
// it from the SIM's country code and holds the picker's sections. Main thread only (the view).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

// The lower-case pinyin initial of the first character ("#" for anything but an ideograph or an
// ASCII letter); none for an empty string.
std::optional<std::string> wbsdk_firstPinyinLetter(const std::string& s);
// One character per UTF-16 unit: ideographs by their initial, upper-case ASCII letters lowered, other
// ASCII kept, anything else "#"; none for an empty string.
std::optional<std::string> wbsdk_firstPinyinLettersOfEachWord(const std::string& s);

class WBSDKCountryCode {
 public:
  std::string country;
  std::string code;  // "0086"
  std::vector<long long> mcc;
  std::string sortName;
  std::string sortSectionName;

  static std::shared_ptr<WBSDKCountryCode> create(std::string country, std::string code,
                                                  std::vector<long long> mcc);
  // One entry per key of the decoded list whose value is present, in the keys' byte order (a parsed
  // dictionary's own order differs from process to process); anything but a dictionary gives none. A
  // value that is no object gives an entry without code.
  static std::vector<std::shared_ptr<WBSDKCountryCode>> objectsWithJSONCountryCodeDictionary(
      const base::Value& v);
  // The four built-in common entries, new objects each time.
  static std::vector<std::shared_ptr<WBSDKCountryCode>> commonCountryCodes();
};

using WBSDKCountrySections = std::vector<std::vector<std::shared_ptr<WBSDKCountryCode>>>;

class WBSDKPhoneCountryView : public ui::Button {
 public:
  // Builds the button, selects China, reads the SIM's country code and the bundle's list.
  explicit WBSDKPhoneCountryView(ui::Rect frame = {});
  static std::shared_ptr<WBSDKPhoneCountryView> create(ui::Rect frame = {}) {
    return std::make_shared<WBSDKPhoneCountryView>(frame);
  }

  const std::shared_ptr<WBSDKCountryCode>& currentCoutryCode() const { return currentCoutryCode_; }
  void setCurrentCoutryCode(const std::shared_ptr<WBSDKCountryCode>& code);
  const WBSDKCountrySections& countryArray() const { return _countryArray; }
  long long countryCodeStr() const { return _countryCodeStr; }
  bool isPhoneMacthCountry() const;
  const std::shared_ptr<ui::Label>& codeLabel() const { return _codeLabel; }
  const std::shared_ptr<ui::Label>& countryLabel() const { return _countryLabel; }

  // nil, the empty string, "(null)" and "65535" (no SIM) count as no value.
  static bool isStringNull(const std::string& s);
  void layoutSubviews() override;

 private:
  long long _countryCodeStr = 0;
  WBSDKCountrySections _countryArray;
  std::shared_ptr<WBSDKCountryCode> currentCoutryCode_;
  std::shared_ptr<ui::Label> _codeLabel, _countryLabel;
  std::shared_ptr<ui::ImageView> arrow_;
};
