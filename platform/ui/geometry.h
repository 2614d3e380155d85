#pragma once
// Points, sizes, rectangles, edge insets and affine transforms in points (y grows downwards), with the
// platform's rectangle rules: a rectangle with a negative size is standardized before use, and the
// null rectangle (Rect::null()) is what an empty intersection gives.

#include <cmath>
#include <string>

namespace ui {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  Rect(Point o, Size s) : origin(o), size(s) {}
  static Rect null() { return Rect(INFINITY, INFINITY, 0, 0); }
  bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
  bool isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

  double x() const { return origin.x; }
  double y() const { return origin.y; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  double minX() const { return std::fmin(origin.x, origin.x + size.width); }
  double minY() const { return std::fmin(origin.y, origin.y + size.height); }
  double maxX() const { return std::fmax(origin.x, origin.x + size.width); }
  double maxY() const { return std::fmax(origin.y, origin.y + size.height); }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  Point center() const { return {midX(), midY()}; }

  Rect standardized() const { return Rect(minX(), minY(), std::fabs(size.width), std::fabs(size.height)); }
  // Edges count as inside on the min side only, as the platform counts them.
  bool contains(Point p) const {
    return !isNull() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
  }
  Rect intersection(const Rect& o) const;
  Rect unionWith(const Rect& o) const;
  Rect offsetBy(double dx, double dy) const {
    return Rect(origin.x + dx, origin.y + dy, size.width, size.height);
  }
  Rect insetBy(double dx, double dy) const;
  Rect insetBy(const EdgeInsets& e) const;
  bool operator==(const Rect&) const = default;
};

// [a b 0; c d 0; tx ty 1]: (x, y) maps to (a x + c y + tx, b x + d y + ty).
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static AffineTransform identity() { return {}; }
  static AffineTransform rotation(double radians);
  static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static AffineTransform translation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
  bool isIdentity() const { return *this == AffineTransform{}; }
  // this, then `then`.
  AffineTransform concat(const AffineTransform& then) const;
  AffineTransform inverted() const;  // itself when not invertible
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // The bounding box of the transformed rectangle.
  Rect apply(const Rect& r) const;
  bool operator==(const AffineTransform&) const = default;
};

// "{{x, y}, {w, h}}" as the platform prints rectangles (numbers in shortest form).
std::string toString(const Rect& r);
std::string toString(Point p);
std::string toString(Size s);

}  // namespace ui
