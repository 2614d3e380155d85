/*
 * Builds the kit's calls to the Weibo open, upload and mobile APIs on top of WBHttpRequest. Most
 * public functions name a path, a method and their own parameters and hand them to call(), which
 * copies the caller's otherProperties, adds the token and the own parameters only when given, and
 * passes them to start(). start() sends through the completion form of
 * WBHttpRequest::requestWithURL, which completes and signs the parameters, and wraps the handler
 * so convertResult turns the reply into WeiboUser objects where the call asks for it. The share,
 * invitation and renew calls build their parameters themselves. The log-out and invite-friend
 * calls use the delegate style and the token form instead.
 */
#include "src/WeiboSDK/network/WBOpenAPI.h"

#include <initializer_list>
#include <utility>

#include "platform/base/sequence_checker.h"
#include "platform/base/url.h"
#include "platform/net/cookie_store.h"
#include "src/WeiboSDK/core/WBSDKJSONCodec.h"
#include "src/WeiboSDK/core/WBSDKKitState.h"
#include "src/WeiboSDK/core/WBSettingKeys.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/WeiboSDK/network/WBSDKHosts.h"
#include "src/WeiboSDK/network/WeiboUser.h"

namespace WBOpenAPI {

namespace {

using Own = std::initializer_list<std::pair<const char*, base::Value>>;

// A missing Text becomes the nil Value, which setIfGiven skips, so an absent argument sends no key
// at all rather than an empty value.
base::Value text(const Text& t) {
  return t ? base::Value(*t) : base::Value();
}

// A nil value leaves the dictionary untouched, so an absent argument keeps whatever
// otherProperties already held under that key.
void setIfGiven(base::Dictionary& params, const char* key, const base::Value& value) {
  if (!value.isNil()) params.setObject(value, base::Value(key));
}

// The common steps: other properties, the token, the own parameters; then the request whose handler
// converts the reply before the caller sees it.
RequestPtr start(const std::string& url, const char* method, Params params, Conversion conversion,
                 base::OperationQueue* queue, Handler handler) {
  // The lambda captures the conversion by value and takes the handler by move. With no handler the
  // reply is still converted nowhere and simply dropped. The conversion also runs on a failed
  // request: User and UserList then give nil, and Invitation gives a dictionary that is at least
  // empty.
  return WBHttpRequest::requestWithURL(
      url, method, std::move(params), queue,
      [conversion, handler = std::move(handler)](WBHttpRequest& request, const base::Value& result,
                                                 const base::ErrorPtr& error) {
        if (handler) handler(request, convertResult(conversion, result), error);
      });
}

// The token and then the own parameters are written after the copied otherProperties, so for the
// same key they are the later writes.
RequestPtr call(const char* path, const char* method, Own own, Conversion conversion, CallArgs args) {
  // The copy keeps the caller's otherProperties unchanged when keys are added for this request.
  auto params = args.otherProperties ? args.otherProperties->mutableCopy() : base::Dictionary::create();
  setIfGiven(*params, "access_token", text(args.accessToken));
  for (const auto& [key, value] : own) setIfGiven(*params, key, value);
  return start(WBSDKHosts::urlFor(kWeiboOpenApiURLSetting, path), method, params, conversion, args.queue,
               std::move(args.handler));
}

// An empty result from userWithDictionary becomes nil, so callers can test isNil instead of
// checking the pointer.
base::Value userOrNil(const base::Value& v) {
  auto user = WeiboUser::userWithDictionary(v);
  return user ? base::Value(std::static_pointer_cast<base::Object>(user)) : base::Value();
}

}  // namespace

// A reply that is not a dictionary gives an empty dictionary. Otherwise every key of the reply is
// copied, and "users" is replaced by the WeiboUser objects made from its elements. For example, a
// "users" array of three elements, one of which makes no user, yields two users alongside the
// other keys as sent.
base::Value parseWeiboUserFromResponseDict(const base::Value& reply) {
  auto out = base::Dictionary::create();
  const base::Dictionary* d = reply.dictionary();
  if (!d) return base::Value(out);
  out = d->mutableCopy();
  auto users = base::Array::create();
  if (const base::Array* list = reply["users"].array()) {
    // Only users go into the list: an element that makes no user is left out.
    for (size_t i = 0; i < list->count(); ++i)
      if (auto user = userOrNil(list->objectAtIndex(i)); !user.isNil()) users->addObject(user);
  }
  // "users" is set even when the reply had none or it was not an array, so the result always
  // carries an array, possibly empty, under that key.
  out->setObject(base::Value(users), base::Value("users"));
  return base::Value(out);
}

base::Value convertResult(Conversion conversion, const base::Value& reply) {
  switch (conversion) {
    case Conversion::AsIs:
      return reply;
    case Conversion::User:
      // Any non-dictionary reply, including the nil of a failed request, yields nil rather than
      // passing through.
      return reply.isDictionary() ? userOrNil(reply) : base::Value();
    case Conversion::UserList:
      return reply.isDictionary() ? parseWeiboUserFromResponseDict(reply) : base::Value();
    case Conversion::Invitation: {
      // The reply's keys are copied, and "sender" and "recipient" are replaced only where they
      // make a user. A key that makes none keeps its raw value from the copy.
      auto out = reply.isDictionary() ? reply.dictionary()->mutableCopy() : base::Dictionary::create();
      for (const char* key : {"sender", "recipient"})
        if (auto user = userOrNil(reply[key]); !user.isNil()) out->setObject(user, base::Value(key));
      return base::Value(out);
    }
  }
  // Reached only for a value outside the enumerators. The reply then goes back unchanged.
  return reply;
}

// Each game call sends only "uid" besides the token and otherProperties, and passes the reply
// through as it is.
RequestPtr addGameObject(const Text& uid, CallArgs args) {
  return call("2/proxy/darwin/graph/game/object/add.json", "POST", {{"uid", text(uid)}}, Conversion::AsIs,
              std::move(args));
}
RequestPtr addGameAchievementObject(const Text& uid, CallArgs args) {
  return call("2/proxy/darwin/graph/game/achievement/add.json", "POST", {{"uid", text(uid)}},
              Conversion::AsIs, std::move(args));
}
RequestPtr addGameAchievementGain(const Text& uid, CallArgs args) {
  return call("2/proxy/darwin/graph/game/achievement/gain/add.json", "POST", {{"uid", text(uid)}},
              Conversion::AsIs, std::move(args));
}
RequestPtr addGameScoreGain(const Text& uid, CallArgs args) {
  return call("2/proxy/darwin/graph/game/score/add.json", "POST", {{"uid", text(uid)}}, Conversion::AsIs,
              std::move(args));
}
RequestPtr requestForGameScore(const Text& uid, CallArgs args) {
  return call("2/proxy/darwin/graph/game/score/read_player.json", "GET", {{"uid", text(uid)}},
              Conversion::AsIs, std::move(args));
}
RequestPtr requestForFriendsGameScore(const Text& uid, CallArgs args) {
  return call("2/proxy/darwin/graph/game/score/read_player_friends.json", "GET", {{"uid", text(uid)}},
              Conversion::AsIs, std::move(args));
}
RequestPtr requestForGameAchievementGain(const Text& uid, CallArgs args) {
  return call("2/proxy/darwin/graph/game/achievement/user_gain.json", "GET", {{"uid", text(uid)}},
              Conversion::AsIs, std::move(args));
}

// The repost sends the status under "id" and the repost text under "status". Either is left out
// when absent.
RequestPtr requestForRepostAStatus(const Text& statusID, const Text& repostText, CallArgs args) {
  return call("2/statuses/repost.json", "POST", {{"id", text(statusID)}, {"status", text(repostText)}},
              Conversion::AsIs, std::move(args));
}
RequestPtr requestForStatusIDsFromCurrentUser(const Text& uid, CallArgs args) {
  return call("2/statuses/user_timeline/ids.json", "GET", {{"uid", text(uid)}}, Conversion::AsIs,
              std::move(args));
}

// The endpoint is chosen by the later steps overriding the earlier ones. Text alone goes to
// update.json. A pictureUrl switches to upload_url_text.json with "url". Image data switches to
// the upload host's upload.json with "pic". When both a pictureUrl and image data are given,
// upload.json wins, yet the "url" parameter stays in the parameters.
RequestPtr requestForShareAStatus(const Text& statusText, const std::shared_ptr<WBImageObject>& picture,
                                  const Text& pictureUrl, CallArgs args) {
  auto params = args.otherProperties ? args.otherProperties->mutableCopy() : base::Dictionary::create();
  std::string url = WBSDKHosts::urlFor(kWeiboOpenApiURLSetting, "2/statuses/update.json");
  if (pictureUrl) {
    url = WBSDKHosts::urlFor(kWeiboOpenApiURLSetting, "2/statuses/upload_url_text.json");
    params->setObject(base::Value(*pictureUrl), base::Value("url"));
  }
  // A picture object without imageData is ignored, leaving whichever endpoint was chosen before.
  if (picture && picture->imageData) {
    url = WBSDKHosts::urlFor(kWeiboUploadApiURLSetting, "2/statuses/upload.json");
    // A base::Data value is a file parameter, so this POST goes out as a multipart body.
    params->setObject(base::Value(*picture->imageData), base::Value("pic"));
  }
  // Set after the endpoint choice, and after otherProperties, which was copied first. The same
  // order as call() is kept here because the URL differs per case.
  setIfGiven(*params, "access_token", text(args.accessToken));
  setIfGiven(*params, "status", text(statusText));
  return start(url, "POST", params, Conversion::AsIs, args.queue, std::move(args.handler));
}

// The full list calls convert the reply with UserList; the calls that return only IDs keep the
// reply as it is.
RequestPtr requestForFriendsListOfUser(const Text& uid, CallArgs args) {
  return call("2/friendships/friends.json", "GET", {{"uid", text(uid)}}, Conversion::UserList,
              std::move(args));
}
RequestPtr requestForFriendsUserIDListOfUser(const Text& uid, CallArgs args) {
  return call("2/friendships/friends/ids.json", "GET", {{"uid", text(uid)}}, Conversion::AsIs,
              std::move(args));
}
RequestPtr requestForCommonFriendsListBetweenUser(const Text& uid, const Text& suid, CallArgs args) {
  return call("2/friendships/friends/in_common.json", "GET", {{"uid", text(uid)}, {"suid", text(suid)}},
              Conversion::UserList, std::move(args));
}
RequestPtr requestForBilateralFriendsListOfUser(const Text& uid, CallArgs args) {
  return call("2/friendships/friends/bilateral.json", "GET", {{"uid", text(uid)}}, Conversion::UserList,
              std::move(args));
}
RequestPtr requestForFollowersListOfUser(const Text& uid, CallArgs args) {
  return call("2/friendships/followers.json", "GET", {{"uid", text(uid)}}, Conversion::UserList,
              std::move(args));
}
RequestPtr requestForFollowersUserIDListOfUser(const Text& uid, CallArgs args) {
  return call("2/friendships/followers/ids.json", "GET", {{"uid", text(uid)}}, Conversion::AsIs,
              std::move(args));
}
RequestPtr requestForActiveFollowersListOfUser(const Text& uid, CallArgs args) {
  return call("2/friendships/followers/active.json", "GET", {{"uid", text(uid)}}, Conversion::UserList,
              std::move(args));
}
RequestPtr requestForBilateralFollowersListOfUser(const Text& uid, CallArgs args) {
  return call("2/friendships/friends_chain/followers.json", "GET", {{"uid", text(uid)}}, Conversion::UserList,
              std::move(args));
}
RequestPtr requestForFriendshipDetailBetweenTargetUser(const Text& targetID, const Text& sourceID,
                                                       CallArgs args) {
  return call("2/friendships/show.json", "GET",
              {{"target_id", text(targetID)}, {"source_id", text(sourceID)}}, Conversion::AsIs,
              std::move(args));
}
// Follow and unfollow turn the reply object itself into one WeiboUser, or nil when it makes none.
RequestPtr requestForFollowAUser(const Text& uid, CallArgs args) {
  return call("2/friendships/create.json", "POST", {{"uid", text(uid)}}, Conversion::User, std::move(args));
}
RequestPtr requestForCancelFollowAUser(const Text& uid, CallArgs args) {
  return call("2/friendships/destroy.json", "POST", {{"uid", text(uid)}}, Conversion::User, std::move(args));
}
RequestPtr requestForRemoveFollowerUser(const Text& uid, CallArgs args) {
  return call("2/friendships/followers/destroy.json", "POST", {{"uid", text(uid)}}, Conversion::UserList,
              std::move(args));
}
RequestPtr requestForUserProfile(const Text& uid, CallArgs args) {
  return call("2/users/show.json", "GET", {{"uid", text(uid)}}, Conversion::User, std::move(args));
}

// No otherProperties are taken here. The invitation's text, link and logo are serialised into one
// JSON string under "data". When serialisation yields nothing, "{}" is sent instead.
RequestPtr requestForInviteBilateralFriend(const Text& uid, const Text& accessToken, const Text& inviteText,
                                           const Text& inviteUrl, const Text& inviteLogoUrl,
                                           base::OperationQueue* queue, Handler handler) {
  auto params = base::Dictionary::create();
  setIfGiven(*params, "access_token", text(accessToken));
  setIfGiven(*params, "uid", text(uid));
  auto data = base::Dictionary::create();
  setIfGiven(*data, "text", text(inviteText));
  setIfGiven(*data, "url", text(inviteUrl));
  setIfGiven(*data, "invite_logo", text(inviteLogoUrl));
  params->setObject(
      base::Value(WBSDKJSONCodecSerializing::weibosdk_WBSDKJSONString(base::Value(data)).value_or("{}")),
      base::Value("data"));
  return start(WBSDKHosts::urlFor(kWeiboMobileApiURLSetting, kInvitePath), "POST", params,
               Conversion::Invitation, queue, std::move(handler));
}

// Without a refresh token no request is made: nullptr comes back and the handler is never called.
// Because the parameters carry "refresh_token", completeAndSign signs with it when an app key is
// registered.
RequestPtr requestForRenewAccessTokenWithRefreshToken(const Text& refreshToken, base::OperationQueue* queue,
                                                      Handler handler) {
  if (!refreshToken) return nullptr;
  auto params = base::Dictionary::create();
  params->setObject(base::Value(*refreshToken), base::Value("refresh_token"));
  // "client_id" is sent only when the kit has a registered app key.
  if (auto appKey = WBSDKKitState::registeredAppKey())
    params->setObject(base::Value(*appKey), base::Value("client_id"));
  params->setObject(base::Value("refresh_token"), base::Value("grant_type"));
  return start(WBSDKHosts::urlFor(kWeiboOpenApiURLSetting, kRenewPath), "POST", params, Conversion::AsIs,
               queue, std::move(handler));
}

// Cookies are cleared first for the authorize page, the comment and follow widgets and the share
// page. A URL that does not parse is skipped. Then the revoke request goes out in the delegate
// style with no parameters of its own. Its pointer is not kept, since a running request keeps
// itself alive.
void logOutWithToken(const Text& token, std::weak_ptr<WBHttpRequestDelegate> delegate, std::string tag) {
  auto& store = net::CookieStore::shared();
  for (auto [setting, path] : {std::pair{kWeiboAuthorizeWebURLSetting, kAuthorizePagePath},
                               {kWeiboWidgetWebURLSetting, kCommentWidgetPath},
                               {kWeiboWidgetWebURLSetting, kFollowWidgetPath},
                               {kWeiboShareWebURLSetting, kSharePagePath}}) {
    auto url = base::URL::parse(WBSDKHosts::urlFor(setting, path));
    if (!url) continue;
    // Every cookie the store returns for the page URL is deleted, not only the "SUB" cookie.
    for (const auto& cookie : store.cookiesForURL(*url)) store.deleteCookie(cookie);
  }
  WBHttpRequest::requestWithAccessToken(token, WBSDKHosts::urlFor(kWeiboOpenApiURLSetting, kRevokePath),
                                        "GET", nullptr, std::move(delegate), std::move(tag));
}

// Unlike requestForInviteBilateralFriend, "data" is sent as the caller's text, unchanged. The
// token goes through the non-guest token form, so it becomes the "access_token" parameter.
void inviteFriend(const Text& data, const Text& uid, const Text& token,
                  std::weak_ptr<WBHttpRequestDelegate> delegate, std::string tag) {
  auto params = base::Dictionary::create();
  setIfGiven(*params, "uid", text(uid));
  setIfGiven(*params, "data", text(data));
  WBHttpRequest::requestWithAccessToken(token, WBSDKHosts::urlFor(kWeiboMobileApiURLSetting, kInvitePath),
                                        "POST", params, std::move(delegate), std::move(tag));
}

}  // namespace WBOpenAPI

void WeiboSDK::logOutWithToken(const std::optional<std::string>& token,
                               std::weak_ptr<WBHttpRequestDelegate> delegate, std::string tag) {
  // WBHttpRequest and its delegate calls belong to the main thread, so the public entry points
  // assert it before starting anything.
  LW_DCHECK_MAIN_THREAD();
  WBOpenAPI::logOutWithToken(token, std::move(delegate), std::move(tag));
}

void WeiboSDK::inviteFriend(const std::optional<std::string>& data, const std::optional<std::string>& uid,
                            const std::optional<std::string>& token,
                            std::weak_ptr<WBHttpRequestDelegate> delegate, std::string tag) {
  LW_DCHECK_MAIN_THREAD();
  WBOpenAPI::inviteFriend(data, uid, token, std::move(delegate), std::move(tag));
}
