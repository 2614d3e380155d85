/*
 * Maps the HTTP client's encoding numbers to IANA charset names and ICU converter names through
 * one table, and converts text with it. Name lookups scan the table for the first row whose IANA
 * name or alias equals the normalized label. UTF-8 and Latin-1 are converted directly, and ASCII
 * is too when decoding; every other encoding goes to the platform converter under its row's ICU
 * name. An encoding without a row has no name and cannot be converted.
 */
#include "src/Libs/HCHTTP/transfer/HCStringEncoding.h"

#include "platform/base/strings.h"
#include "platform/base/text_encoding.h"

namespace {

// One row per supported encoding; rows may share an ICU converter, as the three GB rows do.
struct EncodingEntry {
  HCStringEncoding encoding;
  const char* iana;  // the name written into a charset parameter
  const char* icu;   // the ICU converter that reads and writes it
  // Further labels servers use for it.
  const char* aliases[5];
};

// GBK and GB 2312 labels are read with the GB 18030 converter, a superset of both, as browsers do:
// servers label GBK text "gb2312" all the time.
constexpr EncodingEntry kEncodings[] = {
    {HCUTF8StringEncoding, "utf-8", "UTF-8", {"utf8", "unicode-1-1-utf-8"}},
    {HCASCIIStringEncoding, "us-ascii", "US-ASCII", {"ascii", "ansi_x3.4-1968", "iso646-us", "us"}},
    {HCISOLatin1StringEncoding, "iso-8859-1", "ISO-8859-1", {"latin1", "iso_8859-1", "l1", "iso8859-1"}},
    {HCISOLatin2StringEncoding, "iso-8859-2", "ISO-8859-2", {"latin2", "iso_8859-2", "l2", "iso8859-2"}},
    {HCISOLatinCyrillicStringEncoding, "iso-8859-5", "ISO-8859-5", {"iso_8859-5", "cyrillic", "iso8859-5"}},
    {HCISOLatinGreekStringEncoding, "iso-8859-7", "ISO-8859-7", {"iso_8859-7", "greek", "iso8859-7"}},
    {HCISOLatin9StringEncoding, "iso-8859-15", "ISO-8859-15", {"latin9", "iso_8859-15", "iso8859-15"}},
    {HCJapaneseEUCStringEncoding, "euc-jp", "EUC-JP", {"x-euc-jp"}},
    {HCShiftJISStringEncoding, "shift_jis", "Shift_JIS", {"sjis", "x-sjis", "ms_kanji", "windows-31j"}},
    {HCISO2022JPStringEncoding, "iso-2022-jp", "ISO-2022-JP", {}},
    {HCUnicodeStringEncoding, "utf-16", "UTF-16", {}},
    {HCUTF16BigEndianStringEncoding, "utf-16be", "UTF-16BE", {}},
    {HCUTF16LittleEndianStringEncoding, "utf-16le", "UTF-16LE", {}},
    {HCUTF32StringEncoding, "utf-32", "UTF-32", {}},
    {HCUTF32BigEndianStringEncoding, "utf-32be", "UTF-32BE", {}},
    {HCUTF32LittleEndianStringEncoding, "utf-32le", "UTF-32LE", {}},
    {HCWindowsCP1250StringEncoding, "windows-1250", "windows-1250", {"cp1250", "x-cp1250"}},
    {HCWindowsCP1251StringEncoding, "windows-1251", "windows-1251", {"cp1251", "x-cp1251"}},
    {HCWindowsCP1252StringEncoding, "windows-1252", "windows-1252", {"cp1252", "x-cp1252"}},
    {HCWindowsCP1253StringEncoding, "windows-1253", "windows-1253", {"cp1253"}},
    {HCWindowsCP1254StringEncoding, "windows-1254", "windows-1254", {"cp1254"}},
    {HCWindowsCP1255StringEncoding, "windows-1255", "windows-1255", {"cp1255"}},
    {HCWindowsCP1256StringEncoding, "windows-1256", "windows-1256", {"cp1256"}},
    {HCWindowsCP1257StringEncoding, "windows-1257", "windows-1257", {"cp1257"}},
    {HCWindowsCP1258StringEncoding, "windows-1258", "windows-1258", {"cp1258"}},
    {HCWindowsCP874StringEncoding, "windows-874", "windows-874", {"tis-620", "cp874"}},
    {HCMacOSRomanStringEncoding, "macintosh", "macintosh", {"mac", "x-mac-roman"}},
    {HCGB18030StringEncoding, "gb18030", "GB18030", {}},
    {HCGBKStringEncoding, "gbk", "GB18030", {"x-gbk", "cp936", "ms936", "windows-936"}},
    {HCGB2312StringEncoding, "gb2312", "GB18030", {"gb_2312-80", "euc-cn", "x-euc-cn", "csgb2312"}},
    {HCHZGB2312StringEncoding, "hz-gb-2312", "HZ", {}},
    {HCBig5StringEncoding, "big5", "windows-950", {"big-5", "cn-big5", "x-x-big5", "csbig5"}},
    {HCBig5HKSCSStringEncoding, "big5-hkscs", "ibm-1375_P100-2008", {}},
    {HCEUCKRStringEncoding, "euc-kr", "EUC-KR", {"ks_c_5601-1987", "windows-949", "cp949", "korean"}},
    {HCKOI8RStringEncoding, "koi8-r", "KOI8-R", {"koi8", "cskoi8r"}},
    {HCKOI8UStringEncoding, "koi8-u", "KOI8-U", {}},
};

// A linear scan where the first row with that number wins. Null means the encoding has no row;
// HCStringEncodingNone has none.
const EncodingEntry* entryFor(HCStringEncoding encoding) {
  for (const auto& e : kEncodings)
    if (e.encoding == encoding) return &e;
  return nullptr;
}

}  // namespace

