/*
 * Builds WeiboUser records from decoded reply dictionaries and prints them for debugging. Two
 * tables of member pointers pair each text and flag property with its reply key, so
 * updateWithDictionary fills every property in two loops. Those loops go through the
 * WeiboSDKTypeCastUtl readers, which turn strings, numbers and booleans into text or flags. A
 * dictionary counts as a user only when it has an "id" entry, and the whole dictionary is kept in
 * originParaDict.
 */
#include "src/WeiboSDK/network/WeiboUser.h"

#include <array>
#include <utility>

#include "platform/base/format.h"

namespace WeiboSDKTypeCastUtl {

// Returns none for a non-dictionary, a missing key, or a value that is not a string, boolean or
// number. For example, true gives "1" and a number gives its description text.
std::optional<std::string> weibosdk_stringForKey(const base::Value& dictionary, std::string_view key) {
  if (!dictionary.isDictionary()) return std::nullopt;
  const base::Value& v = dictionary[key];
  if (v.isString()) return v.str();
  // Booleans are tested before numbers. They also pass isNumber (see the id check in
  // updateWithDictionary), and testing them first makes them give "1" or "0" rather than a
  // description.
  if (v.isBool()) return v.boolValue() ? "1" : "0";
  if (v.isNumber()) return v.description();
  return std::nullopt;
}

bool weibosdk_boolForKey(const base::Value& dictionary, std::string_view key) {
  if (!dictionary.isDictionary()) return false;
  const base::Value& v = dictionary[key];
  // Only a number or a string can yield true, and only when its boolValue is true. A missing key,
  // null, array or dictionary gives false.
  return (v.isNumber() || v.isString()) && v.boolValue();
}

}  // namespace WeiboSDKTypeCastUtl

namespace {

using Text = WeiboUser::Text;

// The text properties after userID with their keys, in the order they are read and printed.
constexpr std::array<std::pair<Text WeiboUser::*, const char*>, 42> kTextKeys{{
    {&WeiboUser::userClass, "class"},
    {&WeiboUser::screenName, "screen_name"},
    {&WeiboUser::name, "name"},
    {&WeiboUser::province, "province"},
    {&WeiboUser::city, "city"},
    {&WeiboUser::location, "location"},
    {&WeiboUser::userDescription, "description"},
    {&WeiboUser::url, "url"},
    {&WeiboUser::profileImageUrl, "profile_image_url"},
    {&WeiboUser::coverImageUrl, "cover_image"},
    {&WeiboUser::coverImageForPhoneUrl, "cover_image_phone"},
    {&WeiboUser::profileUrl, "profile_url"},
    {&WeiboUser::userDomain, "domain"},
    {&WeiboUser::weihao, "weihao"},
    {&WeiboUser::gender, "gender"},
    {&WeiboUser::followersCount, "followers_count"},
    {&WeiboUser::friendsCount, "friends_count"},
    {&WeiboUser::pageFriendsCount, "pagefriends_count"},
    {&WeiboUser::statusesCount, "statuses_count"},
    {&WeiboUser::favouritesCount, "favourites_count"},
    {&WeiboUser::createdTime, "created_at"},
    {&WeiboUser::verifiedType, "verified_type"},
    {&WeiboUser::remark, "remark"},
    {&WeiboUser::statusID, "status_id"},
    {&WeiboUser::ptype, "ptype"},
    {&WeiboUser::avatarLargeUrl, "avatar_large"},
    {&WeiboUser::avatarHDUrl, "avatar_hd"},
    {&WeiboUser::verifiedReason, "verified_reason"},
    {&WeiboUser::verifiedTrade, "verified_trade"},
    {&WeiboUser::verifiedReasonUrl, "verified_reason_url"},
    {&WeiboUser::verifiedSource, "verified_source"},
    {&WeiboUser::verifiedSourceUrl, "verified_source_url"},
    {&WeiboUser::verifiedState, "verified_state"},
    {&WeiboUser::verifiedLevel, "verified_level"},
    {&WeiboUser::onlineStatus, "online_status"},
    {&WeiboUser::biFollowersCount, "bi_followers_count"},
    {&WeiboUser::language, "lang"},
    {&WeiboUser::mbtype, "mbtype"},
    {&WeiboUser::mbrank, "mbrank"},
    {&WeiboUser::block_word, "block_word"},
    {&WeiboUser::block_app, "block_app"},
    {&WeiboUser::credit_score, "credit_score"},
}};

// An absent key reads as false, so an update clears any flag the new dictionary lacks.
constexpr std::array<std::pair<bool WeiboUser::*, const char*>, 6> kBoolKeys{{
    {&WeiboUser::isFollowingMe, "follow_me"},
    {&WeiboUser::isFollowingByMe, "following"},
    {&WeiboUser::isAllowAllActMsg, "allow_all_act_msg"},
    {&WeiboUser::isAllowAllComment, "allow_all_comment"},
    {&WeiboUser::isGeoEnabled, "geo_enabled"},
    {&WeiboUser::isVerified, "verified"},
}};

// An absent text becomes an empty Value, so debugDescription can pass every property to %@ in the
// same way.
base::Value textValue(const Text& t) {
  return t ? base::Value(*t) : base::Value();
}

}  // namespace

