// The attributed label with a fixed-advance font, so that a character's place is a multiple of one
// advance: link hits, detection and the delegate's typed calls, truncation, alignment and sizes.
#include "src/WeiboSDK/widgets/WBSDKLinkAttributedLabel.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/strings.h"
#include "platform/ui/painter.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"

namespace {

// Records each delegate call as a line. The delegate is a set of optional callbacks: Taps(false)
// sets only the text-checking-result one, which forces the label to fall back on it, and a test
// clears one callback to show what happens when it is missing.
struct Taps : WBSDKLinkAttributedLabelDelegate {
  std::vector<std::string> calls;
  explicit Taps(bool typed = true) {
    if (typed) {
      didSelectLinkWithURL = [this](auto&, const std::string& url) { calls.push_back("url " + url); };
      didSelectLinkWithPhoneNumber = [this](auto&, const std::string& n) { calls.push_back("phone " + n); };
      // The date is recorded as whole seconds since 1970, so the link made from 86400 reads "date
      // 86400".
      didSelectLinkWithDate = [this](auto&, base::Date d) {
        calls.push_back("date " + std::to_string(static_cast<long>(d.timeIntervalSince1970())));
      };
      // Only the zone and the duration are recorded; the date is left out.
      didSelectLinkWithDateTimeZone = [this](auto&, base::Date, const std::string& zone, double duration) {
        calls.push_back("date in " + zone + " for " + std::to_string(static_cast<int>(duration)));
      };
      didSelectLinkWithAddress = [this](auto&, const std::map<std::string, std::string>& a) {
        calls.push_back("address " + a.at("City"));
      };
    }
    didSelectLinkWithTextCheckingResult = [this](auto&, const WBSDKTextCheckingResult& r) {
      calls.push_back("result at " + std::to_string(r.location));
    };
  }
};

// Keeps what the label asked to draw.
struct RecordingPainter : ui::Painter {
  struct Drawn {
    std::vector<std::string> lines;  // as drawn, the last one truncated
    ui::Point origin;
    ui::Color color;             // the text's colour, or the shadow's
    double firstX = 0;           // the first line's left edge within the layout
    std::optional<double> blur;  // a shadow's
  };
  struct Line {
    ui::Point from, to;
    ui::Color color;
    double width;
  };
  std::vector<Drawn> drawn;
  std::vector<Line> strokes;
  void drawImage(const ui::Image&, const ui::Rect&) override {}
  void drawText(std::string_view, const ui::Font&, const ui::TextLayoutOptions&, ui::TextAlignment,
                const ui::Rect&, ui::Color) override {}
  // Records the text of each line the label would show: at most maxLines lines, or all of them
  // when maxLines is 0 or less. The last shown line is replaced by the layout's truncated text
  // when truncation is on, the line isn't empty and text continues past it.
  void drawTextLayout(const ui::TextLayout& layout, ui::Point origin, int maxLines,
                      ui::TruncationMode mode) override {
    // firstX is the first line's x within the layout, or 0 when nothing was laid out; the colour
    // is the laid text's.
    Drawn d{{}, origin, layout.text().color, layout.lines().empty() ? 0 : layout.lines()[0].x, std::nullopt};
    const auto& lines = layout.lines();
    size_t n = maxLines > 0 ? std::min(lines.size(), size_t(maxLines)) : lines.size();
    for (size_t i = 0; i < n; ++i) {
      const bool cut = i + 1 == n && mode != ui::TruncationMode::None && lines[i].length > 0 &&
                       lines[i].location + lines[i].length < layout.text().length();
      d.lines.push_back(cut ? layout.truncatedLineText(i, mode)
                            : base::utf16Substring(layout.text().text, lines[i].location, lines[i].length));
    }
    drawn.push_back(d);
  }
  // A shadow is recorded like text and then given its colour and blur, so an entry with a blur is
  // the shadow.
  void drawTextLayoutShadow(const ui::TextLayout& layout, ui::Point origin, int maxLines,
                            ui::TruncationMode mode, ui::Color color, double blur) override {
    drawTextLayout(layout, origin, maxLines, mode);
    drawn.back().color = color;
    drawn.back().blur = blur;
  }
  // Shapes the tests don't check are dropped.
  void fillRoundedRect(const ui::Rect&, double, ui::Color) override {}
  void strokeRoundedRect(const ui::Rect&, double, ui::Color, double) override {}
  void fillCircle(ui::Point, double, ui::Color) override {}
  void strokeLine(ui::Point from, ui::Point to, ui::Color color, double, double width) override {
    strokes.push_back({from, to, color, width});
  }
};

// A visible window, a fixed-advance font, the width of one character measured from a one-letter
// layout, and a tap recognizer on the window that counts taps the label lets through.
class LinkLabelTest : public testing::Test {
 protected:
  void SetUp() override {
    window->makeKeyAndVisible();
    // Every character has the same advance, so character i starts i * advance from the text's left
    // edge.
    font = *ui::Font::fontWithName("WenQuanYi Micro Hei Mono", 10);
    ui::RichText probe;
    probe.text = "x";
    probe.font = font;
    advance = ui::TextLayout(probe, 0).size().width;
    behind->addAction([this](ui::GestureRecognizer&) { ++tapsBehind; });
    window->addGestureRecognizer(behind);
  }
  std::shared_ptr<WBSDKLinkAttributedLabel> label(const std::string& text, ui::Rect frame, int lines = 0) {
    auto l = WBSDKLinkAttributedLabel::create(frame);
    l->setFont(font);
    l->setNumberOfLines(lines);
    l->setVerticalAlignment(WBSDKVerticalAlignmentTop);
    l->setText(text);
    window->addSubview(l);
    return l;
  }
  base::VirtualClock clock;
  ui::TestDriver driver;
  std::shared_ptr<ui::Window> window = ui::Window::create();
  std::shared_ptr<ui::TapGestureRecognizer> behind = ui::TapGestureRecognizer::create();
  int tapsBehind = 0;
  ui::Font font;
  double advance = 0;
};

// Links: "terms" at 5 to 9, "call" at 12 to 15, "date" at 18 to 21, "map" at 24 to 26, and an
// empty link at 29. So 5.2 and 9.8 fall inside "terms", while 10.5 hits the comma after it.
TEST_F(LinkLabelTest, ATapOnALinkCallsTheDelegateByTheLinksTypeAndOtherTapsPassThrough) {
  //                 0    5    10   15   20   25
  auto l = label("Read terms, call, date, map, zero", ui::Rect(0, 0, 400, 40));
  l->addLinkToURL("http://t.cn/terms", 5, 5);
  l->addLinkToPhoneNumber("123", 12, 4);
  l->addLinkToDate(base::Date::fromTimeIntervalSince1970(86400), 18, 4);
  l->addLinkToAddress({{"City", "Beijing"}}, 24, 3);
  l->addLinkToURL("http://t.cn/zero", 29, 0);
  auto taps = std::make_shared<Taps>();
  l->setDelegate(taps);
  struct Case {
    double character;  // where along the line the tap lands, in advances
    std::string call;  // empty: the label does not take it
  } cases[] = {
      {5.2, "url http://t.cn/terms"},
      {9.8, "url http://t.cn/terms"},
      {10.5, ""},
      {2, ""},
      {13, "phone 123"},
      {19, "date 86400"},
      {25, "address Beijing"},
      {29.5, ""},  // a link of length 0 is found nowhere
  };
  for (const Case& c : cases) {
    taps->calls.clear();
    int before = tapsBehind;
    driver.tap(ui::Point{c.character * advance, 6});
    EXPECT_EQ(taps->calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call})
        << c.character;
    // A tap the label takes for a link never reaches the window's recognizer; every other tap
    // does, once.
    EXPECT_EQ(tapsBehind - before, c.call.empty() ? 1 : 0) << "a tap off the links reaches the views behind";
  }
  // y = 30 is inside the 40-point label but below its only line, so a tap under "terms" finds no
  // character.
  driver.tap(ui::Point{5.5 * advance, 30});
  EXPECT_TRUE(taps->calls.empty()) << "below the text";
}

