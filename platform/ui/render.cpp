// Rendering of drawing recordings and view trees with cairo (text with pango).
#include "platform/ui/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/ui/painter.h"
#include "platform/ui/pango_text.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_layout.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace ui::detail {
namespace {

// Replay's own drawing state, kept alongside cairo's save stack. Colours, line width and alpha are
// not set on cairo until a draw op sets its source, so Save copies the top entry and Restore drops
// it.
struct GState {
  Color fill = Color::blackColor();
  Color stroke = Color::blackColor();
  double lineWidth = 1;
  double alpha = 1;
};

// The colour's own alpha is multiplied by `alpha`: a colour at 0.5 under an alpha of 0.4 is drawn
// at 0.2.
void source(cairo_t* cr, Color c, double alpha = 1) {
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * alpha);
}

void roundedRect(cairo_t* cr, const Rect& r, double radius) {
  // The radius is limited to half the shorter side and to at least zero. For example, a 40×10
  // rectangle with radius 8 gets radius 5, so its ends become semicircles.
  radius = std::max(0.0, std::min({radius, r.width() / 2, r.height() / 2}));
  if (radius <= 0) {
    cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
    return;
  }
  double x = r.x(), y = r.y(), w = r.width(), h = r.height();
  // A new sub path keeps the first arc from joining a line from the current point. The four arcs
  // run clockwise in cairo's y-down space, starting at the top right corner.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Wraps the image's pixels as ARGB32 without copying, with rows of pixelWidth * 4 bytes. The
// const_cast is there because cairo's call takes a non-const pointer.
cairo_surface_t* surfaceFor(const Image& image) {
  // cairo reads the pixels in place; the image outlives the surface (both live within one paint).
  return cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image.pixels().data())), CAIRO_FORMAT_ARGB32,
      image.pixelWidth(), image.pixelHeight(), image.pixelWidth() * 4);
}

// Draws the source rectangle `s` (pixels) of the surface into the destination `d` (points).
void paintSlice(cairo_t* cr, cairo_surface_t* surface, double sx, double sy, double sw, double sh,
                const Rect& d, double alpha) {
  // An empty source or destination draws nothing, which also keeps the scale below from dividing
  // by zero.
  if (sw <= 0 || sh <= 0 || d.width() <= 0 || d.height() <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, d.x(), d.y(), d.width(), d.height());
  cairo_clip(cr);
  cairo_translate(cr, d.x(), d.y());
  // Maps sw×sh source pixels onto the destination's points: 20 pixels into 10 points scales by
  // 0.5.
  cairo_scale(cr, d.width() / sw, d.height() / sh);
  cairo_set_source_surface(cr, surface, -sx, -sy);
  // PAD repeats the edge pixels, so filtering at a slice border does not pull in transparent
  // pixels from outside the slice.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

// A plain image is stretched whole. A resizable one is painted as nine slices: the corners keep
// their size, the edges stretch along one axis and the centre along both.
void paintImageAlpha(cairo_t* cr, const Image& image, const Rect& r, double alpha) {
  cairo_surface_t* surface = surfaceFor(image);
  const double s = image.scale();
  const double pw = image.pixelWidth(), ph = image.pixelHeight();
  if (!image.isResizable()) {
    paintSlice(cr, surface, 0, 0, pw, ph, r, alpha);
  } else {
    const EdgeInsets& e = image.capInsets();
    // Caps in pixels and in points; caps larger than the target shrink proportionally.
    double l = e.left, t = e.top, rr = e.right, b = e.bottom;
    // Example: caps of 10 and 10 points in a target 15 points wide give fx = 0.75, so each cap
    // covers 7.5 points. The source caps stay at their full size.
    double fx = (l + rr > r.width() && l + rr > 0) ? r.width() / (l + rr) : 1;
    double fy = (t + b > r.height() && t + b > 0) ? r.height() / (t + b) : 1;
    // Caps are in points, so they are multiplied by the image scale to get pixels: a left cap of
    // 10 at scale 2 ends at source pixel 20.
    double xs[4] = {0, l * s, pw - rr * s, pw};
    double ys[4] = {0, t * s, ph - b * s, ph};
    double xd[4] = {r.x(), r.x() + l * fx, r.maxX() - rr * fx, r.maxX()};
    double yd[4] = {r.y(), r.y() + t * fy, r.maxY() - b * fy, r.maxY()};
    // i selects the slice's row and j its column; each slice spans from one boundary to the next
    // in both arrays.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        paintSlice(cr, surface, xs[j], ys[i], xs[j + 1] - xs[j], ys[i + 1] - ys[i],
                   Rect(xd[j], yd[i], xd[j + 1] - xd[j], yd[i + 1] - yd[i]), alpha);
  }
  // Destroyed only after all slices are painted, while the image is still alive.
  cairo_surface_destroy(surface);
}

