/*
 * Queues and drives the log-in dialogs. Presenting either makes a dialog current and calls the
 * handler, or appends the request to the waiting deque in the process-wide state. The table
 * methods answer from the dialog's type and its request's scheme, and fields_ holds the typed
 * text. Login or Cancel walks the matching waiting requests plus the dialog's own, answers each
 * one and removes it from the queue. dismissDialog then clears the current dialog and posts
 * presentNextDialog to the main run loop, which pops the front request and presents it.
 */
#include "src/Libs/HCHTTP/request/HCAuthenticationDialog.h"

#include <algorithm>
#include <deque>

#include "platform/base/runloop.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"

namespace {

// Main-thread state: the dialog on screen, the requests waiting for one, the presentation handler.
// A restart of the app forgets it.
struct DialogState {
  std::shared_ptr<HCAuthenticationDialog> current;
  std::deque<std::shared_ptr<HCHTTPRequest>> waiting;
  std::function<void(const std::shared_ptr<HCAuthenticationDialog>&)> handler;
};
constinit base::SharedInstance<DialogState> gState;

std::shared_ptr<DialogState> state() {
  return gState.get();
}

// A proxy dialog compares proxy realms; a server dialog compares server realms.
bool sameRealm(const HCHTTPRequest& a, const HCHTTPRequest& b, bool proxy) {
  return proxy ? a.proxyAuthenticationRealm() == b.proxyAuthenticationRealm()
               : a.authenticationRealm() == b.authenticationRealm();
}

}  // namespace

HCAuthenticationDialog::HCAuthenticationDialog(std::shared_ptr<HCHTTPRequest> request,
                                               HCAuthenticationType type)
    : request_(std::move(request)), type_(type) {
  LW_DCHECK_MAIN_THREAD();
}

void HCAuthenticationDialog::presentAuthenticationDialogForRequest(
    const std::shared_ptr<HCHTTPRequest>& request) {
  LW_DCHECK_MAIN_THREAD();
  auto s = state();
  // Only one dialog is current, and later requests wait in arrival order. A request is not checked
  // for duplicates, so one queued twice appears twice.
  if (s->current) {
    s->waiting.push_back(request);
    return;
  }
  // Any need other than the proxy kind yields a server dialog.
  auto type =
      request->authenticationNeeded() == AuthenticationNeededProxy ? DialogTypeProxy : DialogTypeServer;
  s->current = std::make_shared<HCAuthenticationDialog>(request, type);
  // The handler is copied before it is called, so it may replace itself without ending its own
  // call.
  if (auto handler = s->handler) handler(s->current);
}

void HCAuthenticationDialog::dismiss() {
  LW_DCHECK_MAIN_THREAD();
  if (auto current = state()->current) current->dismissDialog();
}

std::shared_ptr<HCAuthenticationDialog> HCAuthenticationDialog::currentDialog() {
  LW_DCHECK_MAIN_THREAD();
  return state()->current;
}

size_t HCAuthenticationDialog::waitingRequestCount() {
  LW_DCHECK_MAIN_THREAD();
  return state()->waiting.size();
}

void HCAuthenticationDialog::setPresentationHandler(
    std::function<void(const std::shared_ptr<HCAuthenticationDialog>&)> handler) {
  LW_DCHECK_MAIN_THREAD();
  state()->handler = std::move(handler);
}

void HCAuthenticationDialog::dismissDialog() {
  auto s = state();
  // Only the current dialog can dismiss itself; a call from a dialog that is no longer current
  // does nothing.
  if (s->current.get() != this) return;
  s->current.reset();
  // The next dialog shows on a later turn of the main loop, not inside this call, which may still
  // be running within the dismissed dialog's button action.
  base::RunLoop::main()->perform([] { presentNextDialog(); });
}

void HCAuthenticationDialog::presentNextDialog() {
  auto s = state();
  // If a dialog became current meanwhile, or nothing is waiting, the queue is left as it is.
  if (s->current || s->waiting.empty()) return;
  auto next = s->waiting.front();
  s->waiting.pop_front();
  presentAuthenticationDialogForRequest(next);
}

std::string HCAuthenticationDialog::scheme() const {
  return type_ == DialogTypeProxy ? request_->proxyAuthenticationScheme() : request_->authenticationScheme();
}

std::string HCAuthenticationDialog::title() const {
  LW_DCHECK_MAIN_THREAD();
  if (type_ == DialogTypeProxy) return request_->proxyHost();
  auto u = request_->url();
  return u ? u->host() : std::string();
}

std::optional<std::string> HCAuthenticationDialog::prompt() const {
  LW_DCHECK_MAIN_THREAD();
  // In landscape there is no prompt.
  if (!portrait_) return std::nullopt;
  return std::string(type_ == DialogTypeProxy ? "Login to this secure proxy server."
                                              : "Login to this secure server.");
}

int HCAuthenticationDialog::numberOfSections() const {
  LW_DCHECK_MAIN_THREAD();
  // An NTLM scheme gives two sections, credentials and Domain; any other scheme, such as Basic,
  // gives one.
  return scheme() == net::kAuthenticationSchemeNTLM ? 2 : 1;
}

int HCAuthenticationDialog::numberOfRowsInSection(int section) const {
  LW_DCHECK_MAIN_THREAD();
  if (section == 0) return 2;
  // Section 1 has its single Domain row only when there are two sections; any other section has no
  // rows.
  return section == 1 && numberOfSections() == 2 ? 1 : 0;
}

