// The `kit` action's calling convention: an entry gets the script's arguments and answers; a wrong
// argument count or an unknown name is refused with a reason naming the entry's usage.
#include "tools/phone/kit_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/phone/script.h"
#include "tools/phone/weibo_host.h"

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

  // The app's own entries: a stray argument is refused before the kit is called.
  for (const auto& entry : kitEntries()) {
    std::vector<std::string> args(entry.params.size() + 1, "extra");
    std::string usage = "kit " + entry.name;
    for (const auto& param : entry.params) usage += " <" + param + ">";
    EXPECT_FALSE(callKitEntry(entry.name, args, &answer, &error)) << entry.name;
    EXPECT_EQ(error, "kit entry \"" + entry.name + "\" takes " + std::to_string(entry.params.size()) +
                         (entry.params.size() == 1 ? " argument" : " arguments") + ", got " +
                         std::to_string(args.size()) + " (" + usage + ")");
  }
}

// The Weibo host's calls go out only with the token of an authorisation: before one, each is refused
// and nothing reaches the kit.
TEST(KitEntriesTest, TheWeiboHostsCallsWaitForItsToken) {
  WeiboHost::shared().reset();
  const struct {
    const char* name;
    std::vector<std::string> args;
  } calls[] = {
      {kWeiboRecommendEntry, {"5001000002"}},  {kWeiboFollowEntry, {"5001000003"}},
      {kWeiboHotCommentsEntry, {"word"}},      {kWeiboUserEntry, {"5001000002"}},
      {kWeiboFriendshipEntry, {"5001000002"}}, {kWeiboLogOutEntry, {}},
      {kWeiboComposerPictureEntry, {"text"}},
  };
  for (const auto& c : calls) {
    std::string answer = "untouched", error;
    EXPECT_FALSE(callKitEntry(c.name, c.args, &answer, &error)) << c.name;
    EXPECT_EQ(error, "no Weibo token yet (weibo-quick-auth first)") << c.name;
    EXPECT_EQ(answer, "untouched") << c.name;
  }
  std::string answer, error;
  EXPECT_FALSE(callKitEntry(kWeiboPageViewEntry, {"page", "middle"}, &answer, &error));
  EXPECT_EQ(error, "begin or end");
  ASSERT_TRUE(callKitEntry(kWeiboHostAnswersEntry, {}, &answer, &error)) << error;
  EXPECT_EQ(answer, "answers: none; replies: none; user none, no token");
  WeiboHost::shared().reset();
}

}  // namespace
}  // namespace phone
