/*
 * Connects the UI text types to Pango and Cairo. It maps fonts, alignments and break modes to
 * Pango settings and builds layouts, either for measuring through one shared unhinted context or
 * for drawing through a context matched to a Cairo target. It also draws text clipped to a box.
 * fontMetrics, drawText and pangoFontsChanged hold one process-wide recursive lock, and every
 * context comes from a single font map at 72 dpi, so measured and drawn sizes are both in points.
 */
#include "platform/ui/pango_text.h"

#include <pango/pangofc-fontmap.h>

#include <cmath>
#include <string>

namespace ui::detail {

// Justified only turns on justification and leaves the layout's existing alignment; Left, Natural
// and any other value align left.
void setAlignment(PangoLayout* layout, TextAlignment alignment) {
  switch (alignment) {
    case TextAlignment::Center:
      pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
      break;
    case TextAlignment::Right:
      pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
      break;
    case TextAlignment::Justified:
      pango_layout_set_justify(layout, TRUE);
      break;
    default:
      pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
      break;
  }
}

std::recursive_mutex& pangoLock() {
  // Allocated and never destroyed, so the lock stays usable during static destruction at exit.
  static std::recursive_mutex& m = *new std::recursive_mutex;
  return m;
}

PangoFontMap* pangoFontMap() {
  // One map for the process (pango's default map is per thread); font sizes are in points at 72 dpi,
  // so one point is one unit of the drawing surface before the screen scale.
  static PangoFontMap* map = [] {
    PangoFontMap* m = pango_cairo_font_map_new();
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(m), 72);
    return m;
  }();
  return map;
}

void pangoFontsChanged() {
  std::lock_guard lock(pangoLock());
  PangoFontMap* map = pangoFontMap();
  // Font configuration is reloaded only when the map is fontconfig-based; other maps are left
  // alone.
  if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
}

namespace {

PangoContext* measuringContext() {
  // Created once and shared by every measuring layout (those built without a Cairo target) and by
  // fontMetrics, so measurements do not depend on any drawing surface.
  static PangoContext* ctx = [] {
    PangoContext* c = pango_font_map_create_context(pangoFontMap());
    cairo_font_options_t* fo = cairo_font_options_create();
    // Unhinted metrics: sizes come out unrounded and the same at every scale.
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(c, fo);
    cairo_font_options_destroy(fo);
    return c;
  }();
  return ctx;
}

PangoEllipsizeMode ellipsize(LineBreakMode mode) {
  switch (mode) {
    case LineBreakMode::ByTruncatingHead:
      return PANGO_ELLIPSIZE_START;
    case LineBreakMode::ByTruncatingMiddle:
      return PANGO_ELLIPSIZE_MIDDLE;
    case LineBreakMode::ByTruncatingTail:
      return PANGO_ELLIPSIZE_END;
    // Every mode other than the three truncating ones gets no ellipsis.
    default:
      return PANGO_ELLIPSIZE_NONE;
  }
}

}  // namespace

PangoFontDescription* makeFontDescription(const Font& font) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.familyName.c_str());
  // A size that is not finite or not positive becomes 1 point, and large sizes are capped: NaN
  // gives 1, 10000 gives 4096. The size is set as absolute, in Pango units of points times
  // PANGO_SCALE.
  double size = std::isfinite(font.pointSize) && font.pointSize > 0 ? std::fmin(font.pointSize, 4096) : 1;
  pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
  if (font.bold) pango_font_description_set_weight(desc, PANGO_WEIGHT_BOLD);
  if (font.italic) pango_font_description_set_style(desc, PANGO_STYLE_ITALIC);
  return desc;
}