// The detector types are set before the text, so setText scans it. The number spans 4 to 14 and
// the URL starts at 20, so taps at 6 and 25 hit them, and the untyped delegate gets the result's
// location 20.
TEST_F(LinkLabelTest, DetectedLinksAndTheResultFallback) {
  auto l = WBSDKLinkAttributedLabel::create(ui::Rect(0, 0, 400, 40));
  l->setFont(font);
  l->setVerticalAlignment(WBSDKVerticalAlignmentTop);
  l->setDataDetectorTypes(base::kDataDetectorTypePhoneNumber | base::kDataDetectorTypeLink);
  l->setText("tel 13800138000 web http://a.cn");
  window->addSubview(l);
  ASSERT_EQ(l->links().size(), 2u);
  auto typed = std::make_shared<Taps>();
  l->setDelegate(typed);
  driver.tap(ui::Point{6 * advance, 6});
  driver.tap(ui::Point{25 * advance, 6});
  EXPECT_EQ(typed->calls, (std::vector<std::string>{"phone 13800138000", "url http://a.cn"}));
  auto untyped = std::make_shared<Taps>(false);
  l->setDelegate(untyped);
  driver.tap(ui::Point{25 * advance, 6});
  EXPECT_EQ(untyped->calls, (std::vector<std::string>{"result at 20"}));
  // Detection off: later text is not scanned.
  l->setDataDetectorTypes(0);
  l->setText("tel 13800138000");
  EXPECT_TRUE(l->links().empty());
  EXPECT_EQ(l->attributedText()->runs.size(), 0u) << "no link attributes without links";
}

