#pragma once
// HCRepeatRule: the one answer to "may this request go out again?". Every road that sends a request
// once more asks it: the retry on a new connection after a drop, the retry after a time-out, the
// retry a server asks for in its reply, a redirect that keeps the method and body, and an
// authentication round.
//
// The rule, as the HTTP standard's idempotence section and the browsers' network stacks put it:
// - a request the server answered without acting on it (a challenge, a redirect, a reply that asks
//   for the request again) goes out again: the server said so;
// - a request whose answer never came goes out again on its own only when repeating it cannot do what
//   the user did not ask for: its method is idempotent (GET, HEAD, PUT, DELETE, OPTIONS, TRACE), or it
//   went over a kept-alive connection taken from the pool that failed before any byte of the answer
//   (the server closed the idle connection as the request arrived). Any other, written on a fresh
//   connection, fails with what ended it: only its caller can know whether doing it twice is harmless;
// - in every case the body goes again from its first byte or not at all: a body file that is gone
//   cannot be sent again.
//
// Pure; any thread.

#include <string_view>

class HCRepeatRule {
 public:
  enum class Cause {
    ConnectionDropped,  // the connection broke before the whole answer came
    TimedOut,           // the server stayed silent past the time-out
    ServerAsked,        // the server's reply asks for the request again (it did not act on it)
    Redirected,         // a redirect that keeps the method and body
    Challenged,         // credentials go out in answer to a 401 or 407
  };

  struct Try {
    Cause cause = Cause::ConnectionDropped;
    std::string_view method;
    // The try went over a kept-alive connection taken from the pool.
    bool reusedConnection = false;
    // A byte of the answer arrived before the try ended.
    bool answerStarted = false;
    // The body (none counts) can be sent again from its first byte.
    bool bodyFromStart = true;
  };

  // Whether the request may go out again after `last`.
  static bool mayGoOutAgain(const Try& last);
  static bool isIdempotent(std::string_view method);
};
