#pragma once
// WeiboUser: one Weibo user as the Open API returns it in JSON, built from a decoded reply dictionary;
// and WeiboSDKTypeCastUtl, which reads a dictionary entry as text or as a truth value whatever JSON type
// the server used. Counts, times and types stay text (a number becomes its decimal text). A user is a
// base::Object so that a reply's "users" array can hold users. Any thread; one thread at a time.

#include <memory>
#include <optional>
#include <string>

#include "platform/base/collections.h"
#include "platform/base/value.h"

namespace WeiboSDKTypeCastUtl {
// The entry when it is a string; the decimal text of a number ("1" / "0" for true / false); none for
// anything else, a missing key or a value that is no dictionary.
std::optional<std::string> weibosdk_stringForKey(const base::Value& dictionary, std::string_view key);
// The entry's own truth reading (a number: not zero; a string: the platform's boolValue); false for a
// missing key or any other value.
bool weibosdk_boolForKey(const base::Value& dictionary, std::string_view key);
}  // namespace WeiboSDKTypeCastUtl

class WeiboUser : public base::Object {
 public:
  using Text = std::optional<std::string>;

  // A user made from `value` when it is a dictionary with an "id" entry; none otherwise.
  static std::shared_ptr<WeiboUser> userWithDictionary(const base::Value& value);
  static bool isValidForDictionary(const base::Dictionary& dictionary);
  // False and no change unless `value` is a dictionary with an "id" entry. A numeric "id" sets userID
  // (an "id" of another type leaves it); every other text property takes its key's reading, so a
  // key that is missing clears it; then the six truth values.
  bool updateWithDictionary(const base::Value& value);
  std::string debugDescription() const;
  std::string className() const override { return "WeiboUser"; }
  std::string description() const override { return debugDescription(); }

  Text userID, userClass, screenName, name, province, city, location, userDescription, url, profileImageUrl,
      coverImageUrl, coverImageForPhoneUrl, profileUrl, userDomain, weihao, gender, followersCount,
      friendsCount, pageFriendsCount, statusesCount, favouritesCount, createdTime;
  bool isFollowingMe = false, isFollowingByMe = false, isAllowAllActMsg = false, isAllowAllComment = false,
       isGeoEnabled = false, isVerified = false;
  Text verifiedType, remark, statusID, ptype, avatarLargeUrl, avatarHDUrl, verifiedReason, verifiedTrade,
      verifiedReasonUrl, verifiedSource, verifiedSourceUrl, verifiedState, verifiedLevel, onlineStatus,
      biFollowersCount, language;
  Text star;  // never read from JSON
  Text mbtype, mbrank, block_word, block_app, credit_score;
  // The whole dictionary the user was last updated from.
  base::Value originParaDict;
};
