#include "src/RavuzozOvirIvu_IOS/openapi/OpenApi.h"

#include <cassert>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "platform/base/bundle.h"
#include "platform/base/format.h"
#include "platform/base/hex.h"
#include "platform/base/keyed_archive.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "platform/base/user_defaults.h"
#include "platform/device/pasteboard.h"
#include "platform/security/digest.h"
#include "platform/ui/application.h"
#include "src/Libs/AnswerWaits/AnswerWaits.h"
#include "src/Libs/AnswerWaits/PasteboardSecrets.h"
#include "src/QQServices/APIBase.h"
#include "src/QQServices/TcApiTool.h"
#include "src/RavuzozOvirIvu_IOS/core/RezevazLoginDelegate.h"
#include "src/RavuzozOvirIvu_IOS/core/RezevazSessionDelegate.h"
#include "src/RavuzozOvirIvu_IOS/core/RezevazURLRouter.h"
#include "src/RavuzozOvirIvu_IOS/core/TCOError.h"
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazApiInterface.h"

namespace {

// The QZone command sent last, whose answer the kit waits for: a wait of the kits' store (it ends when
// the user is back without an answer, by its expiry or by the next command, and a restart keeps it).
// What it stands for: the command's text (the answer comes back under it), its road and place, and a
// digest of the record as written (which carries the access token, so the store keeps no copy).
constexpr const char* kQZoneCommandWait = "rezevaz.qzone.command";

struct SentCommand {
  std::string command;
  bool general = false;
  std::string place;
  std::string digest;  // hex SHA-256 of the record's bytes
};

std::string recordDigest(const base::Data& bytes) {
  return base::hexEncode(security::sha256(bytes.view()));
}

// The command awaited, none when no wait lives.
std::optional<SentCommand> awaitedCommand() {
  auto standsFor = AnswerWaits::standingFor(kQZoneCommandWait);
  if (!standsFor || !standsFor->isDictionary()) return std::nullopt;
  const base::Value& v = *standsFor;
  if (!v["command"].isString() || !v["general"].isBool() || !v["place"].isString() || !v["digest"].isString())
    return std::nullopt;
  return SentCommand{v["command"].str(), v["general"].boolValue(), v["place"].str(), v["digest"].str()};
}

// The login through the QQ client that waits for the client's reply: a wait of the kits' store, as the
// QZone command's (it ends when the user is back without the reply, by its expiry, by the next login or
// the log-out, and a restart keeps it on the named pasteboard's road). What it stands for: the
// request's road and place, where the client leaves its grant, and a digest of the request as written.
constexpr const char* kClientLoginWait = "rezevaz.qq.login";

struct SentLogin {
  bool general = false;
  std::string place;
  std::string digest;  // hex SHA-256 of the request's bytes
};

// The login awaited, none when no wait lives.
std::optional<SentLogin> awaitedLogin() {
  auto standsFor = AnswerWaits::standingFor(kClientLoginWait);
  if (!standsFor || !standsFor->isDictionary()) return std::nullopt;
  const base::Value& v = *standsFor;
  if (!v["general"].isBool() || !v["place"].isString() || !v["digest"].isString()) return std::nullopt;
  return SentLogin{v["general"].boolValue(), v["place"].str(), v["digest"].str()};
}

// The kit's process-wide state; main thread only.
struct State {
  RezevazAuthorizeState authorizeState = RezevazAuthorizeIdle;
  std::string ownScheme;
  std::optional<std::string> pasteboardKey;
  // The client login this process began and that has not ended yet: its wait's token and its delegate
  // (a login a restart kept has neither: its reply reaches the facade registered then).
  std::optional<std::string> loginToken;
  HeldLoginDelegate loginDelegate;
  // The wait's token of the last client login this process wrote, whatever became of its delegate.
  std::optional<std::string> writtenLoginToken;
};

constinit base::SharedInstance<State> gState;

State& state() {
  return *gState.get();
}

// Whether a reply to `login` may be taken now. Nothing on the general pasteboard's road tells the
// client's grant from one another app wrote there, so that road's login is taken only in the run that
// wrote its request, never after a restart; the named road's login (a pasteboard of the kit's own
// unguessable name) outlives one.
bool takesLoginReply(const SentLogin& login) {
  const auto& written = state().writtenLoginToken;
  return !login.general || (written && AnswerWaits::isWaiting(kClientLoginWait, *written));
}

bool canOpen(const std::string& url) {
  return ui::Application::sharedApplication().canOpenURL(url);
}

// The bytes at a place: the general pasteboard's type, or the named pasteboard's record.
std::optional<base::Data> bytesAt(bool general, const std::string& place) {
  if (general) return device::Pasteboard::general()->dataForType(place);
  auto named = device::Pasteboard::withName(place, false);
  if (!named) return std::nullopt;
  return named->dataForType(kOpenApiNamedPasteboardType);
}

// Only that type goes; what else the general pasteboard holds is the user's.
void eraseGeneralType(device::Pasteboard& general, const std::string& type) {
  auto items = general.items();
  bool had = false;
  for (auto& item : items) had |= item.erase(type) > 0;
  if (had) {
    std::erase_if(items, [](const device::Pasteboard::Item& item) { return item.empty(); });
    general.setItems(std::move(items));
  }
}

// Empties a place: the general pasteboard's type, or the named pasteboard, which goes too.
void erasePlace(bool general, const std::string& place) {
  if (general) {
    eraseGeneralType(*device::Pasteboard::general(), place);
  } else if (auto named = device::Pasteboard::withName(place, false)) {
    named->setItems({});
    device::Pasteboard::remove(place);
  }
}

// Whether the place holds the QZone command awaited, as written.
bool holdsQZoneCommand(bool general, const std::string& place) {
  auto command = awaitedCommand();
  if (!command) return false;
  auto bytes = bytesAt(general, place);
  return bytes && recordDigest(*bytes) == command->digest;
}

// Whether the place holds the client login's request awaited, as written.
bool holdsLoginRequest(bool general, const std::string& place) {
  auto login = awaitedLogin();
  if (!login || login->general != general || login->place != place) return false;
  auto bytes = bytesAt(general, place);
  return bytes && recordDigest(*bytes) == login->digest;
}

// Whether the place holds one of the kit's own outgoing records, as written.
bool holdsOwnRecord(bool general, const std::string& place) {
  return holdsLoginRequest(general, place) || holdsQZoneCommand(general, place);
}

// One of the kit's places, as PasteboardSecrets rules: what lies there stays only when it is an answer that
// a living wait takes there (the QZone command awaited, the client login awaited, whose grant the client
// leaves on its request's place); the kit's own record, still as written, goes, waiting or not. A named
// place is a pasteboard the kit made: one that holds no record of the kit's type and that no wait takes
// goes too.
void sweepPlace(bool general, const std::string& place) {
  auto bytes = bytesAt(general, place);
  if (!bytes && general) return;
  auto command = awaitedCommand();
  auto login = awaitedLogin();
  const bool commandHere = command && command->general == general && command->place == place;
  const bool loginHere = login && login->general == general && login->place == place;
  const bool own = bytes && ((commandHere && recordDigest(*bytes) == command->digest) ||
                             (loginHere && recordDigest(*bytes) == login->digest));
  if (!PasteboardSecrets::mayStay({.kitsOwnAsWritten = own, .awaitedThere = commandHere || loginHere}))
    erasePlace(general, place);
}

// Ends the client login's wait, if one lives: its answer is no longer taken, and what lies on its place
// for it goes.
void endLoginWait() {
  auto login = awaitedLogin();
  AnswerWaits::end(kClientLoginWait);
  if (login) sweepPlace(login->general, login->place);
}

// The names of the named pasteboards the kit made, oldest first. Only a wait or the memory of a login
// knows a place otherwise, and an expiry or a restart forgets it with what lies there, so the names are
// kept in the app's user defaults from before anything is written on the place until it is found gone.
// Only the kit's own names are ever listed (never one read from another app's URL); the general
// pasteboard's is no named place.
std::vector<std::string> namedPlaces() {
  std::vector<std::string> names;
  const base::Value stored =
      base::UserDefaults::standardUserDefaults()->objectForKey(kOpenApiNamedPlacesDefaultsKey);
  const base::Array* list = stored.array();
  if (!list) return names;
  const std::string general = device::Pasteboard::general()->name();
  for (size_t i = 0; i < list->count(); ++i) {
    const base::Value& name = list->objectAtIndex(i);
    if (name.isString() && !name.str().empty() && name.str() != general) names.push_back(name.str());
  }
  return names;
}

void storeNamedPlaces(const std::vector<std::string>& names) {
  auto defaults = base::UserDefaults::standardUserDefaults();
  if (names.empty()) return defaults->removeObjectForKey(kOpenApiNamedPlacesDefaultsKey);
  auto list = base::Array::create();
  for (const std::string& name : names) list->addObject(base::Value(name));
  defaults->setObject(base::Value(list), kOpenApiNamedPlacesDefaultsKey);
}

// A new named pasteboard for one of the kit's records, its name on file before anything is written
// there: a process ended between the two leaves a listed name, never a place nobody knows of. The
// oldest names past the newest kOpenApiNamedPlacesMost are swept now and leave the list. None when the
// name could not be put on file (a full disk): then nothing may be written there.
std::shared_ptr<device::Pasteboard> newNamedPlace() {
  assert(!base::UserDefaults::standardUserDefaults()->writesHeld() &&
         "a named place is made under UserDefaults::Together");
  auto named = device::Pasteboard::unique();
  std::vector<std::string> names = namedPlaces();
  names.push_back(named->name());
  const size_t over = names.size() > kOpenApiNamedPlacesMost ? names.size() - kOpenApiNamedPlacesMost : 0;
  for (size_t i = 0; i < over; ++i) sweepPlace(false, names[i]);
  names.erase(names.begin(), names.begin() + static_cast<ptrdiff_t>(over));
  storeNamedPlaces(names);
  if (!base::UserDefaults::standardUserDefaults()->synchronize()) {
    device::Pasteboard::remove(named->name());
    return nullptr;
  }
  return named;
}

// Sweeps every listed named place. A name stays listed when its place is gone: the client may still
// make it again by name with its answer after the sweep (the user back, or the app started again,
// before the client answered); names leave the list only past its bound, swept as they go.
void sweepNamedPlaces() {
  for (const std::string& name : namedPlaces()) sweepPlace(false, name);
}

std::optional<base::Data> archived(const base::Dictionary& dictionary) {
  return base::KeyedArchiver::archivedDataWithRootObject(base::Value::fromDictionary(dictionary.copy()));
}

// Grants and requests are small; an archive past this is not read.
constexpr size_t kMaxPasteboardArchiveBytes = 256 * 1024;
constexpr int kMaxArchiveDepth = 8;

std::shared_ptr<base::Dictionary> unarchiveDictionary(const base::Value& stored) {
  if (!stored.isData() || stored.data().size() > kMaxPasteboardArchiveBytes) return nullptr;
  base::UnarchiveLimits limits;
  limits.allowedClasses = std::set<std::string>{};  // property-list values only
  limits.maxDepth = kMaxArchiveDepth;
  base::Value v = base::KeyedUnarchiver::unarchiveObjectWithData(stored.data(), limits);
  const base::Dictionary* d = v.dictionary();
  return d ? d->mutableCopy() : nullptr;
}

std::shared_ptr<APIResponse> unarchiveResponse(const base::Value& stored) {
  if (!stored.isData() || stored.data().size() > kMaxPasteboardArchiveBytes) return nullptr;
  APIResponse::registerClass();
  base::UnarchiveLimits limits;
  limits.allowedClasses = std::set<std::string>{"APIResponse"};
  limits.maxDepth = kMaxArchiveDepth;
  base::Value v = base::KeyedUnarchiver::unarchiveObjectWithData(stored.data(), limits);
  return std::dynamic_pointer_cast<APIResponse>(v.objectPtr());
}

std::optional<std::string> stringFor(const base::Dictionary& d, const char* key) {
  const base::Value& v = d.valueForKey(key);
  if (v.isString()) return v.str();
  return std::nullopt;
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
  return out;
}

// The path's components as the platform splits them: "/" first, then the non-empty pieces.
std::vector<std::string> pathComponents(const std::string& path) {
  std::vector<std::string> parts;
  if (path.empty()) return parts;
  if (path[0] == '/') parts.push_back("/");
  for (const auto& piece : base::componentsSeparatedByString(path, "/"))
    if (!piece.empty()) parts.push_back(piece);
  return parts;
}

// The named replies the session delegate takes, by command.
using NamedReply = bool (RezevazSessionDelegate::*)(const std::shared_ptr<APIResponse>&);
const std::map<std::string, NamedReply>& namedReplies() {
  static const auto& table = *new const std::map<std::string, NamedReply>{
      {"SendStory", &RezevazSessionDelegate::sendStoryResponse},
  };
  return table;
}

void deliverNamedReply(const std::string& command, const std::shared_ptr<APIResponse>& response) {
  auto delegate = RezevazURLRouter::sessionDelegate();
  if (!delegate) return;
  auto it = namedReplies().find(command);
  if (it != namedReplies().end() && ((*delegate).*(it->second))(response)) return;
  delegate->responseDidReceived(response, command);
}

// The router's way to the client's replies and the pending login.
class ClientRoad final : public RezevazClientRoad {
 public:
  std::string ownScheme() const override { return OpenApi::ownScheme(); }
  bool takeClientReply(const std::string& url) override { return OpenApi::processMessage(url); }
  void dropPendingLogin() override { OpenApi::dropPendingLogin(); }
};

// A login reply ends the login awaited (its wait was taken): the registered facade's client road fills
// the session.
void takeLoginReply(const std::shared_ptr<base::Dictionary>& reply) {
  State& s = state();
  auto routes = RezevazURLRouter::routes();
  std::shared_ptr<RezevazLoginDelegate> delegate = s.loginDelegate.lock();
  s.loginDelegate.reset();
  s.loginToken.reset();
  // A reply without its grant (nothing readable where the client was to put it) still ends the login.
  if (!reply || !routes) {
    if (delegate) delegate->rezevazDidNotLogin(false);
    return;
  }
  routes->takeClientLoginReply(reply, delegate);
}

}  // namespace