// For a linear gradient n holds the start and end points (x0, y0, x1, y1); for a radial one it
// holds two circles (cx0, cy0, r0, cx1, cy1, r1).
cairo_pattern_t* gradientPattern(const Context::Op& op, bool radial) {
  cairo_pattern_t* p = radial
                           ? cairo_pattern_create_radial(op.n[0], op.n[1], op.n[2], op.n[3], op.n[4], op.n[5])
                           : cairo_pattern_create_linear(op.n[0], op.n[1], op.n[2], op.n[3]);
  const auto& g = op.gradient;
  for (size_t i = 0; i < g.colors.size(); ++i) {
    // A colour without a location is spread evenly: three colours with no locations stop at 0, 0.5
    // and 1, and a single colour stops at 0.
    double at = i < g.locations.size() ? g.locations[i]
                                       : (g.colors.size() > 1 ? double(i) / double(g.colors.size() - 1) : 0);
    const Color& c = g.colors[i];
    cairo_pattern_add_color_stop_rgba(p, at, c.red, c.green, c.blue, c.alpha);
  }
  // A nonzero mode extends the end colours past the ends; zero leaves everything outside the
  // gradient transparent.
  cairo_pattern_set_extend(p, op.mode ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
  return p;
}

}  // namespace

void paintImage(cairo_t* cr, const Image& image, const Rect& r) {
  paintImageAlpha(cr, image, r, 1);
}

