#pragma once
// RezevazSocialParams: the parameter sets of the login facade's social actions, and where each goes.
// The story goes to the kit's local page only; an invitation, a challenge or a gift goes to the page
// with a QZone client below version 4 (or none), and from version 4 to the client as a command
// ("AppInvitation", "AppChallenge", "AppGiftRequest"). Texts the user wrote are trimmed of white
// space and line ends; a missing text is sent as "". The session's values are given by the facade.
// Any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"

enum class RezevazSocialAction { Story, Invitation, Challenge, Gift };
enum class RezevazSocialForm { Page, Client };

// What the parameter sets take from the session.
struct RezevazSocialSession {
  std::string appId, openId, accessToken;
  std::string encrytoken;  // the facade's session digest (localEncrytedToken)
};

using RezevazText = std::optional<std::string>;

class RezevazSocialParams {
 public:
  static RezevazSocialForm formFor(RezevazSocialAction action, int32_t qzoneVersion);
  // The client command of an action; "" for the story.
  static std::string command(RezevazSocialAction action);
  // The page window's title ("分享", "应用邀请", "发送挑战" / "向TA炫耀", "请求礼物" / "赠送礼物").
  static std::string windowTitle(RezevazSocialAction action, const RezevazText& type = std::nullopt);

  // The caller's entries (without "userData") and the story's own.
  static std::shared_ptr<base::Dictionary> story(const RezevazSocialSession& s,
                                                 const base::Dictionary& params,
                                                 const std::vector<base::Value>& friendList);
  static std::shared_ptr<base::Dictionary> invitation(const RezevazSocialSession& s, RezevazSocialForm form,
                                                      const RezevazText& desc, const RezevazText& imageURL,
                                                      const RezevazText& source);
  // Valid arguments: a non-empty receiver and type "pk" or "brag".
  static bool challengeValid(const RezevazText& receiver, const RezevazText& type);
  static std::shared_ptr<base::Dictionary> challenge(const RezevazSocialSession& s, RezevazSocialForm form,
                                                     const RezevazText& receiver, const RezevazText& type,
                                                     const RezevazText& imageURL, const RezevazText& message,
                                                     const RezevazText& source);
  // Valid: type "request" or "freegift".
  static bool giftValid(const RezevazText& type);
  static std::shared_ptr<base::Dictionary> gift(const RezevazSocialSession& s, RezevazSocialForm form,
                                                const RezevazText& receiver, const RezevazText& exclude,
                                                const RezevazText& specified, int32_t only,
                                                const RezevazText& type, const RezevazText& title,
                                                const RezevazText& message, const RezevazText& imageURL,
                                                const RezevazText& source);
};
