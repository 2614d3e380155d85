/*
 * Checks the path from a Content-Type value to text. HCHTTPRequest::parseMimeTypeAndEncoding
 * returns the media type and writes the charset's encoding through its pointer. HCDecodeText then
 * turns the bytes into UTF-8 under that encoding. HCEncodingForIANACharset, HCIANACharsetName and
 * HCEncodeText map labels, names and text the other way. Decoding yields no value when the bytes
 * are not valid in the encoding, including a multi-byte character cut short.
 */
#include "src/Libs/HCHTTP/transfer/HCStringEncoding.h"

#include <gtest/gtest.h>

#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"

namespace {

// A reply's Content-Type and bytes, and the text they read as.
TEST(HCStringEncodingTest, ContentTypeAndBytesGiveTheText) {
  // A missing text means HCDecodeText must refuse the bytes.
  const struct {
    const char* contentType;
    std::string bytes;
    std::optional<std::string> text;
  } cases[] = {
      {"text/plain; charset=utf-8", "\xE8\xAE\xBE\xE5\xA4\x87", "设备"},
      {"text/plain; charset=\"UTF-8\"", "caf\xC3\xA9", "café"},
      {"text/plain", "caf\xE9", "café"},  // no charset: ISO Latin-1
      {"text/plain; charset=iso-8859-1", "\xE9t\xE9", "été"},
      {"text/plain; charset=us-ascii", "plain", "plain"},
      {"text/plain; charset=us-ascii", "caf\xE9", std::nullopt},
      {"text/html; charset=GBK", "\xC9\xE8\xB1\xB8\xD2\xD1\xC2\xFA", "设备已满"},
      {"text/html; charset=gb2312", "\xC9\xE8\xB1\xB8", "设备"},
      {"text/html; charset=gb2312", "\x81\x40", "丂"},  // GBK beyond GB 2312, as servers mislabel it
      {"text/html; charset=gb18030", "\x81\x30\x81\x30", "\xC2\x80"},
      {"text/html; charset=big5", "\xB3\x5D\xB3\xC6", "設備"},
      {"text/html; charset=euc-kr", "\xC7\xD1\xB1\xB9", "한국"},
      {"text/html; charset=shift_jis", "\x93\xFA\x96\x7B", "日本"},
      {"text/html; charset=euc-jp", "\xC6\xFC\xCB\xDC", "日本"},
      {"text/html; charset=koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет"},
      {"text/html; charset=windows-1251", "\xCF\xF0\xE8", "При"},
      {"text/html; charset=windows-1252", "\x80", "€"},
      {"text/plain; charset=utf-16le", std::string("h\0i\0", 4), "hi"},
      {"text/plain; charset=utf-8", "\xC3", std::nullopt},  // cut sequence
      {"text/plain; charset=gbk", "\xC9", std::nullopt},    // cut double-byte character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentType);
    HCStringEncoding encoding = HCStringEncodingNone;
    HCHTTPRequest::parseMimeTypeAndEncoding(c.contentType, &encoding);
    // The parse leaves None when it finds no charset it knows, so the test supplies Latin-1 there;
    // the bare text/plain case is read under it.
    if (encoding == HCStringEncodingNone) encoding = HCISOLatin1StringEncoding;
    EXPECT_EQ(HCDecodeText(c.bytes, encoding), c.text);
  }
}

// The charset is the media type's parameter of that name, in any case, quoted or not, with blanks
// around its parts; a name that merely ends in "charset" or text inside another quoted value is not it.
TEST(HCStringEncodingTest, CharsetIsTheParameterOfThatName) {
  // The returned media type is trimmed of blanks but keeps its case, as " Text/HTML " gives
  // "Text/HTML", and an empty value gives an empty type.
  const struct {
    const char* contentType;
    const char* mime;
    HCStringEncoding encoding;
  } cases[] = {
      {"text/plain; Charset=UTF-8", "text/plain", HCUTF8StringEncoding},
      {"text/plain; CHARSET=\"utf-8\"", "text/plain", HCUTF8StringEncoding},
      {"text/plain;charset=utf-8", "text/plain", HCUTF8StringEncoding},
      {"text/plain ; charset = utf-8 ", "text/plain", HCUTF8StringEncoding},
      {"text/plain;\tcharset=\"utf-8\" ;format=flowed", "text/plain", HCUTF8StringEncoding},
      {"text/plain; format=flowed; charset=gbk", "text/plain", HCGBKStringEncoding},
      {"text/plain; foo=\"a;charset=gbk\"; charset=utf-8", "text/plain", HCUTF8StringEncoding},
      {"text/plain; foo=\"a\\\";charset=gbk\"; charset=utf-8", "text/plain", HCUTF8StringEncoding},
      {"text/plain; charset=\"ut\\f-8\"", "text/plain", HCUTF8StringEncoding},
      {"text/plain; xcharset=utf-8", "text/plain", HCStringEncodingNone},
      {"text/plain; charset=utf-8; charset=gbk", "text/plain", HCUTF8StringEncoding},
      {"text/plain; charset=", "text/plain", HCStringEncodingNone},
      {"text/plain; charset", "text/plain", HCStringEncodingNone},
      {"text/plain; charset=no-such", "text/plain", HCStringEncodingNone},
      {" Text/HTML ", "Text/HTML", HCStringEncodingNone},
      {"", "", HCStringEncodingNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentType);
    // Starting from ASCII shows that the parse overwrites the encoding: every case without a known
    // charset must end at None, not keep ASCII. The first charset parameter wins over a later one.
    // A backslash in a quoted value only escapes the next character, so "ut\f-8" reads as utf-8. A
    // charset with no value, or with an unknown one, counts as none.
    HCStringEncoding encoding = HCASCIIStringEncoding;
    EXPECT_EQ(HCHTTPRequest::parseMimeTypeAndEncoding(c.contentType, &encoding), c.mime);
    EXPECT_EQ(encoding, c.encoding);
  }
}

TEST(HCStringEncodingTest, NamesAndAliases) {
  // Labels match without regard to case and may be quoted. The name given back for an encoding is
  // lower case, whatever label led to it. An unknown label maps to None, whose name is empty.
  const struct {
    const char* label;
    HCStringEncoding encoding;
    const char* name;
  } cases[] = {
      {"UTF8", HCUTF8StringEncoding, "utf-8"},
      {"latin1", HCISOLatin1StringEncoding, "iso-8859-1"},
      {"x-gbk", HCGBKStringEncoding, "gbk"},
      {"EUC-CN", HCGB2312StringEncoding, "gb2312"},
      {"Big5", HCBig5StringEncoding, "big5"},
      {"cp1252", HCWindowsCP1252StringEncoding, "windows-1252"},
      {"\"koi8-r\"", HCKOI8RStringEncoding, "koi8-r"},
      {"no-such-charset", HCStringEncodingNone, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(HCEncodingForIANACharset(c.label), c.encoding);
    EXPECT_EQ(HCIANACharsetName(c.encoding), c.name);
  }
  // HCEncodeText goes the other way and yields no value when a character has no form in the target
  // encoding, as these two have none in Latin-1.
  EXPECT_EQ(HCEncodeText("设备", HCGBKStringEncoding), "\xC9\xE8\xB1\xB8");
  EXPECT_EQ(HCEncodeText("设备", HCISOLatin1StringEncoding), std::nullopt);
}

}  // namespace