// Applies the recorded ops to `cr` in order. The whole replay sits inside one cairo save, so
// transforms, clips and line settings made by the recording do not reach the caller. The path is
// cleared first.
void replay(cairo_t* cr, const Context& ctx) {
  std::vector<GState> stack{GState{}};
  cairo_save(cr);
  cairo_new_path(cr);
  for (const auto& op : ctx.ops()) {
    GState& g = stack.back();
    const auto& n = op.n;
    switch (op.kind) {
      case Context::Op::Save:
        cairo_save(cr);
        stack.push_back(g);
        break;
      case Context::Op::Restore:
        // A Restore with no matching recorded Save is ignored, so the recording can never undo the
        // save made when replay starts.
        if (stack.size() > 1) {
          cairo_restore(cr);
          stack.pop_back();
        }
        break;
      case Context::Op::ConcatCTM: {
        cairo_matrix_t m{n[0], n[1], n[2], n[3], n[4], n[5]};
        // A matrix whose determinant is about zero (such as a scale by 0) is skipped, because
        // cairo puts the context into an error state when given a non-invertible matrix.
        if (std::fabs(n[0] * n[3] - n[1] * n[2]) > 1e-12) cairo_transform(cr, &m);
        break;
      }
      case Context::Op::SetFillColor:
        g.fill = op.color;
        break;
      case Context::Op::SetStrokeColor:
        g.stroke = op.color;
        break;
      case Context::Op::SetLineWidth:
        g.lineWidth = n[0];
        break;
      case Context::Op::SetLineCap:
        // Mode 1 is round, 2 is square and any other value is butt; line joins below map their
        // modes the same way.
        cairo_set_line_cap(cr, op.mode == 1   ? CAIRO_LINE_CAP_ROUND
                               : op.mode == 2 ? CAIRO_LINE_CAP_SQUARE
                                              : CAIRO_LINE_CAP_BUTT);
        break;
      case Context::Op::SetLineJoin:
        cairo_set_line_join(cr, op.mode == 1   ? CAIRO_LINE_JOIN_ROUND
                                : op.mode == 2 ? CAIRO_LINE_JOIN_BEVEL
                                               : CAIRO_LINE_JOIN_MITER);
        break;
      case Context::Op::SetAlpha:
        g.alpha = std::clamp(n[0], 0.0, 1.0);
        break;
      case Context::Op::BeginPath:
        cairo_new_path(cr);
        break;
      case Context::Op::MoveTo:
        cairo_move_to(cr, n[0], n[1]);
        break;
      case Context::Op::LineTo:
        // A LineTo with no current point acts as a MoveTo, so a path that starts with LineTo is
        // not lost.
        if (cairo_has_current_point(cr))
          cairo_line_to(cr, n[0], n[1]);
        else
          cairo_move_to(cr, n[0], n[1]);
        break;
      case Context::Op::CurveTo:
        cairo_curve_to(cr, n[0], n[1], n[2], n[3], n[4], n[5]);
        break;
      case Context::Op::QuadCurveTo: {
        double x0 = n[0], y0 = n[1];
        // Here n[0], n[1] is the control point and n[2], n[3] the end; with no current point the
        // control point serves as the start. The cubic's controls lie 2/3 of the way from each end
        // toward the control point. Example: start (0,0), control (3,3), end (6,0) gives (2,2) and
        // (4,2).
        if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x0, &y0);
        cairo_curve_to(cr, x0 + 2.0 / 3 * (n[0] - x0), y0 + 2.0 / 3 * (n[1] - y0),
                       n[2] + 2.0 / 3 * (n[0] - n[2]), n[3] + 2.0 / 3 * (n[1] - n[3]), n[2], n[3]);
        break;
      }
      case Context::Op::Arc:
        // A negative radius adds nothing. The arc runs from angle n[3] to n[4], and a nonzero n[5]
        // turns it the other way.
        if (n[2] < 0) break;
        if (n[5] != 0)
          cairo_arc_negative(cr, n[0], n[1], n[2], n[3], n[4]);
        else
          cairo_arc(cr, n[0], n[1], n[2], n[3], n[4]);
        break;
      case Context::Op::AddRect:
        cairo_rectangle(cr, n[0], n[1], n[2], n[3]);
        break;
      case Context::Op::AddEllipse:
        // A unit circle is scaled into the rectangle n[0]..n[3]. Save and restore bring back the
        // matrix but keep the path, since cairo stores path points in device space. A zero or
        // negative size adds nothing.
        if (n[2] > 0 && n[3] > 0) {
          cairo_save(cr);
          cairo_translate(cr, n[0] + n[2] / 2, n[1] + n[3] / 2);
          cairo_scale(cr, n[2] / 2, n[3] / 2);
          cairo_new_sub_path(cr);
          cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
          cairo_close_path(cr);
          cairo_restore(cr);
        }
        break;
      case Context::Op::ClosePath:
        cairo_close_path(cr);
        break;
      case Context::Op::DrawPath: {
        auto mode = static_cast<PathDrawingMode>(op.mode);
        // Every mode except Stroke fills; Stroke and the two combined modes stroke; only the EO
        // modes use the even-odd rule. cairo_fill_preserve keeps the path for the stroke, and the
        // path is gone after the op.
        bool fill = mode != PathDrawingMode::Stroke;
        bool stroke = mode == PathDrawingMode::Stroke || mode == PathDrawingMode::FillStroke ||
                      mode == PathDrawingMode::EOFillStroke;
        bool eo = mode == PathDrawingMode::EOFill || mode == PathDrawingMode::EOFillStroke;
        if (fill) {
          cairo_set_fill_rule(cr, eo ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
          source(cr, g.fill, g.alpha);
          stroke ? cairo_fill_preserve(cr) : cairo_fill(cr);
        }
        if (stroke) {
          source(cr, g.stroke, g.alpha);
          cairo_set_line_width(cr, g.lineWidth);
          cairo_stroke(cr);
        }
        break;
      }
      case Context::Op::Clip:
        // cairo_clip uses up the path. The clip lasts until a recorded Restore or until replay
        // ends.
        cairo_clip(cr);
        break;
      case Context::Op::FillRect:
        // The path is cleared first so the rectangle does not join earlier sub paths; the op
        // leaves the path empty.
        cairo_new_path(cr);
        cairo_rectangle(cr, n[0], n[1], n[2], n[3]);
        source(cr, g.fill, g.alpha);
        cairo_fill(cr);
        break;
      case Context::Op::StrokeRect:
        cairo_new_path(cr);
        cairo_rectangle(cr, n[0], n[1], n[2], n[3]);
        source(cr, g.stroke, g.alpha);
        cairo_set_line_width(cr, g.lineWidth);
        cairo_stroke(cr);
        break;
      case Context::Op::ClearRect:
        cairo_save(cr);
        cairo_new_path(cr);
        // CLEAR erases to full transparency; the surrounding save and restore put the previous
        // operator back.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_rectangle(cr, n[0], n[1], n[2], n[3]);
        cairo_fill(cr);
        cairo_restore(cr);
        break;
      case Context::Op::LinearGradient:
      case Context::Op::RadialGradient: {
        // The gradient is painted over the whole clip area, so a recording limits it with a clip
        // made beforehand. The pattern is destroyed after painting.
        cairo_pattern_t* p = gradientPattern(op, op.kind == Context::Op::RadialGradient);
        cairo_save(cr);
        cairo_set_source(cr, p);
        cairo_paint_with_alpha(cr, g.alpha);
        cairo_restore(cr);
        cairo_pattern_destroy(p);
        break;
      }
      case Context::Op::DrawImage:
        // A missing image is skipped; an image is drawn at the current alpha.
        if (op.image) paintImageAlpha(cr, *op.image, Rect(n[0], n[1], n[2], n[3]), g.alpha);
        break;
      case Context::Op::DrawText: {
        // n[0]..n[3] is the text box, and its width n[2] is also the wrap width. n[4] holds the
        // line break mode and op.mode the alignment. The colour comes from the op, not from the
        // fill state.
        TextLayoutOptions o;
        o.maxWidth = n[2];
        o.lineBreakMode = static_cast<LineBreakMode>(static_cast<int>(n[4]));
        source(cr, op.color, g.alpha);
        drawText(cr, op.text, op.font, o, static_cast<TextAlignment>(op.mode), n[0], n[1], n[2], n[3]);
        break;
      }
    }
  }
  cairo_restore(cr);
}