std::string HCIANACharsetName(HCStringEncoding encoding) {
  const EncodingEntry* e = entryFor(encoding);
  // An unknown encoding gives an empty name, since a std::string cannot be built from a null
  // pointer.
  return e ? e->iana : "";
}

HCStringEncoding HCEncodingForIANACharset(std::string_view name) {
  // The table holds lowercase names, so labels are compared trimmed and lowercased: " UTF-8 "
  // becomes "utf-8".
  std::string n = base::lowercaseString(base::trim(name));
  // One pair of surrounding double quotes is stripped and the inside trimmed again, so "\"
  // Latin1\"" becomes "latin1", the alias of ISO-8859-1. A lone quote character is left as it is.
  if (n.size() >= 2 && n.front() == '"' && n.back() == '"')
    n = base::lowercaseString(base::trim(n.substr(1, n.size() - 2)));
  if (n.empty()) return HCStringEncodingNone;
  for (const auto& e : kEncodings) {
    if (n == e.iana) return e.encoding;
    // Rows list fewer than five aliases, and the unused places are null from aggregate
    // initialization, so each alias is checked before it is compared.
    for (const char* alias : e.aliases)
      if (alias && n == alias) return e.encoding;
  }
  return HCStringEncodingNone;
}

std::optional<std::string> HCDecodeText(std::string_view bytes, HCStringEncoding encoding) {
  switch (encoding) {
    // UTF-8 input is only validated and copied; any invalid sequence fails the whole decode.
    case HCUTF8StringEncoding:
      if (!base::isValidUTF8(bytes)) return std::nullopt;
      return std::string(bytes);
    case HCISOLatin1StringEncoding:
      return base::latin1ToUTF8(bytes);
    // A single byte above 0x7F, such as 0xE9, fails the whole decode.
    case HCASCIIStringEncoding:
      for (unsigned char c : bytes)
        if (c > 0x7F) return std::nullopt;
      return std::string(bytes);
    default:
      break;
  }
  // The platform converter takes the target name first and the source second, as the reversed call
  // in HCEncodeText shows.
  const EncodingEntry* e = entryFor(encoding);
  if (!e) return std::nullopt;
  return base::convertText(bytes, "UTF-8", e->icu);
}

std::optional<std::string> HCEncodeText(std::string_view utf8, HCStringEncoding encoding) {
  if (encoding == HCUTF8StringEncoding) return std::string(utf8);
  if (encoding == HCISOLatin1StringEncoding) return base::utf8ToLatin1(utf8);
  const EncodingEntry* e = entryFor(encoding);
  // Malformed UTF-8 fails here before reaching the converter, and so does an encoding without a
  // row.
  if (!e || !base::isValidUTF8(utf8)) return std::nullopt;
  return base::convertText(utf8, e->icu, "UTF-8");
}
