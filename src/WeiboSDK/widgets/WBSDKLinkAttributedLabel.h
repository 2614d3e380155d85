#pragma once
// WBSDKLinkAttributedLabel: a label that draws rich text through the platform's text layout, with
// tappable links (added by hand or detected), a strike-out attribute, shrinking to fit, a highlight
// colour, vertical alignment, insets, line spacing, a shadow and truncation of the last visible line.
//
// The label owns its tap recognizer, which takes a touch only where a link lies, so touches elsewhere
// reach the views behind. A tap on a link calls the delegate (held weakly) on the main thread with
// the call that matches the link's type, else its text-checking-result call; a delegate call that is
// not set is not made. Main thread only.
//
// The label posts key-value change notices (base::KeyValueObservable) for "attributedText" (values
// std::optional<ui::RichText>; setting a text equal to the current one posts nothing) and
// "dataDetectorTypes" (values unsigned; every call posts).
//
// The shadow (shadowColor, shadowOffset, shadowRadius) is drawn under the text, blurred by the radius,
// unless the label is highlighted. Strike-outs are drawn by the label through the middle of each
// struck run's box (the run's ascent and descent from its baseline), in the run's colour, as thick as
// the underline of the label's font; the box of a superscript run moves by -0.47 of the run font's
// ascent and of a subscript run by 0.25 of it (y down), the multiples the text layout raises and
// lowers such runs by, so the line stays on the glyphs.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/data_detector.h"
#include "platform/base/date.h"
#include "platform/base/key_value_observing.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/label.h"
#include "platform/ui/text_layout.h"

// The not-found index of characterIndexAtPoint.
inline constexpr size_t WBSDKNotFound = static_cast<size_t>(-1);

// The text attribute that marks runs to strike through (the rich text's strikeOut).
inline constexpr const char* kWBSDKLinkLabelStrikeOutAttribute = "LinkLabelStrikeOutAttribute";
// The vertical shift of a struck superscript (superscript 1) and subscript (-1) run's box, as
// multiples of the run font's ascent (y down).
inline constexpr double kWBSDKSuperscriptStrikeShift = -0.47;
inline constexpr double kWBSDKSubscriptStrikeShift = 0.25;

struct WBSDKTextCheckingResult {
  enum class Type { PhoneNumber, Link, Address, Date, Other };
  Type type = Type::Other;
  size_t location = 0;  // UTF-16 units
  size_t length = 0;
  std::string url;
  std::string phoneNumber;
  std::map<std::string, std::string> addressComponents;
  std::optional<base::Date> date;
  std::optional<std::string> timeZone;
  double duration = 0;
};

class WBSDKLinkAttributedLabel;

// Every call is optional: an empty one is not made.
class WBSDKLinkAttributedLabelDelegate {
 public:
  virtual ~WBSDKLinkAttributedLabelDelegate() = default;
  std::function<void(WBSDKLinkAttributedLabel&, const std::string& url)> didSelectLinkWithURL;
  std::function<void(WBSDKLinkAttributedLabel&, const std::map<std::string, std::string>&)>
      didSelectLinkWithAddress;
  std::function<void(WBSDKLinkAttributedLabel&, const std::string& phoneNumber)> didSelectLinkWithPhoneNumber;
  std::function<void(WBSDKLinkAttributedLabel&, base::Date)> didSelectLinkWithDate;
  std::function<void(WBSDKLinkAttributedLabel&, base::Date, const std::string& timeZone, double duration)>
      didSelectLinkWithDateTimeZone;
  std::function<void(WBSDKLinkAttributedLabel&, const WBSDKTextCheckingResult&)>
      didSelectLinkWithTextCheckingResult;
};

enum WBSDKVerticalAlignment : long {
  WBSDKVerticalAlignmentCenter = 0,
  WBSDKVerticalAlignmentTop = 1,
  WBSDKVerticalAlignmentBottom = 2,
};

struct WBSDKEdgeInsets {
  float top = 0, left = 0, bottom = 0, right = 0;
};

class WBSDKLinkAttributedLabel : public ui::Label, public base::KeyValueObservable {
 public:
  explicit WBSDKLinkAttributedLabel(ui::Rect frame = {});
  static std::shared_ptr<WBSDKLinkAttributedLabel> create(ui::Rect frame = {}) {
    return std::make_shared<WBSDKLinkAttributedLabel>(frame);
  }
  ~WBSDKLinkAttributedLabel() override;

  // ---- Text
  void setText(const std::string& text);
  void setText(const ui::RichText& text);
  // The label attributes over the string (a plain one, or a rich one whose fonts and colours they
  // replace); the block may return another string; the result goes to setText.
  void setText(const ui::RichText& text, const std::function<ui::RichText(ui::RichText&)>& configure);
  void setTextWithBlock(const std::string& text, const std::function<ui::RichText(ui::RichText&)>& configure);
  const std::optional<ui::RichText>& attributedText() const { return attributedText_; }
  void setAttributedText(const ui::RichText& text);
  // The base rich text the label's own properties make for a text.
  ui::RichText labelAttributedString(const std::string& text) const;

