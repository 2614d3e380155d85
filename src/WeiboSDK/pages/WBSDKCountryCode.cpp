/*
 * Builds the country entries and the phone-country button of the SMS log-in. The pinyin helpers
 * turn a name into lower-case initials, and create stores them on each entry as sortName and
 * sortSectionName. The button's constructor selects the first common entry, reads the SIM's
 * country code and the bundle's JSON list, and moves the selection to the list entry for that
 * code. It then groups the list into sections by initial, sorts each section by Chinese collation,
 * and puts the common entries first as section zero. setCurrentCoutryCode keeps the two labels in
 * step with the selection.
 */
#include "src/WeiboSDK/pages/WBSDKCountryCode.h"

#include <algorithm>

#include "platform/base/bundle.h"
#include "platform/base/collation.h"
#include "platform/base/files.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/device/environment.h"
#include "platform/ui/image.h"
#include "src/WeiboSDK/core/WBSDKJSONCodec.h"
#include "src/ZqUtils/CNSort.h"

namespace {

constexpr char16_t kFirstIdeograph = 0x4E00;
constexpr char16_t kLastIdeograph = 0x9FA5;
// The largest country list file that is read, in bytes (1 MiB).
constexpr size_t kMaxListBytes = 1 << 20;

bool isIdeograph(char16_t u) {
  return u >= kFirstIdeograph && u <= kLastIdeograph;
}

}  // namespace

std::optional<std::string> wbsdk_firstPinyinLetter(const std::string& s) {
  if (s.empty()) return std::nullopt;
  // Only the first UTF-16 unit counts, so a character outside the basic plane gives its high
  // surrogate, which falls through to "#".
  const char16_t u = base::utf8ToUTF16(s)[0];
  if (isIdeograph(u)) return std::string(1, pinyinFirstLetter(u));
  if (u >= u'A' && u <= u'Z') return std::string(1, static_cast<char>(u - u'A' + 'a'));
  if (u >= u'a' && u <= u'z') return std::string(1, static_cast<char>(u));
  // Digits, punctuation and other scripts land here: "1abc" gives "#", while "Abc" gives "a".
  return "#";
}

std::optional<std::string> wbsdk_firstPinyinLettersOfEachWord(const std::string& s) {
  if (s.empty()) return std::nullopt;
  std::string out;
  for (char16_t u : base::utf8ToUTF16(s)) {
    if (isIdeograph(u))
      out.push_back(pinyinFirstLetter(u));
    else if (u >= u'A' && u <= u'Z')
      out.push_back(static_cast<char>(u - u'A' + 'a'));
    else
      out.push_back(u < 0x80 ? static_cast<char>(u) : '#');
  }
  return out;
}

std::shared_ptr<WBSDKCountryCode> WBSDKCountryCode::create(std::string country, std::string code,
                                                           std::vector<long long> mcc) {
  auto c = std::make_shared<WBSDKCountryCode>();
  // Both sort keys are taken from the name before it is moved; an empty name gives empty keys.
  c->sortName = wbsdk_firstPinyinLettersOfEachWord(country).value_or("");
  c->sortSectionName = wbsdk_firstPinyinLetter(country).value_or("");
  c->country = std::move(country);
  c->code = std::move(code);
  c->mcc = std::move(mcc);
  return c;
}

std::vector<std::shared_ptr<WBSDKCountryCode>> WBSDKCountryCode::objectsWithJSONCountryCodeDictionary(
    const base::Value& v) {
  std::vector<std::shared_ptr<WBSDKCountryCode>> out;
  const base::Dictionary* dict = v.dictionary();
  if (!dict) return out;
  dict->forEach([&](const base::Value& key, const base::Value& value) {
    // A key whose value is nil gives no entry; a value that is no dictionary still gives one, with
    // an empty code and no mcc.
    if (value.isNil()) return;
    std::string code;
    std::vector<long long> mcc;
    if (value.isDictionary()) {
      if (const base::Value& c = value["code"]; c.isString()) code = c.str();
      if (const base::Array* list = value["rule"]["mcc"].array())
        for (const base::Value& m : *list) mcc.push_back(m.longLongValue());
    }
    // A key that is not a string is named by its description.
    out.push_back(create(key.isString() ? key.str() : key.description(), std::move(code), std::move(mcc)));
  });
  // Sorting by the names' bytes makes the result the same from run to run; the stable sort keeps
  // equal names in the order they were visited.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a->country < b->country; });
  return out;
}

std::vector<std::shared_ptr<WBSDKCountryCode>> WBSDKCountryCode::commonCountryCodes() {
  return {create("中国", "0086", {460}), create("香港地区", "00852", {454}),
          create("澳门地区", "00853", {455}), create("台湾地区", "00886", {466})};
}

bool WBSDKPhoneCountryView::isStringNull(const std::string& s) {
  return s.empty() || s == "(null)" || s == "65535";
}

