#include "platform/base/collation.h"

#include <unicode/ucol.h>

#include <map>
#include <memory>

#include "platform/base/strings.h"

namespace base {

int compareLocalizedCaseInsensitive(std::string_view a, std::string_view b, const std::string& language) {
  // A collator is made once per language and thread (a collator serves one thread at a time).
  struct Close {
    void operator()(UCollator* c) const { ucol_close(c); }
  };
  thread_local std::map<std::string, std::unique_ptr<UCollator, Close>> collators;
  auto it = collators.find(language);
  if (it == collators.end()) {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UCollator, Close> made(ucol_open(language.c_str(), &err));
    if (U_FAILURE(err)) made.reset();
    if (made) ucol_setStrength(made.get(), UCOL_SECONDARY);  // letters and accents, not case
    it = collators.emplace(language, std::move(made)).first;
  }
  if (!it->second) return compareCaseInsensitive(a, b);
  UErrorCode err = U_ZERO_ERROR;
  const UCollationResult r = ucol_strcollUTF8(it->second.get(), a.data(), static_cast<int32_t>(a.size()),
                                              b.data(), static_cast<int32_t>(b.size()), &err);
  if (U_FAILURE(err)) return compareCaseInsensitive(a, b);
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

}  // namespace base
