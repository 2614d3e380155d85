#pragma once
// OpenApi: the kit-wide side of the QQ login kit: the app's callback scheme ("rezevaz" + app id),
// the authorize state (0 idle, 1 QQ client opened
// for login, 2 web login running), the QQ and QZone client probes, and the road through the QQ
// client: the login request as a keyed archive of strings on the general pasteboard (type
// "com.rezevaz." + scheme, clients answering "mqqopensdkapiV2") or on a new uniquely named one
// (type "qzappDataType", older clients; its name kept among the newest the kit made), opened with
// "mqqOpensdkSSoLogin://SSoLogin/<scheme>/<key>?generalpastboard=1|0", and the client's reply
// "<scheme>://qzapp/<part>/<command>?generalpastboard=1|0" read back from the same place.
//
// A client login is a wait of the kits' store (AnswerWaits), as a QZone command is: begun before its
// request is written and the client opened, it ends by the client's reply, the next login, the log-out,
// its expiry, or the user back in the app without the reply (after the grace), and a restart keeps it
// when its request went on a named pasteboard. On the general pasteboard nothing tells the client's
// grant from one another app wrote there: that login's reply is taken only in the process that wrote
// its request, and the set-up of a later one ends its wait.
// The login holds its login delegate (weakly when it stands for the registered facade itself, which the
// host keeps) until then; ended without a reply at the return, the delegate hears rezevazDidNotLogin
// YES (endLoginIfItsWaitEnded). A login reply (command 0) is taken only while the wait lives, and once;
// the grant is erased from where it was read and handed to the registered facade's client road
// (RezevazURLRouter's routes): OpenApi never holds or calls the facade. What lies on the login's place
// goes with its wait (eraseLeftRecords). The facade and the session delegate register with RezevazURLRouter;
// OpenApi registers its own replies' road there with the callback scheme (RezevazClientRoad). A QZone command
// (it carries the access token) is awaited until its answer, the next command or its wait's end (AnswerWaits,
// which a restart keeps); the wait is begun before the record is written, and the record lies on its place no
// longer than PasteboardSecrets allows (eraseLeftRecords). An answer
// ("<scheme>://qzapp/<part>/<command>") is taken only under the command's text, on its road, and once;
// a place that still holds the kit's own command (or login request) as written holds no answer, so a
// reply URL neither reads nor erases it there. Named replies
// ("SendStory", ...) reach only the session delegate's reply methods of a closed table; any other
// name goes to responseDidReceived. "response_data" archives are read by an allow-list
// (APIResponse only), bounded. Expiry: see RezevazExpiry.h. Nothing of a grant is logged.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "src/RavuzozOvirIvu_IOS/core/RezevazURLRouter.h"

// Which login road the kit waits on.
enum RezevazAuthorizeState : int32_t {
  RezevazAuthorizeIdle = 0,
  RezevazAuthorizeInClient = 1,  // the QQ client was opened for login
  RezevazAuthorizeInWeb = 2,     // a web login runs
};

class RezevazLoginDelegate;
class RezevazSessionDelegate;
namespace device {
class Pasteboard;
}

inline constexpr const char* kOpenApiNamedPasteboardType = "qzappDataType";
// The names of the named pasteboards the kit made, kept in the app's user defaults (newest last, the
// newest kOpenApiNamedPlacesMost), each swept by eraseLeftRecords, gone or not: a client may make a
// place again by name with its answer.
inline constexpr const char* kOpenApiNamedPlacesDefaultsKey = "com.lw.openapi.namedPlaces";
inline constexpr size_t kOpenApiNamedPlacesMost = 16;
inline constexpr const char* kOpenApiGeneralTypePrefix = "com.rezevaz.";
inline constexpr const char* kOpenApiSSOScheme = "mqqOpensdkSSoLogin";
inline constexpr const char* kOpenApiSSOHost = "SSoLogin";
inline constexpr const char* kOpenApiQZoneScheme = "mqzoneopensdkapi";
inline constexpr const char* kOpenApiReplyHost = kRezevazClientReplyHost;
// The refusals of a client login, kept as the last login error.
inline constexpr const char* kOpenApiErrorOldQQ = "qqversion < kQQVersion4_0";
inline constexpr const char* kOpenApiErrorNoApiV2 = "qqversion not suport opensdkapiV2";
inline constexpr const char* kOpenApiErrorNoFacade = "SDK RezevazOAuth实例需要重新初始化";
inline constexpr const char* kOpenApiErrorNoAppInfo = "SDK错误 拉起QQ登录错误, 请检查appid和appname";
inline constexpr const char* kOpenApiErrorFailed = "authorizeWithPermission failed";
inline constexpr const char* kOpenApiErrorOpenFailed = "openQQWithCommand failed";

class OpenApi {
 public:
  // ---- Registration and state
  // The callback scheme becomes "rezevaz" + the id, and the router takes the client's replies on it
  // to processMessage; then eraseLeftRecords. YES.
  static bool registerApp(const std::optional<std::string>& appId);
  // RezevazURLRouter::attach(delegate, routes) (a facade's login roads), then registerApp(appId).
  static void registerApp(const std::optional<std::string>& appId,
                          const std::weak_ptr<RezevazSessionDelegate>& delegate,
                          const std::weak_ptr<RezevazURLRoutes>& routes);
  // Drops the router's registration (RezevazURLRouter) and a pending login.
  static void clearParam();
  static const std::string& ownScheme();
  static const std::optional<std::string>& pasteboardKey();