WBSDKPhoneCountryView::WBSDKPhoneCountryView(ui::Rect frame) : ui::Button(frame, ui::ButtonType::Custom) {
  LW_DCHECK_MAIN_THREAD();
  for (auto [name, state] :
       {std::pair{"WeiboSDK.bundle/images/login_country_background.png", ui::kControlStateNormal},
        std::pair{"WeiboSDK.bundle/images/login_country_background_highlighted.png",
                  ui::kControlStateHighlighted}})
    if (auto image = ui::Image::imageNamed(name)) setBackgroundImage(image->stretchableImage(100, 20), state);
  arrow_ = ui::ImageView::create();
  arrow_->setImage(ui::Image::imageNamed("WeiboSDK.bundle/images/common_icon_arrow.png"));
  addSubview(arrow_);
  for (auto* label : {&_codeLabel, &_countryLabel}) {
    *label = ui::Label::create();
    (*label)->setFont(ui::Font::systemFontOfSize(16));
    (*label)->setTextAlignment(ui::TextAlignment::Center);
    (*label)->setBackgroundColor(ui::Color::clearColor());
    addSubview(*label);
  }

  auto common = WBSDKCountryCode::commonCountryCodes();
  // The first common entry stays selected unless the SIM's code matches an entry of the bundle's
  // list.
  setCurrentCoutryCode(common.front());

  std::string mcc = device::Environment::shared().mobileCountryCode();
  // Without a usable SIM value the code falls back to 460, so the search below still runs.
  if (isStringNull(mcc)) mcc = "460";
  _countryCodeStr = base::Value(mcc).longLongValue();

  std::vector<std::shared_ptr<WBSDKCountryCode>> list;
  const std::string path = base::files::stringByAppendingPathComponent(
      base::Bundle::mainBundle()->bundlePath(), "WeiboSDK.bundle/others/countryList");
  if (base::files::exists(path)) {
    if (auto bytes = base::files::readRegularFile(path, kMaxListBytes)) {
      base::Value decoded = WBSDKJSONCodecDeserializing::weibosdk_objectFromWBSDKJSONData(*bytes);
      if (!decoded.isNil()) list = WBSDKCountryCode::objectsWithJSONCountryCodeDictionary(decoded);
    }
  }
  if (!list.empty()) {
    // A code that parses to 0 leaves the common selection in place; the list is still split into
    // sections.
    if (_countryCodeStr != 0) {
      // A code several entries list (a country and its islands, a country listed with a neighbour's
      // code too) goes to the first entry that lists it first, else to the first that lists it.
      std::shared_ptr<WBSDKCountryCode> listing, first;
      for (const auto& entry : list) {
        // The scan follows the names' byte order. Example: for SIM code 311, A listing {310, 311}
        // becomes listing and B listing {311, 312} becomes first, so B is selected.
        if (std::find(entry->mcc.begin(), entry->mcc.end(), _countryCodeStr) == entry->mcc.end()) continue;
        if (!listing) listing = entry;
        // mcc is not empty here, because find matched, so front() is valid.
        if (entry->mcc.front() == _countryCodeStr) {
          first = entry;
          break;
        }
      }
      if (first || listing) setCurrentCoutryCode(first ? first : listing);
    }
    // Sorted by the per-character initials; the sort is stable, so equal keys keep the byte order
    // of the names.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a->sortName < b->sortName; });
    for (const auto& entry : list) {
      // Sections are runs of equal sortSectionName in sortName order: a new one starts whenever
      // the initial differs from the last entry's.
      if (_countryArray.empty() || _countryArray.back().back()->sortSectionName != entry->sortSectionName)
        _countryArray.emplace_back();
      _countryArray.back().push_back(entry);
    }
    for (auto& section : _countryArray)
      std::stable_sort(section.begin(), section.end(), [](const auto& a, const auto& b) {
        // Within a section, Chinese-locale collation that ignores case replaces the order by
        // initials.
        return base::compareLocalizedCaseInsensitive(a->country, b->country, "zh") < 0;
      });
  }
  // The common entries are always section zero, even when the list is missing or empty.
  _countryArray.insert(_countryArray.begin(), std::move(common));
}

void WBSDKPhoneCountryView::setCurrentCoutryCode(const std::shared_ptr<WBSDKCountryCode>& code) {
  LW_DCHECK_MAIN_THREAD();
  // Setting the same pointer changes nothing; a null pointer clears both labels.
  if (code == currentCoutryCode_) return;
  currentCoutryCode_ = code;
  _codeLabel->setText(code ? code->code : std::string());
  _countryLabel->setText(code ? code->country : std::string());
}

bool WBSDKPhoneCountryView::isPhoneMacthCountry() const {
  LW_DCHECK_MAIN_THREAD();
  if (!currentCoutryCode_) return false;
  const auto& m = currentCoutryCode_->mcc;
  // With the fallback 460 and the first common entry's {460}, this gives true.
  return std::find(m.begin(), m.end(), _countryCodeStr) != m.end();
}

void WBSDKPhoneCountryView::layoutSubviews() {
  LW_DCHECK_MAIN_THREAD();
  ui::Button::layoutSubviews();
  if (!arrow_ || !_codeLabel || !_countryLabel) return;  // still being built
  const ui::Rect b = bounds();
  // Example, for bounds 320 x 44: the arrow sits at x 286, y 16, 12 x 12, which is 22 points in
  // from the right edge.
  arrow_->setFrame(ui::Rect(b.width() - 22 - 12, (b.height() - 12) / 2, 12, 12));
  _codeLabel->setFrame(ui::Rect(0, 0, 92, b.height()));
  // The country label spans from 92 to the arrow, 194 wide in that example; a narrow button clamps
  // the width to 0.
  _countryLabel->setFrame(ui::Rect(92, 0, std::max(0.0, arrow_->frame().x() - 92), b.height()));
}
