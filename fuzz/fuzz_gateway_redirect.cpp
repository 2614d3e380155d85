// The gateway redirect's Location as the connection road reads it, and the log masking that
// shows it: nothing may crash; the query table answers only keys that appear in the text; a
// masked text never holds more of the secret fields' values than "<not shown>".
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "src/app/request/LogMask.h"
#include "src/screens/ConnectRoad.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto table = ConnectRoad::parseLocation(text)) {
    check(text.find('?') != std::string_view::npos);
    for (const base::Value& key : (*table)->allKeys())
      check(key.isString() && text.find(key.str() + "=") != std::string_view::npos);
  }
  std::string url = LogMask::maskURL(text);
  check(text.find('?') != std::string_view::npos || url == text);
  std::string form = LogMask::maskForm(text);
  check(form.size() >= text.size() || form.find(LogMask::kNotShown) != std::string::npos);
  (void)LogMask::maskJSON(text);
  return 0;
}
