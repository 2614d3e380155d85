#pragma once
// TcApiTool: the QQ kits' toolbox of bundle queries. This build carries the calls the QQ messaging
// kit makes. Any thread (the app package is immutable).

#include <optional>
#include <string>

class TcApiTool {
 public:
  // The app package's "CFBundleDisplayName", else its "CFBundleName"; none when it has neither.
  static std::optional<std::string> getAppDisplayName();
};
