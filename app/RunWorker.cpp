#include "app/RunWorker.h"

#include <mutex>
#include <thread>
#include <utility>

#include "update/LogSink.h"
#include "update/SettingsFile.h"
#include "update/UpdateRun.h"

// What a run's thread keeps alive, also when the window has gone before the
// run ended. The lock guards only the way back to the mailbox, which the
// window closes as it goes; the client is the running thread's alone. The
// run writes its lines here, and they go straight on to the mailbox.
struct TRunWorker::TShared : LogSink {
  std::mutex mailbox_lock;
  TRunMailbox* mailbox;
  TUpdateClient client;
  const std::optional<std::string> server_argument;

  TShared(TRunMailbox& to, std::optional<std::string> server)
      : mailbox(&to), server_argument(std::move(server)) {}

  void AddLine(const std::string& text) override {
    const std::lock_guard<std::mutex> lock(mailbox_lock);
    if (mailbox != nullptr) mailbox->PostLine(text);
  }

  void RunEnded(std::optional<std::string> error) {
    const std::lock_guard<std::mutex> lock(mailbox_lock);
    if (mailbox != nullptr) mailbox->PostRunEnded(std::move(error));
  }
};

TRunWorker::TRunWorker(TRunMailbox& mailbox, std::optional<std::string> server_argument)
    : shared_(std::make_shared<TShared>(mailbox, std::move(server_argument))) {}

TRunWorker::~TRunWorker() {
  const std::lock_guard<std::mutex> lock(shared_->mailbox_lock);
  shared_->mailbox = nullptr;
}

void TRunWorker::Start() {
  // Detached: nothing waits for a run, and one abandoned at exit must not
  // hold the program up.
  std::thread([shared = shared_] {
    std::optional<std::string> error;
    try {
      UpdateRun(shared->client, shared->server_argument, *shared);
    } catch (const SettingsReadError& read_error) {
      error = read_error.what();
    }
    shared->RunEnded(std::move(error));
  }).detach();
}