// ---- Registration and state

bool OpenApi::registerApp(const std::optional<std::string>& appId) {
  LW_DCHECK_MAIN_THREAD();
  state().ownScheme = "rezevaz" + appId.value_or("");
  RezevazURLRouter::setClientRoad(std::make_shared<ClientRoad>());
  // A general-road login an earlier process began is not taken now: its wait ends.
  if (auto login = awaitedLogin(); login && !takesLoginReply(*login)) endLoginWait();
  // What an earlier process (or this one before) left on the kit's places goes, unless a wait lives for it.
  eraseLeftRecords();
  return true;
}

void OpenApi::registerApp(const std::optional<std::string>& appId,
                          const std::weak_ptr<RezevazSessionDelegate>& delegate,
                          const std::weak_ptr<RezevazURLRoutes>& routes) {
  LW_DCHECK_MAIN_THREAD();
  RezevazURLRouter::attach(delegate, routes);
  registerApp(appId);
}

void OpenApi::clearParam() {
  LW_DCHECK_MAIN_THREAD();
  RezevazURLRouter::clear();
  dropPendingLogin();
}

const std::string& OpenApi::ownScheme() {
  LW_DCHECK_MAIN_THREAD();
  return state().ownScheme;
}

const std::optional<std::string>& OpenApi::pasteboardKey() {
  LW_DCHECK_MAIN_THREAD();
  return state().pasteboardKey;
}

