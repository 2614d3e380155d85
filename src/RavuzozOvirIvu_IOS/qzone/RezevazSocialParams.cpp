/*
 * Builds the parameter dictionaries of the social actions and picks each action's form, window
 * title and client command. The story copies the caller's dictionary and then writes its own keys
 * over it. The invitation, challenge and gift start from the session's page entries (pageStart) or
 * client entries (clientStart) and append their own, so entries keep the order of these lists. A
 * missing text becomes "". Only the user-written texts are trimmed (desc, msg, sendmsg, and the
 * story's title, summary and description); receivers, URLs, types and sources pass as given.
 */
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazSocialParams.h"

#include "platform/base/format.h"
#include "src/QQServices/URLTools.h"

namespace {

// A present text passes untrimmed; a missing one becomes the empty string.
std::string text(const RezevazText& t) {
  return t.value_or("");
}
// A missing text is replaced by "" before URLExtend::trim runs.
std::string trimmed(const RezevazText& t) {
  return URLExtend::trim(t.value_or(""));
}

using Entries = std::vector<std::pair<base::Value, base::Value>>;

std::shared_ptr<base::Dictionary> make(Entries entries) {
  return base::Dictionary::create(std::move(entries), true);
}

// The session's entries of the page form, after "iface" and "platform".
Entries pageStart(const char* iface, const RezevazSocialSession& s) {
  return {{"iface", iface},     {"platform", "iosqz"},           {"oauth_consumer_key", s.appId},
          {"openid", s.openId}, {"access_token", s.accessToken}, {"encrytoken", s.encrytoken}};
}

// The session's entries of the client form.
Entries clientStart(const RezevazSocialSession& s) {
  return {{"appid", s.appId},
          {"hopenid", s.openId},
          {"keytype", "0x80"},
          {"keystr", s.accessToken},
          {"platform", "iosqz"}};
}

// Appends in order, so the action's entries follow the session's; no name is checked against those
// already present.
void add(Entries& e, Entries more) {
  for (auto& kv : more) e.push_back(std::move(kv));
}

}  // namespace

RezevazSocialForm RezevazSocialParams::formFor(RezevazSocialAction action, int32_t qzoneVersion) {
  // Example: a challenge with qzoneVersion 3 goes to the page and with 4 to the client; any value
  // below 4, 0 or negative included, selects the page, and the story takes the page for every
  // version.
  if (action == RezevazSocialAction::Story || qzoneVersion < 4) return RezevazSocialForm::Page;
  return RezevazSocialForm::Client;
}

