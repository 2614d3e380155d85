#pragma once
// RezevazSocialPages: the social actions of one login facade (story, invitation, challenge, gift) and
// the answers of the kit's local page they show.
//
// Each action answers NO unless the session may call (RezevazSession::mayCall), or (with an alert) for
// arguments it refuses; else YES. The story always goes to the kit's local page; an invitation, a challenge
// or a gift goes to that page with a QZone client below version 4 (or none), else to the client as a command
// (OpenApi). The page is shown in the kit's window host when the kit bundle holds it, with this object as its
// delegate; its answer "rezevaz<app id>://<message>/<result>?<query>" closes the page and reaches the session
// delegate (sendStoryResponse, else responseDidReceived).
//
// Ownership: the facade owns it and shares its session and the kit's window host with it; the page
// holds it weakly.
//
// Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "src/QQServices/TCWebViewKit.h"
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazSocialParams.h"

class RezevazSession;
class TCUiKit;

class RezevazSocialPages : public TCWebViewKitDelegate,
                           public std::enable_shared_from_this<RezevazSocialPages> {
 public:
  RezevazSocialPages(std::shared_ptr<RezevazSession> session, std::shared_ptr<TCUiKit> uiKit)
      : session_(std::move(session)), uiKit_(std::move(uiKit)) {}
  RezevazSocialPages(const RezevazSocialPages&) = delete;
  RezevazSocialPages& operator=(const RezevazSocialPages&) = delete;

  bool sendStory(const std::shared_ptr<base::Dictionary>& params, const std::vector<base::Value>& friendList);
  // YES for a title that is not empty once trimmed; else the alert "标题不能为空".
  bool checkSendStoryParam(const base::Dictionary* params, const std::vector<base::Value>& friendList);
  bool sendAppInvitationWithDescription(const RezevazText& desc, const RezevazText& imageURL,
                                        const RezevazText& source);
  bool sendChallenge(const RezevazText& receiver, const RezevazText& type, const RezevazText& imageURL,
                     const RezevazText& message, const RezevazText& source);
  bool sendGiftRequest(const RezevazText& receiver, const RezevazText& exclude, const RezevazText& specified,
                       int32_t only, const RezevazText& type, const RezevazText& title,
                       const RezevazText& message, const RezevazText& imageURL, const RezevazText& source);

  // The local page's file URL ("file://localhost/...local.html"); none when the bundle lacks it.
  static std::optional<std::string> localPageURL();
  // A page answer: the message, the result path ("/success", ...) and the query as a dictionary
  // (its fields, base::fieldsOf, the first of each name: those of exactly one "=", percent-decoded;
  // a name whose first field is not such a pair, or does not decode, is left out). None for a URL of any
  // other scheme (compared exactly).
  struct PageAnswer {
    std::string message;
    std::string result;
    std::shared_ptr<base::Dictionary> json;
  };
  static std::optional<PageAnswer> parsePageAnswer(const std::string& url, const std::string& scheme);
  // The page's loads: an answer closes the page, reaches the session delegate and is never loaded
  // (NO); any other URL loads.
  bool webViewKitShouldStartLoadWithRequest(TCWebViewKit& kit, const ui::WebRequest& request,
                                            ui::WebViewNavigationType type) override;

 private:
  bool showLocalPage(const std::shared_ptr<base::Dictionary>& params, const std::string& title);
  RezevazSocialSession socialSession() const;

  std::shared_ptr<RezevazSession> session_;
  std::shared_ptr<TCUiKit> uiKit_;
};
