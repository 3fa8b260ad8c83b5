#include "update/address/router/RouterAsks.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "update/address/router/RouterProtocols.h"

namespace {

std::string Duration(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " ms";
}

}  // namespace

// One protocol and its thread. The lock guards `busy` and `answer`, which
// the thread sets when its ask ends.
struct TRouterAsks::TAsk {
  explicit TAsk(std::shared_ptr<TRouterProtocol> asked) : protocol(std::move(asked)) {}

  void Run() {
    TRouterAnswer got;
    try {
      got = protocol->Ask();
    } catch (const std::exception& error) {
      got = {TRouterAnswer::TKind::kNoAnswer, error.what()};
    }
    const std::lock_guard<std::mutex> hold(lock);
    answer = std::move(got);
    busy = false;
    ended.notify_all();
  }

  const std::shared_ptr<TRouterProtocol> protocol;
  std::thread thread;
  std::mutex lock;
  std::condition_variable ended;
  bool busy = false;
  std::optional<TRouterAnswer> answer;
};

TRouterAsks::TRouterAsks() : TRouterAsks(MakeRouterProtocols()) {}

TRouterAsks::TRouterAsks(TRouterProtocols protocols) {
  for (std::shared_ptr<TRouterProtocol>& protocol : protocols) {
    asks_.push_back(std::make_unique<TAsk>(std::move(protocol)));
  }
}

TRouterAsks::~TRouterAsks() {
  for (const std::unique_ptr<TAsk>& ask : asks_) {
    if (ask->thread.joinable()) ask->thread.join();
  }
}

std::string TRouterAsks::Name(std::size_t index) const { return asks_[index]->protocol->Name(); }

std::vector<TRouterAnswer> TRouterAsks::AskAll(std::chrono::milliseconds within) {
  // Each protocol waits for the network on its own, so asking them side by
  // side keeps the whole search within the longest of their bounds.
  const auto deadline = std::chrono::steady_clock::now() + within;
  std::vector<std::optional<TRouterAnswer>> answers(asks_.size());
  for (std::size_t i = 0; i < asks_.size(); ++i) {
    TAsk& ask = *asks_[i];
    {
      const std::lock_guard<std::mutex> hold(ask.lock);
      if (ask.busy) {
        answers[i] = {TRouterAnswer::TKind::kNoAnswer, "still no answer to an earlier check"};
        continue;
      }
      ask.busy = true;
      ask.answer.reset();
    }
    // The last ask has ended, or is about to: its thread only has to return.
    if (ask.thread.joinable()) ask.thread.join();
    try {
      ask.thread = std::thread([&ask] { ask.Run(); });
    } catch (const std::system_error& error) {
      const std::lock_guard<std::mutex> hold(ask.lock);
      ask.busy = false;
      answers[i] = {TRouterAnswer::TKind::kNoAnswer,
                    std::string("no thread could be made to ask (") + error.what() + ")"};
    }
  }
  std::vector<TRouterAnswer> given;
  for (std::size_t i = 0; i < asks_.size(); ++i) {
    if (!answers[i]) {
      TAsk& ask = *asks_[i];
      std::unique_lock<std::mutex> hold(ask.lock);
      // The libraries bound each of their waits but not a peer that keeps
      // trickling bytes: a protocol still busy at the end counts as no answer.
      if (ask.ended.wait_until(hold, deadline, [&ask] { return !ask.busy; })) {
        answers[i] = std::move(ask.answer);
      } else {
        answers[i] = {TRouterAnswer::TKind::kNoAnswer,
                      "no complete answer within " + Duration(within)};
      }
    }
    given.push_back(std::move(*answers[i]));
  }
  return given;
}
