/*
 * Measures text through whichever TextMeasurer is installed in a platform-wide shared slot,
 * defaulting to pango. The pango measurer builds a layout under the engine's lock and reads its
 * logical extents. The fixed-advance measurer gives every code point a set share of the font size,
 * so sizes come out as plain arithmetic and do not depend on the installed fonts.
 */
#include "platform/ui/text_measurer.h"

#include <cmath>

#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/ui/pango_text.h"

namespace ui {
namespace {

constinit base::SharedInstance<TextMeasurer> gInstalled{base::SharedScope::kPlatform};

}  // namespace

std::shared_ptr<TextMeasurer> TextMeasurer::current() {
  // The lambda is the factory handed to the shared instance; it builds the pango measurer.
  return gInstalled.get(
      []() -> std::shared_ptr<TextMeasurer> { return std::make_shared<PangoTextMeasurer>(); });
}

void TextMeasurer::setCurrent(std::shared_ptr<TextMeasurer> measurer) {
  // A null argument installs a fresh PangoTextMeasurer, so setCurrent never leaves the slot empty.
  gInstalled.set(measurer ? std::move(measurer) : std::make_shared<PangoTextMeasurer>());
}

Size PangoTextMeasurer::measure(std::string_view text, const Font& font,
                                const TextLayoutOptions& options) const {
  if (text.empty()) return {0, 0};
  // Held until the layout is released, since every pango call here goes through the engine's
  // shared state.
  std::lock_guard lock(detail::pangoLock());
  PangoLayout* layout = detail::makeLayout(nullptr, text, font, options);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  // Pango extents are in Pango units; dividing by PANGO_SCALE gives points.
  return {static_cast<double>(logical.width) / PANGO_SCALE,
          static_cast<double>(logical.height) / PANGO_SCALE};
}

Size FixedAdvanceTextMeasurer::measure(std::string_view text, const Font& font,
                                       const TextLayoutOptions& options) const {
  if (text.empty()) return {0, 0};
  const double size = font.pointSize;
  const bool wrap = options.maxWidth > 0 && std::isfinite(options.maxWidth);
  double widest = 0, line = 0;
  int lines = 1;
  // The text is decoded to code points first, so that one advance is given per character rather
  // than per UTF-16 unit.
  for (char32_t c : [&] {
         std::u16string u = base::utf8ToUTF16(text);
         std::u32string out;
         for (size_t i = 0; i < u.size(); ++i) {
           char32_t ch = u[i];
           // A high surrogate with a unit after it is joined to that unit; an emoji, for example,
           // becomes one code point at or above 0x1100 and so gets the wide advance.
           if (ch >= 0xD800 && ch < 0xDC00 && i + 1 < u.size())
             ch = 0x10000 + ((ch - 0xD800) << 10) + (u[++i] - 0xDC00);
           out.push_back(ch);
         }
         return out;
       }()) {
    if (c == '\n') {
      widest = std::fmax(widest, line);
      line = 0;
      ++lines;
      continue;
    }
    double advance = (c >= 0x1100 ? wide_ : narrow_) * size;
    // The `line > 0` test puts a character wider than maxWidth on its own line instead of breaking
    // before it forever. With size 10, narrow 0.5 and maxWidth 12, "abc" fills 5, then 10, then 15
    // > 12 breaks: two lines, widest 10.
    if (wrap && line > 0 && line + advance > options.maxWidth + 1e-9) {
      widest = std::fmax(widest, line);
      line = 0;
      ++lines;
    }
    line += advance;
  }
  widest = std::fmax(widest, line);
  if (options.maxLines > 0 && lines > options.maxLines) lines = options.maxLines;
  // For "ab\nc" at size 10 with the defaults: widest 10, two lines, height 2 × 1.2 × 10 +
  // lineSpacing = 24 + lineSpacing.
  return {widest, lines * lineHeight_ * size + (lines - 1) * options.lineSpacing};
}

}  // namespace ui
