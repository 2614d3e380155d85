#pragma once
// HCAuthenticationDialog: the modal log-in dialog a request shows when a server (or proxy) asks for
// credentials nobody else supplied. It is a headless model of the dialog: a title (the host), a
// prompt, a table of text fields ("User", "Password" and, for NTLM, "Domain") with its header and
// footer texts, and the Login and Cancel actions. Tests and the phone runner read it, fill in the
// fields and press a button.
//
// At most one dialog is on screen; requests that need one meanwhile wait in a list. Logging in (or
// cancelling) answers every waiting request that needs the same credentials (same kind, host, port,
// scheme and realm) along with the dialog's own, then the dialog goes and, on the next turn of the
// main run loop, the next waiting request gets its dialog. The dialog on screen, the waiting list and
// the presentation handler are the process's; a restart of the app (base::resetSharedInstances)
// forgets them.
//
// Main thread only: every member is called there, and the requests resume on their own threads.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class HCHTTPRequest;

enum HCAuthenticationType : int {
  DialogTypeServer = 0,
  DialogTypeProxy = 1,
};

class HCAuthenticationDialog : public std::enable_shared_from_this<HCAuthenticationDialog> {
 public:
  // Shows a dialog for the request, or queues the request while one is on screen.
  static void presentAuthenticationDialogForRequest(const std::shared_ptr<HCHTTPRequest>& request);
  // Dismisses the dialog on screen, if any.
  static void dismiss();
  // The dialog on screen; none when no dialog shows.
  static std::shared_ptr<HCAuthenticationDialog> currentDialog();
  // The requests waiting for a dialog.
  static size_t waitingRequestCount();
  // Called (on the main thread) each time a dialog shows; none by default.
  static void setPresentationHandler(
      std::function<void(const std::shared_ptr<HCAuthenticationDialog>&)> handler);

  HCAuthenticationType type() const { return type_; }
  std::shared_ptr<HCHTTPRequest> request() const { return request_; }

  // The navigation item: its title (the proxy host, or the URL's host) and the buttons' titles.
  std::string title() const;
  static constexpr const char* kLoginButtonTitle = "Login";
  static constexpr const char* kCancelButtonTitle = "Cancel";
  // The bar's prompt, shown while the device is upright (portrait or upside down); none otherwise.
  std::optional<std::string> prompt() const;
  void setPortrait(bool portrait) { portrait_ = portrait; }

  // The table: section 0 has "User" and "Password" (secure entry); section 1, "Domain", exists only
  // for NTLM.
  int numberOfSections() const;
  int numberOfRowsInSection(int section) const;
  std::string placeholderForRow(int row, int section) const;
  bool isSecureTextEntry(int row, int section) const;
  std::string titleForHeaderInSection(int section) const;
  double heightForHeaderInSection(int section) const;
  std::optional<std::string> titleForFooterInSection(int section) const;
  double heightForFooterInSection(int section) const;

  // The text fields (empty text until typed into).
  std::string textFieldInRow(int row, int section) const;
  void setTextInRow(int row, int section, std::string text);
  std::string usernameField() const { return textFieldInRow(0, 0); }
  std::string passwordField() const { return textFieldInRow(1, 0); }
  std::string domainField() const { return textFieldInRow(0, 1); }
  void setUsername(std::string s) { setTextInRow(0, 0, std::move(s)); }
  void setPassword(std::string s) { setTextInRow(1, 0, std::move(s)); }
  void setDomain(std::string s) { setTextInRow(0, 1, std::move(s)); }

  // The waiting requests that need the same credentials, then the dialog's own.
  std::vector<std::shared_ptr<HCHTTPRequest>> requestsRequiringTheseCredentials() const;
  // The buttons.
  void loginWithCredentialsFromDialog();
  void cancelAuthenticationFromDialog();

  HCAuthenticationDialog(std::shared_ptr<HCHTTPRequest> request, HCAuthenticationType type);

 private:
  static void presentNextDialog();
  void dismissDialog();
  std::string scheme() const;

  std::shared_ptr<HCHTTPRequest> request_;
  HCAuthenticationType type_;
  bool portrait_ = true;
  std::string fields_[3];  // user, password, domain
};
