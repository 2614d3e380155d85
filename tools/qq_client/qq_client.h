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
// A share ("mqqapi://share/to_fri?...", to a friend, with "shareType" "1" to QZone, with "2" to a
// group tribe) is taken as
// the client takes it, on the main run loop: the query is unescaped, its Base64 texts decoded, the
// large data read from the general pasteboard when the query says "generalpastboard" "1", else from
// the named one, and then cleared. It is checked (the callback, a known "file_type" with the data it
// needs, QZone only for links, Base64 texts that decode to UTF-8, preview at most 1,048,576 bytes,
// data at most 5,242,880) and recorded (shares()); the client answers through the callback scheme
// ("QQ" and 8 upper-case hex digits) with "<scheme>://response_from_qq?source=qq&...&error=<code>":
// the set answer's code when the share passed (success "0", cancel "-4" or a chosen error), kRefused
// with the reason when it did not. A share without a usable callback is recorded, not answered.
//
// A login ("mqqOpensdkSSoLogin://SSoLogin/<app scheme>/<key>?generalpastboard=1|0") is read where
// the URL says: the general pasteboard's type "com.rezevaz." + the app's scheme, or the named
// pasteboard <key> under "qzappDataType", with the platform's keyed-archive reader (property-list
// values only, not the kit's code). It is checked ("rezevaz" + "app_id" is the scheme, "client_id"
// the same id, "response_type" "token", an app name and bundle id) and answered in the same place: a
// grant (open id, token, "expires_in", "encrytoken"), {"user_cancelled": "YES"}, or, when refused,
// {"error": <reason>}; then "<app scheme>://qzapp/sso/0?generalpastboard=1|0" is opened.
//
// It can also send the app a request: "request_from_qq/view" with a text to show, and
// "request_from_qq/pick" (asking the app for content), with or without a query.
//
// Main thread only. One client per process: install() replaces an installed one.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/held_answers.h"

namespace qqclient {

inline constexpr const char* kBundleId = "com.loopback.mqq";
// The client's answer to a share it cannot take.
inline constexpr const char* kRefused = "-1";
inline constexpr size_t kMaxPreviewBytes = 1048576;
inline constexpr size_t kMaxDataBytes = 5242880;

// What the user does with the next share.
struct Answer {
  std::string error = "0";  // "0" sent, "-4" cancelled, anything else a failure
  std::string description;  // sent Base64-coded as "error_description" when not empty
  static Answer success() { return {}; }
  static Answer cancel() { return {"-4", ""}; }
  static Answer failure(std::string error, std::string why) { return {std::move(error), std::move(why)}; }
};

// One share the client was opened with.
struct Share {
  std::string url;
  std::string source;                        // the opening app's bundle identifier
  std::map<std::string, std::string> query;  // unescaped; Base64 texts still coded
  std::map<std::string, std::string> texts;  // the Base64 texts decoded, by key
  std::string fileType;                      // "text", "img", "news", ...
  bool qzone = false;                        // "shareType" "1"
  bool largeDataOnGeneral = false;
  size_t previewBytes = 0, fileBytes = 0, imageCount = 0;
  bool accepted = false;
  std::string refusal;  // why it was refused, empty when accepted
  std::string reply;    // the URL opened back into the app, empty when none
  bool replyOpened = false;
};

// ---- Login through the client
// The probe schemes of a QQ client of version `qq` (1..6) and of a QZone client of version `qzone`
// (1..5): each answers every scheme of its ladder from its version down to 1 (0: none).
std::vector<std::string> loginSchemesFor(int qq, int qzone);

// What the user does with the next login the client is opened for.
struct LoginAnswer {
  bool cancel = false;
  // The grant's fields ("openid", "access_token", "expires_in", "encrytoken", ...); a field set to
  // "" is left out.
  std::map<std::string, std::string> grant = {{"openid", "0123456789ABCDEF0123456789ABCDEF"},
                                              {"access_token", "C0FFEE00C0FFEE00C0FFEE00C0FFEE00"},
                                              {"expires_in", "7776000"},
                                              {"encrytoken", "e3b0c44298fc1c149afbf4c8996fb924"}};
  // The named pasteboard is gone before the answer (the app then finds nothing).
  bool dropNamedPasteboard = false;
  // The general pasteboard is left empty before the reply URL (the app then finds nothing there).
  bool leaveGeneralPasteboardEmpty = false;
  static LoginAnswer cancelled() {
    LoginAnswer a;
    a.cancel = true;
    return a;
  }
};

// One login the client was opened for.
struct Login {
  std::string url;
  std::string source;
  bool general = false;                        // the request on the general pasteboard
  std::string callbackScheme, pasteboardKey;   // from the URL's path
  std::map<std::string, std::string> request;  // the request's strings, as read
  std::string refusal;                         // why it was refused, empty when taken
  std::string reply;                           // the URL opened back into the app
  bool replyOpened = false;
};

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

  // Installs a client answering `schemes` and the login ladders of the versions.
  static std::shared_ptr<QQClient> installVersions(int qq, int qzone, std::vector<std::string> schemes = {});
  // The answer to the next logins; it stays until changed.
  void setLoginAnswer(LoginAnswer answer) { loginAnswer_ = std::move(answer); }
  const std::vector<Login>& logins() const { return logins_; }
  static std::string describe(const Login& login);

  // The answer to the next shares; it stays until changed.
  void setAnswer(Answer answer) { answer_ = std::move(answer); }
  const std::vector<Share>& shares() const { return shares_; }
  // The user stays in the client: its answers to shares and logins (records left as ever) are opened in
  // the app only at releaseAnswers(), which returns how many it opened.
  void holdAnswers() { held_.hold(); }
  size_t releaseAnswers() { return held_.release(); }
  // One line for the phone runner's report.
  static std::string describe(const Share& share);

  // Asks the app to show a text ("request_from_qq/view", file type "text"), or for content
  // ("request_from_qq/pick", with a query item or none). False when no app answers `appScheme`.
  bool requestView(const std::string& appScheme, const std::string& title, const std::string& text);
  bool requestPick(const std::string& appScheme, bool withQuery = true);

  // What the installed client does with an opened URL (public for tests that drive it directly).
  void handle(const std::string& url, const std::string& source);

 private:
  void handleShare(Share& share);
  // A login request ("mqqOpensdkSSoLogin://SSoLogin/<app scheme>/<key>?generalpastboard=1|0").
  bool handleLogin(const std::string& url, const std::string& source);
  // Why the share is refused, empty when it passes.
  std::string check(Share& share);

  std::vector<std::string> schemes_;
  std::vector<std::string> received_;
  std::vector<Share> shares_;
  Answer answer_;
  tools::HeldAnswers held_;
  LoginAnswer loginAnswer_;
  std::vector<Login> logins_;
};

}  // namespace qqclient
