// Text layout with a fixed-advance font, so that every position is a multiple of one advance.
#include "platform/ui/text_layout.h"

#include <gtest/gtest.h>

#include "platform/ui/painter.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/view.h"

namespace ui {
namespace {

class TextLayoutTest : public testing::Test {
 protected:
  void SetUp() override {
    auto f = Font::fontWithName("WenQuanYi Micro Hei Mono", 10);
    ASSERT_TRUE(f) << "the fixed-advance font is missing";
    font = *f;
    advance = TextLayout(rich("x"), 0).size().width;
    ellipsis = TextLayout(rich("…"), 0).size().width;
    ASSERT_GT(advance, 0);
  }
  RichText rich(std::string text, LineBreakMode mode = LineBreakMode::ByCharWrapping) const {
    RichText rt;
    rt.text = std::move(text);
    rt.font = font;
    rt.paragraph.lineBreakMode = mode;
    return rt;
  }
  Font font;
  double advance = 0;
  double ellipsis = 0;
};

TEST_F(TextLayoutTest, LinesCoverTheTextAndAPointFindsItsCharacter) {
  TextLayout layout(rich("abcdefghij\nkl"), 4.5 * advance);
  struct Expected {
    size_t location, length;
  } expected[] = {{0, 4}, {4, 4}, {8, 3}, {11, 2}};  // the break belongs to the line it ends
  ASSERT_EQ(layout.lines().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(layout.lines()[i].location, expected[i].location) << i;
    EXPECT_EQ(layout.lines()[i].length, expected[i].length) << i;
    EXPECT_NEAR(layout.lines()[i].x, 0, 1e-6);
    EXPECT_NEAR(layout.lines()[i].width, (i == 2 || i == 3 ? 2 : 4) * advance, 1e-3);
  }
  EXPECT_LT(layout.lines()[0].baseline(), layout.lines()[1].top + 1e-6);
  struct Hit {
    size_t line;
    double x;
    size_t index;
  } hits[] = {{0, 0.2, 0}, {0, 2.5, 2}, {1, 3.9, 7}, {3, 1.1, 12}, {3, 9, 12}};
  for (const Hit& h : hits)
    EXPECT_EQ(layout.characterIndexAt(h.line, h.x * advance), h.index) << h.line << " " << h.x;
  EXPECT_NEAR(layout.offsetForIndex(1, 6), 2 * advance, 1e-3);
  EXPECT_NEAR(layout.size(2).width, 4 * advance, 1e-3);
  EXPECT_NEAR(layout.size(2).height,
              layout.lines()[1].top + layout.lines()[1].ascent + layout.lines()[1].descent, 1e-6);
}

TEST_F(TextLayoutTest, TruncationCutsTheLineWithTheTokenToTheWidth) {
  const double width = 6.5 * advance;
  // The first line holds "abcdef"; the token goes after it and the result is cut to the width.
  const std::string line = "abcdef", withToken = line + "…";
  const auto fits = [&](double tokens) {
    return static_cast<size_t>((width - tokens * ellipsis) / advance + 1e-9);
  };
  const size_t keep = fits(2) + 1;  // units of `withToken` kept around a cut (its own token among them)
  struct Case {
    const char* text;
    TruncationMode mode;
    std::string expected;
  } cases[] = {
      {"abcdefghijklmnop", TruncationMode::Tail, line.substr(0, fits(1)) + "…"},
      {"abcdefghijklmnop", TruncationMode::Head, "…" + line.substr(line.size() - fits(2)) + "…"},
      {"abcdefghijklmnop", TruncationMode::Middle,
       withToken.substr(0, (keep + 1) / 2) + "…" + line.substr(line.size() + 1 - keep / 2) + "…"},
      {"abc\nrest", TruncationMode::Tail, "abc…"},  // the newline goes before the token
  };
  for (const Case& c : cases) {
    TextLayout layout(rich(c.text), width);
    EXPECT_EQ(layout.truncatedLineText(0, c.mode), c.expected) << c.text;
  }
}

TEST_F(TextLayoutTest, AlignmentAndIndentsPlaceTheLines) {
  RichText rt = rich("ab");
  rt.paragraph.alignment = TextAlignment::Right;
  EXPECT_NEAR(TextLayout(rt, 10 * advance).lines()[0].x, 8 * advance, 1e-3);
  rt.paragraph.alignment = TextAlignment::Center;
  EXPECT_NEAR(TextLayout(rt, 10 * advance).lines()[0].x, 4 * advance, 1e-3);
  RichText indented = rich("abcdefgh");
  indented.paragraph.headIndent = 2 * advance;
  indented.paragraph.firstLineHeadIndent = 3 * advance;
  indented.paragraph.paragraphSpacingBefore = 5;
  TextLayout layout(indented, 6.5 * advance);
  ASSERT_EQ(layout.lines().size(), 3u);
  EXPECT_NEAR(layout.lines()[0].x, 3 * advance, 1e-3);
  EXPECT_NEAR(layout.lines()[1].x, 2 * advance, 1e-3);
  EXPECT_EQ(layout.lines()[0].length, 3u) << "the first line is shorter by its indent";
  EXPECT_NEAR(layout.lines()[0].top, 5, 1e-6);
}

// A view that draws one layout at its top-left corner.
class LayoutView : public View {
 public:
  LayoutView(const RichText& text, Rect frame) : View(frame), layout_(text, 0) {}
  void drawContent(Painter& painter) const override {
    painter.drawTextLayout(layout_, {0, 0}, 0, TruncationMode::None);
  }
  const TextLayout& layout() const { return layout_; }

