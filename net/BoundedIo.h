// Whole sends and single receives on a non-blocking socket, each bounded
// by a deadline: what the exchange and the secure channels' backends move
// their bytes with.
#ifndef KESTRUNE_NET_BOUNDEDIO_H_
#define KESTRUNE_NET_BOUNDEDIO_H_

#include <chrono>
#include <cstddef>

#include "net/SockDef.h"

// Repeats the send until every byte is out; false when the peer fails it or
// the deadline passes first.
bool SendAllBytes(TSocketHandle handle, const char* bytes, std::size_t length,
                  std::chrono::steady_clock::time_point deadline);

// What ReceiveSomeBytes gives when the deadline passed before any byte came.
constexpr int kReceiveTimedOut = -2;

// Waits until the deadline for bytes: their count, 0 when the peer has closed,
// -1 on a failure, or kReceiveTimedOut.
int ReceiveSomeBytes(TSocketHandle handle, char* buffer, int capacity,
                     std::chrono::steady_clock::time_point deadline);

#endif  // KESTRUNE_NET_BOUNDEDIO_H_
