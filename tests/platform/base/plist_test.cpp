#include "platform/base/plist.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <functional>

#include "platform/base/collections.h"
#include "tests/support/heap_peak.h"

namespace base {
namespace {

using plist::Format;

std::string bytesOf(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// A binary list from objects given as raw bytes: offset table and trailer are computed, with
// one-byte references and offsets unless said otherwise.
std::string binaryList(const std::vector<std::string>& objects, uint64_t top = 0, int refSize = 1) {
  std::string out = "bplist00";
  std::vector<size_t> offsets;
  for (const auto& o : objects) {
    offsets.push_back(out.size());
    out += o;
  }
  size_t table = out.size();
  for (size_t off : offsets) out += static_cast<char>(off);
  out.append(6, '\0');
  out += '\x01';
  out += static_cast<char>(refSize);
  auto be8 = [&](uint64_t v) {
    for (int k = 7; k >= 0; --k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  be8(objects.size());
  be8(top);
  be8(table);
  return out;
}

void putBE(std::string& out, uint64_t v, int size) {
  for (int k = size - 1; k >= 0; --k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

// A binary list whose offset table names objects given as raw bytes: entry i stands for object
// names[i] (several entries may name one), references `refSize` bytes wide, offsets four; `top` is
// the entry read first.
std::string namedList(const std::vector<std::string>& objects, const std::vector<size_t>& names, int refSize,
                      uint64_t top = 0) {
  std::string out = "bplist00";
  std::vector<size_t> offsets;
  for (const auto& o : objects) {
    offsets.push_back(out.size());
    out += o;
  }
  const size_t table = out.size();
  for (size_t i : names) putBE(out, offsets[i], 4);
  out.append(6, '\0');
  out += '\x04';
  out += static_cast<char>(refSize);
  putBE(out, names.size(), 8);
  putBE(out, top, 8);
  putBE(out, table, 8);
  return out;
}

// A binary list of any size from objects given as raw bytes, with four-byte references and offsets.
std::string largeBinaryList(const std::vector<std::string>& objects, uint64_t top) {
  std::vector<size_t> names(objects.size());
  for (size_t i = 0; i < names.size(); ++i) names[i] = i;
  return namedList(objects, names, 4, top);
}

// A collection object (0xA array, 0xD dictionary) of four-byte references.
std::string collectionObject(int type, const std::vector<size_t>& refs) {
  std::string o;
  const size_t count = type == 0xD ? refs.size() / 2 : refs.size();
  o += static_cast<char>(type << 4 | 0x0F);
  o += '\x12';
  putBE(o, count, 4);
  for (size_t r : refs) putBE(o, r, 4);
  return o;
}

std::string asciiObject(const std::string& text) {
  std::string o = "\x5F\x12";
  putBE(o, text.size(), 4);
  return o + text;
}

Value sampleTree() {
  std::string allBytes;
  for (int i = 0; i < 256; ++i) allBytes += static_cast<char>(i);
  auto inner = Dictionary::create({{"empty dict", Dictionary::create()}, {"empty array", Array::create()}});
  return Dictionary::create({
      {"ascii", "hello"},
      {"empty", ""},
      {"unicode", "小翎WiFi é 😀"},
      {"markup", "a < b && c > d \"q\" 'x'\r\n\tend"},
      {"zero", 0},
      {"small", 255},
      {"two bytes", 256},
      {"four bytes", 65536},
      {"eight bytes", int64_t{1} << 40},
      {"max", INT64_MAX},
      {"min", INT64_MIN},
      {"minus one", -1},
      {"unsigned max", UINT64_MAX},
      {"unsigned 2^63", uint64_t{1} << 63},
      {"real", 0.1},
      {"huge real", -1.5e300},
      {"float", 1.5f},
      {"yes", true},
      {"no", false},
      {"date", Value::date(1700000000)},
      {"old date", Value::date(-1000000000)},
      {"data", Data(allBytes)},
      {"no data", Data()},
      {"nested", Array::create({Array::create({Array::create({1, "x"})}), inner, Array::create()})},
  });
}

TEST(Plist, RoundTripsEveryTypeInBothForms) {
  Value tree = sampleTree();
  for (Format f : {Format::XML, Format::Binary}) {
    SCOPED_TRACE(f == Format::XML ? "xml" : "binary");
    auto bytes = plist::write(tree, f);
    ASSERT_TRUE(bytes) << bytes.errorDescription();
    Format detected;
    auto read = plist::read(*bytes, &detected);
    ASSERT_TRUE(read) << read.errorDescription();
    Value back = *read;
    ASSERT_TRUE(back.isDictionary());
    EXPECT_EQ(detected, f);
    EXPECT_TRUE(back.isEqual(tree)) << back.description();
    // Kinds that equality alone would not tell apart.
    EXPECT_EQ(back["unsigned max"].kind(), Value::Kind::UInt);
    EXPECT_EQ(back["unsigned max"].unsignedLongLongValue(), UINT64_MAX);
    EXPECT_EQ(back["min"].longLongValue(), INT64_MIN);
    EXPECT_TRUE(back["yes"].isBool());
    EXPECT_TRUE(back["date"].isDate());
    EXPECT_EQ(back["unicode"].str(), "小翎WiFi é 😀");
    EXPECT_EQ(back["markup"].str(), "a < b && c > d \"q\" 'x'\r\n\tend");
  }
}

TEST(Plist, TopLevelScalarsAndContainersRoundTrip) {
  std::vector<Value> values = {Value("only"),
                               Value(42),
                               Value(-7),
                               Value(2.5),
                               Value(true),
                               Value::date(0),
                               Value(Data("\x00\x01", 2)),
                               Value(Array::create()),
                               Value(Dictionary::create())};
  for (const Value& v : values) {
    for (Format f : {Format::XML, Format::Binary}) {
      auto bytes = plist::write(v, f);
      ASSERT_TRUE(bytes) << v.description();
      EXPECT_TRUE(plist::read(*bytes)->isEqual(v)) << v.description();
    }
  }
}

TEST(Plist, BinaryDatesKeepFractionsXMLDatesWholeSeconds) {
  Value d = Value::date(1700000000.75);
  EXPECT_EQ(plist::read(*plist::writeBinary(d))->dateValue(), 1700000000.75);
  EXPECT_EQ(plist::read(*plist::writeXML(d))->dateValue(), 1700000000.0);
  EXPECT_NE(plist::writeXML(Value::date(978307200))->str().find("<date>2001-01-01T00:00:00Z</date>"),
            std::string::npos);
  // The reference date is zero seconds in the binary form.
  std::string bin = plist::writeBinary(Value::date(978307200))->str();
  EXPECT_EQ(bin.substr(8, 9), bytesOf({0x33, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Plist, BinaryWireBytes) {
  // {"a": 1}: the dictionary, its key and its value, one-byte references and offsets.
  std::string expected = "bplist00" + bytesOf({0xD1, 0x01, 0x02, 0x51, 'a', 0x10, 0x01, 8, 11, 13}) +
                         bytesOf({0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 3,
                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 15});
  EXPECT_EQ(plist::writeBinary(Dictionary::create({{"a", 1}}))->str(), expected);

  // Non-ASCII text is UTF-16BE; negative integers take eight bytes.
  std::string s = plist::writeBinary(Value("é"))->str();
  EXPECT_EQ(s.substr(8, 3), bytesOf({0x61, 0x00, 0xE9}));
  EXPECT_EQ(plist::writeBinary(Value(-2))->str().substr(8, 9),
            bytesOf({0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));

  // Repeated strings are written once; 300 distinct objects need two-byte references.
  auto same = Array::create();
  for (int i = 0; i < 100; ++i) same->addObject("repeated");
  std::string sameBytes = plist::writeBinary(same)->str();
  EXPECT_EQ(static_cast<unsigned char>(sameBytes[sameBytes.size() - 32 + 15]), 2);  // object count
  auto many = Array::create();
  for (int i = 0; i < 300; ++i) many->addObject(i);
  std::string manyBytes = plist::writeBinary(many)->str();
  EXPECT_EQ(manyBytes[manyBytes.size() - 32 + 7], 2);  // reference size
  EXPECT_EQ(manyBytes[manyBytes.size() - 32 + 6], 2);  // offset size
  EXPECT_TRUE(plist::read(manyBytes)->isEqual(Value(many)));
  // Lengths of 15 and more follow the marker as an integer.
  std::string fifteen(15, 'x');
  EXPECT_EQ(plist::writeBinary(Value(fifteen))->str().substr(8, 3), bytesOf({0x5F, 0x10, 15}));
}

TEST(Plist, UIDsAreBinaryOnly) {
  auto tree = Array::create({PlistUID::create(0), PlistUID::create(255), PlistUID::create(70000)});
  Value back = *plist::read(*plist::writeBinary(tree));
  ASSERT_TRUE(back.isArray());
  ASSERT_TRUE(back[2].as<PlistUID>());
  EXPECT_EQ(back[2].as<PlistUID>()->value(), 70000u);
  EXPECT_TRUE(back.isEqual(Value(tree)));
  EXPECT_EQ(plist::writeBinary(PlistUID::create(5))->str().substr(8, 2), bytesOf({0x80, 5}));
  auto xml = plist::writeXML(tree);
  ASSERT_FALSE(xml);
  EXPECT_EQ(xml.error()->code(), static_cast<long>(plist::ErrorCode::WriteInvalid));
  EXPECT_NE(xml.errorDescription().find("UID"), std::string::npos);
}

TEST(Plist, WritingRejectsNonPropertyListValues) {
  auto cyclic = Array::create();
  cyclic->addObject(cyclic);
  auto intKeys = Dictionary::create({{1, "one"}});
  Value deep = Array::create();
  for (int i = 0; i < plist::kMaxDepth + 5; ++i) deep = Array::create({deep});
  std::vector<std::pair<const char*, Value>> cases = {
      {"nil", Value()},  {"null", Value::null()},  {"null inside", Array::create({Value::null()})},
      {"cycle", cyclic}, {"integer key", intKeys}, {"too deep", deep}};
  for (auto& [name, v] : cases) {
    for (Format f : {Format::XML, Format::Binary}) {
      auto bytes = plist::write(v, f);
      EXPECT_FALSE(bytes) << name;
      EXPECT_FALSE(bytes.errorDescription().empty()) << name;
    }
    EXPECT_FALSE(plist::isPropertyList(v)) << name;
  }
  cyclic->removeAllObjects();  // break the cycle so the test does not leak
  EXPECT_FALSE(plist::writeXML(Value("bell\x07")));
}

// Text is written as it is or not at all: bytes that are not UTF-8 would read back as U+FFFD, and two
// keys differing only in them as one key, a value lost. Either form refuses them, in a key as in a
// value, as isPropertyList does (so user defaults refuse them when set).
TEST(Plist, WritingRefusesTextThatIsNotUTF8) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"a byte no sequence starts with", "a\xFF"}, {"a sequence cut short", "a\xE5\xB0 z"},
      {"an overlong form", "a\xC0\x80"},           {"an encoded surrogate", "a\xED\xA0\x80"},
      {"beyond U+10FFFF", "a\xF4\x90\x80\x80"},    {"Latin-1", "caf\xE9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool inKey : {false, true}) {
      SCOPED_TRACE(inKey ? "key" : "value");
      const Value list = inKey ? Value(Dictionary::create({{c.text, "v"}, {"a\xEF\xBF\xBD", "w"}}))
                               : Value(Array::create({Dictionary::create({{"k", c.text}})}));
      for (Format f : {Format::XML, Format::Binary}) {
        auto bytes = plist::write(list, f);
        ASSERT_FALSE(bytes) << (f == Format::XML ? "XML" : "binary");
        EXPECT_EQ(bytes.error()->code(), static_cast<long>(plist::ErrorCode::WriteInvalid));
        EXPECT_EQ(bytes.errorDescription(), "string that is not UTF-8 cannot be written in a property list");
      }
      EXPECT_FALSE(plist::isPropertyList(list));
    }
  }
}

// XML 1.0 carries only its Char production: what it excludes (control characters, U+FFFE, U+FFFF) is
// refused at the write, in a key as in a value, so a list written as XML always reads back; every
// other character, the other non-characters included, is written and read back as it was.
TEST(Plist, XMLWriterRefusesWhatXMLCannotCarry) {
  const struct {
    const char* name;
    std::string text;
    bool writable;
  } cases[] = {
      {"bell", "a\x07 z", false},
      {"U+FFFE", "a\xEF\xBF\xBE z", false},
      {"U+FFFF", "a\xEF\xBF\xBF z", false},
      {"U+FFFD", "a\xEF\xBF\xBD z", true},
      {"U+FDD0", "a\xEF\xB7\x90 z", true},
      {"U+1FFFE", "a\xF0\x9F\xBF\xBE z", true},
      {"U+10FFFF", "a\xF4\x8F\xBF\xBF z", true},
      {"tab, line feed, carriage return", "a\t\n\rb", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool inKey : {false, true}) {
      Value list =
          inKey ? Value(Dictionary::create({{c.text, "v"}})) : Value(Dictionary::create({{"k", c.text}}));
      auto xml = plist::writeXML(list);
      ASSERT_EQ(xml.hasValue(), c.writable) << (inKey ? "key" : "value");
      if (!c.writable) {
        EXPECT_EQ(xml.error()->code(), static_cast<long>(plist::ErrorCode::WriteInvalid));
        continue;
      }
      auto back = plist::read(*xml);
      ASSERT_TRUE(back) << back.errorDescription();
      EXPECT_TRUE(back->isEqual(list));
    }
  }
}

TEST(Plist, XMLWriterText) {
  auto d = Dictionary::create({{"k&", "v<"}, {"list", Array::create({1, true})}, {"e", Array::create()}});
  EXPECT_EQ(plist::writeXML(d)->str(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            "\t<key>k&amp;</key>\n\t<string>v&lt;</string>\n"
            "\t<key>list</key>\n\t<array>\n\t\t<integer>1</integer>\n\t\t<true/>\n\t</array>\n"
            "\t<key>e</key>\n\t<array/>\n</dict>\n</plist>\n");
}

TEST(Plist, XMLReaderForms) {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//X//DTD PLIST 1.0//EN" "http://127.0.0.1:1/plist.dtd">
<plist version="1.0">
<!-- a comment -->
<dict>
  <key>entities</key><string>&lt;&amp;&gt;&quot;&apos;&#x4E2D;&#25991;</string>
  <key>cdata</key><string><![CDATA[<raw & text>]]> tail</string>
  <key>hex</key><integer>0x1F</integer>
  <key>negative</key><integer> -12 </integer>
  <key>big</key><integer>18446744073709551615</integer>
  <key>exp</key><real>-2.5e3</real>
  <key>inf</key><real>+infinity</real>
  <key>date</key><date>2024-02-29T12:30:15Z</date>
  <key>data</key><data>
    aGVs
    bG8=
  </data>
  <key>empty</key><string/>
  <key>no</key><false/>
</dict>
</plist>)";
  auto read = plist::read(xml);
  ASSERT_TRUE(read) << read.errorDescription();
  Value v = *read;
  ASSERT_TRUE(v.isDictionary());
  EXPECT_EQ(v["entities"].str(), "<&>\"'中文");
  EXPECT_EQ(v["cdata"].str(), "<raw & text> tail");
  EXPECT_EQ(v["hex"].longLongValue(), 31);
  EXPECT_EQ(v["negative"].longLongValue(), -12);
  EXPECT_EQ(v["big"].unsignedLongLongValue(), UINT64_MAX);
  EXPECT_EQ(v["exp"].doubleValue(), -2500.0);
  EXPECT_TRUE(std::isinf(v["inf"].doubleValue()));
  EXPECT_EQ(v["date"].dateValue(), 1709209815.0);
  EXPECT_EQ(v["data"].data().str(), "hello");
  EXPECT_EQ(v["empty"].str(), "");
  EXPECT_TRUE(v["empty"].isString());
  EXPECT_TRUE(v["no"].isBool());
}

TEST(Plist, BadXMLGivesNilAndAReason) {
  std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"not xml", "hello"},
      {"unclosed", "<plist><dict><key>a</key><string>b</string></plist>"},
      {"key without value", "<plist><dict><key>a</key></dict></plist>"},
      {"value without key", "<plist><dict><string>a</string></dict></plist>"},
      {"unknown element", "<plist><thing/></plist>"},
      {"two roots", "<plist><true/><false/></plist>"},
      {"empty plist", "<plist/>"},
      {"bad integer", "<plist><integer>12a</integer></plist>"},
      {"integer overflow", "<plist><integer>18446744073709551616</integer></plist>"},
      {"negative overflow", "<plist><integer>-9223372036854775809</integer></plist>"},
      {"bad real", "<plist><real>1.2.3</real></plist>"},
      {"bad date", "<plist><date>2024-02-30T00:00:00Z</date></plist>"},
      {"bad base64", "<plist><data>@@@@</data></plist>"},
      {"element in string", "<plist><string>a<b/></string></plist>"},
      {"text in array", "<plist><array>loose</array></plist>"},
      // Entities from the document's own DTD are never expanded: no file reads, no blow-up.
      {"external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
       "<plist><string>&x;</string></plist>"},
      {"entity expansion",
       "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
       "\"&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><plist><string>&c;</string></plist>"},
  };
  for (auto& [name, xml] : cases) {
    auto read = plist::read(xml);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error()->code(), static_cast<long>(plist::ErrorCode::ReadCorrupt)) << name;
    EXPECT_FALSE(read.errorDescription().empty()) << name;
  }
  std::string deep;
  for (int i = 0; i < 3000; ++i) deep += "<array>";
  for (int i = 0; i < 3000; ++i) deep += "</array>";
  EXPECT_FALSE(plist::read("<plist>" + deep + "</plist>"));
}

TEST(Plist, BadBinaryGivesNilAndAReason) {
  std::string good = plist::writeBinary(sampleTree())->str();
  // Every truncation fails cleanly.
  for (size_t n = 0; n < good.size(); ++n) {
    auto read = plist::readBinary(good.substr(0, n));
    EXPECT_FALSE(read) << n;
    EXPECT_FALSE(read.errorDescription().empty()) << n;
  }
  std::string trailerBad = good;
  trailerBad[trailerBad.size() - 1] = '\xFF';  // offset table beyond the trailer
  std::string countBad = good;
  countBad[countBad.size() - 17] = '\x7F';  // top object beyond the count

  std::vector<std::pair<const char*, std::string>> cases = {
      {"header", "bplist01" + good.substr(8)},
      {"trailer offset", trailerBad},
      {"top object", countBad},
      {"self reference", binaryList({bytesOf({0xA1, 0x00})})},
      {"reference cycle", binaryList({bytesOf({0xA1, 0x01}), bytesOf({0xA1, 0x00})})},
      {"reference out of range", binaryList({bytesOf({0xA1, 0x05})})},
      {"object offset out of range", [] {
         std::string s = binaryList({bytesOf({0x09})});
         s[9] = '\x50';
         return s;
       }()},
      {"huge array count", binaryList({bytesOf({0xAF, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})})},
      {"negative length", binaryList({bytesOf({0x4F, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})})},
      {"string past objects", binaryList({bytesOf({0x5A, 'a'})})},
      {"utf16 past objects", binaryList({bytesOf({0x6F, 0x12, 0x40, 0, 0, 0})})},
      {"integer too wide", binaryList({bytesOf({0x15, 0, 0, 0, 0})})},
      {"integer 128-bit out of range", binaryList({bytesOf({0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0})})},
      {"non-string key", binaryList({bytesOf({0xD1, 0x01, 0x01}), bytesOf({0x10, 0x01})})},
      {"unknown type", binaryList({bytesOf({0x70})})},
      {"null", binaryList({bytesOf({0x00})})},
      {"bad real size", binaryList({bytesOf({0x21, 0, 0})})},
      {"zero objects", [] {
         std::string s = binaryList({bytesOf({0x09})});
         s[s.size() - 17] = 0;
         return s;
       }()},
  };
  for (auto& [name, bytes] : cases) {
    auto read = plist::read(bytes);
    EXPECT_FALSE(read) << name;
    EXPECT_FALSE(read.errorDescription().empty()) << name;
  }
  // The hand-made frame itself reads, so the cases above fail for the reason they name.
  EXPECT_TRUE(plist::read(binaryList({bytesOf({0xA1, 0x01}), bytesOf({0x09})}))
                  ->isEqual(Value(Array::create({true}))));
}

TEST(Plist, BinaryNestingIsBounded) {
  // Each array holds the next; two-byte references and offsets for the 1000 objects.
  const int n = 1000;
  std::string out = "bplist00";
  std::vector<size_t> offsets;
  for (int i = 0; i < n; ++i) {
    offsets.push_back(out.size());
    if (i + 1 < n) {
      out += bytesOf({0xA1, (i + 1) >> 8, (i + 1) & 0xFF});
    } else {
      out += '\x09';
    }
  }
  size_t table = out.size();
  for (size_t off : offsets) out += bytesOf({static_cast<int>(off >> 8), static_cast<int>(off & 0xFF)});
  out += bytesOf({0, 0, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, n >> 8, n & 0xFF, 0, 0, 0, 0, 0, 0, 0, 0});
  out += bytesOf({0, 0, 0, 0, 0, 0, static_cast<int>(table >> 8), static_cast<int>(table & 0xFF)});
  auto read = plist::readBinary(out);
  ASSERT_FALSE(read);
  EXPECT_NE(read.errorDescription().find("deep"), std::string::npos) << read.errorDescription();
}

TEST(Plist, SharedObjectsStayShared) {
  // Object i is an array [i+1, i+1]: 2^60 paths through 61 objects. Reading and writing back must
  // take time and memory in proportion to the input, not to the paths.
  const int levels = 60;
  std::vector<std::string> objects;
  for (int i = 0; i < levels; ++i) objects.push_back(bytesOf({0xA2, i + 1, i + 1}));
  objects.push_back(bytesOf({0x09}));
  auto start = std::chrono::steady_clock::now();
  Value v = plist::readBinary(binaryList(objects)).valueOr(Value());
  ASSERT_TRUE(v.isArray());
  EXPECT_EQ(v[0].arrayPtr(), v[1].arrayPtr());
  auto again = plist::writeBinary(v);
  ASSERT_TRUE(again);
  EXPECT_LT(again->size(), 600u);
  EXPECT_TRUE(plist::immutableCopy(v));
  EXPECT_FALSE(plist::writeXML(v));  // too large to spell out
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// Lists that refer many times to one string (or to equal ones) cost in proportion to what they
// store, not to what their references spell out: the work doubles with the list, never grows 4
// times. Strings are 16 n bytes long.
TEST(Plist, SharedStringsReadInProportionToTheList) {
  // Objects 0 and 1 are equal strings, 2 is "v"; `roots` adds the rest and answers the top array's
  // members.
  using Shape = std::function<std::vector<size_t>(std::vector<std::string>&, int)>;
  auto dictionaries = [](std::vector<std::string>& objects, int n, const std::vector<size_t>& keys) {
    std::vector<size_t> roots;
    std::vector<size_t> refs = keys;
    refs.insert(refs.end(), keys.size(), 2);
    for (int i = 0; i < n; ++i) {
      roots.push_back(objects.size());
      objects.push_back(collectionObject(0xD, refs));
    }
    return roots;
  };
  const struct {
    const char* name;
    Shape roots;
  } shapes[] = {
      {"one string as the key of many dictionaries",
       [&](std::vector<std::string>& o, int n) { return dictionaries(o, n, {0}); }},
      {"one string under every key of one dictionary",
       [&](std::vector<std::string>& o, int n) {
         return dictionaries(o, 1, std::vector<size_t>(static_cast<size_t>(n), 0));
       }},
      {"two equal strings as the keys of many dictionaries",
       [&](std::vector<std::string>& o, int n) {
         return dictionaries(o, n, {0, 1});
       }},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    size_t last = 0;
    for (int n : {200, 400, 800}) {
      SCOPED_TRACE(n);
      const std::string text(static_cast<size_t>(16 * n), 's');
      std::vector<std::string> objects = {asciiObject(text), asciiObject(text), asciiObject("v")};
      const std::vector<size_t> roots = shape.roots(objects, n);
      objects.push_back(collectionObject(0xA, roots));
      const std::string list = largeBinaryList(objects, objects.size() - 1);
      const size_t steps = keyStepsForTesting(), bytes = keyBytesForTesting();
      auto read = plist::readBinary(list);
      ASSERT_TRUE(read) << read.errorDescription();
      const size_t cost = keyStepsForTesting() - steps + keyBytesForTesting() - bytes;
      EXPECT_LE(cost, 8 * list.size());
      if (last) {
        EXPECT_LE(cost, last * 5 / 2);
      }
      last = cost;
    }
  }
}

std::string refsObject(int type, size_t count, const std::vector<size_t>& refs, int refSize) {
  std::string o;
  o += static_cast<char>(type << 4 | 0x0F);
  o += '\x12';
  putBE(o, count, 4);
  for (size_t r : refs) putBE(o, r, refSize);
  return o;
}

// What a read holds at its peak grows with the list, whatever names one object many times: an
// object is built once for all the indices of its offset, and a dictionary keeps room for its
// distinct keys. Below 64 times the list (32 for duplicate keys), doubling with it.
TEST(Plist, MemoryOfAReadIsAMultipleOfTheList) {
  const struct {
    const char* name;
    size_t times;
    std::function<std::string(size_t)> list;
  } shapes[] = {
      {"one data object named by many indices", 64,
       [](size_t n) {
         std::string data = "\x4F\x12";
         putBE(data, 16384, 4);
         data.append(16384, 'd');
         std::vector<size_t> members, names = {0};
         for (size_t i = 1; i <= n; ++i) members.push_back(i), names.push_back(1);
         return namedList({refsObject(0xA, n, members, 2), data}, names, 2);
       }},
      {"a dictionary of one key many times", 32,
       [](size_t n) {
         std::vector<size_t> refs(n, 1);
         refs.insert(refs.end(), n, 2);
         return namedList({refsObject(0xD, n, refs, 1), "\x53key", "\x10\x07"}, {0, 1, 2}, 1);
       }},
      {"an XML dictionary of one key many times", 32,
       [](size_t n) {
         std::string xml = "<plist><dict>";
         for (size_t i = 0; i < n; ++i) xml += "<key>k</key><true/>";
         return xml + "</dict></plist>";
       }},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    size_t last = 0;
    for (size_t n : {1000, 2000, 4000}) {
      SCOPED_TRACE(n);
      const std::string list = shape.list(shape.times == 64 ? n : 50 * n);
      testsupport::HeapPeak peak;
      auto read = plist::read(list);
      ASSERT_TRUE(read) << read.errorDescription();
      const size_t bytes = peak.bytes();
      EXPECT_LE(bytes, shape.times * list.size());
      if (last) {
        EXPECT_LE(bytes, last * 5 / 2);
      }
      last = bytes;
    }
  }
}

// A short text named by many indices is built once whatever its letters: one past ASCII holds more
// bytes than a value keeps inside it, and costs no more than an ASCII one of as many.
TEST(Plist, AShortTextNamedByManyIndicesIsBuiltOnce) {
  std::string ascii = "\x5E";
  ascii.append(14, 'a');
  std::string latin1 = "\x5E";
  latin1.append(14, '\xE9');
  std::string utf16 = "\x68";
  for (int i = 0; i < 8; ++i) putBE(utf16, 0x4E2D, 2);
  auto peakOf = [](const std::string& text) {
    constexpr size_t kIndices = 20000;
    std::vector<size_t> members, names = {0};
    for (size_t i = 1; i <= kIndices; ++i) members.push_back(i), names.push_back(1);
    const std::string list = namedList({refsObject(0xA, kIndices, members, 3), text}, names, 3);
    testsupport::HeapPeak peak;
    auto read = plist::read(list);
    EXPECT_TRUE(read) << read.errorDescription();
    return peak.bytes();
  };
  const size_t inline_ = peakOf(ascii);
  for (const std::string& text : {latin1, utf16}) EXPECT_LE(peakOf(text), inline_ + 1024);
}

// The bound of a budget for an input of any size saturates, never wraps to a small one.
TEST(Plist, TheReadBudgetOfAHugeInputSaturates) {
  ReadBudget budget(SIZE_MAX);
  EXPECT_EQ(budget.limit(), SIZE_MAX);
  EXPECT_TRUE(budget.build(2 * ReadBudget::kAllowance));
}

// An XML list counts what its reading builds, the document's tree included, in the read's budget,
// and ends with the read's error past it.
TEST(Plist, XMLReadsCountWhatTheyBuild) {
  std::string xml = "<plist><array>";
  for (int i = 0; i < 10000; ++i) xml += "<dict><key/><dict/></dict>";
  xml += "</array></plist>";
  const size_t before = readBytesBuiltForTesting();
  ASSERT_TRUE(plist::read(xml));
  EXPECT_GE(readBytesBuiltForTesting() - before, 10 * xml.size());

  ReadBudget spent(xml.size());
  ASSERT_TRUE(spent.build(spent.limit()));  // nothing left
  auto refused = plist::read(xml, spent);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.errorDescription(), "XML property list: it builds more than a list of its size may");
}

// Many attributes on one element would cost the XML reader time in their square: such a list is
// refused at once, however large (a read quadratic in it would outlast the test's time-out), and so
// is one that declares entities or attributes of its own.
TEST(Plist, XMLElementsOfManyAttributesAreRefusedInLinearTime) {
  for (size_t size : {size_t{1} << 20, size_t{2} << 20, size_t{4} << 20}) {
    SCOPED_TRACE(size);
    std::string xml = "<plist><dict";
    for (size_t i = 0; xml.size() < size; ++i) xml += " a" + std::to_string(i) + "=\"\"";
    xml += "></dict></plist>";
    auto read = plist::read(xml);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.errorDescription(), "XML document: an element with too many attributes");
  }
  auto declared =
      plist::read("<!DOCTYPE plist [<!ATTLIST dict a CDATA \"x\">]><plist><dict a=\"\"></dict></plist>");
  ASSERT_FALSE(declared);
  EXPECT_EQ(declared.errorDescription(), "XML document: declarations of its own are not read");
  // A list of a few attributes, in UTF-16 too, reads as before.
  auto few = plist::read(
      R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict a="1" b='2'/></plist>)");
  ASSERT_TRUE(few) << few.errorDescription();
  EXPECT_TRUE(few->isDictionary());
  std::string utf16 = "\xFF\xFE";
  for (unsigned char c : std::string("<plist><string>")) utf16 += static_cast<char>(c), utf16 += '\0';
  utf16 += "\x2D\x4E";
  for (unsigned char c : std::string("</string></plist>")) utf16 += static_cast<char>(c), utf16 += '\0';
  auto wide = plist::read(utf16);
  ASSERT_TRUE(wide) << wide.errorDescription();
  EXPECT_EQ(wide->str(), "\xE4\xB8\xAD");
}

TEST(Plist, StringsInBinaryForms) {
  // Latin-1 bytes in an "ASCII" string and a lone surrogate in UTF-16 still give valid UTF-8.
  EXPECT_EQ(plist::read(binaryList({bytesOf({0x52, 'a', 0xE9})}))->str(), "aé");
  EXPECT_EQ(plist::read(binaryList({bytesOf({0x62, 0xD8, 0x3D, 0x00, 'x'})}))->str(), "\xEF\xBF\xBDx");
  EXPECT_EQ(plist::read(binaryList({bytesOf({0x62, 0xD8, 0x3D, 0xDE, 0x00})}))->str(), "😀");
}

TEST(Plist, ImmutableCopyDetachesMutableCollections) {
  auto inner = Array::create({1});
  auto outer = Dictionary::create({{"list", inner}});
  Value copy = *plist::immutableCopy(outer);
  inner->addObject(2);
  EXPECT_EQ(copy["list"].array()->count(), 1u);
  EXPECT_FALSE(copy.dictionary()->isMutable());
  EXPECT_FALSE(copy["list"].array()->isMutable());
}

}  // namespace
}  // namespace base
