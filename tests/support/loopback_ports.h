#pragma once
// Loopback ports for tests that start a server program of their own (nginx, Swift, memcached).

namespace testsupport {

// A port on 127.0.0.1 that was free a moment ago; the program may still lose it to another process,
// so its starter retries with a new one.
int freeLoopbackPort();
// Whether something accepts connections on 127.0.0.1:<port> now.
bool loopbackAccepts(int port);

}  // namespace testsupport
