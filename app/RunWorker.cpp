#include "app/RunWorker.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "update/run/UpdateRun.h"
#include "update/settings/SettingsFile.h"
#include "update/text/LogSink.h"

// What the worker's thread works with. The lock guards the way back to the
// mailbox, which the window closes as it goes, and the request for a run;
// the client is the thread's alone. The run writes its lines here, and they
// go straight on to the mailbox.
struct TRunWorker::TShared : LogSink {
  std::mutex lock;
  std::condition_variable wake;
  TRunMailbox* mailbox;
  TJob job = TJob::kNone;
  TUpdateClient client;
  const std::optional<std::string> server_argument;

  TShared(TRunMailbox& to, std::optional<std::string> server)
      : mailbox(&to), server_argument(std::move(server)) {}

  void AddLine(const std::string& text) override {
    const std::lock_guard<std::mutex> hold(lock);
    if (mailbox != nullptr) mailbox->PostLine(text);
  }

  // Runs each requested run, until the window has gone.
  void Serve() {
    for (;;) {
      TJob next = TJob::kNone;
      {
        std::unique_lock<std::mutex> hold(lock);
        wake.wait(hold, [this] { return job != TJob::kNone || mailbox == nullptr; });
        if (mailbox == nullptr) return;
        next = job;
      }
      if (next == TJob::kRun) {
        TRunEnd end = Run();
        const std::lock_guard<std::mutex> hold(lock);
        job = TJob::kNone;
        if (mailbox != nullptr) mailbox->PostRunEnded(std::move(end));
      } else {
        std::optional<TCheckFound> found = Check();
        const std::lock_guard<std::mutex> hold(lock);
        job = TJob::kNone;
        if (mailbox != nullptr) mailbox->PostCheckEnded(std::move(found));
      }
    }
  }

  TRunEnd Run() {
    TRunEnd end;
    try {
      end.outcome = UpdateRun(client, server_argument, *this);
    } catch (const SettingsReadError& read_error) {
      end.error = read_error.what();
    }
    return end;
  }

  std::optional<TCheckFound> Check() {
    try {
      TDroppedLines check_lines;
      TRunTarget target = FindRunTarget(client, server_argument, check_lines);
      const TClientSettings& settings = client.ClientSettings;
      TCheckFound found{std::nullopt, CheckEverySeconds(settings)};
      if (target.IPAddressText) {
        found.facts = TCheckFacts{settings.ServerHost, settings.UserName,
                                  std::move(*target.IPAddressText), target.settings_digest};
      }
      return found;
    } catch (const SettingsReadError&) {
      return std::nullopt;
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

void TRunWorker::StartRun() { Start(TJob::kRun); }

void TRunWorker::StartCheck() { Start(TJob::kCheck); }

void TRunWorker::Start(TJob job) {
  // One thread for the life of the window, made at the first run.
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([shared = shared_.get()] { shared->Serve(); });
    } catch (const std::system_error& error) {
      const std::lock_guard<std::mutex> hold(shared_->lock);
      if (job == TJob::kRun) {
        shared_->mailbox->PostRunEnded(TRunEnd{std::nullopt, error.what()});
      } else {
        shared_->mailbox->PostCheckEnded(std::nullopt);
      }
      return;
    }
  }
  {
    const std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->job = job;
  }
  shared_->wake.notify_one();
}