// The shadow is drawn first, offset and in its colour, unless the label is highlighted; highlighted
// with a highlight colour the text takes that colour.
TEST_F(LinkLabelTest, ShadowAndHighlightDecideWhatIsDrawn) {
  // Cases read: shadow, highlighted, highlight colour set. Highlighted text never casts the
  // shadow, and without a highlight colour it stays in ink.
  const ui::Color ink = ui::Color::blackColor(), shade = ui::Color::colorWithRed(0, 0, 1, 0.5),
                  lit = ui::Color::colorWithRed(0, 1, 0, 1);
  struct Case {
    bool shadow, highlighted, highlightColor;
    std::vector<std::pair<ui::Color, ui::Point>> drawn;  // colour and offset from the text's origin
  } cases[] = {
      {false, false, true, {{ink, {0, 0}}}}, {true, false, true, {{shade, {2, 3}}, {ink, {0, 0}}}},
      {true, true, true, {{lit, {0, 0}}}},   {true, true, false, {{ink, {0, 0}}}},
      {false, true, true, {{lit, {0, 0}}}},
  };
  for (const Case& c : cases) {
    auto l = label("ab", ui::Rect(0, 0, 100, 20), 1);
    l->setTextColor(ink);
    l->setText("ab");
    if (c.shadow) {
      l->setShadowColor(shade);
      l->setShadowOffset({2, 3});
      l->setShadowRadius(4);
    }
    if (c.highlightColor) l->setHighlightedTextColor(lit);
    l->setHighlighted(c.highlighted);
    RecordingPainter painter;
    l->drawContent(painter);
    // Offsets are compared with the origin of the one-line text rectangle, so only the shadow's
    // (2, 3) shows.
    const ui::Point origin = l->textRectForBounds(l->bounds(), 1).origin;
    ASSERT_EQ(painter.drawn.size(), c.drawn.size()) << c.shadow << c.highlighted << c.highlightColor;
    for (size_t i = 0; i < c.drawn.size(); ++i) {
      EXPECT_EQ(painter.drawn[i].color, c.drawn[i].first) << i;
      EXPECT_EQ(painter.drawn[i].origin.x, origin.x + c.drawn[i].second.x) << i;
      EXPECT_EQ(painter.drawn[i].origin.y, origin.y + c.drawn[i].second.y) << i;
      EXPECT_EQ(painter.drawn[i].lines, std::vector<std::string>{"ab"}) << i;
      EXPECT_EQ(painter.drawn[i].blur, c.drawn[i].first == shade ? std::optional<double>(4) : std::nullopt)
          << i;
    }
  }
}

