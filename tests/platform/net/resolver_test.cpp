// Name look-ups on their own thread: whatever happens on that thread, the job ends with an answer or
// an error, so the stream that waits on it is never left waiting.

#include "platform/net/resolver.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <cerrno>
#include <chrono>

#include "platform/base/shared_instance.h"
#include "platform/net/errors.h"
#include "tests/support/failing_new.h"

namespace {

using net::detail::ResolveJob;

// Waits (up to a deadline) until the job's descriptor says it is done.
bool signalled(const ResolveJob& job) {
  pollfd p{job.notifyFd(), POLLIN, 0};
  return ::poll(&p, 1, 10'000) == 1;
}

// A look-up that answers as getaddrinfo does, after which nothing more can be allocated on the
// look-up's thread (the rest of that thread's life).
int answersThenNoMemory(const char*, const char* service, const addrinfo* hints, addrinfo** list) {
  const int rc = ::getaddrinfo("127.0.0.1", service, hints, list);
  thread_local testsupport::FailingAllocations failing;
  return rc;
}
int failsThenNoMemory(const char*, const char*, const addrinfo*, addrinfo**) {
  thread_local testsupport::FailingAllocations failing;
  return EAI_NONAME;
}

TEST(Resolver, LookUpWithoutMemoryEndsInAnError) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  const struct {
    const char* name;
    net::detail::HostLookup lookup;
  } cases[] = {
      {"a name found", answersThenNoMemory},
      {"a name not found", failsThenNoMemory},
  };
  // The exit's gate, which every look-up passes once it has its answer, is made once per process by the
  // first user (in the app, long before memory runs out): here, before the look-ups.
  { const base::detail::ExitHold made; }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    net::detail::setHostLookupForTesting(c.lookup);
    auto job = ResolveJob::start("no-memory.test", 80);
    const bool ended = signalled(*job);
    net::detail::setHostLookupForTesting(nullptr);
    ASSERT_TRUE(ended) << "the look-up never ended";
    ASSERT_TRUE(job->isDone());
    auto error = job->error();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), base::kPOSIXErrorDomain);
    EXPECT_EQ(error->code(), ENOMEM);
    EXPECT_TRUE(job->addresses().empty());
  }
}

}  // namespace
