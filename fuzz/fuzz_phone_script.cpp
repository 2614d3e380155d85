// The phone's script parser on arbitrary bytes: nothing may crash or throw, a script that parses
// gives actions whose lines count up and whose texts came from the input, and a failure always
// says why.

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "tools/phone/script.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  std::istringstream in(text);
  std::vector<phone::Action> actions;
  std::string error;
  bool ok = phone::parseScript(in, &actions, &error);
  check(ok || !error.empty());
  int last = 0;
  for (const auto& a : actions) {
    check(a.line > last);
    last = a.line;
    check(a.source.size() <= phone::kMaxLineBytes);
    check(text.find(a.source) != std::string::npos);
    check(text.find(a.text) != std::string::npos);
    if (a.kind == phone::Action::Kind::Wait) check(a.seconds >= 0 && a.seconds <= phone::kMaxWaitSeconds);
  }

  // The whole input as one line: an action or a skipped line gives no error, a bad one gives one.
  std::string why;
  auto one = phone::parseLine(text, 1, &why);
  check(!(one && !why.empty()));
  if (!why.empty()) check(why.rfind("line 1: ", 0) == 0);
  return 0;
}
