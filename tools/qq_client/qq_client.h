#pragma once
// qqclient::QQClient: the QQ client app on the headless phone, as the QQ messaging kit meets it: an
// installed app (device::InstalledApps) answering an explicit list of the client's schemes, so the
// kit's capability probes say yes for those and no for the others. Presets: none (not installed), an
// old client ("mqq", "mqqapi") and the current one (all nine probe schemes, "mqqopensdkapiV2" among
// them).
//
// It records every URL opened in it, and reads what apps left for it (read()): the registration
// records on "com.rezevaz.mqq.api.registerAppPlugin", the message on "…apiMessage", the ad items on
// "…aditems" and the large data on the general pasteboard's "…apiLargeData" item (else on the named
// pasteboard), through the kit's own record classes, bounded as the kit reads them.
//
// Main thread only. One client per process: install() replaces an installed one.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qqclient {

inline constexpr const char* kBundleId = "com.loopback.mqq";

enum class Preset { None, Old, Current };
// The schemes of a preset, in probe order.
std::vector<std::string> schemesFor(Preset preset);
// "none", "old", "current"; none for anything else.
std::optional<Preset> presetNamed(const std::string& name);

// One app's registration record as the client found it.
struct Registration {
  int apiVersion = 0;
  std::string scheme, displayName, bundleIdentifier, version;  // "" when absent
  std::map<std::string, size_t> iconSizes;                     // icon file name to its size in bytes
};

// What the pasteboards held for the client.
struct Found {
  std::vector<Registration> registrations;
  bool hasMessage = false;
  unsigned messageType = 0;
  std::string messageObjectClass;  // "" when the message has no object
  std::vector<std::string> adItemTitles;
  bool largeDataOnGeneral = false;
  std::vector<std::string> largeDataKeys;  // sorted; empty when there is none
};

class QQClient {
 public:
  // Installs the client answering exactly `schemes` (replacing one installed before).
  static std::shared_ptr<QQClient> install(std::vector<std::string> schemes);
  // Installs a preset; Preset::None removes the client and returns null.
  static std::shared_ptr<QQClient> install(Preset preset);
  static void uninstall();
  static std::shared_ptr<QQClient> installed();

  const std::vector<std::string>& schemes() const { return schemes_; }
  // The URLs opened in the client, oldest first.
  const std::vector<std::string>& received() const { return received_; }

  static Found read();
  // The report lines of what was found.
  static std::vector<std::string> describe(const Found& found);

 private:
  std::vector<std::string> schemes_;
  std::vector<std::string> received_;
};

}  // namespace qqclient
