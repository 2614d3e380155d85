#include "platform/base/html_reader.h"

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/base/text_encoding.h"

namespace {

using Doc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

constexpr int kQuiet = HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;

size_t mostAttributes(const xmlNode* n) {
  size_t most = 0;
  for (; n; n = n->next) {
    size_t count = 0;
    if (n->type == XML_ELEMENT_NODE)
      for (const xmlAttr* a = n->properties; a; a = a->next) ++count;
    most = std::max({most, count, mostAttributes(n->children)});
  }
  return most;
}

// The most attributes on one element of the tree libxml2 builds from the page, read by libxml2
// alone (no scan) from the same UTF-8 the reader hands it.
size_t treeMost(std::string_view bytes, int options, const char* encoding = nullptr) {
  const std::string page = "\xEF\xBB\xBF" + base::decodeHTMLPage(bytes, encoding);
  Doc doc(htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, nullptr,
                         options | HTML_PARSE_IGNORE_ENC),
          xmlFreeDoc);
  return doc ? mostAttributes(doc->children) : 0;
}

bool refused(std::string_view bytes, int options, size_t limit = base::kMaxHTMLAttributes) {
  Doc doc(base::readHTMLDocument(bytes, nullptr, options, nullptr, limit), xmlFreeDoc);
  return !doc;
}

// " a0="" a1="" ..." : `count` distinct attributes.
std::string attributes(size_t count, std::string_view value = "\"\"") {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += " a" + std::to_string(i) + "=" + std::string(value);
  return out;
}
// " w0 w1 ...": words that would be attributes if the text around them were read as a tag.
std::string words(size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += " w" + std::to_string(i);
  return out;
}

// Each page is refused exactly when libxml2, reading it alone, puts more attributes on one element
// than the limit: tags hidden behind a spelling the parser reads differently from a simple scan, and
// ordinary pages whose script, prose or comments look like tags to a simple scan.
TEST(HTMLReaderTest, RefusesAPageExactlyWhenTheParserWouldReadATagOverTheLimit) {
  const std::string attack = "<a" + attributes(300) + ">x</a>";
  struct Row {
    const char* name;
    std::string page;
  };
  std::string utf7 = "<html><head><meta charset=\"utf-7\"></head><body>+ADw-a";
  for (size_t i = 0; i < 300; ++i) utf7 += " a" + std::to_string(i) + "=+ACIAIg-";
  utf7 += "+AD4-x</body></html>";
  const std::string ebcdic = "<meta charset=\"ibm037\">" +
                             base::convertText("<p>" + attack + "</p>", "IBM037", "UTF-8").value_or("");
  std::string big;
  while (big.size() < (size_t{1} << 20))
    big += "<div class=\"c\" id=\"i" + std::to_string(big.size()) +
           "\"><a href=\"/x\">text &amp; more</a></div>\n";
  std::string templating = "<div><p><script>var html = '';";
  for (int i = 0; i < 2000; ++i)
    templating +=
        "if (a[" + std::to_string(i) + "] < b) html += '<div class=\"c\">' + a[i] + '</div></p>';\n";
  templating += "</script></p></div>";
  const std::vector<Row> rows = {
      {"a plain tag", attack},
      {"after a stray quote in a tag", "<p class=x \" title=y>" + attack},
      {"after a quote inside an unquoted value", "<p b=x\"y>" + attack},
      {"after <' as text", "<'>" + attack},
      {"inside what a simple scan takes for a processing instruction", "<?x >" + attack + "?>"},
      {"inside what a simple scan takes for CDATA", "<p><![CDATA[ >" + attack + "]]></p>"},
      {"in an unquoted value that starts with <", "<p x=" + attack},
      {"after a comment ended by --!>", "<!-- x --!>" + attack},
      {"after a quote in script text", "<script>var s = \"</script>" + attack},
      {"after a script ended by a start tag that closes it", "<script><noscript" + attributes(300) + ">"},
      {"after an end tag of an open element in script text", "<div><script>x</div>" + attack},
      {"after a bogus end tag", "</ \"><p>" + attack},
      {"after an end tag with a quoted >", "</p x=\">\">" + attack},
      {"after a doctype with a quoted >", "<!DOCTYPE html SYSTEM \"a>b\">" + attack},
      {"in text that runs over a NUL byte", std::string("<p>x\0y", 6) + attack},
      {"in a page whose meta charset is UTF-7", utf7},
      {"in a page whose meta charset is EBCDIC", ebcdic},
      {"in UTF-16 with a byte-order mark",
       "\xFF\xFE" + base::convertText("<p>" + attack, "UTF-16LE", "UTF-8").value_or("")},
      {"ordinary: a script comparing i < n",
       "<script>for (i = 0; i<n; i++) {" + words(300) + "}</script><p>ok"},
      {"ordinary: a script with an end tag of no open element",
       "<script>document.write(\"</b><a" + words(300) + "\");</script><p>ok"},
      {"ordinary: an apostrophe in an unquoted value", "<a title=don't>" + words(300) + " it's</a>"},
      {"ordinary: prose with a < b", "<p>if a < b" + words(300) + " then</p>"},
      {"ordinary: style with > and <", "<style>div > p {} a<b" + words(300) + " {}</style><p>ok"},
      {"ordinary: comments", "<!-- <a" + words(300) + " --><p>ok<!-- -- > <a" + words(300) + " -->"},
      {"ordinary: a NUL between tokens ends the page", std::string("<p>\0", 4) + attack},
      {"ordinary: a big page", big},
      {"ordinary: a script writing markup", templating},
  };
  for (const auto& row : rows) {
    ASSERT_FALSE(row.page.empty()) << row.name;
    for (int options : {kQuiet, kQuiet | HTML_PARSE_RECOVER}) {
      const size_t tree = treeMost(row.page, options);
      EXPECT_EQ(refused(row.page, options), tree > base::kMaxHTMLAttributes)
          << row.name << (options & HTML_PARSE_RECOVER ? " (recovering)" : "") << ": " << tree
          << " attributes in the tree";
    }
  }
}

