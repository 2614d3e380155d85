#include "tools/qzone_client/qzone_client.h"

#include <algorithm>
#include <set>

#include "platform/base/format.h"
#include "platform/base/hex.h"
#include "platform/base/plist.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "platform/device/installed_apps.h"
#include "platform/device/pasteboard.h"
#include "platform/security/digest.h"

namespace qzoneclient {

namespace {

// Set by install(), peeked by installed() and reset by uninstall().
constinit base::SharedInstance<QZoneClient> gClient{base::SharedScope::kPlatform};

// The ladder in version order; schemesFor walks it downward, so version 3 gives
// "mqzoneopensdkapi", "mqzoneopensdk", "mqzone".
constexpr const char* kLadder[] = {"mqzone", "mqzoneopensdk", "mqzoneopensdkapi", "mqzoneopensdkapi19",
                                   "mqzoneopensdkapiV2"};

// The archive's objects, resolved by UID as any keyed-archive reader does.
class Objects {
 public:
  // The table is null when the archive has no "$objects" array; every UID then resolves to the
  // empty value.
  explicit Objects(const base::Array* table) : table_(table) {}
  // A value that is not a UID is returned as is, so inline values and references read alike; a UID
  // past the table yields a shared empty value that is never freed, so the reference stays valid.
  const base::Value& get(const base::Value& ref) const {
    static const auto& none = *new const base::Value();
    auto uid = ref.as<base::PlistUID>();
    if (!uid) return ref;
    if (!table_ || uid->value() >= table_->count()) return none;
    return table_->objectAtIndex(static_cast<size_t>(uid->value()));
  }
  // Gives "" when "$class" is absent or its record has no string "$classname"; read() takes "" to
  // mean there is no root object.
  std::string classOf(const base::Value& record) const {
    const base::Value& cls = get(record["$class"]);
    return cls["$classname"].isString() ? cls["$classname"].str() : std::string();
  }

 private:
  const base::Array* table_;
};

// The query value of `key` in a URL text, as written.
std::string queryValue(const std::string& url, const std::string& key) {
  // Values come back as written, not unescaped; an unparsable URL counts as having an empty query,
  // which gives "".
  auto parsed = base::URL::parse(url);
  const std::string query = parsed ? parsed->query().value_or("") : "";
  size_t start = 0;
  // The `<=` visits a trailing empty piece, and start moves past the end once the last piece is
  // read: "a=1&generalpastboard=1" returns "1" for "generalpastboard".
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string part = query.substr(start, end - start);
    if (part.rfind(key + "=", 0) == 0) return part.substr(key.size() + 1);
    start = end + 1;
  }
  return {};
}

}  // namespace

std::vector<std::string> schemesFor(int version, bool takesKitMessages) {
  std::vector<std::string> schemes;
  // A version outside 1..5 gives no schemes at all, not even the kit scheme.
  if (version < 1 || version > 5) return schemes;
  for (int v = version; v >= 1; --v) schemes.emplace_back(kLadder[v - 1]);
  if (takesKitMessages) schemes.emplace_back(kKitScheme);
  return schemes;
}

Record::Record(std::string cls, std::vector<std::pair<std::string, base::Value>> fields,
               std::vector<std::string> chain)
    : cls_(std::move(cls)), chain_(std::move(chain)), fields_(std::move(fields)) {}

std::vector<std::string> Record::classHierarchy() const {
  LW_DCHECK_MAIN_THREAD();
  // An explicit chain wins; otherwise the class sits directly on "NSObject".
  if (!chain_.empty()) return chain_;
  return {cls_, "NSObject"};
}

void Record::encodeWithCoder(base::KeyedArchiver& coder) const {
  LW_DCHECK_MAIN_THREAD();
  // Fields are encoded in their vector order under their own keys.
  for (const auto& [key, value] : fields_) coder.encodeObject(value, key);
}

std::shared_ptr<Record> request(int64_t seq, std::vector<base::Value> messages, int64_t platform,
                                const std::string& appId) {
  // The message type and SDK version are fixed at 1; only the sequence, platform, messages and app
  // id vary.
  return std::make_shared<Record>(
      "RezevazApiReq", std::vector<std::pair<std::string, base::Value>>{
                           {"nMessageType", base::Value(static_cast<long long>(1))},
                           {"nPlatform", base::Value(static_cast<long long>(platform))},
                           {"nSdkVersion", base::Value(static_cast<long long>(1))},
                           {"nSeq", base::Value(static_cast<long long>(seq))},
                           {"arrMessage", base::Value(base::Array::create(std::move(messages), false))},
                           {"sAppID", base::Value(appId)},
                           {"description", base::Value("来自空间的请求")},
                       });
}

std::shared_ptr<Record> textMessage(const std::string& text) {
  return std::make_shared<Record>(
      "RezevazTextMessageObjV1",
      std::vector<std::pair<std::string, base::Value>>{
          {"nVersion", base::Value(static_cast<long long>(0))},
          {"sName", base::Value("text")},
          {"sText", base::Value(text)},
      },
      std::vector<std::string>{"RezevazTextMessageObjV1", "RezevazBaseMessageObj", "NSObject"});
}

