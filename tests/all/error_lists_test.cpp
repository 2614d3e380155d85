// Every error list of the program, checked the same way.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <span>
#include <string>

#include "platform/base/error_list.h"
#include "platform/base/plist.h"
#include "platform/base/settings.h"
#include "platform/base/xml_parser.h"
#include "platform/net/auth_challenge.h"
#include "platform/net/errors.h"
#include "platform/net/pac.h"
#include "platform/security/keychain_store.h"
#include "platform/ui/image_incremental.h"
#include "src/Analytics/STAWXOFraming.h"
#include "src/Config/EncryptedCall.h"
#include "src/Libs/HCHTTP/cache/HCWebPageRequest.h"
#include "src/Libs/HCHTTP/storage/HCS3Request.h"
#include "src/Libs/HCHTTP/transfer/HCHTTPRequestErrors.h"
#include "src/Libs/KSKeychain/KSKeychainQuery.h"
#include "src/Libs/SharedUDID/SharedUDIDEngine.h"
#include "src/Libs/WIWebImage/WIWebImageManager.h"
#include "src/QQApi/QQApi.h"
#include "src/QQApi/QQApiErrors.h"
#include "src/QQServices/RezevazRequest.h"
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazApiInterface.h"
#include "src/WeiboSDK/core/WBBaseRequest.h"
#include "src/WeiboSDK/core/WBSDKUtil.h"
#include "src/WeiboSDK/network/WBHttpRequest.h"
#include "src/WeiboSDK/network/WBSDKSharedUDID.h"
#include "src/ZqUtils/ZQImage.h"
#include "src/screens/AccountFormVC.h"
#include "src/wechat/WXApiObject.h"
#include "tools/hotspot/account_store.h"

namespace {

// One error enum under test: the name to_string prefixes unknown codes with, the domain its codes
// are filed under, its code table, and two ways of naming a code, to_string and gtest's printer.
struct Domain {
  const char* type;
  const char* domain;  // null: the codes are not reported as base::Errors of a domain of their own
  std::span<const base::ErrorCodeInfo> table;
  std::function<std::string(long)> name;
  std::function<std::string(long)> printed;
};

// The table is found by argument-dependent lookup on a value-initialised E, and both naming
// functions cast the long code back to E. Each enum therefore needs errorCodeTable, to_string and
// a gtest printer that can be found for it.
template <class E>
Domain domain(const char* type, const char* errorDomain = nullptr) {
  return {type, errorDomain, errorCodeTable(E{}), [](long c) { return to_string(static_cast<E>(c)); },
          [](long c) { return testing::PrintToString(static_cast<E>(c)); }};
}

TEST(ErrorListsTest, EveryListHasUniqueNamesAndNumbersAndATextForEachCode) {
  // Several enums share one domain (three HTTP request types, two keychain types), and each must
  // still be filed under it separately. Rows without a domain are checked only against the table's
  // own rules.
  const Domain domains[] = {
      domain<base::plist::ErrorCode>("ErrorCode", base::plist::kErrorDomain),
      domain<base::SettingsError>("SettingsError", base::kSettingsErrorDomain),
      domain<base::XMLParserError>("XMLParserError", base::kXMLParserErrorDomain),
      domain<net::NetworkErrorCode>("NetworkErrorCode", net::kNetworkErrorDomain),
      domain<net::URLErrorCode>("URLErrorCode", net::kURLErrorDomain),
      domain<net::TLSErrorCode>("TLSErrorCode", net::kOSStatusErrorDomain),
      domain<net::POSIXErrorCode>("POSIXErrorCode"),
      domain<net::HTTPAuthenticationError>("HTTPAuthenticationError", net::kHTTPErrorDomain),
      domain<net::PACError>("PACError", net::kPACErrorDomain),
      domain<security::KeychainStatus>("KeychainStatus", kKSKeychainErrorDomain),
      domain<ui::ImageDecodeError>("ImageDecodeError"),
      domain<HCNetworkErrorType>("HCNetworkErrorType", HCHTTPRequestErrorDomain),
      domain<HCS3ErrorType>("HCS3ErrorType", HCHTTPRequestErrorDomain),
      domain<HCWebPageErrorType>("HCWebPageErrorType", HCHTTPRequestErrorDomain),
      domain<KSKeychainError>("KSKeychainError", kKSKeychainErrorDomain),
      domain<WIWebImageError>("WIWebImageError", kWIWebImageErrorDomain),
      domain<SharedUDIDCode>("SharedUDIDCode"),
      domain<Compress::CompressError>("CompressError", Compress::kCompressErrorDomain),
      domain<STAWXOFramingError>("STAWXOFramingError"),
      domain<LoginReplyError>("LoginReplyError", kLoginReplyErrorDomain),
      domain<EncryptedCallError>("EncryptedCallError", kEncryptedCallErrorDomain),
      domain<hotspot::AccountStoreError>("AccountStoreError", hotspot::kAccountStoreErrorDomain),
      domain<QQApiErrorCode>("QQApiErrorCode", kQQApiErrorDomain),
      domain<QQApiSendResultCode>("QQApiSendResultCode"),
      domain<RezevazErrorCode>("RezevazErrorCode", kRezevazErrorDomain),
      domain<RezevazSendResult>("RezevazSendResult"),
      domain<WBTransferErrorCode>("WBTransferErrorCode", kWBSDKTransferErrorDomain),
      domain<WBSDKKeychainErrorCode>("WBSDKKeychainErrorCode", kWBSDKKeychainUtilsErrorDomain),
      domain<WBHttpRequestErrorCode>("WBHttpRequestErrorCode", kWBHttpRequestErrorDomain),
      domain<WBResponseStatusCode>("WBResponseStatusCode"),
      domain<WXErrCode>("WXErrCode"),
  };
  for (const auto& d : domains) {
    SCOPED_TRACE(d.type);
    EXPECT_FALSE(d.table.empty());
    std::set<std::string> names;
    std::set<long> codes;
    // Within a table, names and numbers must be unique and each text non-empty. to_string, the
    // printed form and errorCodeNamed must all agree with the entry, so a name turns back into its
    // code.
    for (const auto& e : d.table) {
      EXPECT_TRUE(names.insert(e.name).second) << "name twice: " << e.name;
      EXPECT_TRUE(codes.insert(e.code).second) << "number twice: " << e.code;
      EXPECT_NE(std::string(e.text), "") << e.name;
      EXPECT_EQ(d.name(e.code), e.name);
      EXPECT_EQ(d.printed(e.code), e.name);
      EXPECT_EQ(base::errorCodeNamed(d.table, e.name), e.code) << e.name;
    }
    // A code taken to be outside the list must print as the type name followed by the number in
    // parentheses, so `type` has to match exactly how to_string spells the enum.
    long outside = 12345;
    EXPECT_EQ(d.name(outside), std::string(d.type) + "(12345)");
    // A domain's errors print their codes by name: the list is filed under the domain.
    if (d.domain) {
      bool filed = false;
      // Tables are matched by the address of their first entry, not by contents: the domain must
      // list this very table, and a copy with equal entries would not count.
      for (auto t : base::errorDomainTables(d.domain)) filed = filed || t.data() == d.table.data();
      EXPECT_TRUE(filed) << d.domain;
    }
  }
}

}  // namespace