RezevazAuthorizeState OpenApi::rezevazAuhorizeState() {
  LW_DCHECK_MAIN_THREAD();
  return state().authorizeState;
}

void OpenApi::setRezevazAuthorizeState(RezevazAuthorizeState s) {
  LW_DCHECK_MAIN_THREAD();
  state().authorizeState = s;
}

// ---- Probes

int32_t OpenApi::qqVersion() {
  LW_DCHECK_MAIN_THREAD();
  static constexpr const char* kProbes[] = {
      "wtloginmqq2://qzapp",     "mqqopensdkapiV3://qzapp",    "mqqwpa://qzapp",
      "mqqopensdkapiV2://qzapp", "mqqOpensdkSSoLogin://qqapp", "mqq://qqapp"};
  for (int i = 0; i < 6; ++i)
    if (canOpen(kProbes[i])) return 6 - i;
  return 0;
}

int32_t OpenApi::qzoneVersion() {
  LW_DCHECK_MAIN_THREAD();
  static constexpr const char* kProbes[] = {"mqzoneopensdkapiV2://qzapp", "mqzoneopensdkapi19://qzapp",
                                            "mqzoneopensdkapi://qzapp", "mqzoneopensdk://qzapp",
                                            "mqzone://qzapp"};
  for (int i = 0; i < 5; ++i)
    if (canOpen(kProbes[i])) return 5 - i;
  return 0;
}