bool WeiboUser::isValidForDictionary(const base::Dictionary& dictionary) {
  // Only the presence of "id" is checked, not its type.
  return dictionary.objectForKey("id") != nullptr;
}

std::shared_ptr<WeiboUser> WeiboUser::userWithDictionary(const base::Value& value) {
  const base::Dictionary* d = value.dictionary();
  // Returns null for a non-dictionary or a dictionary without "id". Otherwise the new user is
  // filled in by updateWithDictionary.
  if (!d || !isValidForDictionary(*d)) return nullptr;
  auto user = std::make_shared<WeiboUser>();
  user->updateWithDictionary(value);
  return user;
}

bool WeiboUser::updateWithDictionary(const base::Value& value) {
  const base::Dictionary* d = value.dictionary();
  // On a rejected value this returns false and leaves the user unchanged.
  if (!d || !isValidForDictionary(*d)) return false;
  const base::Value& id = value["id"];
  // userID is set only for a numeric, non-boolean id. A string id such as "12345" leaves userID as
  // it was, which is none for a new user, while a number 12345 gives its description text.
  if (id.isNumber() && !id.isBool()) userID = id.description();
  for (const auto& [member, key] : kTextKeys)
    this->*member = WeiboSDKTypeCastUtl::weibosdk_stringForKey(value, key);
  for (const auto& [member, key] : kBoolKeys)
    this->*member = WeiboSDKTypeCastUtl::weibosdk_boolForKey(value, key);
  // The whole reply is kept alongside the parsed fields, including keys the tables do not read.
  originParaDict = value;
  return true;
}

std::string WeiboUser::debugDescription() const {
  // Text properties go through %@ as Values and flags through %d as ints. The argument list
  // follows userID and then the table order, and it must stay matched to the placeholders one for
  // one.
  return base::format(
      "WeiboUser: \nuserID=%@,\n userClass=%@,\n screenName=%@,\n name=%@,\nprovince=%@,\n city=%@,\n "
      "location=%@,\n userDescription=%@,\n url=%@,\nprofileImageUrl=%@,\n coverImageUrl=%@ "
      ",coverImageForPhoneUrl=%@,\n profileUrl=%@,\nuserDomain=%@,\n weihao=%@,\n gender=%@,\n "
      "followersCount=%@,\n friendsCount=%@,\n pageFriendsCount=%@,\nstatusesCount=%@,\n "
      "favouritesCount=%@,\n "
      "createdTime=%@,\n verifiedType=%@,\n remark=%@,\nstatusID=%@,\n ptype=%@,\n avatarLargeUrl=%@,\n "
      "avatarHDUrl=%@,\n verifiedReason=%@,\n verifiedTrade=%@,\nverifiedReasonUrl=%@,\n "
      "verifiedSource=%@,\n "
      "verifiedSourceUrl=%@,\n verifiedState=%@,\n verifiedLevel=%@,\nonlineStatus=%@,\n "
      "biFollowersCount=%@,\n "
      "language=%@,\n mbtype=%@,\n mbrank=%@,\n block[_word=%@,\nblock_app=%@,\n credit_score=%@,\n "
      "isFollowingMe=%d,\n isFollowingByMe=%d,\n isAllowAllActMsg=%d,\nisAllowAllComment=%d,\n "
      "isGeoEnabled=%d,\n isVerified=%d",
      textValue(userID), textValue(userClass), textValue(screenName), textValue(name), textValue(province),
      textValue(city), textValue(location), textValue(userDescription), textValue(url),
      textValue(profileImageUrl), textValue(coverImageUrl), textValue(coverImageForPhoneUrl),
      textValue(profileUrl), textValue(userDomain), textValue(weihao), textValue(gender),
      textValue(followersCount), textValue(friendsCount), textValue(pageFriendsCount),
      textValue(statusesCount), textValue(favouritesCount), textValue(createdTime), textValue(verifiedType),
      textValue(remark), textValue(statusID), textValue(ptype), textValue(avatarLargeUrl),
      textValue(avatarHDUrl), textValue(verifiedReason), textValue(verifiedTrade),
      textValue(verifiedReasonUrl), textValue(verifiedSource), textValue(verifiedSourceUrl),
      textValue(verifiedState), textValue(verifiedLevel), textValue(onlineStatus),
      textValue(biFollowersCount), textValue(language), textValue(mbtype), textValue(mbrank),
      textValue(block_word), textValue(block_app), textValue(credit_score), int(isFollowingMe),
      int(isFollowingByMe), int(isAllowAllActMsg), int(isAllowAllComment), int(isGeoEnabled),
      int(isVerified));
}