base::Data archive(const std::shared_ptr<Record>& record) {
  // The root goes under "object", the key read() looks up in "$top"; a failed archive gives empty
  // data.
  return base::KeyedArchiver::archivedDataWithRootObject(base::Value(record), "object")
      .value_or(base::Data());
}

std::shared_ptr<QZoneClient> QZoneClient::install(int version, bool takesKitMessages, bool refusesOpen) {
  LW_DCHECK_MAIN_THREAD();
  auto client = std::make_shared<QZoneClient>();
  client->version_ = version;
  // The handler keeps only a weak reference, so the registration does not keep the client alive,
  // and URLs arriving after it is gone are dropped.
  std::weak_ptr<QZoneClient> weak = client;
  device::InstalledApps::App app{kBundleId, schemesFor(version, takesKitMessages),
                                 [weak](const std::string& url, const std::string&) {
                                   if (auto c = weak.lock()) c->handle(url);
                                 }};
  app.refusesOpen = refusesOpen;
  device::InstalledApps::shared().install(std::move(app));
  gClient.set(client);
  return client;
}

void QZoneClient::uninstall() {
  LW_DCHECK_MAIN_THREAD();
  device::InstalledApps::shared().uninstall(kBundleId);
  gClient.reset();
}

std::shared_ptr<QZoneClient> QZoneClient::installed() {
  LW_DCHECK_MAIN_THREAD();
  return gClient.peek();
}

std::string QZoneClient::pasteboardType() {
  LW_DCHECK_MAIN_THREAD();
  // The hex-coded MD5 digest of kBundleId, so every call gives the same type.
  return base::hexEncode(security::md5(kBundleId));
}

bool QZoneClient::sendRequestData(const std::string& appScheme, const base::Data& data,
                                  const std::string& type) {
  LW_DCHECK_MAIN_THREAD();
  auto board = device::Pasteboard::general();
  // The data lands on the general pasteboard first, since the URL opened next only names the board
  // and type for the app to read.
  board->setData(data, type);
  const std::string url = appScheme +
                          "://kRezevaReqContent/kRezevazReqContent?kPastboardName=" + board->name() +
                          "&kPastboardType=" + type;
  // True when the app took the URL.
  return device::InstalledApps::shared().openURL(url, kBundleId);
}

Answer QZoneClient::read(const base::Data& data) {
  LW_DCHECK_MAIN_THREAD();
  Answer a;
  // The raw data is kept even when it cannot be decoded.
  a.archive = data;
  auto parsed = base::plist::read(data);
  if (!parsed) {
    a.problem = "not a property list";
    return a;
  }
  const base::Value& top = *parsed;
  Objects objects(top["$objects"].array());
  const base::Value& root = objects.get(top["$top"]["object"]);
  a.rootClass = objects.classOf(root);
  if (a.rootClass.empty()) {
    a.problem = "no root object under \"object\"";
    return a;
  }
  // Missing fields are not treated as errors; absent strings stay empty and the numbers are
  // whatever longLongValue gives.
  a.retCode = objects.get(root["nRetCode"]).longLongValue();
  const base::Value& msg = objects.get(root["sRetMsg"]);
  if (msg.isString()) a.retMsg = msg.str();
  const base::Value& req = objects.get(root["objReq"]);
  a.seq = objects.get(req["nSeq"]).longLongValue();
  a.platform = objects.get(req["nPlatform"]).longLongValue();
  const base::Value& appId = objects.get(req["sAppID"]);
  if (appId.isString()) a.appId = appId.str();
  const base::Value& list = objects.get(req["arrMessage"]);
  // A message without a string "sText" adds its class but no text, so `texts` can be shorter than
  // `messageClasses`.
  if (const base::Array* refs = list["NS.objects"].array()) {
    for (size_t i = 0; i < refs->count(); ++i) {
      const base::Value& m = objects.get(refs->objectAtIndex(i));
      a.messageClasses.push_back(objects.classOf(m));
      const base::Value& text = objects.get(m["sText"]);
      if (text.isString()) a.texts.push_back(text.str());
    }
  }
  return a;
}

std::string commandAnswerName(CommandAnswer answer) {
  switch (answer) {
    case CommandAnswer::Success:
      return "success";
    case CommandAnswer::Cancel:
      return "cancel";
    case CommandAnswer::Fail:
      return "fail";
    case CommandAnswer::None:
      return "none";
  }
  return "none";
}

std::optional<CommandAnswer> commandAnswerNamed(const std::string& name) {
  for (auto a : {CommandAnswer::Success, CommandAnswer::Cancel, CommandAnswer::Fail, CommandAnswer::None})
    if (commandAnswerName(a) == name) return a;
  return std::nullopt;
}