bool OpenApi::isQZoneInstalled() {
  LW_DCHECK_MAIN_THREAD();
  return canOpen("mqzoneopensdk://qzapp") || canOpen("mqzoneopensdkapi://qzapp");
}

bool OpenApi::isSupportGeneralPastboard() {
  LW_DCHECK_MAIN_THREAD();
  return canOpen("mqqopensdkapiV2://");
}

bool OpenApi::isQZoneSupportGeneralPastboard() {
  LW_DCHECK_MAIN_THREAD();
  return canOpen("mqzoneopensdkapiV2://");
}

bool OpenApi::canParseURL(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  return canOpen(url);
}

// ---- Pasteboards

std::string OpenApi::getGeneralPastboardNameKey() {
  LW_DCHECK_MAIN_THREAD();
  return kOpenApiGeneralTypePrefix + state().ownScheme;
}

std::optional<std::string> OpenApi::saveDictionaryByGeneralPastboard(const base::Dictionary& dictionary) {
  LW_DCHECK_MAIN_THREAD();
  auto data = archived(dictionary);
  if (!data) return std::nullopt;
  const std::string type = getGeneralPastboardNameKey();
  device::Pasteboard::general()->setData(*data, type);
  state().pasteboardKey = type;
  return type;
}

std::optional<std::string> OpenApi::saveDictionary(const base::Dictionary& dictionary,
                                                   std::shared_ptr<device::Pasteboard> pasteboard) {
  LW_DCHECK_MAIN_THREAD();
  auto data = archived(dictionary);
  if (!data) return std::nullopt;
  if (!pasteboard) pasteboard = newNamedPlace();
  if (!pasteboard) return std::nullopt;
  pasteboard->setData(*data, kOpenApiNamedPasteboardType);
  state().pasteboardKey = pasteboard->name();
  return pasteboard->name();
}

