#pragma once
// The `hotspot` command's options:
//
//   hotspot [--package DIR] [--settings FILE] [--max-devices N] [--scenario NAME] [--mac MAC]
//
// Every value is checked here, so that a typing mistake is a clear message instead of a world that
// does something else: N is a whole number from 0 to World::kMaxDeviceLimit, NAME one of the
// scenarios or "speed" / "speed-slow" (the gateway scenario with the speed-test file paced at the
// static host's fast or slow rate), MAC a MAC address.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/hotspot/world.h"

namespace hotspot {

inline constexpr const char* kUsage =
    "usage: hotspot [--package DIR] [--settings FILE] [--max-devices N] [--scenario NAME] [--mac MAC] "
    "[--folder DIR]";

// What `hotspot --help` prints.
inline constexpr const char* kHelp =
    "usage: hotspot [--package DIR] [--settings FILE] [--max-devices N] [--scenario NAME] [--mac MAC] "
    "[--folder DIR]\n"
    "Runs the loopback hotspot world until interrupted and prints its servers' URLs, the settings\n"
    "file to give the app and a demo account.\n"
    "  --package DIR      the app package folder that receives the certificate (default: a run\n"
    "                     folder under the temporary folder, removed when the world stops)\n"
    "  --settings FILE    the settings file to write (default: DIR/Settings.plist)\n"
    "  --max-devices N    devices one account may have online, 0 to 1000\n"
    "  --scenario NAME    gateway (the default), wechat, device-limit, no-internet,\n"
    "                     no-gateway-params, speed or speed-slow\n"
    "  --mac MAC          the phone's Wi-Fi MAC (default 02:00:00:00:00:01)\n"
    "  --folder DIR       keeps the world's accounts (default: the package folder)\n"
    "  --help             prints this\n";

// The static host's pace (bytes per second) of the speed scenario `name`; none for another name.
std::optional<double> speedScenarioRate(std::string_view name);

// The options of the arguments (without the program name); none and the reason in *error when one
// is unknown, lacks its value or has a value out of its range.
std::optional<World::Options> parseOptions(const std::vector<std::string>& args, std::string* error);

// A whole decimal number in [min, max]: no sign other than a leading "-", no blanks, no fraction,
// no overflow. None and a message naming `option` otherwise.
std::optional<long long> parseNumberOption(const std::string& option, const std::string& text, long long min,
                                           long long max, std::string* error);

}  // namespace hotspot
