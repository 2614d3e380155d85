#pragma once
// The phone's script: one action per line, read from a file or standard input.
//
//   tap tag <n>            tap the first visible view with the tag
//   tap title <text>       tap the first visible button with that title
//   tap text <text>        tap the first view on screen showing the text (a label, a button's title,
//                          a field's text or placeholder): a tab's title, a list row, a field
//   tap link <text>        tap the link showing the text on the web page on screen
//   back                   leave the screen on top (back to the one below it)
//   type <text>            type into the text field being edited
//   type tag <n> <text>    type into the text field with the tag
//   swipe left|right|up|down   drag the first visible scroll view by a screen's width or height
//   zoom <factor>          spread (above 1) or pinch two fingers on the first visible scroll view that
//                          zooms, about the middle of what it shows
//   code <phone>           type the latest SMS code sent to the number into the field being edited
//   wait <seconds>         run the main loop until the clock has moved on that much
//   wait toast <text> [<seconds>]  run the main loop until a toast shows the text (10 s at most)
//   active                 the app becomes active
//   open <url>             another app opens the URL in this app
//   kit <entry> [<arg> ...]  the app calls a kit the way its screen does, with the entry's arguments
//                          (words, as the other actions split theirs); the kit's answer is printed
//                          (kit_entries.h)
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
  enum class Kind {
    TapTag,
    TapTitle,
    TapText,
    TapLink,
    Back,
    Type,
    TypeTag,
    Code,
    Swipe,
    Zoom,
    Wait,
    WaitToast,
    Active,
    Open,
    Kit,
    Screenshot,
    Dump
  };
  Kind kind = Kind::Dump;
  int tag = 0;
  double seconds = 0;
  std::string text;  // title, shown or typed text, phone number, direction, URL, kit entry or path
  std::vector<std::string> args;  // a kit entry's arguments
  double factor = 1;              // a zoom's factor
  int line = 0;
  std::string source;  // the line as written
};

inline constexpr size_t kMaxLineBytes = 64 * 1024;
inline constexpr size_t kMaxLines = 100000;
inline constexpr double kMaxWaitSeconds = 7 * 24 * 3600;
inline constexpr double kDefaultToastWaitSeconds = 10;
inline constexpr double kMaxZoomFactor = 100;

// One line; none for a blank or comment line; `error` set (and none) for a bad one.
std::optional<Action> parseLine(const std::string& line, int lineNumber, std::string* error);
// Every action of the stream; stops at the first error (false, with the error text).
bool parseScript(std::istream& in, std::vector<Action>* actions, std::string* error);

}  // namespace phone