std::string RezevazSocialParams::command(RezevazSocialAction action) {
  switch (action) {
    case RezevazSocialAction::Story:
      return "";
    case RezevazSocialAction::Invitation:
      return "AppInvitation";
    case RezevazSocialAction::Challenge:
      return "AppChallenge";
    case RezevazSocialAction::Gift:
      return "AppGiftRequest";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "";
}

std::string RezevazSocialParams::windowTitle(RezevazSocialAction action, const RezevazText& type) {
  switch (action) {
    case RezevazSocialAction::Story:
      return "分享";
    case RezevazSocialAction::Invitation:
      return "应用邀请";
    case RezevazSocialAction::Challenge:
      // The optional is compared as a whole: a missing type or any text other than "pk", "brag"
      // included, gives the second title.
      return type == "pk" ? "发送挑战" : "向TA炫耀";
    case RezevazSocialAction::Gift:
      // A missing type or any text other than "request" gives the second title.
      return type == "request" ? "请求礼物" : "赠送礼物";
  }
  return "";
}

std::shared_ptr<base::Dictionary> RezevazSocialParams::story(const RezevazSocialSession& s,
                                                             const base::Dictionary& params,
                                                             const std::vector<base::Value>& friendList) {
  auto d = base::Dictionary::create();
  // Copies each entry except the string key "userData"; the callback returns true so enumeration
  // goes on to the end.
  params.enumerate([&](const base::Value& key, const base::Value& value) {
    if (!(key.isString() && key.str() == "userData")) d->setObject(value, key);
    return true;
  });
  // Set after the copy, so it takes the place of any "source" the caller passed.
  d->setObject(base::Value("4"), base::Value("source"));
  for (const char* key : {"title", "summary", "description"}) {
    const base::Value& v = params.valueForKey(key);
    // Only string values are trimmed and written back; a non-string title, summary or description
    // stays as copied.
    if (v.isString()) d->setObject(base::Value(URLExtend::trim(v.str())), base::Value(key));
  }
  std::string receivers;
  // Joins the string entries with commas and skips the rest: ["a", 5, "b"] gives "a,b", and an
  // empty list gives "".
  for (const auto& f : friendList) {
    if (!f.isString()) continue;
    if (!receivers.empty()) receivers += ",";
    receivers += f.str();
  }
  // Written after the copy, so these keys take the place of caller entries of the same name, e.g.
  // a caller "receiver" gives way to the joined list.
  for (auto& [key, value] : Entries{{"iface", "SendStory"},
                                    {"platform", "iosqz"},
                                    {"access_token", s.accessToken},
                                    {"keytype", "21"},
                                    {"openid", s.openId},
                                    {"oauth_consumer_key", s.appId},
                                    {"receiver", receivers}}) {
    d->setObject(value, key);
  }
  return d;
}

std::shared_ptr<base::Dictionary> RezevazSocialParams::invitation(const RezevazSocialSession& s,
                                                                  RezevazSocialForm form,
                                                                  const RezevazText& desc,
                                                                  const RezevazText& imageURL,
                                                                  const RezevazText& source) {
  // The page form sends the source as "source"; the client form sends it as "app_custom", next to
  // the session under clientStart's names.
  if (form == RezevazSocialForm::Page) {
    Entries e = pageStart("AppInvitation", s);
    add(e, {{"desc", trimmed(desc)}, {"picurl", text(imageURL)}, {"source", text(source)}});
    return make(std::move(e));
  }
  Entries e = clientStart(s);
  add(e, {{"desc", trimmed(desc)}, {"picurl", text(imageURL)}, {"app_custom", text(source)}});
  return make(std::move(e));
}

bool RezevazSocialParams::challengeValid(const RezevazText& receiver, const RezevazText& type) {
  // Example: receiver "123" with type "brag" is valid; a missing or empty receiver, or a missing
  // type, is not. The receiver is not trimmed, so " " passes.
  return receiver && !receiver->empty() && (type == "pk" || type == "brag");
}

std::shared_ptr<base::Dictionary> RezevazSocialParams::challenge(
    const RezevazSocialSession& s, RezevazSocialForm form, const RezevazText& receiver,
    const RezevazText& type, const RezevazText& imageURL, const RezevazText& message,
    const RezevazText& source) {
  if (form == RezevazSocialForm::Page) {
    Entries e = pageStart("AppChallenge", s);
    add(e, {{"receiver", text(receiver)},
            {"type", text(type)},
            {"img", text(imageURL)},
            {"msg", trimmed(message)},
            {"source", text(source)}});
    return make(std::move(e));
  }
  Entries e = clientStart(s);
  add(e, {{"receiver", text(receiver)},
          {"typeid", type == "pk" ? "53" : "52"},
          {"picurl", text(imageURL)},
          {"sendmsg", trimmed(message)},
          {"app_custom", text(source)}});
  return make(std::move(e));
}

bool RezevazSocialParams::giftValid(const RezevazText& type) {
  // Compared as an optional, so a missing type is invalid.
  return type == "request" || type == "freegift";
}

std::shared_ptr<base::Dictionary> RezevazSocialParams::gift(
    const RezevazSocialSession& s, RezevazSocialForm form, const RezevazText& receiver,
    const RezevazText& exclude, const RezevazText& specified, int32_t only, const RezevazText& type,
    const RezevazText& title, const RezevazText& message, const RezevazText& imageURL,
    const RezevazText& source) {
  // Formatted once for both forms: only = 3 gives "3", and -1 gives "-1".
  const std::string onlyText = base::format("%d", only);
  if (form == RezevazSocialForm::Page) {
    Entries e = pageStart("AppGiftRequest", s);
    add(e, {{"receiver", text(receiver)},
            {"type", text(type)},
            {"title", text(title)},
            {"img", text(imageURL)},
            {"msg", trimmed(message)},
            {"source", text(source)},
            {"exclude", text(exclude)},
            {"specified", text(specified)},
            {"only", onlyText}});
    return make(std::move(e));
  }
  Entries e = clientStart(s);
  add(e, {{"receiver", text(receiver)},
          {"typeid", type == "request" ? "50" : "1"},
          {"title", text(title)},
          {"picurl", text(imageURL)},
          {"sendmsg", trimmed(message)},
          {"app_custom", text(source)},
          {"exclude", text(exclude)},
          {"specified", text(specified)},
          {"only", onlyText}});
  return make(std::move(e));
}
