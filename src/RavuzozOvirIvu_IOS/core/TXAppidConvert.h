#pragma once
// The app-id conversion of the QQ login kit. An app is registered on the open platform under a
// decimal connection app id; the QQ client knows some older apps under a second 32-bit id and calls
// an app back through the scheme "QQ" + that id in 8 upper-case hex digits.
//
// CTXAppidConvert checks a connection app id (at most 10 ASCII digits, the empty text included, whose
// value fits in 32 bits: an 11-digit id and a 10-digit one above 4294967295 are both refused, since
// neither has an 8-digit scheme), maps it through the kit's table (an id the table does not hold
// maps to itself) and keeps both texts in one process-wide record. Every conversion first empties
// the record, so a refused id erases an earlier result. TXAppidConvert reads and writes that record
// with strings; its objects hold nothing of their own.
//
// Main thread only (the record is not guarded).

#include <cstdint>
#include <optional>
#include <string>

class CTXAppidConvert {
 public:
  struct Pair {
    uint32_t mobileQQId;
    uint32_t connectionAppId;
  };
  // The table, ending in {0, 0}.
  static const Pair* GetAppIdTable();
  // 1 when `text` is a connection app id, else 0; no side effect.
  static int IsConnectionAppId(const char* text);
  // Empties the record, then fills it from a valid `text`: 1 filled, 0 refused.
  static int InitWithAppId(const char* text);
  // The record's two fields: the id as unsigned decimal ("" when none) and "QQ%08X" of the mapped id.
  static const char* ConnectionAppId();
  static const char* MQQAppId();
};

class TXAppidConvert {
 public:
  // Whether the id was accepted; none is refused.
  bool InitWithAppId(const std::optional<std::string>& appId);
  // The accepted id rewritten from its number (leading zeros dropped); none when no id was accepted.
  std::optional<std::string> GetConnectionAppId() const;
  // "QQ" + 8 upper-case hex digits; none when no id was accepted.
  std::optional<std::string> GetMQQAppId() const;
};
