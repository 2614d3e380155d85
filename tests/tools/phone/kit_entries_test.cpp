// The `kit` action's calling convention: an entry gets the script's arguments and answers; a wrong
// argument count or an unknown name is refused with a reason naming the entry's usage.
#include "tools/phone/kit_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/phone/script.h"

namespace phone {
namespace {

TEST(KitEntriesTest, AnEntryGetsItsArgumentsAndAWrongCountIsRefused) {
  std::vector<std::string> received;
  const std::vector<KitEntry> table = {
      {"join",
       {"first", "second"},
       [&](const std::vector<std::string>& args, std::string* answer, std::string*) {
         received = args;
         *answer = args[0] + "+" + args[1];
         return true;
       }},
      {"refuse", {}, [](const std::vector<std::string>&, std::string*, std::string* error) {
         *error = "the screen would not call";
         return false;
       }}};

  // The script's words reach the entry as they were written.
  std::string why;
  auto action = parseLine("kit join  a=1 \t中文", 1, &why);
  ASSERT_TRUE(action) << why;
  std::string answer, error;
  ASSERT_TRUE(callKitEntry(table, action->text, action->args, &answer, &error)) << error;
  EXPECT_EQ(received, (std::vector<std::string>{"a=1", "中文"}));
  EXPECT_EQ(answer, "a=1+中文");

  const struct {
    std::string name;
    std::vector<std::string> args;
    std::string error;
  } refused[] = {
      {"join", {"a"}, "kit entry \"join\" takes 2 arguments, got 1 (kit join <first> <second>)"},
      {"join", {"a", "b", "c"}, "kit entry \"join\" takes 2 arguments, got 3 (kit join <first> <second>)"},
      {"refuse", {"x"}, "kit entry \"refuse\" takes 0 arguments, got 1 (kit refuse)"},
      {"refuse", {}, "the screen would not call"},
      {"absent", {}, "no kit entry \"absent\""},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    received.clear();
    answer = "untouched";
    EXPECT_FALSE(callKitEntry(table, c.name, c.args, &answer, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(answer, "untouched");
    EXPECT_TRUE(received.empty());
  }

  // A stray argument to one of the app's own entries is refused before the kit is called.
  for (const auto& entry : kitEntries()) {
    std::vector<std::string> args(entry.params.size() + 1, "extra");
    std::string usage = "kit " + entry.name;
    for (const auto& p : entry.params) usage += " <" + p + ">";
    EXPECT_FALSE(callKitEntry(entry.name, args, &answer, &error)) << entry.name;
    const std::string count =
        std::to_string(entry.params.size()) + (entry.params.size() == 1 ? " argument" : " arguments");
    EXPECT_EQ(error, "kit entry \"" + entry.name + "\" takes " + count + ", got " +
                         std::to_string(args.size()) + " (" + usage + ")");
  }
}

}  // namespace
}  // namespace phone
