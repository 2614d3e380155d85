#pragma once
// Internal: the hand-over from the threads requests run on to the main thread, and the marks a
// request's turn leaves on its thread. The network thread (HCNetworkThread.h) marks itself with
// markNetworkThread() when it starts.
//
// Everything here keeps per-thread state only: it may be called from any thread.

#include <functional>

// The run-loop mode a synchronous request runs its calling thread in; the network thread's hand-overs
// run in it as well as in the default mode.
inline constexpr const char* HCHTTPRequestRunLoopMode = "HCHTTPRequestRunLoopMode";

namespace hchttp::detail {

// Runs fn on the main thread: inline when already there (outside an AnswerWhereStarted), else queued
// without waiting.
void onMain(std::function<void()> fn);

// Called once by the network thread as it starts: its MainWakeBatch wakes the main loop once per pass
// of its own loop.
void markNetworkThread();

// Held by a request's thread around each turn it takes (a stream event, a timer tick, a hop to the
// request's thread). Blocks that onMain() queues during the turn take their place in the main loop
// at once, so their order among all other main-thread work is unchanged, but the main loop is woken
// only once the outermost batch ends: after the turn, when the request's lock is free again. So the
// main thread neither wakes once per callback of a turn nor wakes only to wait for that lock.
class MainWakeBatch {
 public:
  MainWakeBatch();
  ~MainWakeBatch();
  MainWakeBatch(const MainWakeBatch&) = delete;
  MainWakeBatch& operator=(const MainWakeBatch&) = delete;
};

// Held while a request answers from its download cache on the thread that started it, inside its
// start() (on the caller's thread, not a turn of the request's own). What onMain() gets meanwhile is
// queued on the main loop even when that thread is the main thread, so the listeners hear of the
// request on a later pass of the main loop, after the call that started it returned, in the order
// of the calls: as when the network thread answers.
class AnswerWhereStarted {
 public:
  AnswerWhereStarted();
  ~AnswerWhereStarted();
  AnswerWhereStarted(const AnswerWhereStarted&) = delete;
  AnswerWhereStarted& operator=(const AnswerWhereStarted&) = delete;
};

// Whether this thread is inside a request's turn (a MainWakeBatch) or an AnswerWhereStarted: a
// request started from there takes the network thread, never nested in the work of another.
bool insideRequestWork();

}  // namespace hchttp::detail
