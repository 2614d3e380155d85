// Header fields by name without regard to case, in the order first set, for maps both side of the
// size from which look-ups go through an index.

#include "src/Libs/HCHTTP/transfer/HCHeaderMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string name(size_t i) {
  return "X-Field-" + std::to_string(i);
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

TEST(HCHeaderMap, FindsSetsAndRemovesByNameWithoutCaseAtAnySize) {
  for (size_t count : {1u, 3u, 16u, 17u, 40u}) {
    SCOPED_TRACE(count);
    HCHeaderMap map;
    for (size_t i = 0; i < count; ++i) map.set(name(i), "v" + std::to_string(i));
    ASSERT_EQ(map.size(), count);
    for (size_t i = 0; i < count; ++i) {
      const std::string* v = map.find(upper(name(i)));
      ASSERT_NE(v, nullptr) << name(i);
      EXPECT_EQ(*v, "v" + std::to_string(i));
    }
    EXPECT_EQ(map.find("X-Field-"), nullptr);
    EXPECT_FALSE(map.get("Missing").has_value());

    // Set again in another case: the value changes in place, the first spelling stays.
    map.set(upper(name(0)), "again");
    EXPECT_EQ(map.size(), count);
    EXPECT_EQ(map.fields().front().first, name(0));
    EXPECT_EQ(map.get(name(0)), "again");

    // Removing the first field keeps the others findable and in order (also across the index size).
    map.remove(upper(name(0)));
    EXPECT_EQ(map.size(), count - 1);
    EXPECT_FALSE(map.contains(name(0)));
    for (size_t i = 1; i < count; ++i) {
      EXPECT_EQ(map.fields()[i - 1].first, name(i));
      EXPECT_EQ(map.get(name(i)), "v" + std::to_string(i));
    }
    // A field added after the removal is found too.
    map.set("Late", "l");
    EXPECT_EQ(map.get("LATE"), "l");
    EXPECT_EQ(map.fields().back().first, "Late");
  }
}

TEST(HCHeaderMap, AssignReplacesEveryFieldAtAnySize) {
  HCHeaderMap map;
  for (size_t i = 0; i < 40; ++i) map.set(name(i), "old");
  // Fewer fields than the index needs, a name given twice in two cases: the later value, the first
  // spelling and place.
  map.assign({{"B", "1"}, {"a", "2"}, {"b", "3"}});
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.fields()[0], (HCHeaderMap::Field{"B", "3"}));
  EXPECT_EQ(map.fields()[1], (HCHeaderMap::Field{"a", "2"}));
  EXPECT_FALSE(map.contains(name(0)));
  // Back over the index size: every field is found through it, none of the earlier ones.
  std::vector<HCHeaderMap::Field> many;
  for (size_t i = 0; i < 20; ++i) many.emplace_back(upper(name(i)), "new" + std::to_string(i));
  map.assign(many);
  ASSERT_EQ(map.size(), 20u);
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(map.get(name(i)), "new" + std::to_string(i));
  EXPECT_FALSE(map.contains("a"));
}

}  // namespace
