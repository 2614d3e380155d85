#pragma once
// ui::TextField (one line) and ui::TextView (many lines, scrolling): editable texts.
//
// Typing goes through the delegate, as on the phone: insertText() and deleteBackward() (the keyboard,
// played by the test driver) first ask shouldChangeCharactersInRange / shouldChangeTextInRange with the
// UTF-16 range being replaced (the caret is always at the end of the text) and the replacement; only
// when it agrees does the text change, followed by EditingChanged (fields) or textViewDidChange.
// setText() is the program's own change and asks no one. Typing into a view that is not being edited
// first makes it the first responder (which asks shouldBeginEditing); typing is ignored when that is
// refused. Delegates are held weakly. Main thread only.

#include <memory>
#include <string>

#include "platform/ui/control.h"
#include "platform/ui/font.h"
#include "platform/ui/scroll_view.h"

namespace ui {

enum class KeyboardType {
  Default,
  ASCIICapable,
  NumbersAndPunctuation,
  URL,
  NumberPad,
  PhonePad,
  NamePhonePad,
  EmailAddress,
  DecimalPad,
};
enum class ReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };
enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };

// A range of UTF-16 units.
struct TextRange {
  size_t location = 0;
  size_t length = 0;
  bool operator==(const TextRange&) const = default;
};

class TextField;
class TextView;

class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
  virtual void textFieldDidBeginEditing(TextField&) {}
  virtual bool textFieldShouldEndEditing(TextField&) { return true; }
  virtual void textFieldDidEndEditing(TextField&) {}
  virtual bool textFieldShouldChangeCharactersInRange(TextField&, TextRange,
                                                      const std::string& /*replacement*/) {
    return true;
  }
  virtual bool textFieldShouldClear(TextField&) { return true; }
  virtual bool textFieldShouldReturn(TextField&) { return true; }
};

// The keyboard traits shared by fields and text views.
struct TextInputTraits {
  KeyboardType keyboardType = KeyboardType::Default;
  ReturnKeyType returnKeyType = ReturnKeyType::Default;
  bool secureTextEntry = false;
  bool autocorrection = true;
  bool autocapitalization = true;
};

class TextField : public Control {
 public:
  explicit TextField(Rect frame = {});
  static std::shared_ptr<TextField> create(Rect frame = {}) { return std::make_shared<TextField>(frame); }

  const std::string& text() const { return text_; }
  void setText(std::string text);
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string p);
  const Font& font() const { return font_; }
  void setFont(const Font& f);
  Color textColor() const { return textColor_; }
  void setTextColor(Color c);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);
  TextBorderStyle borderStyle() const { return border_; }
  void setBorderStyle(TextBorderStyle b);
  TextFieldViewMode clearButtonMode() const { return clearMode_; }
  void setClearButtonMode(TextFieldViewMode m) { clearMode_ = m; }
  const std::shared_ptr<View>& leftView() const { return leftView_; }
  void setLeftView(std::shared_ptr<View> v);
  TextFieldViewMode leftViewMode() const { return leftMode_; }
  void setLeftViewMode(TextFieldViewMode m);
  TextInputTraits& traits() { return traits_; }
  const TextInputTraits& traits() const { return traits_; }
  bool isSecureTextEntry() const { return traits_.secureTextEntry; }
  void setSecureTextEntry(bool v);
  KeyboardType keyboardType() const { return traits_.keyboardType; }
  void setKeyboardType(KeyboardType k) { traits_.keyboardType = k; }
  ReturnKeyType returnKeyType() const { return traits_.returnKeyType; }
  void setReturnKeyType(ReturnKeyType r) { traits_.returnKeyType = r; }

  void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
  bool isEditing() const { return isFirstResponder(); }

  // The keyboard. Each answers whether the text changed (pressReturn: what shouldReturn answered).
  bool insertText(const std::string& text);
  bool deleteBackward();
  bool pressReturn();
  // The clear button: asks shouldClear, then empties the text.
  bool clear();

  // What the field shows: bullets for secure entry, the placeholder when empty.
  std::string displayText() const;
  bool canBecomeFirstResponder() const override { return isEnabled(); }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  void touchesEnded(const std::vector<Touch>& touches) override;
  void drawContent(Painter& painter) const override;
  // Draws the placeholder of an empty field in the rectangle the text would take (the field's height);
  // the default draws it in light grey, centred vertically.
  virtual void drawPlaceholderInRect(Painter& painter, const Rect& rect) const;
  std::string debugText() const override { return displayText(); }
  void layoutSubviews() override;

 private:
  bool replace(TextRange range, const std::string& replacement);

  std::string text_, placeholder_;
  Font font_;
  Color textColor_ = Color::blackColor();
  TextAlignment alignment_ = TextAlignment::Natural;
  TextBorderStyle border_ = TextBorderStyle::None;
  TextFieldViewMode clearMode_ = TextFieldViewMode::Never, leftMode_ = TextFieldViewMode::Never;
  std::shared_ptr<View> leftView_;
  TextInputTraits traits_;
  std::weak_ptr<TextFieldDelegate> delegate_;
};

class TextViewDelegate {
 public:
  virtual ~TextViewDelegate() = default;
  virtual bool textViewShouldBeginEditing(TextView&) { return true; }
  virtual void textViewDidBeginEditing(TextView&) {}
  virtual bool textViewShouldEndEditing(TextView&) { return true; }
  virtual void textViewDidEndEditing(TextView&) {}
  virtual bool textViewShouldChangeTextInRange(TextView&, TextRange, const std::string& /*replacement*/) {
    return true;
  }
  virtual void textViewDidChange(TextView&) {}
};

// A text view's content size follows its text: as wide as the view, as high as the text wrapped to
// the view's width less the text insets.
class TextView : public ScrollView {
 public:
  explicit TextView(Rect frame = {});
  static std::shared_ptr<TextView> create(Rect frame = {}) { return std::make_shared<TextView>(frame); }

  const std::string& text() const { return text_; }
  void setText(std::string text);
  const Font& font() const { return font_; }
  void setFont(const Font& f);
  Color textColor() const { return textColor_; }
  void setTextColor(Color c);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);
  bool isEditable() const { return editable_; }
  void setEditable(bool e) { editable_ = e; }
  EdgeInsets textContainerInset() const { return textInset_; }
  void setTextContainerInset(const EdgeInsets& e);
  TextInputTraits& traits() { return traits_; }
  void setDelegate(std::weak_ptr<TextViewDelegate> d) { textDelegate_ = std::move(d); }
  std::shared_ptr<TextViewDelegate> textDelegate() const { return textDelegate_.lock(); }

  bool insertText(const std::string& text);
  bool deleteBackward();

  bool canBecomeFirstResponder() const override { return editable_; }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  void touchesEnded(const std::vector<Touch>& touches) override;
  void drawContent(Painter& painter) const override;
  std::string debugText() const override { return text_; }

 protected:
  void boundsSizeDidChange() override;

 private:
  bool replace(TextRange range, const std::string& replacement);
  void updateContentSize();

  std::string text_;
  Font font_;
  Color textColor_ = Color::blackColor();
  TextAlignment alignment_ = TextAlignment::Natural;
  bool editable_ = true;
  EdgeInsets textInset_{8, 5, 8, 5};
  TextInputTraits traits_;
  std::weak_ptr<TextViewDelegate> textDelegate_;
};

}  // namespace ui
