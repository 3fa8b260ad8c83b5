// The asks to the router, one thread for each protocol, owned for as long as
// the program keeps its run state. A peer that keeps its answer coming
// forever can hold a protocol's thread as long as it likes; it then holds
// that one thread, and the next checks count the protocol as not answering
// rather than asking it again beside the first ask.
#ifndef KESTRUNE_UPDATE_ADDRESS_ROUTER_ROUTERASKS_H_
#define KESTRUNE_UPDATE_ADDRESS_ROUTER_ROUTERASKS_H_

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "update/address/router/RouterAddress.h"

class TRouterAsks {
 public:
  // Every protocol this build can ask.
  TRouterAsks();
  explicit TRouterAsks(TRouterProtocols protocols);
  // Waits for every ask still under way, which ends within its protocol's
  // own time-outs unless its peer keeps trickling.
  ~TRouterAsks();
  TRouterAsks(const TRouterAsks&) = delete;
  TRouterAsks& operator=(const TRouterAsks&) = delete;

  std::size_t Count() const { return asks_.size(); }
  std::string Name(std::size_t index) const;

  // Asks every protocol at once and gives their answers in order, each
  // within `within`. A protocol whose earlier ask is still under way, or for
  // which no thread can be made, answers "no answer" with the reason.
  std::vector<TRouterAnswer> AskAll(std::chrono::milliseconds within);

 private:
  struct TAsk;
  std::vector<std::unique_ptr<TAsk>> asks_;
};

#endif  // KESTRUNE_UPDATE_ADDRESS_ROUTER_ROUTERASKS_H_
