// Update runs on a thread of their own, so that the window keeps answering
// while a run waits for the server. The run's code stays plain and
// blocking; the worker owns everything it touches, and its lines and its end
// reach the user-interface thread only as messages, in the order written.
#ifndef KESTRUNE_APP_RUNWORKER_H_
#define KESTRUNE_APP_RUNWORKER_H_

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/FormRules.h"

// How a front end hands the worker's messages to its user-interface thread:
// each call queues the message there and returns at once.
class TRunMailbox {
 public:
  virtual ~TRunMailbox() = default;
  virtual void PostLine(std::string line) = 0;
  virtual void PostRunEnded(TRunEnd end) = 0;
  // None when the settings file could not be read.
  virtual void PostCheckEnded(std::optional<TCheckFound> found) = 0;
};

class TRunWorker {
 public:
  // `server_argument` is the program's first argument, when it was given one.
  TRunWorker(TRunMailbox& mailbox, std::optional<std::string> server_argument);
  // Closes the way back to the mailbox and waits for the thread to end: a
  // run still under way ends within the exchange's own time-outs and posts
  // nothing more. So no run is inside a socket call when the program's
  // statics, the socket library's among them, go.
  ~TRunWorker();
  TRunWorker(const TRunWorker&) = delete;
  TRunWorker& operator=(const TRunWorker&) = delete;

  // Starts one run, or one check. The caller starts the next only after
  // the mailbox got this one's end: the settings and the exchange carry
  // over between them. When the system cannot make the thread, the run
  // ends at once with that as its error.
  void StartRun();
  void StartCheck();

 private:
  struct TShared;
  enum class TJob { kNone, kRun, kCheck };
  void Start(TJob job);

  const std::unique_ptr<TShared> shared_;
  std::thread thread_;
};

#endif  // KESTRUNE_APP_RUNWORKER_H_