// Short pages made of the tokens the tokeniser tells apart, every other one a name ("@" stands for a
// name of its own each time, so the tree keeps every attribute the parser reads; "%" for a NUL byte,
// "~" for a name longer than the parser reads at once), with the limit lowered to 3: the scan never
// counts fewer attributes on a tag than libxml2 puts on an element. It counts more where it follows
// two readings of script text (an end tag of an element opened before, which may be closed already),
// on a few pages in a thousand; and on a second <html> or <body>, whose attributes the parser reads
// (and compares) but drops, which the tree cannot show.
TEST(HTMLReaderTest, ScanNeverCountsFewerAttributesThanTheParserReads) {
  const std::vector<std::string> names = {" @", " @=", "@"};
  std::vector<std::string> tokens;
  const std::string alphabet =
      "<a|<|>|\"|'|=| "
      "|</|<!|<!--|-->|--!>|<?|?>|/|&|&#|&#x|&amp;|&amp|\n|\t|-|!|\xC3\xA9|<_|<?x|<x.y|<p|</p>|<b|"
      "</b>|<div>|</div>|<td>|<body|<html>|<script>|</script>|<SCRIPT>|</scriptx>|<script/>|<script x=y/>|"
      "<noscript|<style>|</style>|<!DOCTYPE |SYSTEM \"|%|~";
  for (size_t from = 0, bar; from <= alphabet.size(); from = bar + 1) {
    bar = std::min(alphabet.find('|', from), alphabet.size());
    tokens.push_back(alphabet.substr(from, bar - from));
  }
  std::mt19937 random(20261216);
  size_t pages = 0, overLimit = 0, overCounted = 0, dropped = 0;
  for (int options : {kQuiet, kQuiet | HTML_PARSE_RECOVER}) {
    for (int n = 0; n < 4000; ++n) {
      std::string page;
      const size_t length = 1 + random() % 60;
      size_t unique = 0;
      for (size_t k = 0; k < length; ++k) {
        // Every other token a name, so tags of several attributes are common.
        const std::string& token =
            random() % 2 ? names[random() % names.size()] : tokens[random() % tokens.size()];
        for (char c : token) {
          if (c == '@')
            page += "n" + std::to_string(unique++);
          else if (c == '%')
            page += '\0';
          else if (c == '~')
            page += std::string(120, 'n');
          else
            page += c;
        }
      }
      const size_t tree = treeMost(page, options, "UTF-8");
      const auto scanned = base::htmlMostAttributes(page, options & HTML_PARSE_RECOVER, SIZE_MAX);
      ASSERT_TRUE(scanned) << testing::PrintToString(page);
      ASSERT_GE(*scanned, tree) << testing::PrintToString(page)
                                << (options & HTML_PARSE_RECOVER ? " (recovering)" : "");
      ++pages;
      if (tree > 3) ++overLimit;
      if (*scanned > 3 && tree <= 3) {
        if (page.find("<body") != std::string::npos || page.find("<html") != std::string::npos)
          ++dropped;
        else
          ++overCounted;
      }
    }
  }
  RecordProperty("pages", static_cast<int>(pages));
  RecordProperty("over_the_limit", static_cast<int>(overLimit));
  RecordProperty("refused_under_it_with_a_dropped_tag", static_cast<int>(dropped));
  RecordProperty("refused_under_it", static_cast<int>(overCounted));
  EXPECT_GT(overLimit, pages / 20) << "too few pages over the limit to tell";
  EXPECT_LE(overCounted, pages / 500) << "of " << pages << " pages";
}

