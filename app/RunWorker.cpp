#include "app/RunWorker.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "update/run/UpdateRun.h"
#include "update/text/LogSink.h"

// What the worker's thread keeps alive, also when the window has gone
// before a run ended. The lock guards the way back to the mailbox, which
// the window closes as it goes, and the request for a job; the client is
// the thread's alone, and so is the session while a job has it. The run
// writes its lines here, and they go straight on to the mailbox.
struct TRunWorker::TShared : LogSink {
  std::mutex lock;
  std::condition_variable wake;
  TRunMailbox* mailbox;
  TJob job = TJob::kNone;
  std::shared_ptr<TKeepCurrentSession> session;
  TUpdateClient client;
  const std::optional<std::string> server_argument;

  TShared(TRunMailbox& to, std::optional<std::string> server)
      : mailbox(&to), server_argument(std::move(server)) {}

  void AddLine(const std::string& text) override {
    const std::lock_guard<std::mutex> hold(lock);
    if (mailbox != nullptr) mailbox->PostLine(text);
  }

  void AutomaticRunStarted() {
    const std::lock_guard<std::mutex> hold(lock);
    if (mailbox != nullptr) mailbox->PostAutomaticRunStarted();
  }

  // Runs each requested job, until the window has gone.
  void Serve() {
    for (;;) {
      TJob taken;
      std::shared_ptr<TKeepCurrentSession> with;
      {
        std::unique_lock<std::mutex> hold(lock);
        wake.wait(hold, [this] { return job != TJob::kNone || mailbox == nullptr; });
        if (mailbox == nullptr) return;
        taken = job;
        with = std::move(session);
      }
      TSessionStep step = taken == TJob::kRun ? with->RequestedRun(client, server_argument, *this)
                                              : with->Check(client, server_argument, *this,
                                                            [this] { AutomaticRunStarted(); });
      const std::lock_guard<std::mutex> hold(lock);
      job = TJob::kNone;
      if (mailbox != nullptr) mailbox->PostJobEnded(std::move(step));
    }
  }
};

TRunWorker::TRunWorker(TRunMailbox& mailbox, std::optional<std::string> server_argument)
    : shared_(std::make_unique<TShared>(mailbox, std::move(server_argument))) {}

TRunWorker::~TRunWorker() {
  {
    const std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->mailbox = nullptr;
  }
  shared_->wake.notify_one();
  if (thread_.joinable()) thread_.join();
}

void TRunWorker::StartRun(std::shared_ptr<TKeepCurrentSession> session) {
  Start(TJob::kRun, std::move(session));
}

void TRunWorker::StartCheck(std::shared_ptr<TKeepCurrentSession> session) {
  Start(TJob::kCheck, std::move(session));
}

void TRunWorker::Start(TJob job, std::shared_ptr<TKeepCurrentSession> session) {
  // One thread for the life of the window, made at the first job.
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([shared = shared_.get()] { shared->Serve(); });
    } catch (const std::system_error& error) {
      TSessionStep step;
      if (job == TJob::kRun) step.settings_error = error.what();
      const std::lock_guard<std::mutex> hold(shared_->lock);
      shared_->mailbox->PostJobEnded(std::move(step));
      return;
    }
  }
  {
    const std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->job = job;
    shared_->session = std::move(session);
  }
  shared_->wake.notify_one();
}
