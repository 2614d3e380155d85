#pragma once
// qzoneclient::QZoneClient: the QZone client app on the headless phone, as the QQ login kit's
// message transport meets it. Installed at a version (1 to 5) it answers every probe scheme from its
// version down ("mqzoneopensdkapiV2" at 5 ... "mqzone" at 1), and, unless told otherwise, the kit
// message scheme "rezevazapi.qzone.reqContent".
//
// It sends the app requests as the client does: a keyed archive of a "RezevazApiReq" record (written
// with its own record class, so a field can carry any value and a class any name) on the general
// pasteboard under the MD5 text of its bundle identifier, and the app opened with
// "<scheme>://kRezevaReqContent/kRezevazReqContent?kPastboardName=…&kPastboardType=…".
//
// It reads the app's answers ("rezevazapi.qzone.reqContent://kRezevaReqContent/kRezevazRespContent?
// …") with a reader of its own (the platform's property-list reader and the archive's UIDs, not the
// kit's classes), keeps the archive's bytes and clears the item.
//
// It takes the app's social commands ("mqzoneopensdkapi://qzapp/<app scheme>/<key>/<command>?
// generalpastboard=1|0", commands "AppInvitation", "AppChallenge" and "AppGiftRequest"): it reads the
// command's parameters from where the URL says (the general pasteboard under <key>, or the named
// pasteboard <key> under "qzappDataType"), keeps them, and answers as chosen (setCommandAnswer): a
// dictionary whose "response_data" is the keyed archive of an "APIResponse" record, put in the same
// place, and the app opened with "<app scheme>://qzapp/response/<command>?generalpastboard=1|0". With
// the answer None it takes the command and answers nothing (the user went back by hand). A command it
// cannot read (nothing, or no dictionary, where the URL says) it answers as failed.
//
// Main thread only. One client per process: install() replaces an installed one.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/keyed_archive.h"

namespace qzoneclient {

inline constexpr const char* kBundleId = "com.loopback.qzone";
inline constexpr const char* kKitScheme = "rezevazapi.qzone.reqContent";

// The probe schemes of a version, highest first; none outside 1 to 5.
std::vector<std::string> schemesFor(int version, bool takesKitMessages = true);

// An archived object as the client writes it: any class name and chain, fields in order.
class Record : public base::Archivable {
 public:
  Record(std::string cls, std::vector<std::pair<std::string, base::Value>> fields,
         std::vector<std::string> chain = {});
  std::string className() const override { return cls_; }
  std::vector<std::string> classHierarchy() const override;
  void encodeWithCoder(base::KeyedArchiver& coder) const override;

 private:
  std::string cls_;
  std::vector<std::string> chain_;
  std::vector<std::pair<std::string, base::Value>> fields_;
};

// A request record with the seven fields; the messages go into "arrMessage".
std::shared_ptr<Record> request(int64_t seq, std::vector<base::Value> messages = {}, int64_t platform = 1,
                                const std::string& appId = "1104528960");
// A text message record ("RezevazTextMessageObjV1", version 0).
std::shared_ptr<Record> textMessage(const std::string& text);
// The keyed archive of a record under the root key "object".
base::Data archive(const std::shared_ptr<Record>& record);

// One answer the app sent back, as read from its archive.
struct Answer {
  std::string url;
  base::Data archive;     // the bytes found on the pasteboard
  std::string rootClass;  // "RezevazApiResp" for a good answer
  int64_t retCode = 0;
  std::optional<std::string> retMsg;
  int64_t seq = 0, platform = 0;
  std::optional<std::string> appId;
  std::vector<std::string> messageClasses;  // of the answered request's messages
  std::vector<std::string> texts;           // their "sText" values, where they have one
  std::string problem;                      // why the answer could not be read; empty when it could
};

// The answer the client gives to a social command: success (retCode 0, detailRetCode 0), cancel
// (retCode 1, detailRetCode 2), fail (retCode 1, detailRetCode 12), or none at all.
enum class CommandAnswer { Success, Cancel, Fail, None };
// The client's name of an answer ("success", "cancel", "fail", "none"), and back (none for others).
std::string commandAnswerName(CommandAnswer answer);
std::optional<CommandAnswer> commandAnswerNamed(const std::string& name);

// One social command the client took.
struct Command {
  std::string url;
  std::string appScheme;
  std::string name;  // "AppInvitation", ...
  bool generalPasteboard = false;
  std::shared_ptr<base::Dictionary> params;    // null when nothing could be read
  CommandAnswer answer = CommandAnswer::None;  // as given; Fail when nothing could be read
};

class QZoneClient {
 public:
  static std::shared_ptr<QZoneClient> install(int version, bool takesKitMessages = true,
                                              bool refusesOpen = false);
  static void uninstall();
  static std::shared_ptr<QZoneClient> installed();

  int version() const { return version_; }
  const std::vector<std::string>& received() const { return received_; }
  const std::vector<Answer>& answers() const { return answers_; }
  const std::vector<Command>& commands() const { return commands_; }
  void setCommandAnswer(CommandAnswer answer) { commandAnswer_ = answer; }

  // The pasteboard type the client writes under.
  static std::string pasteboardType();
  // Puts `data` on the general pasteboard under `type` and opens the app's request URL; false when
  // no app answers `appScheme`.
  bool sendRequestData(const std::string& appScheme, const base::Data& data, const std::string& type);
  bool sendRequest(const std::string& appScheme, const std::shared_ptr<Record>& request) {
    return sendRequestData(appScheme, archive(request), pasteboardType());
  }

  // Reads an answer archive as the client does (public for tests).
  static Answer read(const base::Data& archive);
  // What the installed client does with an opened URL.
  void handle(const std::string& url);
  // One line for the phone runner's report.
  static std::string describe(const Answer& answer);

 private:
  int version_ = 0;
  std::vector<std::string> received_;
  std::vector<Answer> answers_;
  std::vector<Command> commands_;
  CommandAnswer commandAnswer_ = CommandAnswer::Success;

  void takeCommand(const std::string& url);
};

}  // namespace qzoneclient