namespace {

// Copies each row separately because the surface's stride may be larger than width * 4; the image
// gets tightly packed rows. No data or an empty size gives no image.
ImagePtr imageFromSurface(cairo_surface_t* surface, double scale, bool hasAlpha) {
  cairo_surface_flush(surface);
  int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  if (!data || w <= 0 || h <= 0) return nullptr;
  std::vector<uint32_t> pixels(size_t(w) * h);
  for (int y = 0; y < h; ++y) std::memcpy(&pixels[size_t(y) * w], data + size_t(y) * stride, size_t(w) * 4);
  return Image::create(w, h, scale, std::move(pixels), hasAlpha);
}

// Three passes of a running box average of radius k along the rows (`horizontal`) or the columns
// of an 8-bit mask: close to a Gaussian of deviation sqrt(k (k + 1)).
void boxBlur(unsigned char* data, int width, int height, int stride, int radius, bool horizontal) {
  if (radius <= 0) return;
  // Along a row the next sample is 1 byte on and the next row is `stride` bytes on; for columns
  // the two steps swap.
  const int length = horizontal ? width : height, lines = horizontal ? height : width;
  const int step = horizontal ? 1 : stride, lineStep = horizontal ? stride : 1;
  // Holds the line as it was before this pass, because the running sum must read values that have
  // not yet been overwritten.
  std::vector<int> in(static_cast<size_t>(length));
  const int window = 2 * radius + 1;
  for (int pass = 0; pass < 3; ++pass) {
    for (int line = 0; line < lines; ++line) {
      unsigned char* p = data + static_cast<size_t>(line) * lineStep;
      for (int i = 0; i < length; ++i) in[static_cast<size_t>(i)] = p[static_cast<size_t>(i) * step];
      int sum = 0;
      // The first window is centred on sample 0. Samples outside the line count as zero, so edges
      // fade toward transparent.
      for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < length) ? in[static_cast<size_t>(i)] : 0;
      for (int i = 0; i < length; ++i) {
        // Rounded average: with radius 1 (window 3) and samples 255, 255, 0, the sum 510 gives
        // (510 + 1) / 3 = 170. The window then slides by dropping sample i - radius and adding
        // sample i + radius + 1.
        p[static_cast<size_t>(i) * step] = static_cast<unsigned char>((sum + window / 2) / window);
        const int out = i - radius, next = i + radius + 1;
        if (out >= 0) sum -= in[static_cast<size_t>(out)];
        if (next < length) sum += in[static_cast<size_t>(next)];
      }
    }
  }
}