std::shared_ptr<base::Dictionary> OpenApi::getDictionaryFromPasteBoard(const std::string& name) {
  LW_DCHECK_MAIN_THREAD();
  auto pasteboard = device::Pasteboard::withName(name, false);
  if (!pasteboard) return nullptr;
  auto dictionary = unarchiveDictionary(pasteboard->valueForType(kOpenApiNamedPasteboardType));
  // What was read is not left for another app to find.
  pasteboard->setItems({});
  device::Pasteboard::remove(name);
  return dictionary;
}

std::shared_ptr<base::Dictionary> OpenApi::getDictionaryFromGeneralPasteBoard(const std::string& type) {
  LW_DCHECK_MAIN_THREAD();
  auto general = device::Pasteboard::general();
  auto dictionary = unarchiveDictionary(general->valueForType(type));
  eraseGeneralType(*general, type);
  return dictionary;
}

void OpenApi::eraseLeftRecords() {
  LW_DCHECK_MAIN_THREAD();
  const std::string generalPlace = getGeneralPastboardNameKey();
  sweepPlace(true, generalPlace);
  if (auto command = awaitedCommand(); command && (!command->general || command->place != generalPlace))
    sweepPlace(command->general, command->place);
  sweepNamedPlaces();
}

std::shared_ptr<base::Dictionary> OpenApi::dictionaryByParseUrlFromSeparator(
    const std::optional<std::string>& url, const std::string& separator) {
  LW_DCHECK_MAIN_THREAD();
  auto result = base::Dictionary::create();
  if (!url) return result;
  const size_t at = url->find(separator);
  if (at == std::string::npos) return result;
  const std::string_view rest = std::string_view(*url).substr(at + separator.size());
  for (const base::URLField& field : base::firstOfEachName(base::fieldsOf(rest))) {
    if (!field.hasValue || field.name.empty() || field.rawValue.find('=') != std::string::npos ||
        !field.decoded)
      continue;
    result->setObject(base::Value(field.value), base::Value(field.name));
  }
  return result;
}

