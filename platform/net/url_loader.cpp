/*
 * Runs a GET on the calling thread's run loop, follows redirects and hands the final status, head,
 * body and URL to a completion callback. A Fetch schedules its ReadStream and an optional
 * whole-fetch timer on the loop, and both call back through weak pointers. Stream events go to
 * onEvent, which appends the body, starts a new load for each redirect, or ends through finish.
 * finish reports at most once and then tears everything down in cleanup. fetchSync builds the same
 * task in a private mode and spins the loop in that mode until the callback sets a flag or the
 * deadline passes.
 */
#include "platform/net/url_loader.h"

#include "platform/base/runloop.h"
#include "platform/base/timer.h"
#include "platform/net/errors.h"
#include "platform/net/read_stream.h"
#include "platform/net/redirect.h"

namespace net {
namespace {

// The private run-loop mode fetchSync spins; a synchronous fetch schedules its stream and timer in
// it.
constexpr const char* kFetchSyncMode = "net.FetchSyncMode";

class Fetch : public FetchTask, public std::enable_shared_from_this<Fetch> {
 public:
  Fetch(FetchOptions options, std::function<void(FetchResult)> done, std::string mode)
      : options_(std::move(options)),
        done_(std::move(done)),
        mode_(std::move(mode)),
        loop_(base::RunLoop::current()),
        redirects_(options_.maxRedirects) {}

  void start(const base::URL& url) {
    // The task holds a strong reference to itself so it keeps running after the caller drops the
    // returned pointer; cleanup releases it.
    self_ = shared_from_this();
    if (options_.timeout > 0) {
      // A weak capture keeps the timer from holding the task alive; a timer that fires after the
      // task is gone does nothing.
      std::weak_ptr<Fetch> weak = weak_from_this();
      timer_ = base::Timer::create(options_.timeout, false, [weak](base::Timer&) {
        if (auto self = weak.lock()) self->finish(networkError(kURLErrorTimedOut));
      });
      loop_->addTimer(timer_, mode_);
    }
    load(url);
  }

  void cancel() override {
    // With done_ cleared, a later finish from the timer or the stream returns at once, so a
    // cancelled task never reports.
    done_ = nullptr;
    cleanup();
  }

 private:
  void load(const base::URL& url) {
    result_.url = url;
    auto message = HTTPMessage::request("GET", url);
    for (const auto& [name, value] : options_.headers) message.setHeaderField(name, value);
    stream_ = ReadStream::create(message);
    stream_->setValidatesCertificateChain(options_.validatesCertificateChain);
    std::weak_ptr<Fetch> weak = weak_from_this();
    stream_->setClient(kStreamEventHasBytesAvailable | kStreamEventErrorOccurred | kStreamEventEndEncountered,
                       [weak](ReadStream&, StreamEvent event) {
                         if (auto self = weak.lock()) self->onEvent(event);
                       });
    stream_->scheduleInRunLoop(loop_, mode_);
    stream_->open();
  }

  void onEvent(StreamEvent event) {
    if (event == kStreamEventErrorOccurred) return finish(stream_->error());
    if (event == kStreamEventHasBytesAvailable) {
      // One event reads at most 64 KiB; any remaining bytes arrive with later events.
      char buf[64 * 1024];
      long n = stream_->read(buf, sizeof buf);
      if (n > 0) {
        // With the 64 MiB default (67,108,864 bytes), a body of 67,100,000 bytes plus a
        // 65,536-byte chunk comes to 67,165,536 and fails.
        if (result_.body.size() + static_cast<size_t>(n) > options_.maxBodyBytes)
          return finish(networkError(kURLErrorDataLengthExceedsMaximum));
        result_.body.append(buf, static_cast<size_t>(n));
      }
      return;
    }
    // The end: follow a redirect or report.
    auto head = stream_->responseHeader();
    // An empty result means no redirect. A value holding an error, such as too many hops, ends the
    // fetch. Otherwise the partial body is dropped and the next URL loads on a new stream.
    if (auto hop = head ? redirects_.next(*result_.url, "GET", *head) : std::nullopt) {
      if (!*hop) return finish(hop->error());
      stream_->close();
      result_.body.clear();
      return load((*hop)->url);
    }
    result_.statusCode = head ? head->statusCode() : 0;
    result_.response = head;
    finish(nullptr);
  }

  void finish(base::ErrorPtr error) {
    if (!done_) return;
    result_.error = std::move(error);
    if (result_.error) result_.body.clear();
    // The callback is taken out before the call, so a finish or cancel made from inside done does
    // nothing.
    auto done = std::move(done_);
    done_ = nullptr;
    // The extra reference keeps this object alive while cleanup drops self_ and while done runs.
    auto keep = self_;
    cleanup();
    done(std::move(result_));
  }

  void cleanup() {
    if (stream_) stream_->close();
    stream_.reset();
    if (timer_) timer_->invalidate();
    timer_.reset();
    self_.reset();  // last: may end this object's life once the caller lets go
  }

  FetchOptions options_;
  std::function<void(FetchResult)> done_;
  std::string mode_;
  std::shared_ptr<base::RunLoop> loop_;
  std::shared_ptr<Fetch> self_;
  std::shared_ptr<ReadStream> stream_;
  std::shared_ptr<base::Timer> timer_;
  FetchResult result_;
  RedirectChain redirects_;
};

}  // namespace

std::shared_ptr<FetchTask> fetch(const base::URL& url, FetchOptions options,
                                 std::function<void(FetchResult)> done) {
  auto task = std::make_shared<Fetch>(std::move(options), std::move(done), base::kCommonModes);
  task->start(url);
  return task;
}

FetchResult fetchSync(const base::URL& url, FetchOptions options) {
  FetchResult out;
  bool finished = false;
  auto loop = base::RunLoop::current();
  const double deadline = options.timeout > 0 ? base::now() + options.timeout : base::kDistantFuture;
  auto task = std::make_shared<Fetch>(
      std::move(options),
      [&](FetchResult r) {
        out = std::move(r);
        finished = true;
      },
      kFetchSyncMode);
  task->start(url);
  // The fetch's own timer ends it first; the deadline makes sure of it.
  if (!loop->runModeUntil(
          kFetchSyncMode, [&] { return finished; }, deadline)) {
    // Cancelling clears the callback, so it cannot write to these locals after the return.
    task->cancel();
    out = FetchResult{};
    out.url = url;
    out.error = networkError(kURLErrorTimedOut);
  }
  return out;
}

}  // namespace net
