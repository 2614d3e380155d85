/*
 * Checks the string helpers that index text in UTF-16 code units while storing it as UTF-8 bytes,
 * along with prefix checks, search, splitting, replacing, trimming, case mapping, comparison,
 * UTF-8 validation, encoding conversion and percent escaping. The shared constants let one mixed
 * string cover every UTF-8 sequence length and a surrogate pair. Malformed input is expected to
 * come out as U+FFFD replacement characters rather than raising. Indexes past the end raise the
 * platform's range exception instead.
 */
#include "platform/base/strings.h"

#include <gtest/gtest.h>

#include "platform/base/exception.h"

namespace base {
namespace {

// "a", "é" (2 bytes), "€" (3 bytes), "😀" (4 bytes, a surrogate pair), "b": 6 UTF-16 units.
const std::string kMixed =
    "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
    "b";
const std::string kEmoji = "\xF0\x9F\x98\x80";
// The UTF-8 form of U+FFFD, the replacement character expected wherever malformed or cut-off input
// is repaired.
const std::string kFFFD = "\xEF\xBF\xBD";

TEST(StringsTest, CountsUTF16Units) {
  EXPECT_EQ(utf16Length(""), 0u);
  // Counted as 1 + 1 + 1 + 2 + 1 = 6 units, although kMixed holds 11 bytes.
  EXPECT_EQ(utf16Length(kMixed), 6u);
  // Malformed bytes count one unit each: a lone continuation byte, a truncated sequence, an
  // encoded surrogate and an overlong form.
  EXPECT_EQ(utf16Length("\x80"), 1u);
  // Each leftover byte of the cut sequence counts as its own unit, not as one broken character.
  EXPECT_EQ(utf16Length("\xE2\x82"), 2u);
  EXPECT_EQ(utf16Length("\xED\xA0\x80"), 3u);
  EXPECT_EQ(utf16Length("\xC0\xAF"), 2u);
}

TEST(StringsTest, SubstringsByUTF16Index) {
  struct Case {
    size_t from, length;
    std::string expected;
  } cases[] = {
      {0, 6, kMixed},
      {1, 2, "\xC3\xA9\xE2\x82\xAC"},
      {3, 2, kEmoji},
      {0, 0, ""},
      {6, 0, ""},
      // A cut inside the pair replaces the cut-off half, keeping the length in units.
      {3, 1, kFFFD},
      {4, 2, kFFFD + "b"},
      {2, 2, "\xE2\x82\xAC" + kFFFD},
  };
  // Each case also checks that the result is valid UTF-8 and has exactly the requested length in
  // units. That is why a split surrogate half becomes one U+FFFD, which is one unit, rather than
  // being dropped.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + "," + std::to_string(c.length));
    std::string sub = utf16Substring(kMixed, c.from, c.length);
    EXPECT_EQ(sub, c.expected);
    EXPECT_TRUE(isValidUTF8(sub));
    EXPECT_EQ(utf16Length(sub), c.length);
  }
  // substringToIndex(3) keeps units 0 to 2, which are the first six bytes. substringFromIndex(5)
  // starts at the last unit, and index 6, the length itself, is allowed and gives an empty string.
  EXPECT_EQ(substringToIndex(kMixed, 3), "a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(substringFromIndex(kMixed, 5), "b");
  EXPECT_EQ(substringFromIndex(kMixed, 6), "");
  // Malformed input never leaks into the result.
  EXPECT_EQ(utf16Substring("x\xFFy", 0, 3), "x" + kFFFD + "y");
}

TEST(StringsTest, OutOfRangeIndexesRaiseRangeException) {
  auto expectRange = [](auto f) {
    try {
      f();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.name(), kRangeException);
    }
  };
  // From 5 with length 2 ends at 7, past the 6 units. From 7 is past the end even with length 0,
  // whereas from 6 with length 0 is accepted above.
  expectRange([] { utf16Substring(kMixed, 5, 2); });
  expectRange([] { utf16Substring(kMixed, 7, 0); });
  expectRange([] { utf16Substring(kMixed, 1, static_cast<size_t>(-1)); });  // from + length overflows
  expectRange([] { substringToIndex("ab", 3); });
  expectRange([] { substringFromIndex("ab", 3); });
  // Index 6 equals the length, so, unlike substringFromIndex, there is no unit to return.
  expectRange([] { characterAtIndex(kMixed, 6); });
}

TEST(StringsTest, CharacterAtIndexGivesUTF16Units) {
  EXPECT_EQ(characterAtIndex(kMixed, 0), u'a');
  EXPECT_EQ(characterAtIndex(kMixed, 1), u'\u00E9');
  EXPECT_EQ(characterAtIndex(kMixed, 2), u'\u20AC');
  // Units 3 and 4 are the high and low surrogates of the four-byte character, returned separately.
  EXPECT_EQ(characterAtIndex(kMixed, 3), 0xD83D);
  EXPECT_EQ(characterAtIndex(kMixed, 4), 0xDE00);
  EXPECT_EQ(characterAtIndex(kMixed, 5), u'b');
}

TEST(StringsTest, PrefixSuffixAndSearch) {
  EXPECT_TRUE(hasPrefix("http://a", "http"));
  EXPECT_FALSE(hasPrefix("ht", "http"));
  EXPECT_FALSE(hasPrefix("abc", ""));  // the platform never finds an empty prefix
  EXPECT_TRUE(hasSuffix("a.png", ".png"));
  EXPECT_FALSE(hasSuffix("png", "a.png"));
  EXPECT_FALSE(hasSuffix("abc", ""));

  // "b" starts after 5 units but after 1 + 2 + 3 + 4 = 10 bytes, which is the value the
  // byte-offset variant returns.
  EXPECT_EQ(rangeOfString(kMixed, "b"), 5u);  // UTF-16 units, not bytes
  EXPECT_EQ(rangeOfStringByteOffset(kMixed, "b"), 10u);
  // The first match is returned: "ca" starts at unit 2.
  EXPECT_EQ(rangeOfString("abcabc", "ca"), 2u);
  EXPECT_EQ(rangeOfString("abc", "x"), kNotFound);
  // An empty needle counts as not found rather than matching at 0, in both the unit and the byte
  // variants.
  EXPECT_EQ(rangeOfString("abc", ""), kNotFound);
  EXPECT_EQ(rangeOfStringByteOffset("abc", ""), kNotFound);
}

TEST(StringsTest, ComponentsSeparatedByString) {
  using V = std::vector<std::string>;
  struct Case {
    std::string s, sep;
    V expected;
  } cases[] = {
      {"", ",", {""}},
      {"a,b", ",", {"a", "b"}},
      {",a,", ",", {"", "a", ""}},
      {"a,,b", ",", {"a", "", "b"}},
      {",", ",", {"", ""}},
      {"a::b::", "::", {"a", "b", ""}},
      {"abc", "", {"abc"}},
      {"abc", "x", {"abc"}},
  };
  // Every separator is a split point, so n separators give n + 1 pieces, including empty ones at
  // either end. An empty or absent separator returns the whole string as the only piece.
  for (const auto& c : cases) EXPECT_EQ(componentsSeparatedByString(c.s, c.sep), c.expected) << c.s;
}

TEST(StringsTest, ReplacesOccurrences) {
  EXPECT_EQ(stringByReplacingOccurrencesOfString("a+b+c", "+", "%20"), "a%20b%20c");
  // Matches are taken left to right without overlap: "aa" at 0 is replaced, and the scan resumes
  // at index 2, leaving the final "a" as it is.
  EXPECT_EQ(stringByReplacingOccurrencesOfString("aaa", "aa", "b"), "ba");
  EXPECT_EQ(stringByReplacingOccurrencesOfString("aa", "a", "aa"), "aaaa");  // no rescanning
  EXPECT_EQ(stringByReplacingOccurrencesOfString("abc", "", "x"), "abc");
}

TEST(StringsTest, TrimsWhiteSpaceAndNewlines) {
  EXPECT_EQ(trim(" \t\r\n abc \n"), "abc");
  EXPECT_EQ(trim("\xC2\xA0"
                 "a b\xE3\x80\x80"),
            "a b");                               // no-break space, ideographic space
  EXPECT_EQ(trim("\xE2\x80\xA8x\xC2\x85"), "x");  // line separator, NEL
  // Text made only of white space trims to the empty string.
  EXPECT_EQ(trim(" \n "), "");
  EXPECT_EQ(trim("\xE2\x80\x8B"
                 "a"),
            "\xE2\x80\x8B"
            "a");  // zero-width space is not white space
}

TEST(StringsTest, CaseMapping) {
  EXPECT_EQ(uppercaseString("abc-Z1"), "ABC-Z1");
  EXPECT_EQ(lowercaseString("ABC-z1"), "abc-z1");
  EXPECT_EQ(uppercaseString("stra\xC3\x9F"
                            "e"),
            "STRASSE");  // full mapping grows the text
  EXPECT_EQ(lowercaseString("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(uppercaseString("\xE4\xB8\xAD"), "\xE4\xB8\xAD");  // no case
  // A word starts after a white-space character, a space or a tab here. Its first letter is raised
  // and the rest of the word is lowered.
  EXPECT_EQ(capitalizedString("hello wORLD\tagain"), "Hello World\tAgain");
  EXPECT_EQ(capitalizedString("  \xC3\xA9t\xC3\x89 x"), "  \xC3\x89t\xC3\xA9 X");
  EXPECT_EQ(capitalizedString("\xC7\x86"
                              "a"),
            "\xC7\x85"
            "a");  // dž → Dž, title case not upper case
  EXPECT_EQ(capitalizedString(""), "");
}

TEST(StringsTest, NumericAndCaseInsensitiveCompare) {
  struct Case {
    std::string a, b;
    int numeric;
  } cases[] = {
      {"file9", "file10", -1},
      {"file10", "file9", 1},
      {"a2b", "a2b", 0},
      {"07", "7", 0},
      {"x100", "x99", 1},
      {"1.10", "1.9", 1},
      {"abc", "abd", -1},
      {"ab", "abc", -1},
      {"", "", 0},
      {"a", "", 1},
      {"99999999999999999999", "100000000000000000000", -1},
  };
  // Digit runs compare by numeric value, so "file9" sorts before "file10" and "07" equals "7".
  // Other characters compare in order, and a proper prefix sorts first. The 20- and 21-digit
  // values lie beyond a 64-bit integer, yet must still order by value.
  for (const auto& c : cases) {
    EXPECT_EQ(compareNumeric(c.a, c.b), c.numeric) << c.a << " vs " << c.b;
    // Swapping the arguments must negate the result, so every case is checked in both orders.
    EXPECT_EQ(compareNumeric(c.b, c.a), -c.numeric) << c.b << " vs " << c.a;
  }
  EXPECT_EQ(compareCaseInsensitive("Hello", "hELLO"), 0);
  EXPECT_EQ(compareCaseInsensitive("a", "B"), -1);
  EXPECT_EQ(compareCaseInsensitive("b", "A"), 1);
  EXPECT_EQ(compareCaseInsensitive("\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"), 0);
  // "ß" compares equal to "SS", so the fold used here includes mappings that change the length.
  EXPECT_EQ(compareCaseInsensitive("stra\xC3\x9F"
                                   "e",
                                   "STRASSE"),
            0);
}

TEST(StringsTest, UTF8Validity) {
  struct Case {
    std::string s;
    bool valid;
  } cases[] = {
      {"", true},
      {kMixed, true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xC0\x80", false},          // overlong NUL
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xE2\x82", false},          // truncated
      {"\x80", false},
      {"\xFE", false},
  };
  // Validation rejects overlong forms, encoded surrogates, values above U+10FFFF, truncated
  // sequences, lone continuation bytes and bytes that never appear in UTF-8.
  for (const auto& c : cases) EXPECT_EQ(isValidUTF8(c.s), c.valid) << ::testing::PrintToString(c.s);
}

TEST(StringsTest, EncodingConversions) {
  std::u16string u16 = utf8ToUTF16(kMixed);
  EXPECT_EQ(u16, (std::u16string{u'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, u'b'}));
  EXPECT_EQ(utf16ToUTF8(u16), kMixed);
  // A surrogate without its partner is written as U+FFFD instead of being encoded on its own.
  EXPECT_EQ(utf16ToUTF8(std::u16string{u'x', 0xD83D}), "x" + kFFFD);  // lone high surrogate
  EXPECT_EQ(utf16ToUTF8(std::u16string{0xDE00, u'y'}), kFFFD + "y");  // lone low surrogate
  EXPECT_EQ(utf8ToUTF16("\xFF"), std::u16string(1, 0xFFFD));

  EXPECT_EQ(latin1ToUTF8("caf\xE9"), "caf\xC3\xA9");
  // Conversion to Latin-1 gives nullopt, rather than substituting, when a character lies above
  // U+00FF or the input is not valid UTF-8.
  EXPECT_EQ(utf8ToLatin1("caf\xC3\xA9"), "caf\xE9");
  EXPECT_EQ(utf8ToLatin1("\xE2\x82\xAC"), std::nullopt);
  EXPECT_EQ(utf8ToLatin1("\xFF"), std::nullopt);
}

TEST(StringsTest, PercentEscapeSets) {
  // Covers the unreserved letters, digits and marks, the reserved delimiters, space, quote and the
  // other unsafe printable characters, DEL and one control byte.
  const std::string all = "aZ09-._~!*'();:@&=+$,/?%#[] \"<>\\^`{|}\x7F\x01";
  // Only what may never stand in a URL.
  EXPECT_EQ(percentEscape(all), "aZ09-._~!*'();:@&=+$,/?%#[]%20%22%3C%3E%5C%5E%60%7B%7C%7D%7F%01");
  EXPECT_EQ(percentEscape("caf\xC3\xA9 \xF0\x9F\x98\x80"), "caf%C3%A9%20%F0%9F%98%80");
  // Form encoding leaves the unreserved characters only.
  EXPECT_EQ(percentEscapeForQuery(all),
            "aZ09-._~%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20%22%3C%3E%5C%5E%60%7B%7C%7D%"
            "7F%01");
  EXPECT_EQ(percentEscapeForQuery("a+b=c&d"), "a%2Bb%3Dc%26d");
  // The 30-character set of a form field encoder: "~" becomes escaped too.
  EXPECT_EQ(percentEscape("~a b:/", nullptr, ":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`"), "%7Ea%20b%3A%2F");
  // "Leave unescaped" wins over both rules.
  EXPECT_EQ(percentEscape("a b/c", " ", "/"), "a b%2Fc");
  EXPECT_EQ(percentEscape("", nullptr, nullptr), "");
}

TEST(StringsTest, PercentUnescape) {
  struct Case {
    std::string s;
    std::optional<std::string> strict;
    std::string lenient;
  } cases[] = {
      {"a%20b", "a b", "a b"},
      {"caf%C3%a9", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"a+b", "a+b", "a+b"},
      {"100%", std::nullopt, "100%"},
      {"%4", std::nullopt, "%4"},
      {"%zz", std::nullopt, "%zz"},
      {"%FF", std::nullopt, kFFFD},  // not UTF-8
      {"%C3", std::nullopt, kFFFD},  // cut sequence
      {"%00", std::string(1, '\0'), std::string(1, '\0')},
      {"", "", ""},
  };
  // The strict form returns nullopt for any malformed escape or any decoded bytes that are not
  // UTF-8. The lenient form keeps malformed escapes as literal text and turns invalid decoded
  // bytes into U+FFFD. Both leave "+" as it is by default.
  for (const auto& c : cases) {
    EXPECT_EQ(percentUnescape(c.s), c.strict) << c.s;
    EXPECT_EQ(percentUnescapeLenient(c.s), c.lenient) << c.s;
  }
  // A true second argument reads "+" as a space, as in form data, while "%2B" still decodes to
  // "+".
  EXPECT_EQ(percentUnescapeLenient("a+b%2B", true), "a b+");
  // Escaping then unescaping gives the text back.
  const std::string text = "k=v&x y/\xE4\xB8\xAD%";
  // The text holds "=", "&", a space, "/", non-ASCII bytes and a bare "%", each of which must
  // survive query escaping followed by strict unescaping.
  EXPECT_EQ(percentUnescape(percentEscapeForQuery(text)), text);
}

}  // namespace
}  // namespace base
