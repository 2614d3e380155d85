/*
 * Turns command-line arguments into World::Options, each option taking the next argument as its
 * value. The first unknown option, missing or empty value, bad number, bad MAC or unknown scenario
 * stops parsing with a message in *error. A repeated option overwrites the earlier value.
 */
#include "tools/hotspot/options.h"

#include <charconv>

#include "platform/base/format.h"
#include "tools/common/printable.h"

namespace hotspot {

// from_chars must consume the whole text. result_out_of_range passes the first check so that a
// too-long number reports "out of range" rather than "not a whole number". A leading '+' or blank
// fails as not a whole number.
std::optional<long long> parseNumberOption(const std::string& option, const std::string& text, long long min,
                                           long long max, std::string* error) {
  long long value = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || p != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    *error = base::format("%@: \"%@\" is not a whole number", option, tools::printable(text));
    return std::nullopt;
  }
  if (ec == std::errc::result_out_of_range || value < min || value > max) {
    *error = base::format("%@: %@ is out of range (%lld to %lld)", option, tools::printable(text), min, max);
    return std::nullopt;
  }
  return value;
}

// The two speed names are the gateway scenario plus a test-file rate; any other name gives
// nullopt.
std::optional<double> speedScenarioRate(std::string_view name) {
  if (name == "speed") return StaticHost::kFastRate;
  if (name == "speed-slow") return StaticHost::kSlowRate;
  return std::nullopt;
}

std::optional<World::Options> parseOptions(const std::vector<std::string>& args, std::string* error) {
  World::Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool known = arg == "--package" || arg == "--settings" || arg == "--max-devices" ||
                       arg == "--scenario" || arg == "--mac" || arg == "--folder";
    // Bare values count as unknown options, and the usage text is appended to the message.
    if (!known) {
      *error = base::format("unknown option \"%@\"\n%s", tools::printable(arg), kUsage);
      return std::nullopt;
    }
    if (i + 1 >= args.size()) {
      *error = arg + " needs a value";
      return std::nullopt;
    }
    const std::string& value = args[++i];
    if (value.empty()) {
      *error = arg + " needs a value, not an empty one";
      return std::nullopt;
    }
    if (arg == "--package") {
      options.packageFolder = value;
    } else if (arg == "--settings") {
      options.settingsPath = value;
    } else if (arg == "--max-devices") {
      // The accepted range is 0 to World::kMaxDeviceLimit inclusive.
      auto n = parseNumberOption(arg, value, 0, World::kMaxDeviceLimit, error);
      if (!n) return std::nullopt;
      options.maxDeviceCount = static_cast<int>(*n);
    } else if (arg == "--scenario") {
      // A later "--scenario gateway" keeps the rate set here, since it overwrites only the
      // scenario.
      if (auto rate = speedScenarioRate(value)) {
        options.scenario = Scenario::Gateway;
        options.testFileRate = *rate;
        continue;
      }
      auto scenario = scenarioFromName(value);
      if (!scenario) {
        *error = base::format(
            "unknown scenario %@ (gateway, wechat, device-limit, no-internet, no-gateway-params, speed, "
            "speed-slow)",
            tools::printable(value));
        return std::nullopt;
      }
      options.scenario = *scenario;
    } else if (arg == "--folder") {
      options.folder = value;
    } else {
      // Only --mac reaches this branch, because the known check above admits nothing else.
      if (!isMacAddress(value)) {
        *error = base::format("--mac: \"%@\" is not a MAC address", tools::printable(value));
        return std::nullopt;
      }
      options.deviceMac = value;
    }
  }
  return options;
}

}  // namespace hotspot
