#pragma once
// ui::Font: a font by family and size in points, and the text enums shared by labels, buttons, text
// fields and drawing.
//
// The system font is a CJK-capable sans-serif face from the Debian fonts (WenQuanYi Micro Hei, else
// whatever fontconfig offers for "sans-serif"). fontWithName() finds a family known to fontconfig or a
// font file shipped in the app package: "<name>.ttf", ".otf" or ".ttc" in the bundle folder or its
// "fonts" sub-folder is loaded into the process's font set on first use (so the icon font "iconfont"
// of the package, with its private-use glyphs, draws through the same text engine). Font lookup may
// be called from any thread.

#include <optional>
#include <string>

namespace ui {

enum class TextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };
enum class LineBreakMode {
  ByWordWrapping = 0,
  ByCharWrapping = 1,
  ByClipping = 2,
  ByTruncatingHead = 3,
  ByTruncatingTail = 4,
  ByTruncatingMiddle = 5,
};

struct Font {
  std::string familyName;  // the fontconfig family drawn with
  std::string fontName;    // the name asked for ("iconfont"; "system" for the system font)
  double pointSize = 17;
  bool bold = false;
  bool italic = false;

  static Font systemFontOfSize(double size);
  static Font boldSystemFontOfSize(double size);
  static Font italicSystemFontOfSize(double size);
  // The named font at that size; none when neither fontconfig nor the app package knows the name.
  static std::optional<Font> fontWithName(const std::string& name, double size);
  Font withSize(double size) const {
    Font f = *this;
    f.pointSize = size;
    return f;
  }
  // Line height as the text engine lays lines out (ascent + descent, no extra spacing).
  double lineHeight() const;
  // The face's ascent, descent and underline thickness at this size, in points.
  struct Metrics {
    double ascent = 0, descent = 0, underlineThickness = 0;
  };
  Metrics metrics() const;
  bool operator==(const Font&) const = default;
};

// Adds a font file to the process's font set and answers its family name; none when the file is no
// font. Adding the same file twice is harmless.
std::optional<std::string> registerFontFile(const std::string& path);

}  // namespace ui
