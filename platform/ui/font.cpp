/*
 * Maps font names to the fontconfig families that draw them and adds package font files to
 * fontconfig. One process-wide registry, guarded by its mutex, caches each file's family, each
 * asked name's outcome and the system family. fontWithName tries package files through
 * registerFontFile before it asks fontconfig for an installed family. Line height and metrics go
 * through the text engine.
 */
#include "platform/ui/font.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>

#include "platform/base/bundle.h"
#include "platform/base/files.h"
#include "platform/ui/pango_text.h"

namespace ui {
namespace {

// familyOfName also keeps misses as empty optionals, so a name found nowhere is not searched
// again.
struct FontRegistry {
  std::mutex mu;
  std::map<std::string, std::string> familyOfFile;                 // path -> family
  std::map<std::string, std::optional<std::string>> familyOfName;  // asked name -> family
  std::optional<std::string> systemFamily;
};

FontRegistry& registry() {
  static FontRegistry& r = *new FontRegistry;
  return r;
}

// True when fontconfig lists at least one installed font of a matching family; only the family is
// fetched for each match.
bool fontconfigHasFamily(const std::string& family) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, os);
  bool found = set && set->nfont > 0;
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pattern);
  return found;
}

std::string systemFamily() {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  if (!r.systemFamily) {
    FcInit();
    // Picks a fixed preferred family when fontconfig lists it, else the generic "sans-serif", and
    // keeps the answer for the rest of the process.
    r.systemFamily = fontconfigHasFamily("WenQuanYi Micro Hei") ? "WenQuanYi Micro Hei" : "sans-serif";
  }
  return *r.systemFamily;
}

}  // namespace

std::optional<std::string> registerFontFile(const std::string& path) {
  auto& r = registry();
  {
    std::lock_guard lock(r.mu);
    auto it = r.familyOfFile.find(path);
    if (it != r.familyOfFile.end()) return it->second;
  }
  // The file is queried outside the registry lock. Only face 0 is read, so a collection reports
  // the family of its first face.
  FcInit();
  int count = 0;
  FcPattern* query = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), 0, nullptr, &count);
  if (!query) return std::nullopt;
  FcChar8* family = nullptr;
  std::optional<std::string> name;
  if (FcPatternGetString(query, FC_FAMILY, 0, &family) == FcResultMatch && family)
    name = reinterpret_cast<const char*>(family);
  FcPatternDestroy(query);
  if (!name) return std::nullopt;
  {
    // The file joins the current fontconfig set under the text engine's lock, and
    // pangoFontsChanged is called before that lock is released. A failure returns none without
    // recording the path, so a later call tries again.
    std::lock_guard pango(detail::pangoLock());
    if (!FcConfigAppFontAddFile(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(path.c_str())))
      return std::nullopt;
    detail::pangoFontsChanged();
  }
  std::lock_guard lock(r.mu);
  r.familyOfFile[path] = *name;
  return name;
}

Font Font::systemFontOfSize(double size) {
  return Font{systemFamily(), "system", size, false, false};
}
Font Font::boldSystemFontOfSize(double size) {
  return Font{systemFamily(), "system", size, true, false};
}
Font Font::italicSystemFontOfSize(double size) {
  return Font{systemFamily(), "system", size, false, true};
}

std::optional<Font> Font::fontWithName(const std::string& name, double size) {
  if (name.empty()) return std::nullopt;
  auto& r = registry();
  {
    std::lock_guard lock(r.mu);
    auto it = r.familyOfName.find(name);
    if (it != r.familyOfName.end()) {
      if (!it->second) return std::nullopt;
      return Font{*it->second, name, size, false, false};
    }
  }
  std::optional<std::string> family;
  // The package's own font files come first, so a package font wins over a system one of that name.
  std::string root = base::Bundle::mainBundle()->bundlePath();
  // Tries <bundle>/name.ttf, .otf and .ttc, then the same three in <bundle>/fonts. The first file
  // that exists and registers gives the family, which may differ from the asked name.
  for (const char* folder : {"", "fonts"}) {
    for (const char* ext : {".ttf", ".otf", ".ttc"}) {
      std::string dir = *folder ? base::files::stringByAppendingPathComponent(root, folder) : root;
      std::string path = base::files::stringByAppendingPathComponent(dir, name + ext);
      if (!family && base::files::exists(path)) family = registerFontFile(path);
    }
  }
  if (!family) {
    FcInit();
    if (fontconfigHasFamily(name)) family = name;
  }
  std::lock_guard lock(r.mu);
  r.familyOfName[name] = family;
  if (!family) return std::nullopt;
  return Font{*family, name, size, false, false};
}

// Lays out the sample "Ag", a tall letter and one that drops below the baseline, with default
// options and takes its height.
double Font::lineHeight() const {
  TextLayoutOptions o;
  return PangoTextMeasurer().measure("Ag", *this, o).height;
}

Font::Metrics Font::metrics() const {
  return detail::fontMetrics(*this);
}

}  // namespace ui
