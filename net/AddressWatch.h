// (placeholder until the address watch lands)
#ifndef KESTRUNE_NET_ADDRESSWATCH_H_
#define KESTRUNE_NET_ADDRESSWATCH_H_
#ifdef _WIN32
using TWaitHandle = void*;
#else
using TWaitHandle = int;
#endif
class TAddressWatch {
 public:
  TAddressWatch();
  ~TAddressWatch();
  TAddressWatch(const TAddressWatch&) = delete;
  TAddressWatch& operator=(const TAddressWatch&) = delete;
  bool Watching() const;
  TWaitHandle WaitHandle() const;
  bool TakeChanges();
};
#endif