Font::Metrics fontMetrics(const Font& font) {
  std::lock_guard lock(pangoLock());
  PangoFontDescription* desc = makeFontDescription(font);
  PangoFontMetrics* m = pango_context_get_metrics(measuringContext(), desc, nullptr);
  pango_font_description_free(desc);
  Font::Metrics out;
  // Pango reports metrics in Pango units; dividing by PANGO_SCALE gives points.
  out.ascent = static_cast<double>(pango_font_metrics_get_ascent(m)) / PANGO_SCALE;
  out.descent = static_cast<double>(pango_font_metrics_get_descent(m)) / PANGO_SCALE;
  out.underlineThickness = static_cast<double>(pango_font_metrics_get_underline_thickness(m)) / PANGO_SCALE;
  pango_font_metrics_unref(m);
  return out;
}

PangoLayout* makeLayout(cairo_t* cr, std::string_view text, const Font& font,
                        const TextLayoutOptions& options, TextAlignment alignment) {
  PangoLayout* layout;
  if (cr) {
    // A fresh context per drawing layout, updated from the Cairo target, with unhinted metrics as
    // in measuring, so drawn lines break where measured ones do; the layout keeps its own
    // reference after the context is released.
    PangoContext* ctx = pango_font_map_create_context(pangoFontMap());
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(ctx, fo);
    cairo_font_options_destroy(fo);
    pango_cairo_update_context(cr, ctx);
    layout = pango_layout_new(ctx);
    g_object_unref(ctx);
  } else {
    layout = pango_layout_new(measuringContext());
  }
  // Invalid UTF-8 would make pango warn and drop the text; draw U+FFFD for bad bytes instead.
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  pango_layout_set_text(layout, valid, -1);
  g_free(valid);

  PangoFontDescription* desc = makeFontDescription(font);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);

  // A width is applied only when positive, finite and below 1e7; otherwise the text is laid out
  // without a width and does not wrap.
  if (options.maxWidth > 0 && std::isfinite(options.maxWidth) && options.maxWidth < 1e7) {
    pango_layout_set_width(layout, static_cast<int>(options.maxWidth * PANGO_SCALE));
    pango_layout_set_wrap(layout, options.lineBreakMode == LineBreakMode::ByCharWrapping
                                      ? PANGO_WRAP_CHAR
                                      : PANGO_WRAP_WORD_CHAR);
    // An ellipsis makes pango keep to one line unless a line count is given; with unlimited lines the
    // text wraps in full.
    if (options.maxLines > 0) pango_layout_set_ellipsize(layout, ellipsize(options.lineBreakMode));
  }
  // A negative height tells Pango to limit the layout to that many lines.
  if (options.maxLines > 0) pango_layout_set_height(layout, -options.maxLines);
  if (options.lineSpacing > 0)
    pango_layout_set_spacing(layout, static_cast<int>(options.lineSpacing * PANGO_SCALE));
  setAlignment(layout, alignment);
  return layout;
}

void drawText(cairo_t* cr, std::string_view text, const Font& font, const TextLayoutOptions& options,
              TextAlignment alignment, double x, double y, double w, double h) {
  if (text.empty()) return;
  std::lock_guard lock(pangoLock());
  TextLayoutOptions o = options;
  // Alignment needs a layout width; wrapping is only asked for by the caller's options.
  bool wrap = o.maxWidth > 0;
  PangoLayout* layout = makeLayout(cr, text, font, o, alignment);
  // Without a layout width Pango cannot align, so x is shifted by the logical width instead: for w
  // 100 and a text 40 wide, Center adds 30 and Right adds 60; Justified is left in place.
  if (!wrap && w > 0 && alignment != TextAlignment::Left && alignment != TextAlignment::Natural) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    double tw = static_cast<double>(logical.width) / PANGO_SCALE;
    if (alignment == TextAlignment::Center) x += (w - tw) / 2;
    if (alignment == TextAlignment::Right) x += w - tw;
  }
  cairo_save(cr);
  // The clip applies only to a box with a positive size, and save and restore keep it from
  // reaching later drawing.
  if (w > 0 && h > 0) {
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
  }
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
}

}  // namespace ui::detail
