// The one flag a thread's exemption from the heap's limit needs, apart from heap_peak.cpp: whatever links
// a server that exempts its threads does not take in the allocator that counts and refuses blocks.

#include "tests/support/heap_peak.h"

namespace testsupport {

namespace detail {
constinit thread_local bool tExemptFromHeapLimit = false;
}  // namespace detail

void exemptThisThreadFromHeapLimit() {
  detail::tExemptFromHeapLimit = true;
}

}  // namespace testsupport
