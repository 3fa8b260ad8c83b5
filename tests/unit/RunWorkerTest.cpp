// The window's worker against the update server on loopback: what reaches
// the mailbox, in which order, and that the worker is gone with its thread
// when it is destroyed, also in the middle of a run.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/RunWorker.h"
#include "update/keepcurrent/KeepCurrentSession.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/ServerProcess.h"
#include "update/settings/SettingsFile.h"

namespace {

using namespace std::chrono_literals;

// Keeps what the worker posts as texts, in order, and lets the test wait for
// a run's or a check's end. Posts come from the worker's thread.
class RecordingMailbox : public TRunMailbox {
 public:
  void PostLine(std::string line) override {
    Post("line " + (line.rfind("\xFE ", 0) == 0 ? line.substr(2) : line));
  }
  void PostAutomaticRunStarted() override { Post("automatic run"); }
  void PostJobEnded(TSessionStep step) override {
    Post(step.settings_error ? "ended: " + *step.settings_error
         : step.outcome      ? "ended: code " + std::to_string(step.outcome->result_code)
         : step.off          ? std::string("ended: keep-current off")
                             : std::string("ended: decided"));
  }

  // Waits, boundedly, until `count` posts have come.
  bool WaitForPosts(std::size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, 10s, [&] { return posts_.size() >= count; });
  }
  bool WaitForEnd() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(
        hold, 10s, [&] { return !posts_.empty() && posts_.back().rfind("line ", 0) != 0; });
  }
  std::vector<std::string> Posts() {
    const std::lock_guard<std::mutex> hold(lock_);
    return posts_;
  }

 private:
  void Post(std::string text) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      posts_.push_back(std::move(text));
    }
    changed_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> posts_;
};

// The service's answer to every connection, after `delay_ms`.
std::string UpdatedCase(int delay_ms) {
  const std::string path = (std::filesystem::current_path() / "case.json").string();
  ScratchDirectory::Write(path,
                          R"({"read": true, "pieces": [{"delay_ms": )" + std::to_string(delay_ms) +
                              R"(, "text": "HTTP/1.0 200 OK\r\n\r\n<TITLE>1015</TITLE>\r\n"}],)"
                              R"( "then": "close"})");
  return path;
}

const char kSettings[] = "username: a\r\npassword: p\r\n";

// A session that remembers nothing and keeps nothing current unless the
// settings ask: the worker's jobs as a window without keep-current makes them.
std::shared_ptr<TKeepCurrentSession> PlainSession() {
  return std::make_shared<TKeepCurrentSession>(std::string(), std::nullopt);
}

// Each job's lines come before its end, in the order the run wrote them, and
// a second job on the same worker is served like the first.
TEST(RunWorkerTest, EachJobPostsItsLinesThenItsEnd) {
  ScratchDirectory directory;
  ScratchDirectory::Write(kSettingsFileName, kSettings);
  ServerProcess server(ServerProcess::Case(UpdatedCase(0)));
  RecordingMailbox mailbox;
  TRunWorker worker(mailbox, server.address());

  worker.StartRun(PlainSession());
  ASSERT_TRUE(mailbox.WaitForEnd());
  const std::vector<std::string> run_posts = mailbox.Posts();
  ASSERT_GE(run_posts.size(), 3u);
  EXPECT_EQ(run_posts[run_posts.size() - 3], "line Server returned \"Updated successfully\"");
  EXPECT_EQ(run_posts[run_posts.size() - 2], "line Done.");
  EXPECT_EQ(run_posts.back(), "ended: code 1015");

  // A check of settings that ask for no keep-current writes no lines of its
  // own: only its end comes.
  worker.StartCheck(PlainSession());
  ASSERT_TRUE(mailbox.WaitForPosts(run_posts.size() + 1));
  const std::vector<std::string> all_posts = mailbox.Posts();
  ASSERT_EQ(all_posts.size(), run_posts.size() + 1);
  EXPECT_EQ(all_posts.back(), "ended: keep-current off");

  worker.StartRun(PlainSession());
  ASSERT_TRUE(mailbox.WaitForPosts(2 * run_posts.size() + 1));
  const std::vector<std::string> again = mailbox.Posts();
  EXPECT_EQ(std::vector<std::string>(again.begin() + run_posts.size() + 1, again.end()), run_posts);
}

// The window goes while a run waits for the server: the worker waits for the
// run to end before it is gone, so nothing of the run outlives the window
// (the program's statics, the socket library's clean-up among them, come
// next), and the run's end is not posted.
TEST(RunWorkerTest, DestroyedDuringARunWaitsForItsEnd) {
  ScratchDirectory directory;
  ScratchDirectory::Write(kSettingsFileName, kSettings);
  ServerProcess server(ServerProcess::Case(UpdatedCase(500)));
  RecordingMailbox mailbox;
  const auto before = std::chrono::steady_clock::now();
  {
    TRunWorker worker(mailbox, server.address());
    worker.StartRun(PlainSession());
    ASSERT_TRUE(mailbox.WaitForPosts(1));
  }
  // The answer came half a second after the request; a worker that left its
  // thread behind is gone long before.
  EXPECT_GE(std::chrono::steady_clock::now() - before, 500ms);
  for (const std::string& post : mailbox.Posts()) EXPECT_NE(post.rfind("ended", 0), 0u);
}

}  // namespace
