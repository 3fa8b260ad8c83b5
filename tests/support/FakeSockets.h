// A socket backend for tests, linked in place of the platform's one: it
// implements the calls of net/Sockets.h from a script the test writes, so
// that partial sends, interrupted calls, failed lookups and the machine's own
// addresses come exactly when and as the test says, on every platform.
#ifndef KESTRUNE_TESTS_SUPPORT_FAKESOCKETS_H_
#define KESTRUNE_TESTS_SUPPORT_FAKESOCKETS_H_

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "net/SockDef.h"

// One send call: it takes at most `taken` bytes of what it is offered, or
// fails with `error` when that is not 0.
struct FakeSend {
  int taken = 0;
  int error = 0;
};

// One receive call: it delivers `bytes` (what does not fit waits for the next
// call), fails with `error` when that is not 0, or reports the peer's close
// when both are empty.
struct FakeReceive {
  std::string bytes;
  int error = 0;
};

struct FakeSockets {
  // The script.
  std::string host_name = "fakehost";
  // What the machine's own name resolves to.
  std::vector<TIPAddress> own_addresses;
  // Other names that resolve; any name not here fails as not found.
  std::map<std::string, std::vector<TIPAddress>> hosts;
  // The codes making a socket and connecting it fail with; 0 lets them succeed.
  int socket_error = 0;
  int connect_error = 0;
  // Calls beyond the end of `sends` take everything, beyond the end of
  // `receives` see the peer's close, and beyond the end of `polls` find the
  // socket ready.
  std::deque<FakeSend> sends;
  std::deque<FakeReceive> receives;
  std::deque<int> polls;

  // What happened.
  std::vector<TSockAddrIn> connects;
  // The bound each connect and each wait for readiness was given.
  std::vector<int> connect_timeouts_ms;
  std::vector<int> poll_timeouts_ms;
  std::string sent;
  int send_calls = 0;
  int receive_calls = 0;
  std::set<TSocketHandle> open_sockets;
  // Closes of a handle that was not open.
  int bad_closes = 0;
};

// The backend's state, back to an empty script and record.
FakeSockets& ResetFakeSockets();

// How often the socket library was started in this process. No reset clears
// it: the layer starts the library once per process, whatever a test scripts.
int FakeStartupCount();

// Builds an address from its four bytes in dotted order.
TIPAddress FakeAddress(int a, int b, int c, int d);

#endif  // KESTRUNE_TESTS_SUPPORT_FAKESOCKETS_H_