 private:
  TextLayout layout_;
};

// The first and last rows with ink in the columns [from, to) of the view's snapshot.
std::pair<int, int> inkRows(View& view, double from, double to) {
  ImagePtr image = snapshotView(view, 1);
  int first = -1, last = -1;
  for (int y = 0; y < image->pixelHeight(); ++y)
    for (int x = static_cast<int>(from); x < static_cast<int>(to); ++x)
      if ((image->pixels()[static_cast<size_t>(y) * image->pixelWidth() + x] >> 24) > 64) {
        if (first < 0) first = y;
        last = y;
      }
  return {first, last};
}

// Superscript runs are drawn raised by 0.47 of their font's ascent, subscript runs lowered by 0.25 of
// it, and the runs of the line report the mark; a line's ink width is what its glyphs cover.
TEST_F(TextLayoutTest, SuperscriptAndSubscriptRunsAreRaisedAndLowered) {
  RichText rt = rich("xx xx xx");
  rt.runs.push_back({3, 2, {std::nullopt, std::nullopt, false, false, 1}});
  rt.runs.push_back({6, 2, {std::nullopt, std::nullopt, false, false, -1}});
  auto view = std::make_shared<LayoutView>(rt, Rect(0, 0, 10 * advance, 40));
  const std::vector<TextLayout::Run> runs = view->layout().runs(0);
  ASSERT_EQ(runs.size(), 4u) << "plain (with its blank), superscript, blank, subscript";
  EXPECT_EQ(runs[0].length, 3u);
  EXPECT_EQ(runs[1].location, 3u);
  EXPECT_EQ(runs[1].attributes.superscript, 1);
  EXPECT_NEAR(runs[1].x, 3 * advance, 1e-3);
  EXPECT_NEAR(runs[1].width, 2 * advance, 1e-3);
  EXPECT_EQ(runs[3].location, 6u);
  EXPECT_EQ(runs[3].attributes.superscript, -1);
  const double ascent = runs[0].ascent;
  EXPECT_NEAR(ascent, font.metrics().ascent, 1e-3);
  const auto plain = inkRows(*view, 0, 2 * advance);
  const auto raised = inkRows(*view, 3 * advance, 5 * advance);
  const auto lowered = inkRows(*view, 6 * advance, 8 * advance);
  EXPECT_NEAR(raised.first - plain.first, kSuperscriptShift * ascent, 1.01);
  EXPECT_NEAR(lowered.first - plain.first, kSubscriptShift * ascent, 1.01);
  EXPECT_LE(view->layout().lines()[0].inkWidth, view->layout().lines()[0].width);
  EXPECT_GT(view->layout().lines()[0].inkWidth, 7 * advance);
}

}  // namespace
}  // namespace ui