// ---- Opening the clients

namespace {

bool openEscaped(const std::string& text) {
  const std::string url = base::percentEscape(text);
  if (!canOpen(url)) return false;
  return ui::Application::sharedApplication().openURL(url);
}

// Hands the client a record that waits for its answer under the wait `wait`. The record carries the
// access token: its place is chosen and its wait begun before it is written, so a process ended
// between the two leaves no record that no wait stands for; the wait stands for `standsFor` with the
// record's road, place and digest, and ends when the user is back without the answer (the client
// answers only while it is in front). Then the client is opened at what `address` makes of the place.
// The wait's token; none when nothing could be written or no client opens it (its wait then ended and
// its record went).
std::optional<std::string> sendRecord(const char* wait, bool general, const base::Dictionary& record,
                                      std::vector<std::pair<base::Value, base::Value>> standsFor,
                                      const std::function<std::string(const std::string& place)>& address) {
  auto bytes = archived(record);
  if (!bytes) return std::nullopt;
  auto named = general ? nullptr : newNamedPlace();
  if (!general && !named) return std::nullopt;
  const std::string place = general ? OpenApi::getGeneralPastboardNameKey() : named->name();
  standsFor.insert(standsFor.end(),
                   {{"general", general}, {"place", place}, {"digest", recordDigest(*bytes)}});
  std::string token =
      AnswerWaits::begin(wait, kAnswerWaitLifetime, std::nullopt, AnswerWaits::Ends::OnReturnToTheApp,
                         base::Value(base::Dictionary::create(std::move(standsFor))));
  if (general)
    device::Pasteboard::general()->setData(*bytes, place);
  else
    named->setData(*bytes, kOpenApiNamedPasteboardType);
  state().pasteboardKey = place;
  if (openEscaped(address(place))) return token;
  // No client will read it.
  sweepPlace(general, place);
  AnswerWaits::end(wait);
  return std::nullopt;
}

}  // namespace

bool OpenApi::openQQWithCommand(int32_t command, const std::optional<std::string>& /*name*/,
                                const base::Dictionary& data) {
  LW_DCHECK_MAIN_THREAD();
  if (qqVersion() < 2 || command != 0) return false;
  if (!TcApiTool::isRegistSchemeInfoPlistFile(state().ownScheme)) return false;
  State& s = state();
  const bool general = isSupportGeneralPastboard();
  // The login's wait replaces the wait of a login before (whose reply is no longer taken), and a
  // restart keeps it on the named pasteboard's road.
  s.loginToken = sendRecord(kClientLoginWait, general, data, {}, [&](const std::string& place) {
    return base::format(general ? "%@://%@/%@/%@?generalpastboard=1" : "%@://%@/%@/%@?generalpastboard=0",
                        kOpenApiSSOScheme, kOpenApiSSOHost, s.ownScheme, place);
  });
  s.writtenLoginToken = s.loginToken;
  return s.loginToken.has_value();
}

bool OpenApi::openQZoneWithCommandStr(const std::string& command, const std::optional<std::string>& /*name*/,
                                      const base::Dictionary& data) {
  LW_DCHECK_MAIN_THREAD();
  if (qzoneVersion() < 3) return false;
  if (!TcApiTool::isRegistSchemeInfoPlistFile(state().ownScheme)) return false;
  // This command replaces the one awaited: that one's answer is no longer taken, and what is left of it
  // goes.
  State& s = state();
  // (Looked at while its wait still lives: as written it goes even where a client login waits.)
  if (auto replaced = awaitedCommand()) sweepPlace(replaced->general, replaced->place);
  AnswerWaits::end(kQZoneCommandWait);
  const bool general = isQZoneSupportGeneralPastboard();
  return sendRecord(kQZoneCommandWait, general, data, {{"command", command}},
                    [&](const std::string& place) {
                      return base::format(general ? "%@://%@/%@/%@/%@?generalpastboard=1"
                                                  : "%@://%@/%@/%@/%@?generalpastboard=0",
                                          kOpenApiQZoneScheme, kOpenApiReplyHost, s.ownScheme, place,
                                          command);
                    })
      .has_value();
}