void QZoneClient::takeCommand(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  auto parsed = base::URL::parse(url);
  if (!parsed) return;
  // "/<app scheme>/<key>/<command>", each piece as written.
  std::vector<std::string> parts;
  // Empty pieces are dropped, so the leading slash or a doubled one still leaves three parts.
  for (const auto& piece : base::componentsSeparatedByString(parsed->path(), "/"))
    if (!piece.empty()) parts.push_back(piece);
  if (parts.size() != 3) return;
  static const auto& kCommands =
      *new const std::vector<std::string>{"AppInvitation", "AppChallenge", "AppGiftRequest"};
  // Any other command is ignored and not recorded.
  if (std::find(kCommands.begin(), kCommands.end(), parts[2]) == kCommands.end()) return;
  Command c;
  c.url = url;
  c.appScheme = parts[0];
  c.name = parts[2];
  c.generalPasteboard = queryValue(url, "generalpastboard") == "1";
  c.answer = commandAnswer_;
  // On the general pasteboard the key is the type; otherwise it names the board, read under
  // "qzappDataType". A key that fails to unescape is used as written.
  const std::string key = base::percentUnescape(parts[1]).value_or(parts[1]);
  std::shared_ptr<device::Pasteboard> board =
      c.generalPasteboard ? device::Pasteboard::general() : device::Pasteboard::withName(key, false);
  const std::string type = c.generalPasteboard ? key : std::string("qzappDataType");
  if (board) {
    if (auto data = board->dataForType(type)) {
      base::UnarchiveLimits limits;
      // Only property-list values are decoded; a root that is not a dictionary leaves `params`
      // unset.
      limits.allowedClasses = std::set<std::string>{};
      const base::Value read = base::KeyedUnarchiver::unarchiveObjectWithData(*data, limits);
      if (const base::Dictionary* d = read.dictionary()) c.params = d->copy();
    }
  }
  // Nothing readable where the URL says: the client answers that it failed, whatever the user was to do.
  if (!c.params && c.answer != CommandAnswer::None) c.answer = CommandAnswer::Fail;
  // Recorded before answering, so unanswered commands still appear.
  commands_.push_back(c);
  // With no board there is nowhere to leave the answer, so none is sent.
  if (c.answer == CommandAnswer::None || !board) return;
  const bool success = c.answer == CommandAnswer::Success;
  // Success gives detail 0 and retCode 0; Cancel gives detail 2 and retCode 1; Fail gives detail
  // 12 and retCode 1, with "ret" in jsonResponse equal to the detail.
  const long long detail = success ? 0 : (c.answer == CommandAnswer::Cancel ? 2 : 12);
  auto response = std::make_shared<Record>(
      "APIResponse",
      std::vector<std::pair<std::string, base::Value>>{
          {"detailRetCode", base::Value(detail)},
          {"retCode", base::Value(static_cast<long long>(success ? 0 : 1))},
          {"seq", base::Value(static_cast<long long>(0))},
          {"jsonResponse", base::Value(base::Dictionary::create({{"ret", base::Value(detail)}}))},
      });
  auto responseData = base::KeyedArchiver::archivedDataWithRootObject(base::Value(response));
  // A failed inner archive is sent as empty data rather than stopping the answer.
  auto answer =
      base::Dictionary::create({{"response_data", base::Value(responseData.value_or(base::Data()))}});
  auto answerData = base::KeyedArchiver::archivedDataWithRootObject(base::Value(answer));
  if (!answerData) return;
  // The answer replaces the request on the same board and type it was read from.
  board->setData(*answerData, type);
  device::InstalledApps::shared().openURL(
      c.appScheme + "://qzapp/response/" + c.name + "?generalpastboard=" + (c.generalPasteboard ? "1" : "0"),
      kBundleId);
}

void QZoneClient::handle(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  received_.push_back(url);
  // Command URLs are taken before the kit check; a URL matching neither is only recorded.
  if (url.rfind("mqzoneopensdkapi://qzapp/", 0) == 0) return takeCommand(url);
  const std::string prefix = std::string(kKitScheme) + "://kRezevaReqContent/kRezevazRespContent";
  if (url.rfind(prefix, 0) != 0) return;
  const std::string type = queryValue(url, "kPastboardType");
  auto board = device::Pasteboard::general();
  auto data = board->dataForType(type);
  Answer a = data ? read(*data) : Answer{};
  if (!data) a.problem = "nothing on the general pasteboard under " + type;
  // The type is cleared once read, so the same response is not read twice.
  if (data) board->setValue(base::Value(), type);
  a.url = url;
  answers_.push_back(std::move(a));
}

std::string QZoneClient::describe(const Answer& a) {
  LW_DCHECK_MAIN_THREAD();
  // A problem outranks the decoded fields, which may be partly filled.
  if (!a.problem.empty()) return "QZone answer unreadable: " + a.problem;
  return base::format("QZone answer to request %lld: code %lld, %zu message(s)", a.seq, a.retCode,
                      a.messageClasses.size());
}

}  // namespace qzoneclient
