/*
 * Lays out rich text with Pango and answers geometry questions about it in UTF-16 units.
 * buildLayout turns a RichText's base font and colour, attribute runs and paragraph style into a
 * PangoLayout; unitOffsets and unitAtByte translate between the UTF-16 indices callers use and the
 * UTF-8 byte offsets Pango uses. The TextLayout constructor sanitizes the text, builds the layout
 * and records one Line per Pango line, keeping the layout and its lines for runs(),
 * characterIndexAt(), offsetForIndex() and draw(). When draw() stops at maxLines before the text
 * ends, its last drawn line is replaced by a one-line layout from truncate(). Every Pango call is
 * made while holding detail::pangoLock().
 */
#include "platform/ui/text_layout.h"

#include <algorithm>
#include <cmath>

#include "platform/base/strings.h"
#include "platform/ui/pango_text.h"

namespace ui {
namespace {

// The token that truncate() appends to a line or puts where it cuts the line.
constexpr const char* kEllipsis = "\xE2\x80\xA6";

// Byte offsets of each UTF-16 unit of a UTF-8 text (one past the end included). The second half of a
// surrogate pair maps to its character's start.
std::vector<size_t> unitOffsets(std::string_view s) {
  std::vector<size_t> out;
  out.reserve(s.size() + 1);
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length; a four-byte sequence is two UTF-16 units, so its
    // offset is pushed twice. Example: "a", a four-byte character, "b" gives [0, 1, 1, 5, 6],
    // units 0 to 3 plus the end.
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // A sequence cut short by the end of the text is clipped, so i lands exactly on the size.
    if (i + n > s.size()) n = s.size() - i;
    out.push_back(i);
    if (n == 4) out.push_back(i);
    i += n;
  }
  out.push_back(s.size());
  return out;
}

// The first unit whose byte offset is at least `byte`. A pair's start gives its first unit, a byte
// inside a character gives the next unit, and a byte past the end gives offsets.size(). With [0,
// 1, 1, 5, 6], byte 1 gives 1 and byte 3 gives 3.
size_t unitAtByte(const std::vector<size_t>& offsets, size_t byte) {
  auto it = std::lower_bound(offsets.begin(), offsets.end(), byte);
  return static_cast<size_t>(it - offsets.begin());
}

// Points to Pango units (PANGO_SCALE per point), rounded to the nearest unit.
int pangoUnits(double points) {
  return static_cast<int>(std::lround(points * PANGO_SCALE));
}

// Zero, negative, infinite, NaN or huge widths all mean no width limit, so the layout does not
// wrap.
bool limitedWidth(double width) {
  return width > 0 && std::isfinite(width) && width < 1e7;
}

// Pango's foreground colour carries no alpha, so a separate alpha attribute is added over the same
// bytes. Channels are scaled from 0–1 to 0–65535.
void addColor(PangoAttrList* list, Color c, guint start, guint end) {
  PangoAttribute* a =
      pango_attr_foreground_new(static_cast<guint16>(c.red * 65535), static_cast<guint16>(c.green * 65535),
                                static_cast<guint16>(c.blue * 65535));
  a->start_index = start;
  a->end_index = end;
  pango_attr_list_insert(list, a);
  a = pango_attr_foreground_alpha_new(static_cast<guint16>(std::clamp(c.alpha, 0.f, 1.f) * 65535));
  a->start_index = start;
  a->end_index = end;
  pango_attr_list_insert(list, a);
}

// A layout of the rich text (valid UTF-8 expected) in `width`; the caller holds the pango lock.
PangoLayout* buildLayout(const RichText& rt, double width) {
  const ParagraphStyle& p = rt.paragraph;
  TextLayoutOptions none;
  // Base layout with default options; the attributes and paragraph settings below go on top of it.
  PangoLayout* layout = detail::makeLayout(nullptr, rt.text, rt.font, none);
  const std::vector<size_t> offsets = unitOffsets(rt.text);
  PangoAttrList* list = pango_attr_list_new();
  // The base colour covers every byte; colours from runs are inserted over their own ranges after
  // it.
  addColor(list, rt.color, 0, static_cast<guint>(rt.text.size()));
  // A word broken across lines gets no hyphen.
  pango_attr_list_insert(list, pango_attr_insert_hyphens_new(FALSE));
  for (const TextAttributeRun& run : rt.runs) {
    // Runs that start at or past the unit count, or are empty, are skipped; the end is clamped to
    // the text's end.
    if (run.location >= offsets.size() - 1 || run.length == 0) continue;
    const guint start = static_cast<guint>(offsets[run.location]);
    const guint end = static_cast<guint>(offsets[std::min(run.location + run.length, offsets.size() - 1)]);
    const TextAttributes& at = run.attributes;
    auto put = [&](PangoAttribute* a) {
      a->start_index = start;
      a->end_index = end;
      pango_attr_list_insert(list, a);
    };
    if (at.font) {
      // pango_attr_font_desc_new copies the description, so this copy is freed right away.
      PangoFontDescription* desc = detail::makeFontDescription(*at.font);
      put(pango_attr_font_desc_new(desc));
      pango_font_description_free(desc);
    }
    if (at.color) addColor(list, *at.color, start, end);
    if (at.underline) put(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    // The mark is not drawn (no strikethrough), but it ends the glyph runs where it starts and stops,
    // so a struck run of runs() is exactly the struck text.
    if (at.strikeOut) put(pango_attr_strikethrough_color_new(0, 0, 0));
    if (at.superscript != 0) {
      // Raised or lowered by the multiple of the ascent of the font the run starts in.
      const Font runFont = rt.attributesAt(run.location).font.value_or(rt.font);
      const double shift = superscriptShift(at.superscript, detail::fontMetrics(runFont).ascent);
      put(pango_attr_rise_new(pangoUnits(-shift)));
    }
  }
  // The layout takes its own reference to the list, so this reference is dropped.
  pango_layout_set_attributes(layout, list);
  pango_attr_list_unref(list);

  if (limitedWidth(width)) {
    // Wrapping width excludes both indents and is at least 1 point. Example: width 100, headIndent
    // 10, tailIndent 5 gives 85.
    double inner = std::max(1.0, width - p.headIndent - p.tailIndent);
    pango_layout_set_width(layout, pangoUnits(inner));
    pango_layout_set_wrap(
        layout, p.lineBreakMode == LineBreakMode::ByCharWrapping ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
  }
  // Pango's indent shifts the first line relative to the others. The head indent itself is added
  // to each line's x. Example: firstLineHeadIndent 20, headIndent 10 gives 10.
  pango_layout_set_indent(layout, pangoUnits(p.firstLineHeadIndent - p.headIndent));
  if (p.lineSpacing > 0) pango_layout_set_spacing(layout, pangoUnits(p.lineSpacing));
  if (p.lineHeightMultiple > 0)
    pango_layout_set_line_spacing(layout, static_cast<float>(p.lineHeightMultiple));
  detail::setAlignment(layout, p.alignment);
  return layout;
}

// Natural single-line width in points. Width 0 disables wrapping. The caller holds the pango lock.
double oneLineWidth(const RichText& rt) {
  PangoLayout* layout = buildLayout(rt, 0);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  return static_cast<double>(logical.width) / PANGO_SCALE;
}

// The units [from, from + length) of the rich text, with its runs clipped and moved.
RichText slice(const RichText& rt, size_t from, size_t length) {
  RichText out;
  out.font = rt.font;
  out.color = rt.color;
  out.paragraph = rt.paragraph;
  // A slice is laid out as a continuation line, so it gets no first-line indent and no paragraph
  // spacing.
  out.paragraph.firstLineHeadIndent = out.paragraph.headIndent;
  out.paragraph.paragraphSpacingBefore = out.paragraph.paragraphSpacing = 0;
  out.text = base::utf16Substring(rt.text, from, length);
  for (const TextAttributeRun& run : rt.runs) {
    // Runs are clipped to the slice and moved to its start. Example: run {3, 5} sliced from 4 for
    // 2 becomes {0, 2}.
    size_t s = std::max(run.location, from), e = std::min(run.location + run.length, from + length);
    if (s < e) out.runs.push_back({s - from, e - s, run.attributes});
  }
  return out;
}

RichText concat(RichText a, const RichText& b) {
  // b's runs are shifted by a's length in units; b's base font, colour and paragraph are dropped.
  const size_t shift = a.length();
  a.text += b.text;
  for (const TextAttributeRun& run : b.runs)
    a.runs.push_back({run.location + shift, run.length, run.attributes});
  return a;
}

bool isLowSurrogateAt(const std::u16string& u, size_t i) {
  // True when unit i exists and is the second half of a surrogate pair, so a cut there would split
  // a character.
  return i < u.size() && u[i] >= 0xDC00 && u[i] < 0xE000;
}

}  // namespace

size_t RichText::length() const {
  return base::utf16Length(text);
}

// Starts from the base font and colour. Each run covering `index` overrides font, colour and
// superscript when it sets them, so later runs win; underline and strikeOut are ORed.
TextAttributes RichText::attributesAt(size_t index) const {
  TextAttributes out;
  out.font = font;
  out.color = color;
  for (const TextAttributeRun& run : runs) {
    if (index < run.location || index >= run.location + run.length) continue;
    if (run.attributes.font) out.font = run.attributes.font;
    if (run.attributes.color) out.color = run.attributes.color;
    out.underline = out.underline || run.attributes.underline;
    out.strikeOut = out.strikeOut || run.attributes.strikeOut;
    if (run.attributes.superscript != 0) out.superscript = run.attributes.superscript;
  }
  return out;
}

void RichText::addAttributes(size_t location, size_t length, const TextAttributes& attributes) {
  const size_t total = this->length();
  // Empty or out-of-range requests are ignored; the length is clipped. Example: 10 units,
  // addAttributes(8, 5) stores {8, 2}.
  if (location >= total || length == 0) return;
  runs.push_back({location, std::min(length, total - location), attributes});
}

// The layout is owned and released in the destructor; `lines` are read-only lines owned by that
// layout and valid only while it lives.
struct TextLayout::Impl {
  PangoLayout* layout = nullptr;
  std::vector<size_t> offsets;
  std::vector<PangoLayoutLine*> lines;
};

TextLayout::TextLayout(const RichText& text, double width)
    : text_(text), width_(width), impl_(std::make_unique<Impl>()) {
  // buildLayout expects valid UTF-8, and unitOffsets trusts lead bytes, so the text is sanitized
  // first.
  text_.text = base::sanitizedUTF8(text_.text);
  std::lock_guard lock(detail::pangoLock());
  impl_->layout = buildLayout(text_, width_);
  impl_->offsets = unitOffsets(text_.text);
  const double before = text_.paragraph.paragraphSpacingBefore, indent = text_.paragraph.headIndent;
  PangoLayoutIter* it = pango_layout_get_iter(impl_->layout);
  // The do-while records at least one line, even for empty text.
  do {
    PangoLayoutLine* pl = pango_layout_iter_get_line_readonly(it);
    PangoRectangle ink, logical;
    pango_layout_iter_get_line_extents(it, &ink, &logical);
    const double baseline = static_cast<double>(pango_layout_iter_get_baseline(it)) / PANGO_SCALE;
    Line line;
    line.location = unitAtByte(impl_->offsets, static_cast<size_t>(pl->start_index));
    line.x = static_cast<double>(logical.x) / PANGO_SCALE + indent;
    line.top = static_cast<double>(logical.y) / PANGO_SCALE + before;
    // The baseline is in layout coordinates, so adding `before` puts it in the same frame as top.
    // Ascent is baseline to top; descent is bottom to baseline.
    line.ascent = baseline + before - line.top;
    line.descent =
        static_cast<double>(logical.y + logical.height) / PANGO_SCALE + before - line.top - line.ascent;
    line.width = static_cast<double>(logical.width) / PANGO_SCALE;
    line.inkWidth = static_cast<double>(ink.width) / PANGO_SCALE;
    lines_.push_back(line);
    impl_->lines.push_back(pl);
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  // A line's range runs to the next line's start, so a paragraph's break belongs to its last line.
  const size_t total = impl_->offsets.size() - 1;
  for (size_t i = 0; i < lines_.size(); ++i) {
    size_t end = i + 1 < lines_.size() ? lines_[i + 1].location : total;
    lines_[i].length = end > lines_[i].location ? end - lines_[i].location : 0;
  }
}

TextLayout::~TextLayout() {
  std::lock_guard lock(detail::pangoLock());
  if (impl_->layout) g_object_unref(impl_->layout);
}

Size TextLayout::size(int maxLines) const {
  size_t n = maxLines > 0 ? std::min(lines_.size(), static_cast<size_t>(maxLines)) : lines_.size();
  // Empty text measures zero even though one line exists.
  if (text_.text.empty() || n == 0) return {0, 0};
  double width = 0;
  for (size_t i = 0; i < n; ++i) width = std::max(width, lines_[i].x + lines_[i].width);
  const Line& last = lines_[n - 1];
  // Bottom of the last counted line plus paragraphSpacing; the width adds tailIndent back.
  double height = last.top + last.ascent + last.descent + text_.paragraph.paragraphSpacing;
  return {width + text_.paragraph.tailIndent, height};
}

std::vector<TextLayout::Run> TextLayout::runs(size_t line) const {
  std::vector<Run> out;
  if (line >= lines_.size()) return out;
  std::lock_guard lock(detail::pangoLock());
  PangoLayoutIter* it = pango_layout_get_iter(impl_->layout);
  bool more = true;
  // Advances the iterator line by line to the requested one; the range check above keeps it in
  // bounds.
  for (size_t i = 0; i < line && more; ++i) more = pango_layout_iter_next_line(it);
  while (more) {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
    // Stopping at the null run keeps next_run from moving onto the following line.
    if (!run) break;  // the line's end
    PangoRectangle logical;
    pango_layout_iter_get_run_extents(it, nullptr, &logical);
    const size_t start = static_cast<size_t>(run->item->offset);
    Run r;
    r.location = unitAtByte(impl_->offsets, start);
    r.length = unitAtByte(impl_->offsets, start + static_cast<size_t>(run->item->length)) - r.location;
    r.x = static_cast<double>(logical.x) / PANGO_SCALE + text_.paragraph.headIndent;
    r.width = static_cast<double>(logical.width) / PANGO_SCALE;
    r.attributes = text_.attributesAt(r.location);
    // The metrics of the font Pango actually chose; without one, the run's attributed font or the
    // base font is measured.
    if (PangoFont* font = run->item->analysis.font) {
      PangoFontMetrics* m = pango_font_get_metrics(font, nullptr);
      r.ascent = static_cast<double>(pango_font_metrics_get_ascent(m)) / PANGO_SCALE;
      r.descent = static_cast<double>(pango_font_metrics_get_descent(m)) / PANGO_SCALE;
      pango_font_metrics_unref(m);
    } else {
      const Font::Metrics m = detail::fontMetrics(r.attributes.font.value_or(text_.font));
      r.ascent = m.ascent;
      r.descent = m.descent;
    }
    out.push_back(r);
    more = pango_layout_iter_next_run(it);
  }
  pango_layout_iter_free(it);
  return out;
}

size_t TextLayout::characterIndexAt(size_t line, double x) const {
  // Lines past the end give the last line's start, or 0 when there are no lines.
  if (line >= lines_.size()) return lines_.empty() ? 0 : lines_.back().location;
  std::lock_guard lock(detail::pangoLock());
  int index = 0, trailing = 0;
  // x is made line-relative; `trailing` is ignored, so any x over a character gives that
  // character's index.
  pango_layout_line_x_to_index(impl_->lines[line], pangoUnits(x - lines_[line].x), &index, &trailing);
  return unitAtByte(impl_->offsets, static_cast<size_t>(index));
}

double TextLayout::offsetForIndex(size_t line, size_t index) const {
  if (line >= lines_.size()) return 0;
  std::lock_guard lock(detail::pangoLock());
  // Indices past the end clamp to the end; FALSE asks for the character's leading edge.
  index = std::min(index, impl_->offsets.size() - 1);
  int x = 0;
  pango_layout_line_index_to_x(impl_->lines[line], static_cast<int>(impl_->offsets[index]), FALSE, &x);
  return lines_[line].x + static_cast<double>(x) / PANGO_SCALE;
}

namespace {

// The truncated line as rich text: `line` without a final newline, the token (in the attributes of
// the character at the truncation position) appended, cut to `width` by `mode`.
RichText truncate(const RichText& all, size_t location, size_t length, double width, TruncationMode mode) {
  std::u16string units = base::utf8ToUTF16(all.text);
  // A final newline is not drawn, so it is dropped from the line.
  if (length > 0 && location + length <= units.size() && units[location + length - 1] == u'\n') --length;
  // The token takes the attributes of the cut position: first unit for Head, middle for Middle,
  // last for Tail. Example: location 10, length 7, Middle gives 13.
  size_t at = length == 0                      ? location
              : mode == TruncationMode::Head   ? location
              : mode == TruncationMode::Middle ? location + length / 2
                                               : location + length - 1;
  // An empty slice carries the base font, colour and paragraph for the token.
  RichText token = slice(all, 0, 0);
  token.text = kEllipsis;
  TextAttributes attrs = all.attributesAt(std::min(at, units.empty() ? 0 : units.size() - 1));
  token.runs.push_back({0, 1, attrs});
  RichText full = concat(slice(all, location, length), token);
  const double inner = width - all.paragraph.headIndent - all.paragraph.tailIndent;
  // Unlimited widths, or a line that fits with the token, are returned without cutting.
  if (!limitedWidth(width) || oneLineWidth(full) <= inner) return full;

  const size_t n = full.length();
  std::u16string fu = base::utf8ToUTF16(full.text);
  // Keep `keep` units of `full`, split as the mode says, and put a token where the cut is.
  auto candidate = [&](size_t keep) {
    // Middle keeps the extra unit at the head: keep 5 splits 3 and 2.
    size_t head = mode == TruncationMode::Head ? 0 : mode == TruncationMode::Middle ? (keep + 1) / 2 : keep;
    size_t tail = keep - head;
    // Steps back so no surrogate pair is split. Example: head 3 where unit 3 is a low surrogate
    // keeps only units 0 and 1.
    if (isLowSurrogateAt(fu, head)) --head;
    if (tail > 0 && isLowSurrogateAt(fu, n - tail)) --tail;
    RichText r = slice(full, 0, head);
    r = concat(r, token);
    return concat(r, slice(full, n - tail, tail));
  };
  // Binary search for the largest keep whose candidate fits, assuming width grows with keep.
  // Example: n 20 tries 10, then moves lo up or hi down.
  size_t lo = 0, hi = n - 1;  // `lo` fits (the token alone is drawn when nothing does)
  while (lo < hi) {
    size_t mid = (lo + hi + 1) / 2;
    if (oneLineWidth(candidate(mid)) <= inner)
      lo = mid;
    else
      hi = mid - 1;
  }
  return candidate(lo);
}

}  // namespace

std::string TextLayout::truncatedLineText(size_t line, TruncationMode mode) const {
  if (line >= lines_.size()) return {};
  // truncate builds layouts, so the lock is held.
  std::lock_guard lock(detail::pangoLock());
  return truncate(text_, lines_[line].location, lines_[line].length, width_, mode).text;
}

void TextLayout::draw(cairo_t* cr, Point origin, int maxLines, TruncationMode mode) const {
  if (text_.text.empty()) return;
  std::lock_guard lock(detail::pangoLock());
  const size_t n = maxLines > 0 ? std::min(lines_.size(), static_cast<size_t>(maxLines)) : lines_.size();
  const size_t total = impl_->offsets.size() - 1;
  for (size_t i = 0; i < n; ++i) {
    const Line& line = lines_[i];
    const bool last = i + 1 == n;
    // The layout's true last line ends at total, so only a line cut off by maxLines is truncated.
    // Example: 5 lines with maxLines 3 truncates the third.
    if (last && mode != TruncationMode::None && line.length > 0 && line.location + line.length < total) {
      RichText cut = truncate(text_, line.location, line.length, width_, mode);
      // Laid out at the same width so alignment matches the other lines; only its first line is
      // drawn.
      PangoLayout* one = buildLayout(cut, limitedWidth(width_) ? width_ : 0);
      PangoLayoutLine* pl = pango_layout_get_line_readonly(one, 0);
      PangoRectangle logical;
      pango_layout_line_get_extents(pl, nullptr, &logical);
      double x = origin.x + text_.paragraph.headIndent;
      // With a limited width, the line's own x (its alignment offset) is added to the head indent.
      if (limitedWidth(width_)) {
        PangoLayoutIter* it = pango_layout_get_iter(one);
        PangoRectangle lineLogical;
        pango_layout_iter_get_line_extents(it, nullptr, &lineLogical);
        x += static_cast<double>(lineLogical.x) / PANGO_SCALE;
        pango_layout_iter_free(it);
      }
      // The cut line sits on the original line's baseline, so the line spacing does not change.
      cairo_move_to(cr, x, origin.y + line.baseline());
      pango_cairo_show_layout_line(cr, pl);
      g_object_unref(one);
      continue;
    }
    // Other lines draw the stored Pango line at their recorded x, which includes the head indent.
    cairo_move_to(cr, origin.x + line.x, origin.y + line.baseline());
    pango_cairo_show_layout_line(cr, impl_->lines[i]);
  }
}

}  // namespace ui
