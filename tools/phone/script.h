#pragma once
// The phone's script: one action per line, read from a file or standard input.
//
//   tap tag <n>            tap the first visible view with the tag
//   tap title <text>       tap the first visible button with that title
//   type <text>            type into the text field being edited
//   type tag <n> <text>    type into the text field with the tag
//   swipe left|right|up|down   drag the first visible scroll view by a screen's width or height
//   wait <seconds>         run the main loop until the clock has moved on that much
//   active                 the app becomes active
//   open <url>             another app opens the URL in this app
//   screenshot <path>      the key window as a PNG file
//   dump                   the key window's view tree
//
// Blank lines and lines starting with "#" are skipped. Parsing never throws: a line that is no
// action gives an error text with its line number and the line escaped (tools::printable). Lines longer than
// kMaxLineBytes and scripts of more than kMaxLines lines are refused.

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace phone {

struct Action {
  enum class Kind { TapTag, TapTitle, Type, TypeTag, Swipe, Wait, Active, Open, Screenshot, Dump };
  Kind kind = Kind::Dump;
  int tag = 0;
  double seconds = 0;
  std::string text;  // title, typed text, direction, URL or path
  int line = 0;
  std::string source;  // the line as written
};

inline constexpr size_t kMaxLineBytes = 64 * 1024;
inline constexpr size_t kMaxLines = 100000;
inline constexpr double kMaxWaitSeconds = 7 * 24 * 3600;

// One line; none for a blank or comment line; `error` set (and none) for a bad one.
std::optional<Action> parseLine(const std::string& line, int lineNumber, std::string* error);
// Every action of the stream; stops at the first error (false, with the error text).
bool parseScript(std::istream& in, std::vector<Action>* actions, std::string* error);

}  // namespace phone