// The left inset moves the text and what a tap finds; a date link with a time zone reaches the
// delegate's time-zone call when it has one, the plain date call when not.
TEST_F(LinkLabelTest, InsetsMoveTheTextAndDateLinksCarryTheirZone) {
  // The second inset is the left one, 3 advances, so the text and every hit move right by 3
  // advances.
  auto l = WBSDKLinkAttributedLabel::create(ui::Rect(0, 0, 400, 40));
  l->setFont(font);
  l->setVerticalAlignment(WBSDKVerticalAlignmentTop);
  l->setTextInsets({0, static_cast<float>(3 * advance), 0, 0});
  l->setText("on date here");
  window->addSubview(l);
  RecordingPainter painter;
  l->drawContent(painter);
  ASSERT_EQ(painter.drawn.size(), 1u);
  EXPECT_DOUBLE_EQ(painter.drawn[0].firstX, 3 * advance);
  // 1.5 advances lies inside the inset, before any character; 3.5 is half way into character 0.
  EXPECT_EQ(l->characterIndexAtPoint({1.5 * advance, 6}), WBSDKNotFound);
  EXPECT_EQ(l->characterIndexAtPoint({3.5 * advance, 6}), 0u);

  l->addLinkToDate(base::Date::fromTimeIntervalSince1970(3600), "Asia/Shanghai", 1800, 3, 4);
  auto zoned = std::make_shared<Taps>();
  l->setDelegate(zoned);
  // The link covers "date" at 3 to 6; 3 advances of inset plus 4.5 lands on character 4, inside
  // it.
  driver.tap(ui::Point{(3 + 4.5) * advance, 6});
  EXPECT_EQ(zoned->calls, std::vector<std::string>{"date in Asia/Shanghai for 1800"});
  auto plain = std::make_shared<Taps>();
  // Without the zone callback the same link reaches the plain date call with its 3600 seconds.
  plain->didSelectLinkWithDateTimeZone = nullptr;
  l->setDelegate(plain);
  driver.tap(ui::Point{(3 + 4.5) * advance, 6});
  EXPECT_EQ(plain->calls, std::vector<std::string>{"date 3600"});
}

// In 5.5 advances each line holds "aaaa " with its space. With more text left after the last shown
// line, that line ends in an ellipsis whatever the truncating mode. Text ending on that line, or
// word wrapping, draws it whole.
TEST_F(LinkLabelTest, TheLastVisibleLineIsTruncated) {
  struct Case {
    const char* text;
    double widthInAdvances;
    int lines;
    ui::LineBreakMode mode;
    std::vector<std::string> drawn;
  } cases[] = {
      {"abcdefghijkl", 20, 1, ui::LineBreakMode::ByTruncatingTail, {"abcdefghijkl"}},
      {"abc\ndefghijkl", 20, 1, ui::LineBreakMode::ByTruncatingTail, {"abc…"}},
      // Several lines: always the tail, whatever the mode.
      {"aaaa bbbb cccc dddd", 5.5, 3, ui::LineBreakMode::ByTruncatingHead, {"aaaa ", "bbbb ", "cccc…"}},
      {"aaaa bbbb cccc dddd", 5.5, 3, ui::LineBreakMode::ByTruncatingMiddle, {"aaaa ", "bbbb ", "cccc…"}},
      {"aaaa bbbb cccc", 5.5, 3, ui::LineBreakMode::ByTruncatingTail, {"aaaa ", "bbbb ", "cccc"}},
      {"aaaa bbbb cccc dddd", 5.5, 2, ui::LineBreakMode::ByWordWrapping, {"aaaa ", "bbbb "}},
  };
  for (const Case& c : cases) {
    auto l = label("", ui::Rect(0, 0, c.widthInAdvances * advance, 100), c.lines);
    l->setLineBreakMode(c.mode);
    l->setText(c.text);
    RecordingPainter painter;
    l->drawContent(painter);
    ASSERT_EQ(painter.drawn.size(), 1u);
    EXPECT_EQ(painter.drawn[0].lines, c.drawn) << c.text << " in " << c.lines << " lines";
  }
}