std::string HCAuthenticationDialog::placeholderForRow(int row, int section) const {
  LW_DCHECK_MAIN_THREAD();
  if (section == 0) return row == 0 ? "User" : row == 1 ? "Password" : "";
  return section == 1 && row == 0 ? "Domain" : "";
}

bool HCAuthenticationDialog::isSecureTextEntry(int row, int section) const {
  LW_DCHECK_MAIN_THREAD();
  return section == 0 && row == 1;
}

std::string HCAuthenticationDialog::titleForHeaderInSection(int section) const {
  LW_DCHECK_MAIN_THREAD();
  return section == 0 ? request_->authenticationRealm() : std::string();
}

double HCAuthenticationDialog::heightForHeaderInSection(int section) const {
  LW_DCHECK_MAIN_THREAD();
  return section == 0 ? 30 : 0;
}

std::optional<std::string> HCAuthenticationDialog::titleForFooterInSection(int section) const {
  LW_DCHECK_MAIN_THREAD();
  // Only the last section has a footer: section 1 for NTLM, section 0 otherwise.
  if (section != numberOfSections() - 1) return std::nullopt;
  auto u = request_->url();
  // The footer says "in the clear" only for the Basic scheme on a URL whose scheme is not https,
  // or when there is no URL. Every other case says "securely".
  bool clear = request_->authenticationScheme() == net::kAuthenticationSchemeBasic &&
               (!u || base::lowercaseString(u->scheme()) != "https");
  return std::string(clear ? "Password will be sent in the clear." : "Password will be sent securely.");
}

double HCAuthenticationDialog::heightForFooterInSection(int section) const {
  LW_DCHECK_MAIN_THREAD();
  return section == numberOfSections() - 1 ? 30 : 0;
}

std::string HCAuthenticationDialog::textFieldInRow(int row, int section) const {
  LW_DCHECK_MAIN_THREAD();
  // Rows map to fields_ as follows: row 0 of section 0 is the user, row 1 of section 0 the
  // password, row 0 of section 1 the domain. Any other cell reads as empty.
  if (section == 0 && (row == 0 || row == 1)) return fields_[row];
  if (section == 1 && row == 0 && numberOfSections() == 2) return fields_[2];
  return {};
}

void HCAuthenticationDialog::setTextInRow(int row, int section, std::string text) {
  LW_DCHECK_MAIN_THREAD();
  if (section == 0 && (row == 0 || row == 1)) fields_[row] = std::move(text);
  // A domain set on a dialog that is not NTLM is ignored.
  if (section == 1 && row == 0 && numberOfSections() == 2) fields_[2] = std::move(text);
}

std::vector<std::shared_ptr<HCHTTPRequest>> HCAuthenticationDialog::requestsRequiringTheseCredentials()
    const {
  LW_DCHECK_MAIN_THREAD();
  std::vector<std::shared_ptr<HCHTTPRequest>> out;
  bool proxy = type_ == DialogTypeProxy;
  auto mine = request_->url();
  // A waiting request matches only if it has the same kind of need and both URLs exist with the
  // same host, port and scheme. For a proxy dialog the proxy host and port must also match, and
  // the realm must match in every case.
  for (const auto& r : state()->waiting) {
    if (r->authenticationNeeded() != request_->authenticationNeeded()) continue;
    auto theirs = r->url();
    if (!mine || !theirs) continue;
    if (proxy) {
      if (r->proxyHost() != request_->proxyHost() || r->proxyPort() != request_->proxyPort()) continue;
    }
    if (theirs->host() != mine->host() || theirs->port() != mine->port() ||
        theirs->scheme() != mine->scheme())
      continue;
    if (!sameRealm(*r, *request_, proxy)) continue;
    out.push_back(r);
  }
  // The dialog's own request comes last; it was presented directly rather than taken from the
  // waiting list here.
  out.push_back(request_);
  return out;
}

void HCAuthenticationDialog::loginWithCredentialsFromDialog() {
  LW_DCHECK_MAIN_THREAD();
  // Holding a shared pointer keeps the dialog alive while dismissDialog drops the state's
  // reference to it.
  auto keep = shared_from_this();
  bool proxy = type_ == DialogTypeProxy;
  bool ntlm = scheme() == net::kAuthenticationSchemeNTLM;
  for (const auto& r : requestsRequiringTheseCredentials()) {
    if (proxy) {
      r->setProxyUsername(usernameField());
      r->setProxyPassword(passwordField());
      if (ntlm) r->setProxyDomain(domainField());
    } else {
      r->setUsername(usernameField());
      r->setPassword(passwordField());
      if (ntlm) r->setDomain(domainField());
    }
    r->retryUsingSuppliedCredentials();
    auto& w = state()->waiting;
    // Each answered request leaves the waiting list so it never gets a dialog of its own. Erasing
    // every copy also covers a request that was queued more than once.
    w.erase(std::remove(w.begin(), w.end(), r), w.end());
  }
  dismissDialog();
}

void HCAuthenticationDialog::cancelAuthenticationFromDialog() {
  LW_DCHECK_MAIN_THREAD();
  auto keep = shared_from_this();
  for (const auto& r : requestsRequiringTheseCredentials()) {
    r->cancelAuthentication();
    auto& w = state()->waiting;
    w.erase(std::remove(w.begin(), w.end(), r), w.end());
  }
  // Dismissal comes after every request has been answered, so the next dialog is posted only once
  // this batch is done.
  dismissDialog();
}