// A shadow: what `drawShape` paints within `r` (points, current coordinates) taken as a mask, blurred
// by `blur` points as the phone blurs shadows (a Gaussian of half the radius) and filled with the
// colour at the opacity, in device pixels under the current transform and clip. `drawShape` paints on
// a context with the same transform; only the alpha of what it paints counts.
template <class DrawShape>
void paintBlurredShadow(cairo_t* cr, const Rect& r, double blur, Color color, double opacity,
                        DrawShape&& drawShape) {
  opacity = std::clamp(opacity, 0.0, 1.0);
  if (opacity <= 0 || r.width() <= 0 || r.height() <= 0) return;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // The square root of the determinant is the transform's linear scale: 2 for a scale by 2,
  // whether or not it is rotated. A zero or NaN value paints nothing.
  const double scale = std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
  if (!(scale > 0)) return;
  // A non-finite blur counts as none; a finite one is held to 0..1000.
  blur = std::isfinite(blur) ? std::clamp(blur, 0.0, 1000.0) : 0;
  // Where the blurred shape can reach, in device pixels, cut to the clip.
  const Rect reach = r.insetBy(-blur * 1.5, -blur * 1.5);
  double x0 = reach.minX(), y0 = reach.minY(), x1 = reach.maxX(), y1 = reach.maxY();
  cairo_user_to_device(cr, &x0, &y0);
  cairo_user_to_device(cr, &x1, &y1);
  double cx0, cy0, cx1, cy1;
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  cairo_user_to_device(cr, &cx0, &cy0);
  cairo_user_to_device(cr, &cx1, &cy1);
  // Both corners are sorted with min and max because the transform may flip an axis. The box is
  // the overlap of the reach and the clip, rounded outward to whole pixels.
  const int left = static_cast<int>(std::floor(std::max(std::min(x0, x1), std::min(cx0, cx1))));
  const int top = static_cast<int>(std::floor(std::max(std::min(y0, y1), std::min(cy0, cy1))));
  const int right = static_cast<int>(std::ceil(std::min(std::max(x0, x1), std::max(cx0, cx1))));
  const int bottom = static_cast<int>(std::ceil(std::min(std::max(y0, y1), std::max(cy0, cy1))));
  const int w = right - left, h = bottom - top;
  // An empty overlap, or one over 16384 pixels on a side, paints nothing.
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return;

  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_t* mc = cairo_create(mask);
  cairo_matrix_t shifted = m;
  // Shifting the offset puts device pixel (left, top) at the mask's origin, so drawShape's points
  // land in the same device pixels they would on `cr`.
  shifted.x0 -= left;
  shifted.y0 -= top;
  cairo_set_matrix(mc, &shifted);
  cairo_set_source_rgba(mc, 0, 0, 0, 1);
  drawShape(mc);
  cairo_destroy(mc);
  cairo_surface_flush(mask);
  // Deviation blur/2 points; three boxes of radius k have deviation sqrt(k (k + 1)).
  const double sigma = blur / 2 * scale;
  // k solves k(k + 1) = σ². Example: blur 8 points at scale 2 gives σ = 8, so (√257 − 1) / 2 ≈
  // 7.52, which rounds to k = 8.
  const int k = static_cast<int>(std::lround((std::sqrt(1 + 4 * sigma * sigma) - 1) / 2));
  unsigned char* data = cairo_image_surface_get_data(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  boxBlur(data, w, h, stride, k, true);
  boxBlur(data, w, h, stride, k, false);
  // The mask's bytes were written directly, so cairo must be told before it reads them.
  cairo_surface_mark_dirty(mask);

  cairo_save(cr);
  // With the identity matrix the mask lands at device pixel (left, top); the current clip still
  // applies.
  cairo_identity_matrix(cr);
  source(cr, color, opacity);
  cairo_mask_surface(cr, mask, left, top);
  cairo_restore(cr);
  cairo_surface_destroy(mask);
}

// The layer's shadow: the shape `r` (its rounded corners) in the shadow colour and opacity.
void paintShadow(cairo_t* cr, const Rect& r, const Layer& layer) {
  // The layer's shadowRadius is passed as the blur.
  paintBlurredShadow(cr, r, layer.shadowRadius, layer.shadowColor, layer.shadowOpacity, [&](cairo_t* mc) {
    roundedRect(mc, r, layer.cornerRadius);
    cairo_fill(mc);
  });
}

// The painter of View::drawContent() over one cairo context.
class CairoPainter final : public Painter {
 public:
  explicit CairoPainter(cairo_t* cr) : cr_(cr) {}
  void drawImage(const Image& image, const Rect& rect) override { paintImage(cr_, image, rect); }
  void drawText(std::string_view text, const Font& font, const TextLayoutOptions& options,
                TextAlignment alignment, const Rect& box, Color color) override {
    source(cr_, color);
    detail::drawText(cr_, text, font, options, alignment, box.x(), box.y(), box.width(), box.height());
  }
  void drawTextLayout(const TextLayout& layout, Point origin, int maxLines, TruncationMode mode) override {
    layout.draw(cr_, origin, maxLines, mode);
  }
  void drawTextLayoutShadow(const TextLayout& layout, Point origin, int maxLines, TruncationMode mode,
                            Color color, double blur) override {
    // The glyphs may reach past the layout's box (italics, raised runs): a line's height of room.
    const Size size = layout.size(maxLines);
    // The layout's own width is used when it is positive and under 1e7 and wider than the measured
    // text. Larger values are treated as unbounded, and then the measured width is used. The box
    // grows by one line height on each side.
    const double room = layout.text().font.lineHeight();
    const double width =
        layout.width() > 0 && layout.width() < 1e7 ? std::max(layout.width(), size.width) : size.width;
    const Rect box = Rect(origin.x, origin.y, width, size.height).insetBy(-room, -room);
    // The opacity is 1, so the colour's own alpha sets the shadow's strength.
    paintBlurredShadow(cr_, box, blur, color, 1,
                       [&](cairo_t* mc) { layout.draw(mc, origin, maxLines, mode); });
  }
  void fillRoundedRect(const Rect& rect, double radius, Color color) override {
    cairo_new_path(cr_);
    roundedRect(cr_, rect, radius);
    source(cr_, color);
    cairo_fill(cr_);
  }
  void strokeRoundedRect(const Rect& rect, double radius, Color color, double lineWidth) override {
    cairo_new_path(cr_);
    roundedRect(cr_, rect, radius);
    source(cr_, color);
    cairo_set_line_width(cr_, lineWidth);
    cairo_stroke(cr_);
  }
  void fillCircle(Point center, double radius, Color color) override {
    cairo_new_path(cr_);
    cairo_arc(cr_, center.x, center.y, radius, 0, 2 * M_PI);
    source(cr_, color);
    cairo_fill(cr_);
  }
  void strokeLine(Point from, Point to, Color color, double alpha, double lineWidth) override {
    // Line width and cap are set without a save, so they stay in effect on this context for later
    // drawing.
    cairo_set_line_width(cr_, lineWidth);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_new_path(cr_);
    cairo_move_to(cr_, from.x, from.y);
    cairo_line_to(cr_, to.x, to.y);
    source(cr_, color, alpha);
    cairo_stroke(cr_);
  }

 private:
  cairo_t* cr_;
};

// drawContent runs first and is clipped only by the caller's clip. The recorded drawing is
// replayed after it, over it, clipped to the bounds.
void drawOwnContent(cairo_t* cr, View& v) {
  const Rect b = v.bounds();
  CairoPainter painter(cr);
  v.drawContent(painter);
  if (!v.drawing().empty()) {
    // A view draws into a backing store of its bounds: nothing it records reaches outside them.
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, b.x(), b.y(), b.width(), b.height());
    cairo_clip(cr);
    replay(cr, v.drawing());
    cairo_restore(cr);
  }
}

