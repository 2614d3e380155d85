/*
 * Checks the printf-style format and appendFormat functions. Most cases compare against the C
 * library's snprintf or against fixed expected text. They cover flags, widths and length
 * modifiers, the %@ object conversion, arguments of the wrong kind, missing or extra arguments,
 * independence from the process locale, appends that read their own output, and width clamping.
 * The tests share no state except the process numeric locale, which one test changes and then
 * restores.
 */
#include "platform/base/format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <memory>

#include "platform/base/collections.h"
#include "platform/base/value.h"

namespace base {
namespace {

// A type with a description method, used to show that %@ prints that text whether the object is
// passed by value, through shared_ptr or by raw pointer.
struct Described {
  std::string description() const { return "<described>"; }
};

TEST(FormatTest, MatchesPrintfForCommonConversions) {
  // Each format with an int, a 64-bit int or a double, against the C library.
  char buf[512];
  struct IntCase {
    const char* fmt;
    int v;
  } ints[] = {{"%d", -42},    {"%i", 7},     {"%5d", 42},    {"%-5d|", 42}, {"%05d", -42},   {"%+d", 5},
              {"% d", 5},     {"%x", 255},   {"%X", 255},    {"%02x", 10},  {"%08X", 48879}, {"%#x", 255},
              {"%.2d", 3},    {"%.0d", 0},   {"%4.4x", 171}, {"%o", 8},     {"%#o", 8},      {"%u", -1},
              {"%hi", 70000}, {"%hhd", 300}, {"%c", 'A'},    {"%3c", 'z'},  {"%02d", 5}};
  for (const auto& c : ints) {
    // buf receives the C library's output for the same format and value, and the format is
    // streamed into the failure message so a mismatch names its row.
    std::snprintf(buf, sizeof buf, c.fmt, c.v);
    EXPECT_EQ(format(c.fmt, c.v), buf) << c.fmt;
  }
  // These rows give their expected text directly. Each shows that the l, ll, q and z modifiers
  // read all 64 bits; for example, %llu of -1 gives 2^64 - 1.
  struct LongCase {
    const char* fmt;
    long long v;
    const char* expected;
  } longs[] = {{"%ld", -9000000000LL, "-9000000000"},
               {"%lld", 123456789012LL, "123456789012"},
               {"%llu", -1LL, "18446744073709551615"},
               {"%zu", 17, "17"},
               {"%#ld", 3, "3"},
               {"%qd", -8000000000LL, "-8000000000"},
               {"%zd", -2, "-2"}};
  for (const auto& c : longs) EXPECT_EQ(format(c.fmt, c.v), c.expected) << c.fmt;
  struct DoubleCase {
    const char* fmt;
    double v;
  } doubles[] = {{"%f", 3.14159},  {"%.2f", 2.005},   {"%0.1f", 0.25},      {"%.f", 2.5},    {"%g", 0.0001},
                 {"%.17g", 0.1},   {"%e", 12345.678}, {"%E", 1e-10},        {"%8.3f", -1.5}, {"%-8.1f|", 1.0},
                 {"%+.1f", 2.0},   {"%010.2f", -3.5}, {"%G", 1e20},         {"%f", 1e300},   {"%.0e", 5.0},
                 {"%f", INFINITY}, {"%E", -INFINITY}, {"%06.1f", INFINITY}, {"%#.0f", 3.0},  {"%#g", 1.0}};
  for (const auto& c : doubles) {
    std::snprintf(buf, sizeof buf, c.fmt, c.v);
    EXPECT_EQ(format(c.fmt, c.v), buf) << c.fmt;
  }
}

TEST(FormatTest, IntegerSizesFollowThePhone) {
  // 0x100000005 is 2^32 + 5, so %d, which reads only the low 32 bits, gives 5, while %ld reads all
  // of it and gives 4294967301.
  int64_t big = 0x100000005LL;
  EXPECT_EQ(format("%d", big), "5");  // 32-bit int, as C reads it
  EXPECT_EQ(format("%ld", big), "4294967301");
  EXPECT_EQ(format("%d", int64_t{-1}), "-1");
  // %u also reads 32 bits, so -1 becomes 2^32 - 1; %lu reads 64 bits.
  EXPECT_EQ(format("%u", int64_t{-1}), "4294967295");
  EXPECT_EQ(format("%lu", int64_t{-1}), "18446744073709551615");
  EXPECT_EQ(format("%x", uint64_t{0x1234567890}), "34567890");
  // h narrows the value to 16 bits, so 70000 becomes 70000 - 65536 = 4464.
  EXPECT_EQ(format("%hu", 70000), "4464");
  EXPECT_EQ(format("%d %d", true, false), "1 0");
}

TEST(FormatTest, ObjectArgumentsPrintTheirDescription) {
  std::string s = "text";
  std::string_view sv = "view";
  const char* nullText = nullptr;
  std::shared_ptr<Described> obj = std::make_shared<Described>();
  std::shared_ptr<Described> noObj;
  Described* rawNull = nullptr;
  EXPECT_EQ(format("%@ %@ %@", s, sv, "lit"), "text view lit");
  EXPECT_EQ(format("%@|%@|%@", Value(), nullText, noObj), "(null)|(null)|(null)");
  EXPECT_EQ(format("%@ %@ %@", Described{}, obj, obj.get()), "<described> <described> <described>");
  EXPECT_EQ(format("%@", rawNull), "(null)");
  EXPECT_EQ(format("%@", nullptr), "(null)");
  EXPECT_EQ(format("%s", nullText), "(null)");
  // Value::null() prints as <null>, unlike an empty Value(), which prints (null) on the earlier
  // line.
  EXPECT_EQ(format("%@ %@ %@", Value(42), Value("v"), Value::null()), "42 v <null>");
  // An array Value prints exactly its own description text, whatever that text is.
  EXPECT_EQ(format("%@", Value(Array::create({Value(1), Value("a")}))),
            Value(Array::create({Value(1), Value("a")})).description());
  EXPECT_EQ(format("%@ %@ %@", 12, 3u, 1.5), "12 3 1.5");
  EXPECT_EQ(format("%@?name=%@", "http://h/v2/api/user/info", "138"), "http://h/v2/api/user/info?name=138");
}

TEST(FormatTest, WidthAndPrecisionOfText) {
  EXPECT_EQ(format("[%5s]", "ab"), "[   ab]");
  EXPECT_EQ(format("[%-5s]", "ab"), "[ab   ]");
  EXPECT_EQ(format("[%.2s]", "abc"), "[ab]");
  EXPECT_EQ(format("[%*.*s]", 4, 1, "xyz"), "[   x]");
  // A negative width from * means left-justify in that many columns, so -4 puts 7 followed by
  // three spaces.
  EXPECT_EQ(format("[%*d]", -4, 7), "[7   ]");
  EXPECT_EQ(format("[%.*f]", -1, 0.5), "[0.500000]");  // negative precision: none given
  // Text widths count UTF-16 units, and precision never cuts a character.
  EXPECT_EQ(format("[%4@]", "\xC3\xA9"), "[   \xC3\xA9]");
  // Precision 1 yields nothing and precision 2 yields the whole four-byte sequence, so that
  // character counts as two units and is dropped rather than split.
  EXPECT_EQ(format("[%.1s]",
                   "\xF0\x9F\x98\x80"
                   "a"),
            "[]");
  EXPECT_EQ(format("[%.2s]",
                   "\xF0\x9F\x98\x80"
                   "a"),
            "[\xF0\x9F\x98\x80]");
}

TEST(FormatTest, WrongArgumentKindsConvertInsteadOfMisbehaving) {
  EXPECT_EQ(format("%f", 3), "3.000000");
  EXPECT_EQ(format("%.1f", uint64_t{7}), "7.0");
  // A double given to %d is truncated toward zero, so 3.99 gives 3 and -3.99 gives -3.
  EXPECT_EQ(format("%d", 3.99), "3");
  EXPECT_EQ(format("%d", -3.99), "-3");
  EXPECT_EQ(format("%d", 1e20), "2147483647");  // saturates, never undefined
  EXPECT_EQ(format("%d", std::nan("")), "0");
  // Text is never parsed as a number for %d, even when it holds only digits; the same holds for a
  // Value holding text.
  EXPECT_EQ(format("%d", "12"), "0");
  EXPECT_EQ(format("%d", std::string("12")), "0");
  EXPECT_EQ(format("%d %f", Value(12), Value(1.5)), "12 1.500000");
  EXPECT_EQ(format("%d", Value("12")), "0");
  EXPECT_EQ(format("%s", 5), "5");
  EXPECT_EQ(format("%d %@ %s|", 1), "1 (null) (null)|");  // missing arguments
  EXPECT_EQ(format("%d", 1, 2, 3), "1");                  // extra arguments ignored
  EXPECT_EQ(format("%n%d", 4, 5), "5");                   // %n never writes
}

TEST(FormatTest, LiteralsAndUnknownConversions) {
  EXPECT_EQ(format("100%%"), "100%");
  EXPECT_EQ(format("a%"), "a%");
  // Each unknown conversion, width included, is copied as typed and consumes no argument, so the 1
  // goes to the final %d.
  EXPECT_EQ(format("%20b%y%d", 1), "%20b%y1");  // not conversions: kept, no argument taken
  EXPECT_EQ(format("%D %U", int64_t{-5000000000}, uint64_t{5000000000}), "-5000000000 5000000000");
  EXPECT_EQ(format("%ll"), "%ll");
  EXPECT_EQ(format("plain"), "plain");
  EXPECT_EQ(format(nullptr), "");
  EXPECT_EQ(format("%p", nullptr), "0x0");
  EXPECT_EQ(format("%p", reinterpret_cast<void*>(0xbeef)), "0xbeef");
  // %C takes a code point and writes it out as its UTF-8 bytes.
  EXPECT_EQ(format("%C", 0x20AC), "\xE2\x82\xAC");
  // %c of zero writes no byte at all.
  EXPECT_EQ(format("[%c]", 0), "[]");
}

TEST(FormatTest, DoublesIgnoreTheProcessLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = old ? old : "C";
  bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
  EXPECT_EQ(format("%.2f %g %@", 1.5, 0.25, 0.5), "1.50 0.25 0.5");
  // The locale is restored before switched is checked, so the rest of the process runs in its
  // original locale whatever the outcome.
  std::setlocale(LC_NUMERIC, saved.c_str());
  // Without a comma-decimal locale the check on the earlier line proves nothing, so the test fails
  // instead of passing silently.
  EXPECT_TRUE(switched) << "no comma-decimal locale (the build makes one under LOCPATH)";
}

TEST(FormatTest, AppendFormatAppends) {
  std::string s = "n=";
  appendFormat(s, "%d,", 1);
  appendFormat(s, "%@", "x");
  EXPECT_EQ(s, "n=1,x");
}

// The format or an argument may be the output string itself, which the text appended before it
// would move: each is read in full before anything is appended.
TEST(FormatTest, AppendFormatGivenItsOwnOutputReadsItBeforeGrowingIt) {
  const std::string start = "a string long enough to live outside the string object";
  const struct {
    const char* name;
    void (*append)(std::string& s);
    std::string expected;
  } cases[] = {
      {"an argument", [](std::string& s) { appendFormat(s, "x%@", s); }, start + "x" + start},
      {"an argument by %s, after a width", [](std::string& s) { appendFormat(s, "%70s|%s", "w", s.c_str()); },
       start + std::string(69, ' ') + "w|" + start},
      {"the format", [](std::string& s) { appendFormat(s, s.c_str()); }, start + start},
  };
  for (const auto& c : cases) {
    std::string s = start;
    // Capacity now equals size, so the first append must reallocate, which moves the bytes that s
    // and s.c_str() refer to.
    s.shrink_to_fit();
    c.append(s);
    EXPECT_EQ(s, c.expected) << c.name;
  }
}

TEST(FormatTest, HugeWidthIsClamped) {
  // A width passed through * and a width written as digits too large for int are both capped at
  // 100000 characters.
  std::string s = format("%*d", 2000000000, 1);
  EXPECT_EQ(s.size(), 100000u);
  EXPECT_EQ(format("%999999999999d", 1).size(), 100000u);
}

}  // namespace
}  // namespace base
