#pragma once
// CNSort: sorts names, Chinese or Latin, by the first letters of their Mandarin readings, and gives
// the section letters and the names grouped by section for an indexed list (the contact picker).
//
// The key of a name made only of ASCII letters is the name capitalised ("tom" -> "Tom"). Any other
// name's key has one upper-case letter per UTF-16 unit: the initial of a CJK ideograph of
// U+4E00..U+9FA5, "#" for everything else (so "123" -> "###", "Tom张" -> "###Z"). An empty name
// gets the key "#". Keys sort by plain code-unit order, so "#" sections come before "A".."Z",
// which come before lower-case letters. Equal keys keep the order of the input.
//
// Class operations only; any thread. Arguments are arrays of name strings (anything that is not a
// string counts as an empty name).

#include <memory>
#include <string>

#include "platform/base/collections.h"

// A name and its sort key.
class CNString : public base::Object {
 public:
  const std::string& string() const { return string_; }
  void setString(std::string v) { string_ = std::move(v); }
  const std::string& pinYin() const { return pinYin_; }
  void setPinYin(std::string v) { pinYin_ = std::move(v); }

  std::string className() const override { return "CNString"; }
  std::string description() const override { return string_; }

 private:
  std::string string_;
  std::string pinYin_;
};

class CNSort {
 public:
  // CNString objects sorted by key.
  static std::shared_ptr<base::Array> ReturnSortCNArrar(const base::Array& names);
  // The distinct first characters of the sorted keys, as one-character strings.
  static std::shared_ptr<base::Array> IndexList(const base::Array& names);
  // One array of names per entry of IndexList, in the same order.
  static std::shared_ptr<base::Array> GroupSortList(const base::Array& names);
  // The names sorted by key.
  static std::shared_ptr<base::Array> SortList(const base::Array& names);

  // The key of one name (as above).
  static std::string sortKey(const std::string& name);
};

// The lower-case initial of the ideograph `unit` for U+4E00..U+9FA5, '#' for any other unit.
char pinyinFirstLetter(char16_t unit);
