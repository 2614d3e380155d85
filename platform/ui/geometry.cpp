/*
 * Implements rectangle and transform arithmetic and the printing of points, sizes and rectangles.
 * Rectangle operations read edges through minX/maxX, so negative sizes count as standardized, and
 * they give the null rectangle for empty results. Transforms follow the row-vector convention, so
 * concat multiplies this matrix by the next one.
 */
#include "platform/ui/geometry.h"

#include <algorithm>

#include "platform/base/format.h"

namespace ui {

Rect Rect::intersection(const Rect& o) const {
  if (isNull() || o.isNull()) return null();
  double x1 = std::max(minX(), o.minX()), y1 = std::max(minY(), o.minY());
  double x2 = std::min(maxX(), o.maxX()), y2 = std::min(maxY(), o.maxY());
  // Rectangles that only touch give a zero-size result, not null: (0,0,10,10) with (10,0,5,5)
  // gives x1 = x2 = 10, so Rect(10, 0, 0, 5).
  if (x2 < x1 || y2 < y1) return null();
  return Rect(x1, y1, x2 - x1, y2 - y1);
}

Rect Rect::unionWith(const Rect& o) const {
  if (isNull()) return o.standardized();
  if (o.isNull()) return standardized();
  double x1 = std::min(minX(), o.minX()), y1 = std::min(minY(), o.minY());
  return Rect(x1, y1, std::max(maxX(), o.maxX()) - x1, std::max(maxY(), o.maxY()) - y1);
}

Rect Rect::insetBy(double dx, double dy) const {
  Rect r = standardized();
  r = Rect(r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy);
  // Insetting a 10-wide rectangle by 6 leaves width -2, so the result is null.
  return (r.size.width < 0 || r.size.height < 0) ? null() : r;
}

// Unlike the two-number form, this one uses the stored origin and size as they are and keeps a
// negative result size instead of giving null.
Rect Rect::insetBy(const EdgeInsets& e) const {
  return Rect(origin.x + e.left, origin.y + e.top, size.width - e.left - e.right,
              size.height - e.top - e.bottom);
}

AffineTransform AffineTransform::rotation(double radians) {
  double s = std::sin(radians), c = std::cos(radians);
  return {c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& t) const {
  return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
          c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

AffineTransform AffineTransform::inverted() const {
  double det = a * d - b * c;
  if (det == 0 || !std::isfinite(det)) return *this;
  return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

// Example: a quarter turn maps (x, y) to about (-y, x). The corners of (0, 0, 2, 1) go to (0,0),
// (0,2), (-1,0) and (-1,2), so the box is (-1, 0, 1, 2).
Rect AffineTransform::apply(const Rect& r) const {
  if (r.isNull()) return r;
  Rect s = r.standardized();
  Point p[4] = {apply(Point{s.minX(), s.minY()}), apply(Point{s.maxX(), s.minY()}),
                apply(Point{s.minX(), s.maxY()}), apply(Point{s.maxX(), s.maxY()})};
  double x1 = p[0].x, x2 = p[0].x, y1 = p[0].y, y2 = p[0].y;
  for (const auto& q : p) {
    x1 = std::min(x1, q.x), x2 = std::max(x2, q.x);
    y1 = std::min(y1, q.y), y2 = std::max(y2, q.y);
  }
  return Rect(x1, y1, x2 - x1, y2 - y1);
}

std::string toString(Point p) {
  return base::format("{%g, %g}", p.x, p.y);
}
std::string toString(Size s) {
  return base::format("{%g, %g}", s.width, s.height);
}
std::string toString(const Rect& r) {
  return "{" + toString(r.origin) + ", " + toString(r.size) + "}";
}

}  // namespace ui
