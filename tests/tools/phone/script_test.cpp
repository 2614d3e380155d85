/*
 * Checks the parser that turns a runner script into Actions. parseLine yields no Action for a
 * blank or comment line; for a good line it yields one Action with its kind, fields, line number
 * and source; otherwise it yields none and an error giving the line, the reason and the escaped
 * source. parseScript numbers every stream line, blanks included, stops at the first error and
 * rejects an over-long line or a script with too many lines.
 */
#include "tools/phone/script.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace phone {
namespace {

using Kind = Action::Kind;

// Mirrors the compared Action fields; its defaults are what a case leaves out, so each case lists
// only the fields its kind sets, and factor defaults to 1 rather than 0.
struct Expected {
  Expected(Kind kind, int tag = 0, double seconds = 0, std::string text = {},
           std::vector<std::string> args = {}, double factor = 1)
      : kind(kind),
        tag(tag),
        seconds(seconds),
        text(std::move(text)),
        args(std::move(args)),
        factor(factor) {}
  Kind kind;
  int tag;
  double seconds;
  std::string text;
  std::vector<std::string> args;
  double factor;
};

void expectAction(const Action& a, const Expected& e) {
  EXPECT_EQ(a.kind, e.kind);
  EXPECT_EQ(a.tag, e.tag);
  EXPECT_EQ(a.seconds, e.seconds);
  EXPECT_EQ(a.text, e.text);
  EXPECT_EQ(a.args, e.args);
  EXPECT_EQ(a.factor, e.factor);
}

// Spaces and tabs around the action words are trimmed while free text keeps its inner spacing. A
// trailing number after wait toast text becomes the wait, as 2.5 after the two-word text, but 30秒
// is no number and stays text with the default wait. 604800 is the largest wait accepted. type
// tagline stays a plain type because tag must stand as its own word, and kit splits its arguments
// on whitespace.
TEST(PhoneScriptTest, AcceptedLines) {
  struct Case {
    std::string line;
    Expected action;
  } cases[] = {
      {"tap tag 12", {Kind::TapTag, 12}},
      {"tap tag -3", {Kind::TapTag, -3}},
      {" \ttap \t tag\t7  ", {Kind::TapTag, 7}},
      {"tap title Log in", {Kind::TapTitle, 0, 0, "Log in"}},
      {"tap title  连接", {Kind::TapTitle, 0, 0, "连接"}},
      {"tap text 个人", {Kind::TapText, 0, 0, "个人"}},
      {"tap link 今日资讯", {Kind::TapLink, 0, 0, "今日资讯"}},
      {"back", {Kind::Back, 0, 0, ""}},
      {"tap text 请输入6-16位密码", {Kind::TapText, 0, 0, "请输入6-16位密码"}},
      {"code 13900000001", {Kind::Code, 0, 0, "13900000001"}},
      {"wait toast 登录成功", {Kind::WaitToast, 0, kDefaultToastWaitSeconds, "登录成功"}},
      {"wait toast 验证码 发送成功 2.5", {Kind::WaitToast, 0, 2.5, "验证码 发送成功"}},
      {"wait toast 30秒", {Kind::WaitToast, 0, kDefaultToastWaitSeconds, "30秒"}},
      {"type hello  world", {Kind::Type, 0, 0, "hello  world"}},
      {"type tag 3 13800138000", {Kind::TypeTag, 3, 0, "13800138000"}},
      {"type\ttag\t3\tsecret pass", {Kind::TypeTag, 3, 0, "secret pass"}},
      {"type tagline", {Kind::Type, 0, 0, "tagline"}},
      {"swipe left", {Kind::Swipe, 0, 0, "left"}},
      {"swipe right", {Kind::Swipe, 0, 0, "right"}},
      {"swipe up", {Kind::Swipe, 0, 0, "up"}},
      {"swipe down", {Kind::Swipe, 0, 0, "down"}},
      {"zoom 2", {Kind::Zoom, 0, 0, "", {}, 2}},
      {"zoom  0.5 ", {Kind::Zoom, 0, 0, "", {}, 0.5}},
      {"wait 1.5", {Kind::Wait, 0, 1.5}},
      {"wait 0", {Kind::Wait}},
      {"wait 2e1", {Kind::Wait, 0, 20}},
      {"wait 604800", {Kind::Wait, 0, kMaxWaitSeconds}},
      {"active", {Kind::Active}},
      {"dump", {Kind::Dump}},
      {"dump\r", {Kind::Dump}},
      {"open wxapp://pay/?ret=0&x=a b", {Kind::Open, 0, 0, "wxapp://pay/?ret=0&x=a b"}},
      {"screenshot /tmp/shots/a b.png", {Kind::Screenshot, 0, 0, "/tmp/shots/a b.png"}},
      {"kit weibo-share", {Kind::Kit, 0, 0, "weibo-share"}},
      {"kit qq-share\t标题  http://a/b?c=d ", {Kind::Kit, 0, 0, "qq-share", {"标题", "http://a/b?c=d"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string error;
    auto a = parseLine(c.line, 9, &error);
    ASSERT_TRUE(a);
    EXPECT_EQ(error, "");
    expectAction(*a, c.action);
    EXPECT_EQ(a->line, 9);
    std::string source = c.line;
    if (source.back() == '\r') source.pop_back();
    EXPECT_EQ(a->source, source);
  }
}

TEST(PhoneScriptTest, BlankAndCommentLinesAreSkippedWithoutError) {
  // A lone carriage return counts as blank, and a # after any leading whitespace makes a comment;
  // neither yields an Action nor sets an error.
  for (std::string line : {"", "   ", "\t", "\r", "# tap tag 1", "   #dump", "#"}) {
    SCOPED_TRACE(line);
    std::string error;
    EXPECT_FALSE(parseLine(line, 1, &error));
    EXPECT_EQ(error, "");
  }
}

// Numbers too large for a tag are refused rather than wrapped; a wait takes plain decimals with an
// exponent, as 2e1, but no sign, hex, unit, infinity or NaN; open, kit or screenshot without an
// argument, and active or dump with an extra word, are unknown actions.
TEST(PhoneScriptTest, RejectedLinesSayWhyWithLineAndSource) {
  const std::string tapEither =
      "expected tap tag <number>, tap title <text>, tap text <text> or tap link <text>";
  const std::string waitSeconds = "expected wait <seconds>";
  struct Case {
    std::string line, why;
  } cases[] = {
      {"tap", tapEither},
      {"tap title", tapEither},
      {"tap title   ", tapEither},
      {"tap button OK", tapEither},
      {"tap text", tapEither},
      {"tap link", tapEither},
      {"code", "expected code <phone>"},
      {"code 139 000", "expected code <phone>"},
      {"tap tag", "expected tap tag <number>"},
      {"tap tag x", "expected tap tag <number>"},
      {"tap tag 1 2", "expected tap tag <number>"},
      {"tap tag 1.5", "expected tap tag <number>"},
      {"tap tag 99999999999", "expected tap tag <number>"},
      {"type tag x hi", "expected type tag <number> <text>"},
      {"type tag 99999999999 hi", "expected type tag <number> <text>"},
      {"swipe", "expected swipe left|right|up|down"},
      {"swipe sideways", "expected swipe left|right|up|down"},
      {"swipe Left", "expected swipe left|right|up|down"},
      {"swipe left twice", "expected swipe left|right|up|down"},
      {"zoom", "expected zoom <factor> (above 0, at most 100)"},
      {"zoom 0", "expected zoom <factor> (above 0, at most 100)"},
      {"zoom -2", "expected zoom <factor> (above 0, at most 100)"},
      {"zoom 101", "expected zoom <factor> (above 0, at most 100)"},
      {"zoom 2 3", "expected zoom <factor> (above 0, at most 100)"},
      {"zoom nan", "expected zoom <factor> (above 0, at most 100)"},
      {"wait", waitSeconds},
      {"wait -1", waitSeconds},
      {"wait 604800.5", waitSeconds},
      {"wait 1e400", waitSeconds},
      {"wait inf", waitSeconds},
      {"wait nan", waitSeconds},
      {"wait +1", waitSeconds},
      {"wait 0x10", waitSeconds},
      {"wait 1s", waitSeconds},
      {"wait 1 2", waitSeconds},
      {"active now", "unknown action"},
      {"dump tree", "unknown action"},
      {"open", "unknown action"},
      {"screenshot", "unknown action"},
      {"kit", "unknown action"},
      {"Tap tag 1", "unknown action"},
      {"tap#", "unknown action"},
      {"jump 3", "unknown action"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string error;
    // The appended carriage return must not show up in the echoed source.
    EXPECT_FALSE(parseLine(c.line + "\r", 42, &error));
    EXPECT_EQ(error, "line 42: " + c.why + ": " + c.line);
    EXPECT_FALSE(parseLine(c.line, 42, nullptr));  // no error text asked for: still none, no crash
  }
}

// A bad line is echoed with its control characters and stray bytes escaped, so an error message
// cannot clear or retitle the terminal.
TEST(PhoneScriptTest, BadLinesAreEchoedEscaped) {
  // Control bytes and bytes that are not plain UTF-8 text, the two-byte C1 control included, come
  // out as lowercase \xNN, a tab as \t and a backslash doubled, while readable UTF-8 such as 连接
  // passes unchanged.
  struct Case {
    std::string line, echoed;
  } cases[] = {
      {"jump \x1b[2J\x1b]0;owned\x07", "jump \\x1b[2J\\x1b]0;owned\\x07"},
      {"jump \xc2\x9b"
       "31m",
       "jump \\xc2\\x9b"
       "31m"},  // the one-character CSI
      {"jump \xff\xfe a\\b", "jump \\xff\\xfe a\\\\b"},
      {"jump \t\x7f 连接", "jump \\t\\x7f 连接"},
      {std::string("jump \0", 6), "jump \\x00"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parseLine(c.line, 7, &error));
    EXPECT_EQ(error.substr(error.find(": ", 9) + 2), c.echoed) << error;
    EXPECT_EQ(error.find('\x1b'), std::string::npos);
  }
}

TEST(PhoneScriptTest, ScriptCountsEveryLineAndStopsAtTheFirstError) {
  std::istringstream in("# log in\r\n\ntap tag 3\r\ntype tag 3 pw\nwait 2\ndump");  // no final newline
  std::vector<Action> actions;
  std::string error;
  ASSERT_TRUE(parseScript(in, &actions, &error)) << error;
  ASSERT_EQ(actions.size(), 4u);
  expectAction(actions[0], {Kind::TapTag, 3});
  expectAction(actions[1], {Kind::TypeTag, 3, 0, "pw"});
  expectAction(actions[2], {Kind::Wait, 0, 2});
  expectAction(actions[3], {Kind::Dump});
  EXPECT_EQ(actions[0].line, 3);
  EXPECT_EQ(actions[3].line, 6);

  std::istringstream bad("dump\n\nwait soon\ntap tag 1\n");
  actions.clear();
  EXPECT_FALSE(parseScript(bad, &actions, &error));
  EXPECT_EQ(error, "line 3: expected wait <seconds>: wait soon");
  for (const auto& a : actions) EXPECT_NE(a.kind, Kind::TapTag);  // nothing after the bad line

  std::istringstream empty("");
  actions.clear();
  EXPECT_TRUE(parseScript(empty, &actions, &error));
  EXPECT_TRUE(actions.empty());
}

TEST(PhoneScriptTest, LineLengthLimit) {
  // The line is exactly kMaxLineBytes long: five bytes of type and a space plus the text.
  std::string longest = "type " + std::string(kMaxLineBytes - 5, 'x');
  ASSERT_EQ(longest.size(), kMaxLineBytes);
  {
    std::istringstream in("dump\n" + longest + "\n");
    std::vector<Action> actions;
    std::string error;
    ASSERT_TRUE(parseScript(in, &actions, &error)) << error;
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[1].text.size(), kMaxLineBytes - 5);
  }
  // One byte over the limit is refused whether or not a newline follows, and the error names the
  // line without echoing it.
  for (std::string tail : {std::string("\n"), std::string()}) {
    std::istringstream in("dump\n" + longest + "x" + tail);
    std::vector<Action> actions;
    std::string error;
    EXPECT_FALSE(parseScript(in, &actions, &error));
    EXPECT_EQ(error, "line 2: longer than the limit");
  }
}

TEST(PhoneScriptTest, LineCountLimit) {
  std::string lines;
  // kMaxLines minus one newlines make that many empty lines, so the dump that follows is line
  // kMaxLines, the last one accepted.
  for (size_t i = 0; i < kMaxLines - 1; ++i) lines += "\n";
  {
    std::istringstream in(lines + "dump\n");
    std::vector<Action> actions;
    std::string error;
    ASSERT_TRUE(parseScript(in, &actions, &error)) << error;
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].line, static_cast<int>(kMaxLines));
  }
  {
    // One more newline pushes dump to line kMaxLines plus one, and the whole script fails with an
    // error naming no line.
    std::istringstream in(lines + "\ndump");
    std::vector<Action> actions;
    std::string error;
    EXPECT_FALSE(parseScript(in, &actions, &error));
    EXPECT_EQ(error, "the script has more lines than the limit");
    EXPECT_TRUE(actions.empty());
  }
}

}  // namespace
}  // namespace phone
