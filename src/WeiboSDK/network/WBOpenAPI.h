#pragma once
// The Weibo Open API calls the kit offers on top of WBHttpRequest: game scores and achievements,
// status updates and reposts, friendships and user profiles, an invitation message and the renewal of
// an access token. Each builds its parameters, starts a completion-style request (which adds "aid",
// "oauth_timestamp" and "oauth_sign"), converts the decoded reply (users where the call returns users)
// and hands (request, converted result, error) to the caller's handler on the given queue (the main
// queue when none). Every call answers the started request.
//
// Common rule: parameters are a mutable copy of `otherProperties`, then "access_token" (when a token is
// given), then the call's own parameters, each when given (an own parameter replaces an entry of the
// same name). Paths are relative to the configured servers (WBSettingKeys.h): the Open API host for
// every call but the share with picture bytes (the upload host) and the invitation (the mobile host).
//
// The log-out and invitation entries of the kit facade (WeiboSDK::logOutWithToken, inviteFriend) are
// here too; they use the delegate style and keep nothing.

#include <memory>
#include <optional>
#include <string>

#include "platform/base/collections.h"
#include "platform/base/operation_queue.h"
#include "platform/base/value.h"
#include "src/WeiboSDK/core/WBMessageObject.h"
#include "src/WeiboSDK/network/WBHttpRequest.h"

namespace WBOpenAPI {

using Text = std::optional<std::string>;
using Params = WBHttpRequest::Params;
using Handler = WBHttpRequest::CompletionHandler;
using RequestPtr = std::shared_ptr<WBHttpRequest>;

// The token, further parameters, queue and handler every call ends with.
struct CallArgs {
  Text accessToken;
  Params otherProperties;
  base::OperationQueue* queue = nullptr;
  Handler handler;
};

// How a call turns the decoded reply into its result.
enum class Conversion { AsIs, User, UserList, Invitation };
base::Value convertResult(Conversion conversion, const base::Value& reply);
// The user-list conversion of a dictionary reply; an empty mutable dictionary for anything else.
base::Value parseWeiboUserFromResponseDict(const base::Value& reply);

// Game.
RequestPtr addGameObject(const Text& uid, CallArgs args);
RequestPtr addGameAchievementObject(const Text& uid, CallArgs args);
RequestPtr addGameAchievementGain(const Text& uid, CallArgs args);
RequestPtr addGameScoreGain(const Text& uid, CallArgs args);
RequestPtr requestForGameScore(const Text& uid, CallArgs args);
RequestPtr requestForFriendsGameScore(const Text& uid, CallArgs args);
RequestPtr requestForGameAchievementGain(const Text& uid, CallArgs args);

// Statuses.
RequestPtr requestForRepostAStatus(const Text& statusID, const Text& repostText, CallArgs args);
RequestPtr requestForStatusIDsFromCurrentUser(const Text& uid, CallArgs args);
// Picture bytes (the image object's data) go to the upload host as "pic" and win over a picture URL,
// whose "url" then stays in the request; a URL alone goes to "2/statuses/upload_url_text.json".
RequestPtr requestForShareAStatus(const Text& text, const std::shared_ptr<WBImageObject>& picture,
                                  const Text& pictureUrl, CallArgs args);

// Friendships and users.
RequestPtr requestForFriendsListOfUser(const Text& uid, CallArgs args);
RequestPtr requestForFriendsUserIDListOfUser(const Text& uid, CallArgs args);
RequestPtr requestForCommonFriendsListBetweenUser(const Text& uid, const Text& suid, CallArgs args);
RequestPtr requestForBilateralFriendsListOfUser(const Text& uid, CallArgs args);
RequestPtr requestForFollowersListOfUser(const Text& uid, CallArgs args);
RequestPtr requestForFollowersUserIDListOfUser(const Text& uid, CallArgs args);
RequestPtr requestForActiveFollowersListOfUser(const Text& uid, CallArgs args);
RequestPtr requestForBilateralFollowersListOfUser(const Text& uid, CallArgs args);
RequestPtr requestForFriendshipDetailBetweenTargetUser(const Text& targetID, const Text& sourceID,
                                                       CallArgs args);
RequestPtr requestForFollowAUser(const Text& uid, CallArgs args);
RequestPtr requestForCancelFollowAUser(const Text& uid, CallArgs args);
RequestPtr requestForRemoveFollowerUser(const Text& uid, CallArgs args);
RequestPtr requestForUserProfile(const Text& uid, CallArgs args);
// "uid" and "access_token" when given, "data" the JSON text of {"text","url","invite_logo"} (each when
// given; "{}" without any); on the mobile host; the invitation conversion.
RequestPtr requestForInviteBilateralFriend(const Text& uid, const Text& accessToken, const Text& inviteText,
                                           const Text& inviteUrl, const Text& inviteLogoUrl,
                                           base::OperationQueue* queue, Handler handler);

// Token renewal: none (and no request) without a refresh token.
RequestPtr requestForRenewAccessTokenWithRefreshToken(const Text& refreshToken, base::OperationQueue* queue,
                                                      Handler handler);

// The facade's delegate-style entries. Log-out first deletes every cookie of the authorisation, comment
// widget, follow widget and share pages, then revokes the token.
void logOutWithToken(const Text& token, std::weak_ptr<WBHttpRequestDelegate> delegate, std::string tag);
void inviteFriend(const Text& data, const Text& uid, const Text& token,
                  std::weak_ptr<WBHttpRequestDelegate> delegate, std::string tag);

// Paths of the calls, as the servers see them.
inline constexpr const char* kRevokePath = "oauth2/revokeoauth2";
inline constexpr const char* kRenewPath = "oauth2/access_token";
inline constexpr const char* kInvitePath = "2/messages/invite.json";
// The kit's web pages whose cookies log-out deletes.
inline constexpr const char* kAuthorizePagePath = "oauth2/authorize";
inline constexpr const char* kCommentWidgetPath = "distribution/socail_comments_sdk.php";
inline constexpr const char* kFollowWidgetPath = "relationship/followsdk.php";
inline constexpr const char* kSharePagePath = "share/mobilesdk.php";

}  // namespace WBOpenAPI