// With the text h tall in a 100 high label, the rectangle always reaches about the bottom and its
// top moves. If h were 12, centring puts y at 44 and the height at 56.
TEST_F(LinkLabelTest, VerticalAlignmentPlacesShortText) {
  auto l = label("abc", ui::Rect(0, 0, 100, 100), 1);
  const double h = std::ceil(l->sizeThatFits({100, 0}).height - 1);
  struct Case {
    long alignment;
    double y, height;
  } cases[] = {
      {WBSDKVerticalAlignmentTop, 0, 100},
      {WBSDKVerticalAlignmentCenter, std::floor((100 - h) / 2), h + std::floor((100 - h) / 2)},
      {WBSDKVerticalAlignmentBottom, 100 - h, 100},
  };
  for (const Case& c : cases) {
    l->setVerticalAlignment(c.alignment);
    ui::Rect r = l->textRectForBounds(l->bounds(), 1);
    EXPECT_DOUBLE_EQ(r.y(), c.y) << c.alignment;
    EXPECT_DOUBLE_EQ(r.height(), c.height) << c.alignment;
  }
  // Text half as tall as the label, at the bottom: it starts half way down.
  l->setFrame(ui::Rect(0, 0, 100, 2 * h));
  l->setVerticalAlignment(WBSDKVerticalAlignmentBottom);
  EXPECT_DOUBLE_EQ(l->textRectForBounds(l->bounds(), 1).y(), h);
}

// Two lines measure less than all three. With one line the width limit of 1 is ignored and the 14
// characters measure ceil(14 advances).
TEST_F(LinkLabelTest, SizesShrinkingAndLayoutReuse) {
  auto l = label("aaaa bbbb cccc", ui::Rect(0, 0, 5.5 * advance, 100), 2);
  ui::Size two = l->sizeThatFits({5.5 * advance, 0});
  l->setNumberOfLines(0);
  ui::Size all = l->sizeThatFits({5.5 * advance, 0});
  EXPECT_LT(two.height, all.height) << "two lines measure only the visible lines";
  l->setNumberOfLines(1);
  EXPECT_DOUBLE_EQ(l->sizeThatFits({1, 0}).width, std::ceil(14 * advance)) << "one line: no width limit";

  // Shrink to fit: 14 characters of 10 pt in 7 advances scale to 5 pt, held at the minimum scale.
  l->setFrame(ui::Rect(0, 0, 7 * advance, 20));
  l->setAdjustsFontSizeToFitWidth(true);
  l->setMinimumScaleFactor(0.7);
  EXPECT_DOUBLE_EQ(l->textForDrawing().font.pointSize, 7);
  l->setMinimumScaleFactor(0.1);
  EXPECT_DOUBLE_EQ(l->textForDrawing().font.pointSize, 5);

  // Asking for a character index builds the layout; setting an equal text must not build it again.
  l->characterIndexAtPoint({1, 1});
  const int builds = l->layoutBuilds();
  ui::RichText same = *l->attributedText();
  l->setAttributedText(same);
  l->characterIndexAtPoint({1, 1});
  EXPECT_EQ(l->layoutBuilds(), builds) << "the same text keeps its layout";
}

// The run strikes "old" in red, but at index 1 the label's own colour wins over it. The link
// attributes then colour "new" at 4 to 6 without underlining.
TEST_F(LinkLabelTest, StrikeOutAndLinkAttributesAreRuns) {
  auto l = label("old new", ui::Rect(0, 0, 200, 20));
  ui::RichText rt;
  rt.text = "old new";
  rt.runs.push_back({0, 3, {std::nullopt, ui::Color::redColor(), false, true}});
  l->setText(rt, {});
  ASSERT_EQ(l->attributedText()->runs.size(), 1u);
  EXPECT_TRUE(l->attributedText()->attributesAt(1).strikeOut);
  EXPECT_EQ(l->attributedText()->attributesAt(1).color, l->textColor()) << "the label's colour wins";
  l->setLinkAttributes(
      {std::nullopt, ui::Color::colorWithRed(80 / 255.0, 125 / 255.0, 175 / 255.0, 1), false, false});
  l->addLinkToURL("http://t.cn", 4, 3);
  EXPECT_EQ(l->attributedText()->attributesAt(5).color,
            ui::Color::colorWithRed(80 / 255.0, 125 / 255.0, 175 / 255.0, 1));
  EXPECT_FALSE(l->attributedText()->attributesAt(5).underline);
}

}  // namespace

