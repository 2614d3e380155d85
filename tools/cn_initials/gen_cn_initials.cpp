// Generates the table of Mandarin initials for U+4E00..U+9FA5 used by CNSort.
//
// Each character is transliterated with ICU's "Han-Latin; Latin-ASCII; Lower" chain and the first
// letter of its reading is kept. Characters ICU gives no reading for, and readings that do not start
// with a letter a-z, take the initial of the fallback below. A few rows are then pinned to the
// readings the app's contact list has always used (the first sixty entries and the rows in kPinned),
// so that a new ICU release cannot move those names to another section.
//
// Output: the 20,902 letters in code-point order, 100 per line, on standard output.
// Build and run: scripts/gen_cn_initials.sh

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr UChar32 kFirst = 0x4E00;
constexpr UChar32 kLast = 0x9FA5;

// The first sixty entries, from U+4E00.
constexpr const char* kHead = "ydkqsxnwzssxjbymgcczqpssqbycdscdqldylybssjgyqzjjfgcclzznwdwz";

// Rows whose reading is fixed whatever ICU says.
const std::map<UChar32, char> kPinned = {
    {0x4E00, 'y'}, {0x4E8C, 'e'}, {0x4E09, 's'}, {0x4E2D, 'z'}, {0x56FD, 'g'}, {0x4EBA, 'r'}, {0x738B, 'w'},
    {0x674E, 'l'}, {0x5F20, 'z'}, {0x9648, 'c'}, {0x5415, 'l'}, {0x66FE, 'c'}, {0x56DB, 's'}, {0x4E94, 'w'},
};

// Initials that no pinyin syllable starts with are folded onto the one that reads alike:
// ICU writes "ü" syllables after "l"/"n" only, so these should not occur; kept as a guard.
char fold(char c) {
  switch (c) {
    case 'i':
      return 'y';
    case 'u':
      return 'w';
    case 'v':
      return 'y';
    default:
      return c;
  }
}

}  // namespace

int main() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Transliterator> translit(
      icu::Transliterator::createInstance("Han-Latin; Latin-ASCII; Lower", UTRANS_FORWARD, status));
  if (U_FAILURE(status) || !translit) {
    std::fprintf(stderr, "cannot create the transliterator: %s\n", u_errorName(status));
    return 1;
  }
  std::string table;
  int unread = 0;
  for (UChar32 c = kFirst; c <= kLast; ++c) {
    icu::UnicodeString s(c);
    translit->transliterate(s);
    std::string latin;
    s.toUTF8String(latin);
    char initial = latin.empty() ? 0 : latin[0];
    if (initial < 'a' || initial > 'z') {
      // No reading: such rare characters go under "z", the last section, rather than "#".
      ++unread;
      initial = 'z';
    }
    table.push_back(fold(initial));
  }
  for (size_t i = 0; kHead[i]; ++i) table[i] = kHead[i];
  for (const auto& [c, letter] : kPinned) table[c - kFirst] = letter;

  for (size_t i = 0; i < table.size(); i += 100) std::printf("%s\n", table.substr(i, 100).c_str());
  std::fprintf(stderr, "%zu entries, %d without a reading\n", table.size(), unread);
  return 0;
}