// A page of 4 MB holding one tag with distinct attributes is refused before the parser reads it.
TEST(HTMLReaderTest, RefusesAHugeTagAtOnce) {
  std::string page = "<html><body><a";
  for (size_t i = 0; page.size() < (size_t{4} << 20); ++i) page += " a" + std::to_string(i) + "=\"\"";
  page += ">x</a></body></html>";
  EXPECT_TRUE(refused(page, kQuiet | HTML_PARSE_RECOVER));
}

// The parser keeps every name of a page in one table that stops growing: a page of many different
// names over many tags is refused, a big page repeating few names is read, and a tag repeating a few
// names many times counts each name once.
TEST(HTMLReaderTest, RefusesAPageOfTooManyDifferentNames) {
  auto many = [](std::string_view before, std::string_view after, std::string_view around = "") {
    std::string page(around);
    for (size_t i = 0; i <= base::kMaxHTMLNames; ++i)
      page += std::string(before) + std::to_string(i) + std::string(after);
    return page + std::string(around);
  };
  std::string repeated = "<html><body>";
  for (int i = 0; i < 20000; ++i)
    repeated += "<div class=\"c" + std::to_string(i) + "\"><a href=\"#" + std::to_string(i) +
                "\">x &amp; y</a></div>";
  std::string packed = "<script src=x";
  for (int i = 0; i < 414; ++i) packed += " v" + std::to_string(i % 147) + "=\"\"";
  packed += "></script><p>ok";
  struct Row {
    const char* name;
    std::string page;
    bool refused;
  };
  const std::vector<Row> rows = {
      {"attribute names over many tags", many("<br t", ">"), true},
      {"tag names", many("<t", "/>"), true},
      {"end tag names", many("</t", ">"), true},
      {"references", many("&e", ";", "<p>"), true},
      {"references in attribute values", many("&e", ";", "<p title=\""), true},
      {"processing instructions", many("<?t", ">"), true},
      {"a big page repeating few names", repeated, false},
      {"a tag repeating a few names", packed, false},
  };
  for (const auto& row : rows)
    for (int options : {kQuiet, kQuiet | HTML_PARSE_RECOVER})
      EXPECT_EQ(refused(row.page, options), row.refused)
          << row.name << (options & HTML_PARSE_RECOVER ? " (recovering)" : "");
}

