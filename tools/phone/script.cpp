/*
 * Parses the phone script into actions. parseScript splits the stream into lines under the length
 * and count limits, and parseLine turns each line into one Action chosen by its first word,
 * splitting further words with nextWord. A blank or comment line gives neither an action nor an
 * error, so the caller tells a bad line from a skipped one by the error text alone.
 */
#include "tools/phone/script.h"

#include <charconv>
#include <cmath>

#include "tools/common/printable.h"

namespace phone {
namespace {

// The next word of `rest` (split at spaces and tabs); `rest` keeps what follows it, trimmed.
std::string nextWord(std::string& rest) {
  // Example: rest "  tap  tag 5" gives "tap" and leaves "tag 5"; only leading blanks are trimmed
  // from what remains, so trailing spaces stay in it.
  size_t start = rest.find_first_not_of(" \t");
  if (start == std::string::npos) {
    rest.clear();
    return {};
  }
  size_t end = rest.find_first_of(" \t", start);
  std::string word = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
  rest = end == std::string::npos ? std::string() : rest.substr(end);
  size_t r = rest.find_first_not_of(" \t");
  rest = r == std::string::npos ? std::string() : rest.substr(r);
  return word;
}

std::optional<int> parseInt(const std::string& s) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars takes no leading spaces and no '+', and the whole text must be used: "5x" and ""
  // both give none.
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

std::optional<double> parseSeconds(const std::string& s) {
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Accepted only from 0 to kMaxWaitSeconds; from_chars would read "inf" and "nan", which isfinite
  // turns away.
  if (ec != std::errc() || p != s.data() + s.size() || s.empty() || !std::isfinite(v) || v < 0 ||
      v > kMaxWaitSeconds)
    return std::nullopt;
  return v;
}

}  // namespace

std::optional<Action> parseLine(const std::string& raw, int lineNumber, std::string* error) {
  std::string rest = raw;
  // A CR before the newline, as in CRLF files, is dropped, so it is part neither of the last word
  // nor of the quoted source.
  if (!rest.empty() && rest.back() == '\r') rest.pop_back();
  std::string source = rest;
  std::string verb = nextWord(rest);
  // Only the first word decides a comment, so both "# x" and "#x" are skipped.
  if (verb.empty() || verb[0] == '#') return std::nullopt;
  Action a;
  a.line = lineNumber;
  a.source = source;
  auto fail = [&](const std::string& why) -> std::optional<Action> {
    // With no error pointer the reason is lost, and the caller sees only none, the same as for a
    // blank line.
    if (error) *error = "line " + std::to_string(lineNumber) + ": " + why + ": " + tools::printable(source);
    return std::nullopt;
  };
  if (verb == "tap") {
    std::string how = nextWord(rest);
    if (how == "tag") {
      auto tag = parseInt(nextWord(rest));
      if (!tag || !rest.empty()) return fail("expected tap tag <number>");
      a.kind = Action::Kind::TapTag;
      a.tag = *tag;
    } else if (how == "title" && !rest.empty()) {
      a.kind = Action::Kind::TapTitle;
      a.text = rest;
    } else if (how == "text" && !rest.empty()) {
      a.kind = Action::Kind::TapText;
      a.text = rest;
    } else if (how == "link" && !rest.empty()) {
      a.kind = Action::Kind::TapLink;
      a.text = rest;
    } else {
      return fail("expected tap tag <number>, tap title <text>, tap text <text> or tap link <text>");
    }
  } else if (verb == "type") {
    // "tag" must be followed by a blank, so "type tagline" types the text "tagline"; after a tag,
    // the rest of the line is the text, even when it is empty.
    if (rest.rfind("tag ", 0) == 0 || rest.rfind("tag\t", 0) == 0) {
      nextWord(rest);
      auto tag = parseInt(nextWord(rest));
      if (!tag) return fail("expected type tag <number> <text>");
      a.kind = Action::Kind::TypeTag;
      a.tag = *tag;
    } else {
      a.kind = Action::Kind::Type;
    }
    a.text = rest;
  } else if (verb == "swipe") {
    std::string dir = nextWord(rest);
    if ((dir != "left" && dir != "right" && dir != "up" && dir != "down") || !rest.empty())
      return fail("expected swipe left|right|up|down");
    a.kind = Action::Kind::Swipe;
    a.text = dir;
  } else if (verb == "zoom") {
    double factor = 0;
    const std::string word = nextWord(rest);
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), factor);
    if (word.empty() || ec != std::errc() || end != word.data() + word.size() || !std::isfinite(factor) ||
        factor <= 0 || factor > kMaxZoomFactor || !rest.empty())
      return fail("expected zoom <factor> (above 0, at most 100)");
    a.kind = Action::Kind::Zoom;
    a.factor = factor;
  } else if (verb == "code") {
    std::string phone = nextWord(rest);
    if (phone.empty() || !rest.empty()) return fail("expected code <phone>");
    a.kind = Action::Kind::Code;
    a.text = phone;
  } else if (verb == "wait" && (rest.rfind("toast ", 0) == 0 || rest.rfind("toast\t", 0) == 0)) {
    nextWord(rest);
    a.kind = Action::Kind::WaitToast;
    a.seconds = kDefaultToastWaitSeconds;
    // A last word that is a number of seconds is the limit; the rest is the text.
    size_t space = rest.find_last_of(" \t");
    if (space != std::string::npos) {
      // Example: "Code sent 5" waits up to 5 s for "Code sent", while "Saved" alone waits the
      // default 10 s; a last word out of range stays part of the text.
      if (auto s = parseSeconds(rest.substr(space + 1))) {
        a.seconds = *s;
        // Also cuts the blanks before the number; rest starts with a non-blank, so the search
        // always finds one.
        rest = rest.substr(0, rest.find_last_not_of(" \t", space) + 1);
      }
    }
    if (rest.empty()) return fail("expected wait toast <text> [<seconds>]");
    a.text = rest;
  } else if (verb == "wait") {
    auto s = parseSeconds(nextWord(rest));
    if (!s || !rest.empty()) return fail("expected wait <seconds>");
    a.kind = Action::Kind::Wait;
    a.seconds = *s;
  } else if (verb == "back" && rest.empty()) {
    a.kind = Action::Kind::Back;
  } else if (verb == "active" && rest.empty()) {
    a.kind = Action::Kind::Active;
  } else if (verb == "open" && !rest.empty()) {
    a.kind = Action::Kind::Open;
    a.text = rest;
  } else if (verb == "kit" && !rest.empty()) {
    a.kind = Action::Kind::Kit;
    // The first word names the entry and every further word is one argument, so no argument can
    // hold a blank.
    a.text = nextWord(rest);
    while (!rest.empty()) a.args.push_back(nextWord(rest));
  } else if (verb == "screenshot" && !rest.empty()) {
    a.kind = Action::Kind::Screenshot;
    a.text = rest;
  } else if (verb == "dump" && rest.empty()) {
    a.kind = Action::Kind::Dump;
  } else {
    return fail("unknown action");
  }
  return a;
}

bool parseScript(std::istream& in, std::vector<Action>* actions, std::string* error) {
  std::string line;
  int number = 0;
  char c;
  bool more = true;
  while (more) {
    line.clear();
    more = false;
    while (in.get(c)) {
      if (c == '\n') {
        more = true;
        break;
      }
      // Checked before the character is added: a line of exactly kMaxLineBytes passes, and the
      // newline is not counted while a CR is.
      if (line.size() >= kMaxLineBytes) {
        if (error) *error = "line " + std::to_string(number + 1) + ": longer than the limit";
        return false;
      }
      line.push_back(c);
    }
    // A last line without a newline is still parsed; the empty tail after a final newline is not a
    // line.
    if (!more && line.empty()) break;
    // Blank and comment lines count toward kMaxLines and toward the line numbers in error texts.
    if (++number > static_cast<int>(kMaxLines)) {
      if (error) *error = "the script has more lines than the limit";
      return false;
    }
    std::string why;
    auto a = parseLine(line, number, &why);
    if (!why.empty()) {
      if (error) *error = why;
      return false;
    }
    if (a) actions->push_back(std::move(*a));
  }
  return true;
}

}  // namespace phone
