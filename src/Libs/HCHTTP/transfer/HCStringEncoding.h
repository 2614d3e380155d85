#pragma once
// Text encodings of the HTTP client by the platform's numbers, their IANA charset names, and decoding
// and encoding through ICU converters.
//
// The named constants keep the platform's values; encodings the platform reaches through its core
// string encodings (GBK, GB 2312, Big5, EUC-KR, KOI8-R, the Windows code pages...) have the number
// 0x80000000 plus that core encoding's number, as the platform converts them.

#include <optional>
#include <string>
#include <string_view>

enum HCStringEncoding : unsigned {
  HCStringEncodingNone = 0,
  HCASCIIStringEncoding = 1,
  HCJapaneseEUCStringEncoding = 3,
  HCUTF8StringEncoding = 4,
  HCISOLatin1StringEncoding = 5,
  HCShiftJISStringEncoding = 8,
  HCISOLatin2StringEncoding = 9,
  HCUnicodeStringEncoding = 10,  // UTF-16 with a byte-order mark (big-endian without one)
  HCWindowsCP1251StringEncoding = 11,
  HCWindowsCP1252StringEncoding = 12,
  HCWindowsCP1253StringEncoding = 13,
  HCWindowsCP1254StringEncoding = 14,
  HCWindowsCP1250StringEncoding = 15,
  HCISO2022JPStringEncoding = 21,
  HCMacOSRomanStringEncoding = 30,
  HCUTF16BigEndianStringEncoding = 0x90000100,
  HCUTF16LittleEndianStringEncoding = 0x94000100,
  HCUTF32StringEncoding = 0x8c000100,
  HCUTF32BigEndianStringEncoding = 0x98000100,
  HCUTF32LittleEndianStringEncoding = 0x9c000100,
  HCGB18030StringEncoding = 0x80000632,
  HCGBKStringEncoding = 0x80000631,
  HCGB2312StringEncoding = 0x80000930,  // EUC-CN
  HCBig5StringEncoding = 0x80000A03,
  HCBig5HKSCSStringEncoding = 0x80000A06,
  HCEUCKRStringEncoding = 0x80000940,
  HCKOI8RStringEncoding = 0x80000A02,
  HCKOI8UStringEncoding = 0x80000A08,
  HCHZGB2312StringEncoding = 0x80000A05,
  HCISOLatinCyrillicStringEncoding = 0x80000205,  // ISO-8859-5
  HCISOLatinGreekStringEncoding = 0x80000207,     // ISO-8859-7
  HCISOLatin9StringEncoding = 0x8000020F,         // ISO-8859-15
  HCWindowsCP874StringEncoding = 0x8000041D,      // Thai
  HCWindowsCP1255StringEncoding = 0x80000505,
  HCWindowsCP1256StringEncoding = 0x80000506,
  HCWindowsCP1257StringEncoding = 0x80000507,
  HCWindowsCP1258StringEncoding = 0x80000508,
};

// The IANA name ("utf-8", "iso-8859-1", "gbk", "big5"...); empty for an encoding without one here.
std::string HCIANACharsetName(HCStringEncoding encoding);
// The encoding an IANA charset name (or a common alias: "utf8", "latin1", "x-gbk", "cp936"...) stands
// for, case and surrounding quotes ignored; HCStringEncodingNone when unknown.
HCStringEncoding HCEncodingForIANACharset(std::string_view name);

// The bytes decoded to UTF-8; none when they are not valid text in that encoding (or it is unknown).
std::optional<std::string> HCDecodeText(std::string_view bytes, HCStringEncoding encoding);
// UTF-8 text encoded; none when a character has no form in that encoding.
std::optional<std::string> HCEncodeText(std::string_view utf8, HCStringEncoding encoding);
