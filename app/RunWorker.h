// Update runs on a thread of their own, so that the window keeps answering
// while a run waits for the server. The run's code stays plain and
// blocking; the worker owns everything it touches, the keep-current session
// it is handed included, and its lines and its end reach the user-interface
// thread only as messages, in the order written.
#ifndef KESTRUNE_APP_RUNWORKER_H_
#define KESTRUNE_APP_RUNWORKER_H_

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "update/keepcurrent/KeepCurrentSession.h"

// How the worker's messages reach the window's user-interface thread: each
// call queues the message there and returns at once.
class TRunMailbox {
 public:
  virtual ~TRunMailbox() = default;
  virtual void PostLine(std::string line) = 0;
  // A check is about to send: the run's lines follow.
  virtual void PostAutomaticRunStarted() = 0;
  virtual void PostJobEnded(TSessionStep step) = 0;
};

// Where the window's rules hand their jobs: the worker below, or a test's
// stand-in that carries each job out when the test says.
class TJobRunner {
 public:
  virtual ~TJobRunner() = default;
  virtual void StartRun(std::shared_ptr<TKeepCurrentSession> session) = 0;
  virtual void StartCheck(std::shared_ptr<TKeepCurrentSession> session) = 0;
  virtual void CloseAbandoningAnyRun() = 0;
};

class TRunWorker : public TJobRunner {
 public:
  // `server_argument` is the program's first argument, when it was given one.
  TRunWorker(TRunMailbox& mailbox, std::optional<std::string> server_argument);
  // Closes the way back to the mailbox and waits for the thread to end: a
  // run still under way ends within the exchange's own time-outs and posts
  // nothing more. So no run is inside a socket call when the program's
  // statics, the socket library's among them, go.
  ~TRunWorker() override;
  TRunWorker(const TRunWorker&) = delete;
  TRunWorker& operator=(const TRunWorker&) = delete;

  // Starts the run the user asked for, or one check, with `session`. The
  // caller starts the next only after the mailbox got this one's end: the
  // settings and the exchange carry over between them. When the system
  // cannot make the thread, the job ends at once with that as its error.
  void StartRun(std::shared_ptr<TKeepCurrentSession> session) override;
  void StartCheck(std::shared_ptr<TKeepCurrentSession> session) override;

  // The window and its tray icon are gone. "Exit" ends the program at once,
  // abandoning a run that still waits for its server, as it always has: then
  // the process ends here, before the program's statics (the socket
  // library's clean-up among them) could go from under the run. Otherwise
  // the thread is idle, and the destructor joins it at once.
  void CloseAbandoningAnyRun() override;

 private:
  struct TShared;
  enum class TJob { kNone, kRun, kCheck };
  void Start(TJob job, std::shared_ptr<TKeepCurrentSession> session);

  const std::unique_ptr<TShared> shared_;
  std::thread thread_;
};

#endif  // KESTRUNE_APP_RUNWORKER_H_
