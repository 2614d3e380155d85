#pragma once
// Loopback ports for tests that start a server program of their own (nginx, Swift, memcached).

namespace testsupport {

// A port on 127.0.0.1 that was free a moment ago; the program may still lose it to another process,
// so its starter retries with a new one.
int freeLoopbackPort();
// A blocking connection to 127.0.0.1:<port> (close-on-exec), or -1 when none is made.
int connectToLoopback(int port);
// Whether something accepts connections on 127.0.0.1:<port> now.
bool loopbackAccepts(int port);

}  // namespace testsupport
