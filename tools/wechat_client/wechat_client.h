#pragma once
// wechatclient::WeChatClient: the WeChat client app on the headless phone, as the app's WeChat kit
// meets it: an installed app (device::InstalledApps) answering the schemes "weixin" and "wechat", so
// the kit's probes say yes while it is installed and no once it is removed.
//
// What it does with a URL opened in it ("weixin://app/<app id>/<command>"), on the main run loop:
//   sendreq/?          reads the record the kit left for that app id (the general pasteboard's item
//                      "content" from system 7 on, else the pasteboards "wechat_data" and
//                      "wechat_file"), clears it, and checks it as the client does: the app registered
//                      (its entry on "wechat_register", whose bundle identifier, when given, must be the
//                      opener's), the command (1010 media, 1020 text, 1030 authorisation), the scene
//                      (0 chat, 1 moments, 2 favourites; moments take no file, app or emoticon
//                      message), the media object type (2 to 8, with the data it needs) and the
//                      thumbnail (at most 32768 bytes). It answers with a response record (2010, with
//                      the client's language and country) through "<app id>://platformId=wechat":
//                      the next answer's code when the record passed, -3 when it was refused. An
//                      authorisation record is answered like the direct road below.
//   sendresp/?         reads and clears the app's response record; no answer.
//   auth/?scope&state  "<app id>://oauth?code=<code>&state=<state>&lang=..&country=.." on success,
//                      code=authdeny when denied (-4), no code (with "reason") otherwise.
//   pay/?...           checks the payment fields (all present, sign type "SHA1") and answers
//                      "<app id>://pay/?returnKey=<key>&ret=<code>"; a refused payment gets ret=-1.
//   cardpackage/?JSON  answers "<app id>://cardPackage/?errCode=<code>&addCardInfo=<JSON>" with each
//                      card's "card_id", "card_ext" and "is_succ" (1 on success, else 0).
//   openprofile/?, jumptobizwebview/?, the bare client URL, "weixin://" and "wechat://": shown, not
//                      answered.
// Every URL is recorded (received()) with what the client made of it and the answer it opened.
//
// The next answer (setAnswer) is what the user does in the client: success (0), a failure, user
// cancel (-2) or, for an authorisation, a denial (-4); it stays until changed. The client can also
// ask the app (requestFromClient): a GetMessageFromWXReq, a ShowMessageFromWXReq or a
// LaunchFromWXReq record, opened as "<app id>://platformId=wechat".
//
// Main thread only. One client per process: install() replaces an installed one.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "tools/common/held_answers.h"

namespace wechatclient {

inline constexpr const char* kBundleId = "com.loopback.wechat";
inline constexpr const char* kLanguage = "zh_CN";
inline constexpr const char* kCountry = "CN";
// The conversation account the client's requests carry (the app echoes it in its answer).
inline constexpr const char* kClientAccount = "loopback-chat-1";

// The client's own code for a message it refused to send.
inline constexpr int kErrCodeSentFail = -3;

// What the user does with the next request.
struct Answer {
  int errCode = 0;     // 0 success, -1 failure, -2 user cancel, -4 authorisation denied
  std::string errStr;  // the reason sent with a failed authorisation
  static Answer success() { return {}; }
  static Answer failure(std::string why = "操作失败") { return {-1, std::move(why)}; }
  static Answer userCancel() { return {-2, "用户取消"}; }
  static Answer authDenied() { return {-4, "用户拒绝授权"}; }
};

// One URL the client was opened with.
struct Received {
  std::string url;
  std::string source;  // the opening app's bundle identifier
  std::string appId;   // from the client URL, empty for the bare schemes
  // "sendreq", "sendresp", "auth", "pay", "cardpackage", "openprofile", "jumptobizwebview",
  // "launch", or "unknown".
  std::string kind;
  std::map<std::string, std::string> query;  // the direct road's parameters, unescaped
  // The record road: what the record held (zero / empty when absent).
  bool hadRecord = false;
  long command = 0;
  int scene = 0;
  unsigned objectType = 0;
  std::string title, description, mediaUrl, account;
  // A launch: the text on the general pasteboard, which the user may paste in the client.
  std::string pasted;
  size_t thumbBytes = 0, fileBytes = 0;
  // The cards of a card-package request, in order: (card id, ext message).
  std::vector<std::pair<std::string, std::string>> cards;
  bool accepted = false;
  std::string refusal;  // why it was refused, empty when accepted
  std::string reply;    // the URL opened back into the app, empty when none
  bool replyOpened = false;
};

class WeChatClient {
 public:
  // Installs the client (replacing one installed before) and returns it.
  static std::shared_ptr<WeChatClient> install();
  // Removes the installed client; its schemes answer no more.
  static void uninstall();
  // The installed client, null when there is none.
  static std::shared_ptr<WeChatClient> installed();

  void setAnswer(Answer answer) { answer_ = std::move(answer); }
  const Answer& answer() const { return answer_; }
  // The user stays in the client: its answers (records left as ever) are opened in the app only at
  // releaseAnswers(), which returns how many it opened.
  void holdAnswers() { held_.hold(); }
  size_t releaseAnswers() { return held_.release(); }

  const std::vector<Received>& received() const { return received_; }
  void clearReceived() { received_.clear(); }

  // The app's entry on "wechat_register" (a dictionary), nil when it has none.
  static base::Value registrationFor(const std::string& appId);

  enum class Request { GetMessage, ShowMessage, Launch };
  // Asks the app: leaves the request record for the app id and opens the app. `extInfo` goes into a
  // ShowMessageFromWXReq's app-extension object. False when the record could not be stored or no
  // app answers the app id's scheme.
  bool requestFromClient(const std::string& appId, Request request, const std::string& extInfo = "");

  // One line per received URL, for the phone runner's report.
  static std::string describe(const Received& r);

  // What the installed client does with an opened URL (public for tests that drive it directly).
  void handle(const std::string& url, const std::string& source);

 private:
  void handleRecord(Received& r);
  void handleAppResponse(Received& r);
  void handleAuth(Received& r, const std::string& scope, const std::string& state);
  void handlePay(Received& r);
  void handleCards(Received& r, const std::string& text);
  // Why a record is refused, empty when it passes.
  std::string check(const Received& r, const base::Value& record) const;
  // Opens `url` in the app and notes it in `r`.
  void reply(Received& r, const std::string& url);
  // Leaves a response record for the app and opens it.
  void replyWithRecord(Received& r, int errCode);

  Answer answer_;
  tools::HeldAnswers held_;
  std::vector<Received> received_;
  int codes_ = 0;
};

}  // namespace wechatclient
