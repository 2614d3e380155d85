#pragma once
// device::AddressBook: the phone's contacts and the user's answer to the app's request for access.
//
// Tests and the phone runner fill the contacts and choose the answer. requestAccess() asks the user
// once: the first call records the answer set by setAccessAnswer() as the authorization status; later
// calls answer with the recorded status. The completion runs on a background worker, never on the
// main thread and never inside requestAccess(); a screen hops back to the main thread itself.
// contacts() gives the contacts only while access is granted. answersInFlight() counts the
// completions not yet returned, so that a runner can wait for what a screen hopped back with.
// All methods may be called from any thread.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace device {

struct Contact {
  struct Phone {
    std::string label;   // "mobile"
    std::string number;  // "138 0013 8000"
    bool operator==(const Phone&) const = default;
  };
  std::string firstName;
  std::string lastName;
  std::vector<Phone> phones;
  bool operator==(const Contact&) const = default;
};

class AddressBook {
 public:
  enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

  static AddressBook& shared();
  void reset();

  void setContacts(std::vector<Contact> contacts);
  // Empty unless the status is Authorized.
  std::vector<Contact> contacts() const;

  AuthorizationStatus authorizationStatus() const;
  // What the user will answer to the next first-time request (default: grant).
  void setAccessAnswer(bool grant);
  // Sets the status directly (as if the user had answered earlier, or changed it in the settings).
  void setAuthorizationStatus(AuthorizationStatus status);
  void requestAccess(std::function<void(bool granted)> completion);
  // The completions of requestAccess() that have not returned yet.
  int answersInFlight() const;

 private:
  mutable std::mutex mu_;
  std::vector<Contact> contacts_;
  AuthorizationStatus status_ = AuthorizationStatus::NotDetermined;
  bool answer_ = true;
  std::atomic<int> answersInFlight_{0};
};

}  // namespace device