bool OpenApi::openQZoneWithCommand(uint32_t command, const std::optional<std::string>& name,
                                   const base::Dictionary& data) {
  LW_DCHECK_MAIN_THREAD();
  return openQZoneWithCommandStr(base::format("%u", command), name, data);
}

bool OpenApi::sendCommandToQZone(const std::string& command, const base::Dictionary& params) {
  LW_DCHECK_MAIN_THREAD();
  return openQZoneWithCommandStr(command, std::nullopt, params);
}

bool OpenApi::shareWithQZoneWithData(const base::Dictionary& data) {
  LW_DCHECK_MAIN_THREAD();
  return openQZoneWithCommand(1, std::nullopt, data);
}

bool OpenApi::openQZone() {
  LW_DCHECK_MAIN_THREAD();
  if (!isQZoneInstalled()) return false;
  const std::string url = "mqzoneopensdk://qzapp/" + state().ownScheme + "/";
  if (!canOpen(url)) return false;
  return ui::Application::sharedApplication().openURL(url);
}

// ---- Login

bool OpenApi::authorizeWithPermission(const std::vector<std::string>& permissions,
                                      const std::shared_ptr<RezevazLoginDelegate>& delegate, bool firstCall) {
  LW_DCHECK_MAIN_THREAD();
  if (qqVersion() <= 1) {
    TCOError::setLastOAuthError(0, kOpenApiErrorOldQQ);
    return false;
  }
  if (TcApiTool::systemVersion() >= 7.0f && !isSupportGeneralPastboard()) {
    TCOError::setLastOAuthError(0, kOpenApiErrorNoApiV2);
    return false;
  }
  auto routes = RezevazURLRouter::routes();
  if (!routes) {
    TCOError::setLastOAuthError(0, kOpenApiErrorNoFacade);
    TCOError::setLastOAuthError(0, kOpenApiErrorFailed);
    return false;
  }
  const std::optional<std::string> appId = routes->routeAppId();
  const std::optional<std::string> appName = TcApiTool::getAppDisplayName();
  const std::string bundleId = base::Bundle::mainBundle()->bundleIdentifier();
  if (!appId || appId->empty() || !appName || appName->empty() || bundleId.empty()) {
    TCOError::setLastOAuthError(0, kOpenApiErrorNoAppInfo);
    TCOError::setLastOAuthError(0, kOpenApiErrorFailed);
    return false;
  }
  auto request = base::Dictionary::create({
      {"scope", joined(permissions, ",")},
      {"app_id", *appId},
      {"client_id", *appId},
      {"app_name", *appName},
      {"response_type", "token"},
      {"bundleid", bundleId},
  });
  TcApiTool::SDKInfo()->enumerate([&](const base::Value& k, const base::Value& v) {
    request->setObject(v, k);
    return true;
  });
  if (!firstCall) {
    TCOError::setLastOAuthError(0, kOpenApiErrorOpenFailed);
    return false;
  }
  // The next login replaces a pending one, which ends now: its reply can no longer be told apart.
  endPendingLogin();
  if (!openQQWithCommand(0, std::nullopt, *request)) {
    TCOError::setLastOAuthError(0, kOpenApiErrorOpenFailed);
    return false;
  }
  state().loginDelegate = HeldLoginDelegate(delegate, routes->facadeLoginDelegate());
  return true;
}

bool OpenApi::hasPendingLogin() {
  LW_DCHECK_MAIN_THREAD();
  const State& s = state();
  return s.loginToken && AnswerWaits::isWaiting(kClientLoginWait, *s.loginToken);
}

void OpenApi::dropPendingLogin() {
  LW_DCHECK_MAIN_THREAD();
  State& s = state();
  s.loginDelegate.reset();
  s.loginToken.reset();
}

void OpenApi::endPendingLogin() {
  LW_DCHECK_MAIN_THREAD();
  State& s = state();
  HeldLoginDelegate held = std::exchange(s.loginDelegate, {});
  const bool pending = std::exchange(s.loginToken, std::nullopt).has_value();
  endLoginWait();
  if (auto delegate = held.lock(); pending && delegate) delegate->rezevazDidNotLogin(false);
}