  // ---- Links
  unsigned dataDetectorTypes() const { return dataDetectorTypes_; }
  void setDataDetectorTypes(unsigned types);
  const std::vector<WBSDKTextCheckingResult>& links() const { return links_; }
  const ui::TextAttributes& linkAttributes() const { return linkAttributes_; }
  void setLinkAttributes(const ui::TextAttributes& attributes) { linkAttributes_ = attributes; }
  void addLinkToURL(const std::string& url, size_t location, size_t length);
  void addLinkToAddress(const std::map<std::string, std::string>& components, size_t location, size_t length);
  void addLinkToPhoneNumber(const std::string& phoneNumber, size_t location, size_t length);
  void addLinkToDate(base::Date date, size_t location, size_t length);
  void addLinkToDate(base::Date date, const std::string& timeZone, double duration, size_t location,
                     size_t length);
  void addLinkWithTextCheckingResult(const WBSDKTextCheckingResult& result);
  void addLinkWithTextCheckingResult(const WBSDKTextCheckingResult& result,
                                     const std::optional<ui::TextAttributes>& attributes);
  const WBSDKTextCheckingResult* linkAtCharacterIndex(size_t index) const;
  const WBSDKTextCheckingResult* linkAtPoint(ui::Point p) const;
  size_t characterIndexAtPoint(ui::Point p) const;

  std::shared_ptr<WBSDKLinkAttributedLabelDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<WBSDKLinkAttributedLabelDelegate> d) { delegate_ = std::move(d); }
  const std::shared_ptr<ui::TapGestureRecognizer>& tapGestureRecognizer() const { return tap_; }

  // ---- Appearance
  float shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(float r) { shadowRadius_ = r; }
  std::optional<ui::Color> shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<ui::Color> c) { shadowColor_ = c; }
  ui::Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(ui::Size s) { shadowOffset_ = s; }
  float leading() const { return leading_; }
  void setLeading(float v) { leading_ = v; }
  float lineHeightMultiple() const { return lineHeightMultiple_; }
  void setLineHeightMultiple(float v) { lineHeightMultiple_ = v; }
  float firstLineIndent() const { return firstLineIndent_; }
  void setFirstLineIndent(float v) { firstLineIndent_ = v; }
  WBSDKEdgeInsets textInsets() const { return textInsets_; }
  void setTextInsets(WBSDKEdgeInsets v) { textInsets_ = v; }
  long verticalAlignment() const { return verticalAlignment_; }
  void setVerticalAlignment(long v) { verticalAlignment_ = v; }
  std::optional<ui::Color> highlightedTextColor() const { return highlightedTextColor_; }
  void setHighlightedTextColor(std::optional<ui::Color> c) { highlightedTextColor_ = c; }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h);
  double minimumScaleFactor() const { return minimumScaleFactor_; }
  void setMinimumScaleFactor(double v) { minimumScaleFactor_ = v; }

  // ---- Layout and drawing
  ui::Rect textRectForBounds(const ui::Rect& bounds, int numberOfLines) const;
  // The rich text as drawn: shrunk to fit when the label says so.
  ui::RichText textForDrawing() const;
  void drawContent(ui::Painter& painter) const override;
  ui::Size sizeThatFits(ui::Size size) const override;
  // How often the text's layout was rebuilt (a new text, a new width).
  int layoutBuilds() const { return layoutBuilds_; }

  void handleTap(ui::GestureRecognizer& recognizer);

 private:
  class TapFilter;
  std::shared_ptr<ui::TextLayout> layoutFor(double width) const;
  void drawStrikes(ui::Painter& painter, const ui::TextLayout& layout, ui::Point origin) const;
  ui::ParagraphStyle paragraphStyle() const;

  std::optional<ui::RichText> attributedText_;
  mutable std::shared_ptr<ui::TextLayout> layout_;
  mutable bool needsLayout_ = true;
  mutable int layoutBuilds_ = 0;
  std::weak_ptr<WBSDKLinkAttributedLabelDelegate> delegate_;
  unsigned dataDetectorTypes_ = 0;
  std::optional<base::DataDetector> dataDetector_;
  std::vector<WBSDKTextCheckingResult> links_;
  ui::TextAttributes linkAttributes_;
  float shadowRadius_ = 0;
  std::optional<ui::Color> shadowColor_;
  ui::Size shadowOffset_{0, -1};
  float leading_ = 0;
  float lineHeightMultiple_ = 0;
  float firstLineIndent_ = 0;
  WBSDKEdgeInsets textInsets_;
  long verticalAlignment_ = WBSDKVerticalAlignmentCenter;
  std::shared_ptr<ui::TapGestureRecognizer> tap_;
  std::shared_ptr<TapFilter> tapFilter_;
  std::optional<ui::Color> highlightedTextColor_;
  bool highlighted_ = false;
  double minimumScaleFactor_ = 0;
};