// Draws the view in its own coordinates (bounds), then its subviews.
void renderContent(cairo_t* cr, View& v);

// Draws the view positioned in its superview's coordinates.
void renderTree(cairo_t* cr, View& v) {
  // A hidden or fully transparent view is skipped together with its whole subtree.
  if (v.isHidden() || v.alpha() <= 0) return;
  cairo_save(cr);
  Rect b = v.bounds();
  // Moves to the view's centre in superview space, applies its transform about that centre, then
  // shifts so the bounds' origin lines up. Example: centre (50,50) and bounds (0,0,100,40) with no
  // transform put the bounds' origin at (0,30).
  cairo_translate(cr, v.center().x, v.center().y);
  if (!v.transform().isIdentity()) {
    const AffineTransform& t = v.transform();
    cairo_matrix_t m{t.a, t.b, t.c, t.d, t.tx, t.ty};
    if (std::fabs(t.a * t.d - t.b * t.c) > 1e-12) cairo_transform(cr, &m);
  }
  cairo_translate(cr, -b.width() / 2 - b.x(), -b.height() / 2 - b.y());
  renderContent(cr, v);
  cairo_restore(cr);
}

// Paints in this order: shadow, background, clipped content and subviews, then border. When alpha
// is below 1 everything goes into a group first, so overlapping parts are blended once at the
// view's alpha.
void renderContent(cairo_t* cr, View& v) {
  const Rect b = v.bounds();
  const Layer& layer = v.layer();
  bool group = v.alpha() < 1;
  if (group) cairo_push_group(cr);
  // A shadow is drawn only under a background that is not clear.
  if (layer.shadowOpacity > 0 && !v.backgroundColor().isClear()) {
    // A layer that clips its contents clips its shadow too: only what falls inside its own shape
    // shows, through a background that is not opaque.
    cairo_save(cr);
    if (layer.masksToBounds) {
      cairo_new_path(cr);
      roundedRect(cr, b, layer.cornerRadius);
      cairo_clip(cr);
    }
    paintShadow(cr, b.offsetBy(layer.shadowOffset.width, layer.shadowOffset.height), layer);
    cairo_restore(cr);
  }
  if (!v.backgroundColor().isClear()) {
    cairo_new_path(cr);
    roundedRect(cr, b, layer.cornerRadius);
    source(cr, v.backgroundColor());
    cairo_fill(cr);
  }
  cairo_save(cr);
  if (layer.masksToBounds) {
    cairo_new_path(cr);
    roundedRect(cr, b, layer.cornerRadius);
    cairo_clip(cr);
  }
  drawOwnContent(cr, v);
  // `auto` copies the subview list, so a change to the subviews made while drawing does not alter
  // this loop.
  auto children = v.subviews();
  for (auto& c : children) renderTree(cr, *c);
  cairo_restore(cr);
  // The border is stroked after the clip is restored, so it is not cut by masksToBounds and lies
  // over the subviews. The path is inset by half the width so the stroke stays inside the bounds:
  // width 2 and radius 10 give a path inset by 1 with radius 9.
  if (layer.borderWidth > 0) {
    cairo_new_path(cr);
    double w = layer.borderWidth;
    roundedRect(cr, b.insetBy(w / 2, w / 2), std::max(0.0, layer.cornerRadius - w / 2));
    source(cr, layer.borderColor);
    cairo_set_line_width(cr, w);
    cairo_stroke(cr);
  }
  if (group) {
    // The group becomes the source and is painted once at the view's alpha.
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, v.alpha());
  }
}

}  // namespace

