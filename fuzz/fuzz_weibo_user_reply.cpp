// The Open API's replies about users are outside input. The conversions may not crash, and what they
// give must keep its shape: a user only from a dictionary with an "id" (its userID the decimal text of a
// numeric id, else none); a user list always a dictionary whose "users" holds users only, no more than
// the reply's array had; an invitation always a dictionary. The whole input is the reply text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "src/WeiboSDK/core/WBSDKJSONCodec.h"
#include "src/WeiboSDK/network/WBOpenAPI.h"
#include "src/WeiboSDK/network/WeiboUser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const base::Value reply = WBSDKJSONCodecDeserializing::weibosdk_objectFromWBSDKJSONString(text);
  using WBOpenAPI::Conversion;

  const base::Value user = WBOpenAPI::convertResult(Conversion::User, reply);
  const bool hasId = reply.isDictionary() && reply.dictionary()->objectForKey("id");
  fuzz::check(user.isNil() == !hasId);
  if (auto u = user.as<WeiboUser>()) {
    const base::Value& id = reply["id"];
    fuzz::check(u->userID.has_value() == (id.isNumber() && !id.isBool()));
    fuzz::check(u->originParaDict == reply);
    (void)u->debugDescription();
  }

  const base::Value list = WBOpenAPI::convertResult(Conversion::UserList, reply);
  fuzz::check(list.isNil() == !reply.isDictionary());
  if (!list.isNil()) {
    const base::Array* users = list["users"].array();
    fuzz::check(users != nullptr);
    const base::Array* given = reply["users"].array();
    fuzz::check(users->count() <= (given ? given->count() : 0));
    for (size_t i = 0; i < users->count(); ++i)
      fuzz::check(users->objectAtIndex(i).as<WeiboUser>() != nullptr);
  }

  fuzz::check(WBOpenAPI::convertResult(Conversion::Invitation, reply).isDictionary());
  fuzz::check(WBOpenAPI::parseWeiboUserFromResponseDict(reply).isDictionary());
  return 0;
}
