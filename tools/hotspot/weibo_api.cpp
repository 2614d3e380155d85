/*
 * Stands in for the Weibo open API. handle() claims the /2/ paths and the two oauth2 token paths
 * and authenticates each call by an unrevoked access token, or for renewal a known refresh token,
 * plus an oauth_sign over it. It passes accepted calls to serve(), which reads and changes the
 * shared users, follow edges and statuses. Tokens, follows, statuses and the call log all live
 * under mu_, which handle() holds for the whole call, so serve() and userJSON() read them without
 * locking again. Every claimed call, refused or not, is recorded with its problem.
 */
#include "tools/hotspot/weibo_api.h"

#include "platform/base/format.h"
#include "platform/base/hex.h"
#include "platform/base/log.h"
#include "platform/base/strings.h"
#include "platform/security/digest.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "tools/hotspot/multipart.h"

namespace hotspot {

// The URL the authorisation ends on, always for the loopback user, with code and token
// query-escaped and expires_in the fixed lifetime.
std::string weiboTokenCloseAddress(const std::string& code, const std::string& token) {
  return base::format("%s?code=%@&uid=%@&access_token=%@&expires_in=%lld", kWeiboCloseAddress,
                      base::percentEscapeForQuery(code), kWeiboLoopbackUid,
                      base::percentEscapeForQuery(token), static_cast<long long>(WeiboApi::kTokenLifetime));
}

namespace {

// API errors are HTTP 400 with a JSON body carrying the text and the numeric code, e.g.
// {"error":"invalid_grant","error_code":21325}.
HttpResponse error(const char* text, int code) {
  return HttpResponse::json(400, base::format(R"({"error":"%s","error_code":%d})", text, code));
}

// A value that cannot be serialised is answered as "{}" with 200.
HttpResponse jsonOf(const base::Value& v) {
  return HttpResponse::json(200, JSONCodecSerializing::JSONString(v).value_or("{}"));
}

std::string md5Hex(const std::string& s) {
  return base::hexEncode(security::md5(s));
}

}  // namespace

// Three known users. The loopback user and its friend follow each other, so each starts with one
// follower and one friend; the stranger follows nobody and has no followers.
WeiboApi::WeiboApi(Config config) : config_(std::move(config)) {
  screenNames_ = {{kWeiboLoopbackUid, "环回用户"},
                  {kWeiboLoopbackFriendUid, "loopback_friend"},
                  {kWeiboLoopbackStrangerUid, "loopback_stranger"}};
  follows_ = {{kWeiboLoopbackUid, kWeiboLoopbackFriendUid}, {kWeiboLoopbackFriendUid, kWeiboLoopbackUid}};
}

std::string WeiboApi::sign(const std::string& aid, const std::string& token, const std::string& appKey,
                           const std::string& salt, const std::string& timestamp) {
  // An MD5 hex digest has 32 characters, so substr(26) keeps its last 6. One check character is
  // appended: the last hex digit of the MD5 of those 6 followed by their first 4, giving 7
  // characters. For example, a tail "abcdef" is followed by the last digit of
  // md5Hex("abcdefabcd").
  const std::string tail = md5Hex(aid + token + appKey + salt + timestamp).substr(26);
  return tail + md5Hex(tail + tail.substr(0, 4)).back();
}

WeiboApi::TokenPair WeiboApi::issueToken(const std::string& uid) {
  std::lock_guard lock(mu_);
  // Each issued pair takes the next serial, shared with renewal, so tokens never repeat: uid 123
  // with serial 5 gives "2.00Loopback123Access5" and "2.00Loopback123Refresh5".
  ++serial_;
  TokenPair pair{base::format("2.00Loopback%sAccess%u", uid, serial_),
                 base::format("2.00Loopback%sRefresh%u", uid, serial_), uid, kTokenLifetime};
  // An access token maps to its uid and refresh token, and the refresh token maps back to its
  // access token for renewal.
  tokens_[pair.accessToken] = Token{uid, pair.refreshToken, false};
  refreshTokens_[pair.refreshToken] = pair.accessToken;
  return pair;
}

bool WeiboApi::isTokenValid(const std::string& accessToken) const {
  std::lock_guard lock(mu_);
  auto it = tokens_.find(accessToken);
  return it != tokens_.end() && !it->second.revoked;
}

std::vector<WeiboApi::Call> WeiboApi::calls() const {
  std::lock_guard lock(mu_);
  return calls_.all();
}

std::vector<WeiboApi::Status> WeiboApi::statuses() const {
  std::lock_guard lock(mu_);
  return statuses_;
}

bool WeiboApi::follows(const std::string& source, const std::string& target) const {
  std::lock_guard lock(mu_);
  return follows_.count({source, target}) > 0;
}

std::optional<std::string> WeiboApi::userOfToken(const std::string& accessToken) const {
  std::lock_guard lock(mu_);
  auto it = tokens_.find(accessToken);
  if (it == tokens_.end() || it->second.revoked) return std::nullopt;
  return it->second.uid;
}

std::optional<std::string> WeiboApi::screenName(const std::string& uid) const {
  std::lock_guard lock(mu_);
  auto it = screenNames_.find(uid);
  if (it == screenNames_.end()) return std::nullopt;
  return it->second;
}

void WeiboApi::follow(const std::string& source, const std::string& target) {
  std::lock_guard lock(mu_);
  follows_.insert({source, target});
}

void WeiboApi::recordShare(const std::string& uid, const std::string& text, const std::string& picture) {
  std::lock_guard lock(mu_);
  // Status ids continue from 4000000 by count and are shared with statuses posted through the API:
  // the third status is 4000002.
  statuses_.push_back(
      Status{base::format("%u", 4000000 + static_cast<unsigned>(statuses_.size())), uid, text, picture, ""});
}

// Reads the maps without the lock, since its callers here hold mu_. An unknown uid gives nil,
// which callers turn into the 20003 error. The counts are derived from the follow edges and
// statuses on each call.
base::Value WeiboApi::userJSON(const std::string& uid) const {
  auto it = screenNames_.find(uid);
  if (it == screenNames_.end()) return base::Value();
  size_t followers = 0, friends = 0;
  for (const auto& [s, t] : follows_) {
    if (t == uid) ++followers;
    if (s == uid) ++friends;
  }
  size_t statuses = 0;
  for (const auto& s : statuses_) statuses += s.uid == uid;
  return base::Value(base::Dictionary::create({
      {"id", base::Value(std::stoll(uid))},
      {"idstr", base::Value(uid)},
      {"screen_name", base::Value(it->second)},
      {"name", base::Value(it->second)},
      {"location", base::Value("环回")},
      {"followers_count", base::Value(static_cast<long long>(followers))},
      {"friends_count", base::Value(static_cast<long long>(friends))},
      {"statuses_count", base::Value(static_cast<long long>(statuses))},
      {"verified", base::Value(uid == kWeiboLoopbackFriendUid)},
      {"lang", base::Value("zh-cn")},
  }));
}

// Empty when the call is signed right. A missing oauth_sign or oauth_timestamp gives "unsigned",
// and a missing aid signs as the empty string.
std::string WeiboApi::checkSign(const FormFields& fields, const std::string& token) const {
  auto given = field(fields, "oauth_sign");
  auto stamp = field(fields, "oauth_timestamp");
  if (!given || !stamp) return "unsigned";
  if (*given != sign(field(fields, "aid").value_or(""), token, config_.appKey, config_.salt, *stamp))
    return "bad oauth_sign";
  return {};
}

bool WeiboApi::handle(const HttpRequest& request, HttpResponse* response) {
  std::string path = request.path;
  // False leaves the request to another handler, and nothing is recorded for it.
  if (path.rfind("/2/", 0) != 0 && path != "/oauth2/access_token" && path != "/oauth2/revokeoauth2")
    return false;
  Call call{request.method, path, parseForm(request.query), {}, {}};
  // Multipart parts join the query's fields. Parts with a filename become files; other parts only
  // fill names the query lacks, so a query field wins over a body field of the same name.
  if (auto boundary = multipartBoundary(request.header("Content-Type").value_or("")))
    if (auto parts = parseMultipart(request.body, *boundary))
      for (auto& part : *parts) {
        if (part.filename)
          call.files.emplace_back(part.name, part.body);
        else if (!field(call.fields, part.name))
          call.fields.emplace_back(part.name, part.body);
      }
  // Held to the end, so validation, serve() and recording see one consistent set of tokens.
  std::lock_guard lock(mu_);
  std::string uid;
  HttpResponse answer;
  if (path == "/oauth2/access_token") {
    const std::string refresh = field(call.fields, "refresh_token").value_or("");
    auto known = refreshTokens_.find(refresh);
    // Renewal needs grant_type refresh_token, the app key as client_id, a known refresh token, and
    // a signature made with the refresh token in place of an access token.
    if (field(call.fields, "grant_type") != "refresh_token" ||
        field(call.fields, "client_id") != config_.appKey)
      call.problem = "bad renewal";
    else if (known == refreshTokens_.end())
      call.problem = "unknown refresh token";
    else
      call.problem = checkSign(call.fields, refresh);
    if (call.problem.empty()) {
      // Renewal revokes the old access token and forgets its refresh token, so replaying that
      // refresh token fails as unknown. The new pair keeps the uid and takes the next serial.
      Token old = tokens_[known->second];
      tokens_[known->second].revoked = true;
      refreshTokens_.erase(known);
      ++serial_;
      TokenPair pair{base::format("2.00Loopback%sAccess%u", old.uid, serial_),
                     base::format("2.00Loopback%sRefresh%u", old.uid, serial_), old.uid, kTokenLifetime};
      tokens_[pair.accessToken] = Token{old.uid, pair.refreshToken, false};
      refreshTokens_[pair.refreshToken] = pair.accessToken;
      answer = HttpResponse::json(
          200, base::format(R"({"access_token":"%@","expires_in":%lld,"refresh_token":"%@","uid":"%@"})",
                            pair.accessToken, static_cast<long long>(pair.expiresIn), pair.refreshToken,
                            pair.uid));
    } else {
      answer = error("invalid_grant", 21325);
    }
  } else {
    const std::string token = field(call.fields, "access_token").value_or("");
    auto known = tokens_.find(token);
    // Unknown and revoked tokens alike are answered 21332; a wrong or missing signature is
    // answered 21335.
    if (known == tokens_.end() || known->second.revoked)
      call.problem = "invalid token";
    else
      call.problem = checkSign(call.fields, token);
    if (call.problem.empty()) {
      answer = serve(call, known->second.uid);
      // The revocation is answered first and the token revoked after, so it succeeds once and any
      // later call with that token fails as invalid.
      if (path == "/oauth2/revokeoauth2") known->second.revoked = true;
    } else {
      answer = call.problem == "invalid token" ? error("invalid_access_token", 21332)
                                               : error("invalid_signature", 21335);
    }
  }
  if (!call.problem.empty()) base::logf(base::LogLevel::Info, "weibo api refused %@: %@", path, call.problem);
  // Refused calls are recorded too, with the problem that refused them.
  calls_.add(std::move(call), requestBytes(request));
  *response = std::move(answer);
  return true;
}

HttpResponse WeiboApi::serve(Call& call, const std::string& me) {
  const std::string& path = call.path;
  // Sets the problem when the field is absent or empty but still returns what it found, so callers
  // test call.problem.
  auto need = [&](const char* name) -> std::optional<std::string> {
    auto v = field(call.fields, name);
    if (!v || v->empty()) call.problem = base::format("missing %s", name);
    return v;
  };
  auto userOr404 = [&](const std::string& uid) {
    base::Value user = userJSON(uid);
    if (user.isNil()) {
      call.problem = "no such user";
      return error("User does not exists!", 20003);
    }
    return jsonOf(user);
  };
  // With following set, lists the targets of edges from uid (its friends); otherwise lists the
  // sources of edges to uid (its followers). Entries are numeric ids or full users. With the
  // starting edges, the loopback user's friends are its friend alone, with total_number 1.
  auto listOf = [&](const std::string& uid, bool following, bool idsOnly) {
    auto list = base::Array::create();
    for (const auto& [s, t] : follows_) {
      const std::string& other = following ? t : s;
      if ((following ? s : t) != uid) continue;
      list->addObject(idsOnly ? base::Value(std::stoll(other)) : userJSON(other));
    }
    const size_t n = list->count();
    return jsonOf(
        base::Value(base::Dictionary::create({{idsOnly ? "ids" : "users", base::Value(list)},
                                              {"total_number", base::Value(static_cast<long long>(n))}})));
  };

  // Reached only with a valid token; handle() revokes the token after this answer.
  if (path == "/oauth2/revokeoauth2") return HttpResponse::json(200, R"({"result":"true"})");
  if (path == "/2/users/show.json") {
    auto uid = need("uid");
    return call.problem.empty() ? userOr404(*uid) : error("miss required parameter (uid)", 10016);
  }
  const bool friends = path == "/2/friendships/friends.json" || path == "/2/friendships/friends/ids.json";
  const bool followers =
      path == "/2/friendships/followers.json" || path == "/2/friendships/followers/ids.json";
  if (friends || followers) {
    // The uid defaults to the caller's own.
    const std::string uid = field(call.fields, "uid").value_or(me);
    return listOf(uid, friends, path.find("/ids.json") != std::string::npos);
  }
  if (path == "/2/friendships/show.json") {
    auto target = need("target_id");
    const std::string source = field(call.fields, "source_id").value_or(me);
    if (!call.problem.empty()) return error("miss required parameter (target_id)", 10016);
    // Each side reports whether it follows the other and whether it is followed by it.
    auto side = [&](const std::string& a, const std::string& b) {
      base::Value user = userJSON(a);
      return base::Value(base::Dictionary::create({
          {"id", base::Value(std::stoll(a))},
          {"screen_name", user["screen_name"]},
          {"following", base::Value(follows_.count({a, b}) > 0)},
          {"followed_by", base::Value(follows_.count({b, a}) > 0)},
      }));
    };
    // userOr404 with the empty uid, which is no known user, yields the 20003 error when the source
    // or target is unknown.
    if (userJSON(*target).isNil() || userJSON(source).isNil()) return userOr404("");
    return jsonOf(base::Value(
        base::Dictionary::create({{"source", side(source, *target)}, {"target", side(*target, source)}})));
  }
  if (path == "/2/friendships/create.json" || path == "/2/friendships/destroy.json") {
    auto uid = need("uid");
    if (!call.problem.empty()) return error("miss required parameter (uid)", 10016);
    if (userJSON(*uid).isNil()) return userOr404(*uid);
    // Creating an existing edge or destroying an absent one changes nothing. The answer is the
    // target user, with counts that already include the change.
    if (path == "/2/friendships/create.json")
      follows_.insert({me, *uid});
    else
      follows_.erase({me, *uid});
    return userOr404(*uid);
  }
  const bool update = path == "/2/statuses/update.json", upload = path == "/2/statuses/upload.json",
             urlText = path == "/2/statuses/upload_url_text.json", repost = path == "/2/statuses/repost.json";
  if (update || upload || urlText || repost) {
    // The id is taken before any check, but the status is stored only after every check passes, so
    // a refused post uses no id.
    Status status{base::format("%u", 4000000 + static_cast<unsigned>(statuses_.size())), me,
                  field(call.fields, "status").value_or(""), "", field(call.fields, "url").value_or("")};
    // A repost needs an id but no text, while the others need text. An upload also needs a pic
    // file part, and upload_url_text needs url, which is kept as pictureUrl.
    if (repost && !need("id")) return error("miss required parameter (id)", 10016);
    if (!repost && status.text.empty()) {
      call.problem = "missing status";
      return error("miss required parameter (status)", 10016);
    }
    auto picture = field(call.files, "pic");
    if (upload && !picture) {
      call.problem = "missing pic";
      return error("miss required parameter (pic)", 10016);
    }
    if (urlText && status.pictureUrl.empty()) {
      call.problem = "missing url";
      return error("miss required parameter (url)", 10016);
    }
    // Only an upload keeps the picture bytes.
    if (upload) status.picture = *picture;
    statuses_.push_back(status);
    return jsonOf(base::Value(base::Dictionary::create({{"id", base::Value(std::stoll(status.id))},
                                                        {"idstr", base::Value(status.id)},
                                                        {"text", base::Value(status.text)},
                                                        {"user", userJSON(me)}})));
  }
  if (path == "/2/statuses/user_timeline/ids.json") {
    const std::string uid = field(call.fields, "uid").value_or(me);
    auto ids = base::Array::create();
    // Ids as strings, oldest first, for the given uid or by default the caller.
    for (const auto& s : statuses_)
      if (s.uid == uid) ids->addObject(base::Value(s.id));
    return jsonOf(base::Value(base::Dictionary::create({{"statuses", base::Value(ids)}})));
  }
  if (path == "/2/messages/invite.json") {
    auto uid = need("uid");
    auto data = need("data");
    if (!call.problem.empty()) return error("miss required parameter", 10016);
    // data must parse as a JSON object; an array or a string is refused with 10008.
    if (!JSONCodecDeserializing::objectFromJSONString(*data).isDictionary()) {
      call.problem = "data is no JSON object";
      return error("invalid data", 10008);
    }
    if (userJSON(*uid).isNil()) return userOr404(*uid);
    return jsonOf(
        base::Value(base::Dictionary::create({{"sender", userJSON(me)}, {"recipient", userJSON(*uid)}})));
  }
  // Any other claimed path is still recorded, with the problem "unknown path".
  call.problem = "unknown path";
  return error("request api not found!", 10020);
}

}  // namespace hotspot
