#pragma once
// Proxies for a URL: the entries a proxy configuration or a proxy auto-configuration (PAC) script
// names, in order (the first one is used).
//
// PAC scripts are run by libpacparser in a helper process (lw_pac_eval) with a time budget: a script
// that throws, loops, or answers something that is not a proxy list gives an error, never a hang. The
// helper's memory grows by at most 64 MB plus 64 times the script's size: a script that takes more
// fails. At most two helpers run at once in the process: an evaluation waits for its turn within its
// own budget (one that gets no turn by then ends as kPACScriptTimedOut), then its script runs within
// the whole budget.
// Safe to call from any thread; it blocks the caller for at most twice the budget.

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/error_list.h"
#include "platform/base/error_or.h"
#include "platform/base/url.h"

namespace net {

// The platform's proxy types.
inline constexpr const char* kProxyTypeNone = "None";
inline constexpr const char* kProxyTypeHTTP = "HTTP";
inline constexpr const char* kProxyTypeSOCKS = "SOCKS";
inline constexpr const char* kProxyTypeAutoConfigurationURL = "AutoConfigurationURL";

struct ProxyEntry {
  std::string type = kProxyTypeNone;
  std::string host;
  int port = 0;
  std::string autoConfigurationURL;  // for kProxyTypeAutoConfigurationURL
  bool operator==(const ProxyEntry&) const = default;
};

// The domain of PAC errors.
inline constexpr const char* kPACErrorDomain = "PACErrorDomain";
#define LW_PAC_ERRORS(X)                                                              \
  /* The helper could not be started. */                                              \
  X(kPACHelperUnavailable, 1, "The proxy script helper is unavailable.")              \
  /* The script did not parse or threw. */                                            \
  X(kPACScriptFailed, 2, "The proxy script failed.")                                  \
  /* The script ran past its time budget and was stopped. */                          \
  X(kPACScriptTimedOut, 3, "The proxy script ran out of time.")                       \
  /* The answer was not a proxy list ("PROXY host:port; SOCKS host:port; DIRECT"). */ \
  X(kPACBadAnswer, 4, "The proxy script's answer is not a proxy list.")               \
  /* The script (or the answer) is larger than the bounds below. */                   \
  X(kPACTooLarge, 5, "The proxy script or its answer is too large.")
enum PACError : long { LW_PAC_ERRORS(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(PACError, kPACErrorCodes, LW_PAC_ERRORS)
LW_ERROR_DOMAIN(kPACErrorCodes, kPACErrorDomain)

inline constexpr size_t kMaxPACScriptSize = 1 << 20;
inline constexpr size_t kMaxPACAnswerSize = 16 * 1024;

// Parses a PAC answer: entries separated by ";", each "DIRECT", "PROXY host:port" (also "HTTP" and
// "HTTPS"), or "SOCKS"/"SOCKS4"/"SOCKS5 host:port". Error kPACBadAnswer for anything else or an
// empty list.
base::ErrorOr<std::vector<ProxyEntry>> parsePACAnswer(std::string_view answer);

// Runs the script for the URL (its host is the second argument of FindProxyForURL) within
// `budgetSeconds`.
base::ErrorOr<std::vector<ProxyEntry>> proxiesForAutoConfigurationScript(std::string_view script,
                                                                         const base::URL& url,
                                                                         double budgetSeconds);

}  // namespace net