namespace {

// The observed values are held in std::any as optional RichText; any_cast throws on another type,
// so this also checks the type. Text is shown in quotes and an empty optional as "none".
std::string textOf(const std::any& value) {
  const auto& text = std::any_cast<const std::optional<ui::RichText>&>(value);
  return text ? "\"" + text->text + "\"" : "none";
}

// Setting the text or the detector types posts change notices an observer hears with both values;
// an equal text posts none.
TEST_F(LinkLabelTest, TextAndDetectorTypesPostChangeNotices) {
  auto l = WBSDKLinkAttributedLabel::create(ui::Rect(0, 0, 200, 20));
  auto observer = std::make_shared<int>(0);
  std::vector<std::string> heard;
  // The final true also asks for the notice before the change, which gives "will none" ahead of
  // "did none -> \"a\"". The equal text posts nothing, while repeating the same detector types
  // still posts "types 4 -> 4".
  l->addObserver(
      observer, "attributedText",
      [&](const base::KeyValueChange& c) {
        heard.push_back(std::string(c.prior ? "will " : "did ") + textOf(c.oldValue) +
                        (c.prior ? "" : " -> " + textOf(c.newValue)));
      },
      true);
  l->addObserver(observer, "dataDetectorTypes", [&](const base::KeyValueChange& c) {
    heard.push_back("types " + std::to_string(std::any_cast<unsigned>(c.oldValue)) + " -> " +
                    std::to_string(std::any_cast<unsigned>(c.newValue)));
  });
  l->setText("a");
  const ui::RichText same = *l->attributedText();
  l->setAttributedText(same);
  l->setDataDetectorTypes(base::kDataDetectorTypeAddress);
  l->setDataDetectorTypes(base::kDataDetectorTypeAddress);
  EXPECT_EQ(heard,
            (std::vector<std::string>{"will none", "did none -> \"a\"", "types 0 -> 4", "types 4 -> 4"}));
  // Once the observer is removed, setting "b" adds nothing to what was heard.
  l->removeObserver(observer.get());
  l->setText("b");
  EXPECT_EQ(heard.size(), 4u);
}

// The detected links' attributes are laid on the text in one change, however many there are: the
// text is copied and its observers told once, not once a link.
TEST_F(LinkLabelTest, DetectedLinksChangeTheTextOnce) {
  auto l = WBSDKLinkAttributedLabel::create(ui::Rect(0, 0, 200, 20));
  l->setDataDetectorTypes(base::kDataDetectorTypePhoneNumber | base::kDataDetectorTypeLink);
  auto observer = std::make_shared<int>(0);
  int changes = 0;
  l->addObserver(observer, "attributedText", [&](const base::KeyValueChange&) { ++changes; });
  std::string text;
  for (int i = 0; i < 100; ++i) text += "www.a 1234567 ";
  l->setText(text);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(l->links().size(), 200u);
  ASSERT_EQ(l->attributedText()->runs.size(), 200u);
  EXPECT_EQ(l->attributedText()->runs[1].location, 6u);
  EXPECT_EQ(l->attributedText()->runs[1].length, 7u);
  EXPECT_EQ(l->attributedText()->runs[1].attributes, l->linkAttributes());
  l->removeObserver(observer.get());
}

// Detected dates and addresses become links whose taps reach the delegate's date (with the zone the
// text names) and address calls.
TEST_F(LinkLabelTest, DetectedDatesAndAddressesReachTheDelegate) {
  // The date spans the start of the text and the address begins at 24, so taps at 5.5 and 30.5 hit
  // them. The zone comes from the text's "UTC", and the duration is 0.
  auto l = WBSDKLinkAttributedLabel::create(ui::Rect(0, 0, 400, 40));
  l->setFont(font);
  l->setVerticalAlignment(WBSDKVerticalAlignmentTop);
  l->setDataDetectorTypes(base::kDataDetectorTypeAddress | base::kDataDetectorTypeCalendarEvent);
  //          0    5    10   15   20   25   30   35
  l->setText("Dec 15, 2026 10:30 UTC, 1 Main St, Salem");
  window->addSubview(l);
  ASSERT_EQ(l->links().size(), 2u);
  EXPECT_EQ(l->links()[0].type, WBSDKTextCheckingResult::Type::Date);
  EXPECT_EQ(l->links()[0].date->timeIntervalSince1970(), 1797330600);
  auto taps = std::make_shared<Taps>();
  l->setDelegate(taps);
  driver.tap(ui::Point{5.5 * advance, 6});
  driver.tap(ui::Point{30.5 * advance, 6});
  EXPECT_EQ(taps->calls, (std::vector<std::string>{"date in UTC for 0", "address Salem"}));
}

// Struck runs get a line through the middle of their box in their colour, as thick as the font's
// underline; a superscript run's box is raised by 0.47 of its ascent and a subscript's lowered by 0.25.
TEST_F(LinkLabelTest, StrikeOutsCrossTheirRunsRaisedAndLoweredWithSuperscripts) {
  // Runs: "ab" struck with no shift, "cd" struck in red as a superscript, "ef" struck as a
  // subscript; "gh" is plain.
  auto l = label("", ui::Rect(0, 0, 300, 40), 1);
  ui::RichText rt = l->labelAttributedString("ab cd ef gh");
  rt.runs.push_back({0, 2, {std::nullopt, std::nullopt, false, true, 0}});
  rt.runs.push_back({3, 2, {std::nullopt, ui::Color::redColor(), false, true, 1}});
  rt.runs.push_back({6, 2, {std::nullopt, std::nullopt, false, true, -1}});
  l->setAttributedText(rt);
  RecordingPainter painter;
  l->drawContent(painter);
  ASSERT_EQ(painter.strokes.size(), 3u) << "the last run is not struck";
  const ui::Point origin = l->textRectForBounds(l->bounds(), 1).origin;
  const ui::Font::Metrics metrics = font.metrics();
  for (size_t i = 0; i < 3; ++i) {
    const auto& s = painter.strokes[i];
    // Runs start every 3 characters and are 2 long, so stroke i spans 3i to 3i + 2 advances from
    // the text origin.
    EXPECT_NEAR(s.from.x, origin.x + 3 * i * advance, 1e-3) << i;
    EXPECT_NEAR(s.to.x - s.from.x, 2 * advance, 1e-3) << i;
    EXPECT_EQ(s.from.y, s.to.y) << i;
    EXPECT_EQ(s.from.y, std::round(s.from.y)) << "on a whole point";
    EXPECT_DOUBLE_EQ(s.width, metrics.underlineThickness) << i;
    EXPECT_EQ(s.color, i == 1 ? ui::Color::redColor() : l->textColor()) << i;
  }
  const double plain = painter.strokes[0].from.y;
  // The tolerance is 1 point because each stroke's y is rounded to a whole point.
  EXPECT_NEAR(painter.strokes[1].from.y - plain, -0.47 * metrics.ascent, 1) << "superscript";
  EXPECT_NEAR(painter.strokes[2].from.y - plain, 0.25 * metrics.ascent, 1) << "subscript";
  EXPECT_GT(metrics.ascent * 0.47, 2) << "the shifts are large enough to tell apart";
}

// Alpha at or above `floor` in the rows from `top` down of a snapshot of the view.
struct Coverage {
  int pixels = 0;
  unsigned most = 0;
};
// Snapshots the view at scale 1. The alpha is the top byte of each ARGB word; pixels at or above
// `floor` are counted in rows from `top` down, and the highest alpha is kept.
Coverage coverage(ui::View& view, int top, unsigned floor) {
  ui::ImagePtr image = ui::snapshotView(view, 1);
  Coverage c;
  for (int y = top; y < image->pixelHeight(); ++y)
    for (int x = 0; x < image->pixelWidth(); ++x) {
      const unsigned alpha = image->pixels()[static_cast<size_t>(y) * image->pixelWidth() + x] >> 24;
      if (alpha >= floor) ++c.pixels;
      c.most = std::max(c.most, alpha);
    }
  return c;
}

// The shadow, cast well below the text, spreads and fades with its radius.
TEST_F(LinkLabelTest, TheTextShadowIsBlurredByItsRadius) {
  // The 30-point offset puts the shadow below the 10 pt line, so counting from row 22 sees the
  // shadow and not the text.
  auto l = label("Shadow", ui::Rect(0, 0, 120, 60), 1);
  l->setShadowColor(ui::Color::blackColor());
  l->setShadowOffset({0, 30});
  const Coverage sharp = coverage(*l, 22, 8);
  l->setShadowRadius(6);
  const Coverage blurred = coverage(*l, 22, 8);
  EXPECT_GT(sharp.pixels, 0);
  // Blurring spreads the shadow to at least half as many pixels again at alpha 8 or more, and
  // lightens its darkest pixel.
  EXPECT_GT(blurred.pixels, sharp.pixels * 3 / 2);
  EXPECT_LT(blurred.most, sharp.most);
}

}  // namespace
