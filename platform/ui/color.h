/*
 * Color is a plain aggregate of four public floats. A default Color is transparent black. The
 * named constants are built directly from in-range literals, while colorWithRed clamps whatever it
 * is given.
 */
#pragma once
// ui::Color: an RGBA colour with float components in 0 ... 1 (values outside are clamped when made).

#include <string>

namespace ui {

struct Color {
  float red = 0, green = 0, blue = 0, alpha = 0;

  static Color colorWithRed(double r, double g, double b, double a);
  static Color colorWithWhite(double white, double alpha);
  static Color blackColor() { return {0, 0, 0, 1}; }
  static Color whiteColor() { return {1, 1, 1, 1}; }
  static Color clearColor() { return {0, 0, 0, 0}; }
  static Color redColor() { return {1, 0, 0, 1}; }
  static Color greenColor() { return {0, 1, 0, 1}; }
  static Color blueColor() { return {0, 0, 1, 1}; }
  static Color grayColor() { return {0.5f, 0.5f, 0.5f, 1}; }
  static Color lightGrayColor() { return {2.f / 3, 2.f / 3, 2.f / 3, 1}; }
  static Color darkGrayColor() { return {1.f / 3, 1.f / 3, 1.f / 3, 1}; }
  static Color yellowColor() { return {1, 1, 0, 1}; }
  static Color orangeColor() { return {1, 0.5f, 0, 1}; }

  // Re-clamps the existing components and the new alpha, so withAlpha(2) gives alpha 1.
  Color withAlpha(double a) const { return colorWithRed(red, green, blue, a); }
  // Only alpha decides this; a negative alpha can come only from setting the public field
  // directly.
  bool isClear() const { return alpha <= 0; }
  // "rgba(1, 0, 0, 1)", for dumps.
  std::string description() const;
  // Compares the four floats exactly, so 2.f/3 and 0.6667f are not equal.
  bool operator==(const Color&) const = default;
};

}  // namespace ui
