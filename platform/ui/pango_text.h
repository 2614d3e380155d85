#pragma once
// Internal to platform/ui: the pango side of fonts, measuring and text drawing. One font map for the
// process; callers hold pangoLock() while they use layouts.

#include <cairo.h>
#include <pango/pangocairo.h>

#include <mutex>
#include <string_view>

#include "platform/ui/font.h"
#include "platform/ui/text_measurer.h"

namespace ui::detail {

std::recursive_mutex& pangoLock();
PangoFontMap* pangoFontMap();
// Tells pango the font set changed (a font file was added).
void pangoFontsChanged();
// The pango description of the font; free it with pango_font_description_free.
PangoFontDescription* makeFontDescription(const Font& font);

// The font's metrics as the measuring context reads them (takes the pango lock).
Font::Metrics fontMetrics(const Font& font);

// Left, centred, right or justified lines.
void setAlignment(PangoLayout* layout, TextAlignment alignment);
// A layout of the text in the font, wrapped and limited by the options. Unref it with g_object_unref.
// With `cr` the layout is made for drawing on it, else for measuring.
PangoLayout* makeLayout(cairo_t* cr, std::string_view text, const Font& font,
                        const TextLayoutOptions& options, TextAlignment alignment = TextAlignment::Left);
// Draws the text into the rectangle (x, y, w, h) of `cr`, aligned horizontally, from the top.
void drawText(cairo_t* cr, std::string_view text, const Font& font, const TextLayoutOptions& options,
              TextAlignment alignment, double x, double y, double w, double h);

}  // namespace ui::detail