  static RezevazAuthorizeState rezevazAuhorizeState();
  static void setRezevazAuthorizeState(RezevazAuthorizeState state);
  static std::string getSupportingMaxApiVersion() { return "10.0"; }
  static std::string getApiVersion() { return "1.1"; }
  static std::string getQZoneInstallUrl() { return ""; }

  // ---- Client probes (first scheme answering wins; 0 when none does)
  static int32_t qqVersion();
  static int32_t qzoneVersion();
  static bool isQZoneInstalled();
  static bool isSupportGeneralPastboard();
  static bool isQZoneSupportGeneralPastboard();
  static bool canParseURL(const std::string& url);

  // ---- Pasteboards
  static std::string getGeneralPastboardNameKey();
  // Stores the archive on the general pasteboard; returns the type (also the pasteboard key).
  static std::optional<std::string> saveDictionaryByGeneralPastboard(const base::Dictionary& dictionary);
  // Stores the archive on `pasteboard` (a new uniquely named one when null, listed as the kit's before it
  // is written); returns its name.
  static std::optional<std::string> saveDictionary(const base::Dictionary& dictionary,
                                                   std::shared_ptr<device::Pasteboard> pasteboard);
  // The dictionary on the named pasteboard (not made when absent), then erased there; null when none.
  static std::shared_ptr<base::Dictionary> getDictionaryFromPasteBoard(const std::string& name);
  // The dictionary under `type` on the general pasteboard, then erased there; null when none.
  static std::shared_ptr<base::Dictionary> getDictionaryFromGeneralPasteBoard(const std::string& type);
  // Looks at the kit's places (its general pasteboard type, the named pasteboard of the QZone command
  // awaited, and every named pasteboard the kit made and listed, kOpenApiNamedPlacesDefaultsKey) as
  // PasteboardSecrets rules: the QZone command or the login request still there as written goes,
  // waiting or not, a named pasteboard with it; an answer stays while a wait takes it there (the
  // command awaited, the client login awaited); anything else goes, and a named pasteboard that goes
  // leaves the list. A named pasteboard the kit did not make is never looked at. Called at the kit's
  // set-up (registerApp) and when the app is active again; the waits go on.
  static void eraseLeftRecords();
  // The fields of the text after the first `separator` (base::fieldsOf), the first of each name: those
  // of one "=" and a name, both percent-decoded (a name whose first field is not such a pair, or does
  // not decode, is left out). Empty for none or no separator.
  static std::shared_ptr<base::Dictionary> dictionaryByParseUrlFromSeparator(
      const std::optional<std::string>& url, const std::string& separator);

  // ---- Opening the clients
  static bool openQQWithCommand(int32_t command, const std::optional<std::string>& name,
                                const base::Dictionary& data);
  static bool openQZoneWithCommandStr(const std::string& command, const std::optional<std::string>& name,
                                      const base::Dictionary& data);
  static bool openQZoneWithCommand(uint32_t command, const std::optional<std::string>& name,
                                   const base::Dictionary& data);
  static bool sendCommandToQZone(const std::string& command, const base::Dictionary& params);
  static bool shareWithQZoneWithData(const base::Dictionary& data);
  static bool openQZone();

  // ---- Login through the QQ client
  // YES when the client was opened; a refusal leaves its text as the last login error. A login this
  // process began and that waits ends first (endPendingLogin).
  static bool authorizeWithPermission(const std::vector<std::string>& permissions,
                                      const std::shared_ptr<RezevazLoginDelegate>& delegate, bool firstCall);
  // Whether a client login this process began still waits for its reply.
  static bool hasPendingLogin();
  // Forgets the delegate of a pending client login (the routes it would end in went); its wait goes on,
  // and a reply reaches the facade registered then.
  static void dropPendingLogin();
  // Ends a pending client login and its wait (a later reply is refused, what lies on its place goes):
  // its delegate hears rezevazDidNotLogin NO.
  static void endPendingLogin();
  // A login this process began whose wait ended without its reply (the user back in the app after the
  // grace, its expiry) ends: its delegate hears rezevazDidNotLogin YES. Nothing otherwise.
  static void endLoginIfItsWaitEnded();

  // ---- Replies
  // RezevazURLRouter::handleOpenURL and canHandleOpenURL.
  static bool handleOpenURL(const std::string& url);
  static bool canHandleOpenURL(const std::string& url);
  // A QQ client reply of the kit's own scheme: a login reply (command 0, only while the login's wait
  // lives, once) ends that login; a QZone answer to the command awaited ends the wait, and a named or
  // numbered one reaches the session delegate. NO for a reply nobody waits for.
  static bool processMessage(const std::string& url);

  // Also resets the router's registration.
  static void resetForTesting();
  // A client login pending for `delegate` on the general pasteboard, its wait begun, as if the client
  // had been opened (tests, fuzzing).
  static void setPendingLoginForTesting(const std::shared_ptr<RezevazLoginDelegate>& delegate);
};
