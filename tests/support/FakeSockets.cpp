/*
 * The platform calls take their answers from a script held in one process-wide object and record
 * there what the caller did, without touching a real socket. Scripted failures go through one
 * helper, which stores the code for the last-error call and returns -1. A test resets first, fills
 * in the script through the returned reference, runs the code that uses sockets, and then reads
 * the record from the same object.
 */
#include "tests/support/FakeSockets.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "net/Sockets.h"

namespace {

constexpr TSocketHandle kFirstHandle = 100;

// Never destroyed: the socket layer cleans up as the process ends, after
// other statics may be gone.
FakeSockets& State() {
  static FakeSockets* const state = new FakeSockets();
  return *state;
}

int last_error = 0;
int startups = 0;
// Runs on across resets, so a handle left over from an earlier test is not mistaken for a new one:
// closing it counts as a bad close.
TSocketHandle next_handle = kFirstHandle;

int Fail(int error) {
  last_error = error;
  return -1;
}

}  // namespace

FakeSockets& ResetFakeSockets() {
  // Assigns into the same object, so references taken before the reset stay valid and see the
  // empty script.
  State() = FakeSockets();
  last_error = 0;
  return State();
}

TIPAddress FakeAddress(int a, int b, int c, int d) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                                 static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d)};
  TIPAddress address;
  // The bytes keep their order in memory, so the address is in network order on every machine.
  std::memcpy(&address, bytes, sizeof address);
  return address;
}

int FakeStartupCount() { return startups; }

int PlatformStartup(std::uint16_t /*version*/) {
  ++startups;
  return 0;
}

void PlatformCleanup() {}

int PlatformLastError() { return last_error; }

TSocketHandle PlatformSocket(int /*family*/, int /*type*/, int /*protocol*/) {
  if (State().socket_error != 0) return Fail(State().socket_error);
  const TSocketHandle handle = next_handle++;
  State().open_sockets.insert(handle);
  return handle;
}

void PlatformClose(TSocketHandle handle) {
  if (State().open_sockets.erase(handle) == 0) ++State().bad_closes;
}

int PlatformConnect(TSocketHandle /*handle*/, const TSockAddrIn& address, int /*length*/,
                    int timeout_ms) {
  // Recorded before the scripted error is looked at, so failed attempts show up too.
  State().connects.push_back(address);
  State().connect_timeouts_ms.push_back(timeout_ms);
  if (State().connect_error != 0) return Fail(State().connect_error);
  return 0;
}

int PlatformSetNonBlocking(TSocketHandle /*handle*/, bool /*non_blocking*/) { return 0; }

int PlatformPoll(TSocketHandle /*handle*/, bool /*for_writing*/, int timeout_ms) {
  State().poll_timeouts_ms.push_back(timeout_ms);
  std::deque<int>& polls = State().polls;
  if (polls.empty()) return 1;
  const int ready = polls.front();
  polls.pop_front();
  return ready;
}

int PlatformSend(TSocketHandle /*handle*/, const char* bytes, int length, int /*flags*/) {
  FakeSockets& state = State();
  ++state.send_calls;
  FakeSend call{length, 0};
  if (!state.sends.empty()) {
    call = state.sends.front();
    state.sends.pop_front();
  }
  if (call.error != 0) return Fail(call.error);
  // An entry with `taken` 4 for an offer of 10 leaves six bytes for the caller to send again; with
  // `taken` 10 for an offer of 4, all four go.
  const int taken = std::min(call.taken, length);
  state.sent.append(bytes, static_cast<std::size_t>(taken));
  return taken;
}

int PlatformReceive(TSocketHandle /*handle*/, char* buffer, int capacity, int /*flags*/) {
  FakeSockets& state = State();
  ++state.receive_calls;
  if (state.receives.empty()) return 0;
  FakeReceive& call = state.receives.front();
  if (call.error != 0) {
    // Copied out first, because pop_front destroys the entry `call` refers to.
    const int error = call.error;
    state.receives.pop_front();
    return Fail(error);
  }
  const std::size_t count = std::min(call.bytes.size(), static_cast<std::size_t>(capacity));
  std::memcpy(buffer, call.bytes.data(), count);
  // With "abcdef" scripted and room for 4, this call delivers "abcd" and "ef" stays at the front
  // for the next one.
  call.bytes.erase(0, count);
  if (call.bytes.empty()) state.receives.pop_front();
  return static_cast<int>(count);
}

// Every server text is a name here: the tests say what each name resolves to.
TIPAddress PlatformParseAddress(const char* /*text*/) { return kAddressNone; }

bool PlatformLookupHost(const char* name, bool is_local_host, std::vector<TIPAddress>* addresses) {
  const FakeSockets& state = State();
  if (is_local_host) {
    *addresses = state.own_addresses;
    return true;
  }
  const auto host = state.hosts.find(name);
  if (host == state.hosts.end()) {
    // Set directly, since the -1 from Fail would turn into true as a bool.
    last_error = kErrorHostNotFound;
    return false;
  }
  *addresses = host->second;
  return true;
}

int PlatformHostName(char* buffer, int length) {
  const std::string& name = State().host_name;
  const std::size_t count = std::min(name.size(), static_cast<std::size_t>(length));
  std::memcpy(buffer, name.data(), count);
  return 0;
}