namespace {

// A new image of `size` points at `scale` that `draw` paints on (its context already scaled); none for
// an empty surface or one past 16384 pixels a side.
template <class Draw>
ImagePtr drawImage(Size size, double scale, bool hasAlpha, Draw&& draw) {
  // Pixel sizes round up: 10.3 points at scale 3 is 30.9, which becomes 31 pixels.
  int w = static_cast<int>(std::ceil(size.width * scale)),
      h = static_cast<int>(std::ceil(size.height * scale));
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  // Scaling first lets `draw` work in points.
  cairo_scale(cr, scale, scale);
  draw(cr);
  cairo_destroy(cr);
  // The pixels are copied into the image before the surface is destroyed.
  ImagePtr image = imageFromSurface(surface, scale, hasAlpha);
  cairo_surface_destroy(surface);
  return image;
}

}  // namespace

// An opaque recording yields an image marked without alpha; the surface underneath still starts
// transparent.
ImagePtr renderRecording(const Context& ctx, Size size, bool opaque, double scale) {
  return drawImage(size, scale, !opaque, [&](cairo_t* cr) { replay(cr, ctx); });
}

// Uses renderContent rather than renderTree, so the view's own centre, transform and hidden flag
// are ignored and only its bounds' origin is shifted to the top left. Its alpha still applies.
ImagePtr renderView(View& view, double scale) {
  const Rect b = view.bounds();
  return drawImage(b.size, scale, true, [&](cairo_t* cr) {
    cairo_translate(cr, -b.x(), -b.y());
    renderContent(cr, view);  // a window renders even before it is shown
  });
}

// Each view is placed at its frame origin, less its bounds' origin, without its transform and
// without checking whether it is hidden. Later views are painted over earlier ones.
ImagePtr renderViews(const std::vector<View*>& views, Size size, double scale, Point origin) {
  return drawImage(size, scale, true, [&](cairo_t* cr) {
    cairo_translate(cr, -origin.x, -origin.y);
    for (View* view : views) {
      Rect f = view->frame(), b = view->bounds();
      cairo_save(cr);
      cairo_translate(cr, f.x(), f.y());
      cairo_translate(cr, -b.x(), -b.y());
      renderContent(cr, *view);
      cairo_restore(cr);
    }
  });
}

}  // namespace ui::detail