void OpenApi::endLoginIfItsWaitEnded() {
  LW_DCHECK_MAIN_THREAD();
  State& s = state();
  if (!s.loginToken || AnswerWaits::isWaiting(kClientLoginWait, *s.loginToken)) return;
  HeldLoginDelegate held = std::exchange(s.loginDelegate, {});
  s.loginToken.reset();
  // The user came back from the client without logging in there.
  if (auto delegate = held.lock()) delegate->rezevazDidNotLogin(true);
}

// ---- Replies

bool OpenApi::handleOpenURL(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  return RezevazURLRouter::handleOpenURL(url);
}

bool OpenApi::canHandleOpenURL(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  return RezevazURLRouter::canHandleOpenURL(url);
}

namespace {

// A QZone client's answer (any command but the login's) under `command`, on the road of `general`.
bool takeQZoneReply(const std::string& command, bool general) {
  // Only the answer to the command sent and still awaited, on the road it went.
  auto awaited = awaitedCommand();
  if (!awaited || awaited->command != command || awaited->general != general) return false;
  const std::string place = awaited->place;
  // The kit's own record still there as written: the client has not answered, another app opened this.
  if (holdsOwnRecord(general, place)) return false;
  // Only an answer that left its record on the request's own place ends the wait: a reply URL with
  // nothing there (another app's) leaves the wait for the client's real answer.
  auto reply = general ? OpenApi::getDictionaryFromGeneralPasteBoard(place)
                       : OpenApi::getDictionaryFromPasteBoard(place);
  if (!reply) return false;
  // Taken once: the wait ends before the delegate hears (it may send the next command).
  AnswerWaits::end(kQZoneCommandWait);
  auto response = unarchiveResponse(reply->valueForKey("response_data"));
  if (!response) return true;
  // Command 1 answers as the story; a name reaches the delegate by it; any other number, nobody.
  if (command == "1")
    deliverNamedReply("SendStory", response);
  else if (command != base::format("%lld", base::Value(command).longLongValue()))
    deliverNamedReply(command, response);
  return true;
}

}  // namespace

bool OpenApi::processMessage(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  State& s = state();
  auto parsed = base::URL::parse(url);
  if (!parsed || s.ownScheme.empty() || parsed->scheme() != s.ownScheme) return false;
  const auto components = pathComponents(parsed->path());
  if (components.size() != 3) return RezevazURLRouter::routeToFacade(url);
  const std::string& command = components[2];
  const bool general = stringFor(*dictionaryByParseUrlFromSeparator(url, "?"), "generalpastboard") == "1";
  if (command != "0") return takeQZoneReply(command, general);
  // A login reply no living wait takes is not read: it would take a grant planted for another login
  // (one the user left, one of another app). Taken once: the wait ends before anything is read.
  const auto login = awaitedLogin();
  if (!login || !takesLoginReply(*login) || !AnswerWaits::take(kClientLoginWait)) return false;
  const std::string& place = login->place;
  // The QZone command waiting on the same place is the kit's own, never a grant.
  const bool ownCommand = holdsQZoneCommand(general, place);
  std::shared_ptr<base::Dictionary> reply;
  if (general) {
    if (!ownCommand) reply = getDictionaryFromGeneralPasteBoard(place);
  } else {
    if (!ownCommand) reply = getDictionaryFromPasteBoard(place);
    if (!reply) reply = base::Dictionary::create({{"user_cancelled", "YES"}});
  }
  setRezevazAuthorizeState(RezevazAuthorizeIdle);
  takeLoginReply(reply);
  return true;
}

void OpenApi::resetForTesting() {
  LW_DCHECK_MAIN_THREAD();
  gState.reset();
  RezevazURLRouter::resetForTesting();
}

void OpenApi::setPendingLoginForTesting(const std::shared_ptr<RezevazLoginDelegate>& delegate) {
  LW_DCHECK_MAIN_THREAD();
  State& s = state();
  auto routes = RezevazURLRouter::routes();
  s.loginDelegate = HeldLoginDelegate(delegate, routes ? routes->facadeLoginDelegate() : nullptr);
  s.loginToken = AnswerWaits::begin(
      kClientLoginWait, kAnswerWaitLifetime, std::nullopt, AnswerWaits::Ends::OnReturnToTheApp,
      base::Value(base::Dictionary::create(
          {{"general", true}, {"place", getGeneralPastboardNameKey()}, {"digest", ""}})));
  s.writtenLoginToken = s.loginToken;
}