// A page in a legacy encoding reads as its text, and the document keeps that encoding.
// The caller's last resort reads a page that names nothing and is not UTF-8.
TEST(HTMLReaderTest, ReadsLegacyEncodingsAndKeepsThem) {
  struct Row {
    const char* name;
    std::string page;
    const char* encoding;
    const char* text;
    const char* kept;
    const char* lastResort = nullptr;
  };
  const std::string gbk = base::convertText("中文", "GBK", "UTF-8").value();
  const std::string uhc = base::convertText("\xEB\x98\xA0\xEA\xB0\x80", "windows-949-2000", "UTF-8").value();
  const std::string big5 = base::convertText("中文", "Big5", "UTF-8").value();
  const std::vector<Row> rows = {
      {"Latin-1 by meta", "<meta charset=\"iso-8859-1\"><p>caf\xE9</p>", nullptr, "caf\xC3\xA9",
       "iso-8859-1"},
      {"GBK by meta",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\"><p>" + gbk + "</p>", nullptr,
       "中文", "gbk"},
      {"GBK named by the caller", "<p>" + gbk + "</p>", "GBK", "中文", "GBK"},
      {"UTF-8 by byte-order mark", "\xEF\xBB\xBF<p>caf\xC3\xA9</p>", nullptr, "caf\xC3\xA9", "UTF-8"},
      {"UTF-8 named past the first kilobyte",
       "<head><!--" + std::string(1100, ' ') + "--><meta charset=\"utf-8\"></head><p>caf\xC3\xA9</p>",
       nullptr, "caf\xC3\xA9", "UTF-8"},
      {"nothing named: Latin-1", "<p>caf\xE9</p>", nullptr, "caf\xC3\xA9", "ISO-8859-1"},
      {"UTF-16 as libxml2 names it, little-endian, kept as UTF-8",
       base::convertText("<p>caf\xC3\xA9</p>", "UTF-16LE", "UTF-8").value(), "UTF-16", "caf\xC3\xA9",
       "UTF-8"},
      {"UTF-32 by byte-order mark, kept as UTF-8",
       std::string("\xFF\xFE\0\0", 4) + base::convertText("<p>caf\xC3\xA9</p>", "UTF-32LE", "UTF-8").value(),
       nullptr, "caf\xC3\xA9", "UTF-8"},
      {"UTF-16 named by a meta of a UTF-8 page", "<meta charset=\"utf-16\"><p>caf\xC3\xA9</p>", nullptr,
       "caf\xC3\xA9", "utf-8"},
      {"UTF-32 named by a meta of an ASCII page",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-32\"><p>cafe</p>", nullptr, "cafe",
       "utf-8"},
      {"an unknown meta on a UTF-8 page", "<meta charset=\"utf8mb4\"><p>caf\xC3\xA9</p>", nullptr,
       "caf\xC3\xA9", "UTF-8"},
      {"an unknown meta on a Latin-1 page", "<meta charset=\"x-user-defined\"><p>caf\xE9</p>", nullptr,
       "caf\xC3\xA9", "ISO-8859-1"},
      {"an unknown name from the caller", "<p>caf\xC3\xA9</p>", "none", "caf\xC3\xA9", "UTF-8"},
      {"cp949 as browsers read it", "<meta charset=\"cp949\"><p>" + uhc + "</p>", nullptr,
       "\xEB\x98\xA0\xEA\xB0\x80", "cp949"},
      {"uhc", "<meta charset=\"uhc\"><p>" + uhc + "</p>", nullptr, "\xEB\x98\xA0\xEA\xB0\x80", "uhc"},
      {"cn-big5", "<meta charset=\"cn-big5\"><p>" + big5 + "</p>", nullptr, "中文", "cn-big5"},
      {"Shift_JIS",
       "<meta charset=\"shift_jis\"><p>" + base::convertText("日本", "Shift_JIS", "UTF-8").value() + "</p>",
       nullptr, "日本", "shift_jis"},
      {"ISO-2022-JP",
       "<meta charset=\"iso-2022-jp\"><p>" + base::convertText("日本", "ISO-2022-JP", "UTF-8").value() +
           "</p>",
       nullptr, "日本", "iso-2022-jp"},
      {"a byte no UTF-8", "<p>caf\xE9!</p>", "UTF-8", "caf\xEF\xBF\xBD!", "UTF-8"},
      // Encodings that spell characters in ASCII letters, or do not keep ASCII, give way: escaped
      // text would read as markup.
      {"UTF-7 named by a meta", "<meta charset=\"utf-7\"><p>+ADw-b+AD4-x</p>", nullptr, "+ADw-b+AD4-x",
       "UTF-8"},
      {"ISO-2022-KR named by a meta", "<meta charset=\"iso-2022-kr\"><p>x</p>", nullptr, "x", "UTF-8"},
      {"ISO-2022-KR by its alias", "<meta charset=\"csISO2022KR\"><p>x</p>", nullptr, "x", "UTF-8"},
      {"ISO-2022-CN named by a meta", "<meta charset=\"iso-2022-cn\"><p>x</p>", nullptr, "x", "UTF-8"},
      {"ISO-2022-CN-EXT named by a meta", "<meta charset=\"iso-2022-cn-ext\"><p>x</p>", nullptr, "x",
       "UTF-8"},
      {"EBCDIC named by the caller", "<p>x</p>", "ibm037", "x", "UTF-8"},
      {"nothing named: the caller's last resort", "<p>" + gbk + "</p>", nullptr, "中文", "GBK", "GBK"},
      {"UTF-8 text before the last resort", "<p>caf\xC3\xA9</p>", nullptr, "caf\xC3\xA9", "UTF-8", "GBK"},
  };
  for (const auto& row : rows) {
    Doc doc(base::readHTMLDocument(row.page, row.encoding, kQuiet, nullptr, base::kMaxHTMLAttributes,
                                   row.lastResort),
            xmlFreeDoc);
    ASSERT_TRUE(doc) << row.name;
    std::unique_ptr<xmlChar, void (*)(void*)> text(xmlNodeGetContent(xmlDocGetRootElement(doc.get())),
                                                   xmlFree);
    EXPECT_EQ(text ? reinterpret_cast<const char*>(text.get()) : "(no text)", std::string(row.text))
        << row.name;
    ASSERT_TRUE(doc->encoding) << row.name;
    EXPECT_EQ(reinterpret_cast<const char*>(doc->encoding), std::string(row.kept)) << row.name;
  }
}

}  // namespace
