/*
 * Builds sort keys for names and sorts them. sorted() pairs each name with its key in a CNString
 * and stable-sorts the pairs by key. All four public lists walk that one sorted sequence.
 * IndexList and GroupSortList cut it wherever the key's first character changes, so their entries
 * line up one for one.
 */
#include "src/ZqUtils/CNSort.h"

#include <algorithm>
#include <vector>

#include "platform/base/log.h"
#include "platform/base/strings.h"

// The generated table (cn_initials.cpp, built from data/cn_initials.txt).
extern const char kCNInitials[];
extern const unsigned kCNInitialsCount;

namespace {

constexpr char16_t kFirstIdeograph = 0x4E00;
constexpr char16_t kLastIdeograph = 0x9FA5;

bool isAsciiLetters(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// Entries that are not strings become empty names, which sortKey files under "#".
std::vector<std::shared_ptr<CNString>> sorted(const base::Array& names) {
  std::vector<std::shared_ptr<CNString>> pairs;
  pairs.reserve(names.count());
  for (const base::Value& name : names) {
    auto pair = std::make_shared<CNString>();
    pair->setString(name.isString() ? name.str() : std::string());
    pair->setPinYin(CNSort::sortKey(pair->string()));
    pairs.push_back(std::move(pair));
  }
  // Keys are ASCII, so byte order is code-unit order.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a->pinYin() < b->pinYin(); });
  return pairs;
}

}  // namespace

char pinyinFirstLetter(char16_t unit) {
  if (unit < kFirstIdeograph || unit > kLastIdeograph) return '#';
  // The offset indexes the generated table, and an offset at or past its count still gives '#', so
  // lookups never read beyond the table's end.
  unsigned index = unit - kFirstIdeograph;
  return index < kCNInitialsCount ? kCNInitials[index] : '#';
}

std::string CNSort::sortKey(const std::string& name) {
  // Only a name made entirely of ASCII letters keeps its letters. A mixed name such as "a1" falls
  // through and gets "##".
  if (isAsciiLetters(name)) return base::capitalizedString(name);
  // An empty name has no first character to file it under; it goes with the other "#" names.
  if (name.empty()) return "#";
  std::string key;
  for (char16_t unit : base::utf8ToUTF16(name)) {
    char letter = pinyinFirstLetter(unit);
    // Initials from the table are shifted from lower to upper case, and '#' passes through
    // unchanged.
    key.push_back(letter == '#' ? '#' : static_cast<char>(letter - 'a' + 'A'));
  }
  return key;
}

std::shared_ptr<base::Array> CNSort::ReturnSortCNArrar(const base::Array& names) {
  auto result = base::Array::create();
  for (auto& pair : sorted(names)) result->addObject(base::Value(pair));
  return result;
}

std::shared_ptr<base::Array> CNSort::IndexList(const base::Array& names) {
  auto result = base::Array::create();
  // Zero matches no key character, so the first sorted key always opens an entry.
  char last = 0;
  for (const auto& pair : sorted(names)) {
    char first = pair->pinYin()[0];  // keys are never empty
    if (first != last) result->addObject(std::string(1, first));
    last = first;
  }
  return result;
}

std::shared_ptr<base::Array> CNSort::GroupSortList(const base::Array& names) {
  auto result = base::Array::create();
  std::shared_ptr<base::Array> group;
  char last = 0;
  for (const auto& pair : sorted(names)) {
    char first = pair->pinYin()[0];
    // The null-group test opens the first group before any character is compared, and later groups
    // open on each change of first character.
    if (!group || first != last) {
      group = base::Array::create();
      result->addObject(base::Value(group));
    }
    group->addObject(pair->string());
    last = first;
  }
  return result;
}

std::shared_ptr<base::Array> CNSort::SortList(const base::Array& names) {
  auto result = base::Array::create();
  for (const auto& pair : sorted(names)) {
    // Each name is logged at info level as it is added.
    base::logf(base::LogLevel::Info, "SortArray----->%@", pair->string());
    result->addObject(pair->string());
  }
  return result;
}
