#pragma once
// Ordering text as a language does (ICU's collation), for lists shown to people.

#include <string>
#include <string_view>

namespace base {

// Compares as the language's collation orders text ("zh": Chinese by pinyin), ignoring case; the
// case-folded comparison (compareCaseInsensitive) when the language has no collation. -1, 0 or 1.
int compareLocalizedCaseInsensitive(std::string_view a, std::string_view b, const std::string& language);

}  // namespace base
