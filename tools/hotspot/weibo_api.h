#pragma once
// hotspot::WeiboApi: the Weibo Open API calls the world serves next to the install-id fetch, over a
// small store of users, statuses, friendships and tokens (all in memory):
//
//   GET  /2/users/show.json                  the user "uid"
//   GET  /2/friendships/friends.json         {"users":[...],"total_number":n} of whom "uid" follows
//   GET  /2/friendships/followers.json       the same of who follows "uid"
//   GET  /2/friendships/friends/ids.json     {"ids":[...]}; /2/friendships/followers/ids.json alike
//   GET  /2/friendships/show.json            {"source":{...,"following","followed_by"},"target":{...}}
//   POST /2/friendships/create.json          the token's user follows "uid"; answers that user
//   POST /2/friendships/destroy.json         and stops following
//   POST /2/statuses/update.json             a new status "status"; /2/statuses/upload.json also takes
//                                            the file part "pic", /2/statuses/upload_url_text.json "url"
//   POST /2/statuses/repost.json             a repost of status "id"
//   GET  /2/statuses/user_timeline/ids.json  {"statuses":[ids]} of "uid"
//   POST /2/messages/invite.json             {"sender":{user},"recipient":{user}} for "uid" and "data"
//   POST /oauth2/access_token                grant_type=refresh_token: a new token pair
//   GET  /oauth2/revokeoauth2                revokes the token: {"result":"true"}
//
// Every call with a token must be signed: "oauth_sign" is checked against the world's own computation
// over "aid", the token ("refresh_token" over "access_token"), the app key, the salt and
// "oauth_timestamp". A call with a bad or missing sign, an unknown or revoked token, or a
// missing parameter is answered {"error":...,"error_code":...} (21332 invalid token, 21335 bad sign,
// 10016 missing parameter, 20003 no such user). Every call is recorded. Thread-safe.

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "tools/hotspot/call_log.h"
#include "tools/hotspot/form.h"
#include "tools/hotspot/http_server.h"

namespace hotspot {

// The store's users: the phone's user, a friend it follows and who follows it back, and a stranger.
inline constexpr const char* kWeiboLoopbackUid = "5001000001";
inline constexpr const char* kWeiboLoopbackFriendUid = "5001000002";
inline constexpr const char* kWeiboLoopbackStrangerUid = "5001000003";

// The address a Weibo page ends on, with its result in the query.
inline constexpr const char* kWeiboCloseAddress = "weiboapp://browser/close";
// The close address of a page that acted for the phone's user with `token`: its status `code`, the
// user and the token.
std::string weiboTokenCloseAddress(const std::string& code, const std::string& token);

class WeiboApi {
 public:
  struct Config {
    std::string appKey, salt;
  };
  struct Call {
    std::string method, path;
    FormFields fields;    // the query's fields, then the text parts of a multipart body, decoded
    FormFields files;     // the file parts: name and bytes
    std::string problem;  // why it was refused; empty when it was served
  };
  struct TokenPair {
    std::string accessToken, refreshToken, uid;
    double expiresIn = 0;
  };
  static constexpr double kTokenLifetime = 157679999;

  explicit WeiboApi(Config config);
  // True when the path is one of the Open API's; `response` then holds the answer.
  bool handle(const HttpRequest& request, HttpResponse* response);

  // A fresh token pair for the user (the authorisation page and tests use it).
  TokenPair issueToken(const std::string& uid);
  bool isTokenValid(const std::string& accessToken) const;
  std::vector<Call> calls() const;
  // The statuses posted, newest last: id, text, picture bytes ("" without), picture URL.
  struct Status {
    std::string id, uid, text, picture, pictureUrl;
  };
  std::vector<Status> statuses() const;
  bool follows(const std::string& source, const std::string& target) const;
  // The follow and comment widgets: the user a live token belongs to, a user's screen name, following.
  std::optional<std::string> userOfToken(const std::string& accessToken) const;
  std::optional<std::string> screenName(const std::string& uid) const;
  void follow(const std::string& source, const std::string& target);
  // A status the share composer posted (its picture reference in place of bytes).
  void recordShare(const std::string& uid, const std::string& text, const std::string& picture);
  // The world's own signature of a call (7 hexadecimal digits).
  static std::string sign(const std::string& aid, const std::string& token, const std::string& appKey,
                          const std::string& salt, const std::string& timestamp);

 private:
  struct Token {
    std::string uid, refreshToken;
    bool revoked = false;
  };
  base::Value userJSON(const std::string& uid) const;
  HttpResponse serve(Call& call, const std::string& uid);
  std::string checkSign(const FormFields& fields, const std::string& token) const;

  const Config config_;
  mutable std::mutex mu_;
  std::map<std::string, std::string> screenNames_;  // uid → screen name
  std::set<std::pair<std::string, std::string>> follows_;
  std::map<std::string, Token> tokens_;               // access token → user
  std::map<std::string, std::string> refreshTokens_;  // refresh token → access token
  std::vector<Status> statuses_;
  CallLog<Call> calls_;
  unsigned serial_ = 0;
};

}  // namespace hotspot
