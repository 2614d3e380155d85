/*
 * Checks CNSort, which orders names by keys built from a table of pinyin initials. In the
 * examples, Chinese characters give capital initials, an all-Latin name becomes one capitalised
 * word, and every other character in a key becomes "#". The tests cover sorted pairs and lists,
 * index letters, grouping by index, single keys, and the table itself.
 */
#include "src/ZqUtils/CNSort.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Wraps literal values in a shared array.
std::shared_ptr<base::Array> names(std::initializer_list<base::Value> list) {
  return base::Array::create(list);
}

// Joins an array with commas so whole results compare as one string.
std::string joined(const std::shared_ptr<base::Array>& a) {
  return a->componentsJoinedByString(",");
}

TEST(CNSortTest, SortsAndIndexesAMixedList) {
  auto list = names({"张三", "李四", "Tom", "王五", "123"});
  auto pairs = CNSort::ReturnSortCNArrar(*list);
  std::string keys;
  for (const base::Value& p : *pairs) keys += p.as<CNString>()->pinYin() + ",";
  // Keys sort as ###, LS, Tom, WW, ZS; "123" gets one "#" per digit.
  EXPECT_EQ(keys, "###,LS,Tom,WW,ZS,");
  EXPECT_EQ(joined(CNSort::SortList(*list)), "123,李四,Tom,王五,张三");
  // Index letters are the first characters of the keys.
  EXPECT_EQ(joined(CNSort::IndexList(*list)), "#,L,T,W,Z");
  auto groups = CNSort::GroupSortList(*list);
  ASSERT_EQ(groups->count(), 5u);
  for (const base::Value& g : *groups) EXPECT_EQ(g.array()->count(), 1u);
  EXPECT_EQ(groups->objectAtIndex(2)[0].str(), "Tom");
}

TEST(CNSortTest, Keys) {
  struct Case {
    const char* name;
    const char* key;
  } cases[] = {
      {"tom", "Tom"},        {"TOM", "Tom"},    {"Tom张", "###Z"},
      {"张 三", "Z#S"},      {"陈曾吕", "CCL"}, {"", "#"},  // an empty name files under "#"
      {"\xE9\xBE\xA6", "#"},                                // U+9FA6, just past the table
      {"𠀀", "##"},  // beyond the basic plane: two halves, neither in the table
  };
  for (const auto& c : cases) EXPECT_EQ(CNSort::sortKey(c.name), c.key) << c.name;
}

TEST(CNSortTest, SameKeysShareAGroupAndEmptyNamesDoNotCrash) {
  // "tom" and "Tom" share the key Tom. The empty name and the number 7 both fall under "#".
  auto list = names({"tom", "Tom", "", base::Value(7), "李"});
  EXPECT_EQ(joined(CNSort::IndexList(*list)), "#,L,T");
  auto groups = CNSort::GroupSortList(*list);
  ASSERT_EQ(groups->count(), 3u);
  // Two entries sit in the "#" group.
  EXPECT_EQ(joined(groups->objectAtIndex(0).arrayPtr()), ",");        // the empty name and the non-text
  EXPECT_EQ(joined(groups->objectAtIndex(2).arrayPtr()), "tom,Tom");  // input order kept
  // An empty list yields no index letters.
  EXPECT_EQ(CNSort::IndexList(*names({}))->count(), 0u);
}

TEST(CNSortTest, InitialsTable) {
  std::string head;
  // Compares the table's first 60 entries from 0x4E00 as one string.
  for (char16_t u = 0x4E00; u < 0x4E00 + 60; ++u) head.push_back(pinyinFirstLetter(u));
  EXPECT_EQ(head, "ydkqsxnwzssxjbymgcczqpssqbycdscdqldylybssjgyqzjjfgcclzznwdwz");
  struct Row {
    char16_t unit;
    char letter;
  } rows[] = {{0x4E00, 'y'}, {0x4E8C, 'e'}, {0x4E09, 's'}, {0x4E2D, 'z'}, {0x56FD, 'g'},
              {0x4EBA, 'r'}, {0x738B, 'w'}, {0x674E, 'l'}, {0x5F20, 'z'}, {0x9648, 'c'},
              {0x5415, 'l'}, {0x66FE, 'c'}, {0x56DB, 's'}, {0x4E94, 'w'}, {0x9FA5, 'y'},
              {0x4DFF, '#'}, {0x9FA6, '#'}, {u'A', '#'},   {0xD840, '#'}};
  for (const auto& r : rows) EXPECT_EQ(pinyinFirstLetter(r.unit), r.letter) << std::hex << int(r.unit);
  // Every unit from 0x4E00 through 0x9FA5 maps to a lowercase letter other than i, u and v.
  for (char16_t u = 0x4E00; u <= 0x9FA5; ++u) {
    char c = pinyinFirstLetter(u);
    ASSERT_TRUE(c >= 'a' && c <= 'z' && c != 'i' && c != 'u' && c != 'v') << std::hex << int(u);
  }
}

}  // namespace
