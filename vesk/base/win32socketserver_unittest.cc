/*
 * Checks how Win32SocketServer joins a message queue to a window message loop: wake-ups collapse
 * into one message, Pump dispatches what is queued and arms a timer, and Wait keeps its time even
 * when waits nest. The smaller tests call Pump or Wait directly and inspect timers or queued
 * messages. The last one runs a whole main thread, with an echo over sockets, a delayed message
 * and a second process that closes its hidden window. That process is this same binary, started
 * again with a filter that selects the disabled child test.
 */
#include "vesk/base/win32socketserver.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/clock.h"
#include "platform/desktop/msgwin.h"
#include "vesk/base/messagequeue.h"
#include "vesk/base/thread.h"
#include "vesk/base/win32socket.h"
#include "vesk/base/win32window.h"

extern char** environ;

namespace vesk_base {
namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

// Windows of this binary are published into a folder of its own.
class RuntimeFolderEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // A folder already set is kept. The spawned child inherits the variable, so it works in its
    // parent's folder, and as folder_ stays empty there, its TearDown does not delete that folder.
    if (getenv("VESK_HOME")) return;
    char templ[] = "/tmp/vesk-win32-test-XXXXXX";
    if (mkdtemp(templ)) {
      folder_ = templ;
      setenv("VESK_HOME", templ, 1);
    }
  }
  void TearDown() override {
    if (folder_.empty()) return;
    std::string command = "rm -rf '" + folder_ + "'";
    int ignored = system(command.c_str());
    (void)ignored;
  }

 private:
  std::string folder_;
};

// Registered while statics are initialized, so it is in place before the tests run; gtest takes
// ownership of the object.
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new RuntimeFolderEnvironment);

class RecordingWindowHandler : public MessageHandler {
 public:
  void OnMessage(Message* msg) override {
    ids.push_back(msg->id);
    if (repost_to) repost_to->Post(this, msg->id);
  }
  std::vector<uint32_t> ids;
  MessageQueue* repost_to = nullptr;
};

// A window whose messages are only looked at, never handled.
class PlainWindow : public Win32Window {};

// Takes every message queued for this thread now, without dispatching.
std::vector<platform::MSG> TakeQueued() {
  // GetMessage blocks on an empty queue, so a timer due at once marks the end. This relies on
  // timer messages coming after the posted ones. Both window and message are compared, as timers
  // of other windows may turn up as well.
  PlainWindow sentinel;
  EXPECT_TRUE(sentinel.Create(nullptr, "sentinel", 0, 0, 0, 0, 0, 0));
  platform::SetTimer(sentinel.handle(), 7, 0, nullptr);
  std::vector<platform::MSG> out;
  platform::MSG msg;
  while (platform::GetMessage(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd == sentinel.handle() && msg.message == platform::WM_TIMER) break;
    out.push_back(msg);
  }
  sentinel.Destroy();
  return out;
}

TEST(Win32SocketServerTest, ManyWakeUpsPostOneMessage) {
  Win32SocketServer ss(nullptr);
  ASSERT_NE(nullptr, ss.handle());
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&ss] {
      for (int j = 0; j < 50; ++j) ss.WakeUp();
    });
  }
  for (auto& t : threads) t.join();
  int wakeups = 0;
  for (const platform::MSG& msg : TakeQueued()) {
    if (msg.message == Win32SocketServer::wakeup_message_id()) ++wakeups;
  }
  EXPECT_EQ(1, wakeups);
  // After a pump the next wake-up is posted again.
  ss.Pump();
  // TakeQueued removed the first wake-up without dispatching it, so posted_ stayed true; the Pump
  // above cleared it. Without that, this call would post nothing.
  ss.WakeUp();
  wakeups = 0;
  for (const platform::MSG& msg : TakeQueued()) {
    if (msg.message == Win32SocketServer::wakeup_message_id()) ++wakeups;
  }
  EXPECT_EQ(1, wakeups);
}

TEST(Win32SocketServerTest, PumpArmsTimerForTheNextDelayedMessage) {
  // With the clock held still, no time passes between posting and pumping, so the timer is exactly
  // the 250 ms of the delayed message.
  platform::SetFakeClockMs(5000);
  {
    Win32SocketServer ss(nullptr);
    MessageQueue queue(&ss);
    RecordingWindowHandler handler;
    queue.Post(&handler, 1);
    queue.PostDelayed(250, &handler, 2);
    ss.Pump();
    EXPECT_EQ(std::vector<uint32_t>{1}, handler.ids);
    UINT elapse = 0;
    ASSERT_TRUE(platform::GetTimerInfo(ss.handle(), 1, &elapse));
    EXPECT_EQ(250u, elapse);

    queue.Clear(&handler);
    // With nothing left in the queue GetDelay gives -1, and Pump kills the timer instead of arming
    // it.
    ss.Pump();
    EXPECT_FALSE(platform::GetTimerInfo(ss.handle(), 1, nullptr));
  }
  platform::ClearFakeClock();
}

TEST(Win32SocketServerTest, PumpLeavesMessagesPostedMeanwhileForLater) {
  Win32SocketServer ss(nullptr);
  MessageQueue queue(&ss);
  RecordingWindowHandler handler;
  handler.repost_to = &queue;  // every dispatch posts another message
  queue.Post(&handler, 1);
  // The number of dispatches is fixed before the first one, here 1. A loop that ran until the
  // queue was empty would not end, since each dispatch posts another message.
  ss.Pump();
  EXPECT_EQ(1u, handler.ids.size());
  // The re-posted message is still queued, and its timer is due at once.
  UINT elapse = 99;
  ASSERT_TRUE(platform::GetTimerInfo(ss.handle(), 1, &elapse));
  EXPECT_EQ(0u, elapse);
  handler.repost_to = nullptr;
  ss.Pump();
  EXPECT_EQ(2u, handler.ids.size());
}

TEST(Win32SocketServerTest, QueueRunsInsideTheWindowLoop) {
  Win32SocketServer ss(nullptr);
  MessageQueue queue(&ss);
  RecordingWindowHandler handler;
  std::thread poster([&] { queue.Post(&handler, 1); });
  poster.join();
  queue.PostDelayed(20, &handler, 2);
  // Allows about 2 s (100 waits of 20 ms) for the posted message and the one delayed by 20 ms.
  for (int i = 0; i < 100 && handler.ids.size() < 2; ++i) {
    ASSERT_TRUE(ss.Wait(20, true));
  }
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), handler.ids);
}

TEST(Win32SocketServerTest, WaitEdgeCases) {
  Win32SocketServer ss(nullptr);
  // Wait(0, false) returns at once and leaves the thread's messages alone.
  ASSERT_TRUE(platform::PostMessage(nullptr, platform::WM_USER + 9, 0, 0));
  EXPECT_TRUE(ss.Wait(0, false));
  platform::MSG msg;
  // The filter picks out the message posted above; had Wait(0, false) consumed it, this call would
  // block.
  ASSERT_EQ(1, platform::GetMessage(&msg, nullptr, platform::WM_USER + 9,
                                    platform::WM_USER + 9));
  // Wait(0, true) handles what is there and returns.
  EXPECT_TRUE(ss.Wait(0, true));
  // The quit message ends the wait with false.
  platform::PostQuitMessage(0);
  // GetMessage returns 0 for the quit message, which Wait passes on as false.
  EXPECT_FALSE(ss.Wait(-1, true));
}

// A window whose message runs a wait of its own inside the outer one, as a
// handler that sends to another thread does.
class NestingWindow : public Win32Window {
 public:
  explicit NestingWindow(Win32SocketServer* ss) : ss_(ss) {}
  int nested = 0;

 protected:
  bool OnMessage(UINT msg, WPARAM, LPARAM, LRESULT& result) override {
    if (msg != platform::WM_USER + 3) return false;
    // The nested wait sets and kills the timer the outer one depends on. The outer wait set timer
    // 1, the nested one makes the count 2, so on return 1 != 2 and the outer sets its timer again
    // for what is left, at most 50 - 5 = 45 ms. Otherwise it would block in GetMessage with no
    // timer.
    ss_->Wait(5, true);
    ++nested;
    result = 0;
    return true;
  }

 private:
  Win32SocketServer* ss_;
};

TEST(Win32SocketServerTest, NestedWaitLeavesTheOuterWaitItsTime) {
  Win32SocketServer ss(nullptr);
  NestingWindow window(&ss);
  ASSERT_TRUE(window.Create(nullptr, "nesting", 0, 0, 0, 0, 0, 0));
  // A late message ends the outer wait should nothing else do so.
  std::mutex mu;
  std::condition_variable done_cv;
  bool done = false;
  platform::HWND handle = window.handle();
  std::thread rescue([&] {
    std::unique_lock<std::mutex> lock(mu);
    if (!done_cv.wait_for(lock, std::chrono::seconds(3), [&] { return done; })) {
      // The window ignores this message, but its arrival makes GetMessage return, and by then the
      // outer wait's 50 ms are over.
      platform::PostMessage(handle, platform::WM_USER + 4, 0, 0);
    }
  });
  ASSERT_TRUE(platform::PostMessage(handle, platform::WM_USER + 3, 0, 0));
  const int64_t start = platform::RealMonotonicMillis();
  EXPECT_TRUE(ss.Wait(50, true));
  const int64_t took = platform::RealMonotonicMillis() - start;
  {
    // Set under the lock, so that the change cannot fall between the other thread's check and its
    // going to sleep.
    std::lock_guard<std::mutex> lock(mu);
    done = true;
  }
  done_cv.notify_all();
  rescue.join();
  EXPECT_EQ(1, window.nested);
  // Its own timer, set again after the nested wait took it over, ends it.
  EXPECT_LT(took, 2000);
  window.Destroy();
}

TEST(Win32SocketServerTest, SynchronousSendWaitsForTheWakeUp) {
  Thread* current = Thread::Current();
  ASSERT_NE(nullptr, current);
  Win32SocketServer ss(current);
  ScopedSocketServer scoped(&ss);
  Thread worker;
  ASSERT_TRUE(worker.Start());
  RecordingWindowHandler handler;
  // Send returns only when the worker has handled the message, so the ids can be read right after
  // it without a lock.
  EXPECT_TRUE(worker.Send(&handler, 5));
  EXPECT_EQ(std::vector<uint32_t>{5}, handler.ids);
  worker.Stop();
}

// ---- The main thread of the helper, in small ----

// Spawned by the test below: finds the hidden window by class and title and
// asks it to close, as a second helper process would (disabled, so that no
// run of the tests counts it as a test of its own).
TEST(Win32SocketServerChild, DISABLED_CloseHiddenWindow) {
  const char* title = getenv("W32SS_CLOSE_TITLE");
  if (!title) GTEST_SKIP() << "runs only as a child of the main-thread test";
  platform::HWND hwnd = nullptr;
  // Polls for up to about 2 s, as the window may not be there to find yet.
  for (int i = 0; i < 200 && !hwnd; ++i) {
    hwnd = platform::FindWindow(Win32Window::kWindowBaseClassName, title);
    if (!hwnd) usleep(10 * 1000);
  }
  ASSERT_NE(nullptr, hwnd);
  // Starts at 1, so that the 0 checked below must have come from the window's handler.
  platform::DWORD_PTR result = 1;
  EXPECT_TRUE(platform::SendMessageTimeout(hwnd, platform::WM_CLOSE, 0, 0,
                                           platform::SMTO_ABORTIFHUNG, 5000, &result));
  EXPECT_EQ(0u, result);
}

class HiddenWindow : public Win32Window {
 public:
  bool closed = false;

 protected:
  bool OnMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    if (msg == platform::WM_CLOSE) {
      closed = true;
      // The quit message ends ProcessMessages in the test's main thread; the result of 0 is what
      // the closing process checks.
      platform::PostQuitMessage(0);
      result = 0;
      return true;
    }
    return Win32Window::OnMessage(msg, wparam, lparam, result);
  }
};

// Runs the echo: the client connects and sends, the accepted end returns the bytes, and the client
// collects them in echoed_. A message delayed by 30 ms runs alongside. When both are done,
// whichever comes last, the closing process is spawned.
class Scenario : public MessageHandler, public sig::has_slots<> {
 public:
  explicit Scenario(Win32SocketServer* ss) : ss_(ss) {}

  void Start(const std::string& title) {
    title_ = title;
    listener_.reset(ss_->CreateAsyncSocket(SOCK_STREAM));
    ASSERT_NE(nullptr, listener_);
    ASSERT_EQ(0, listener_->Bind(SocketAddress("127.0.0.1", 0)));
    ASSERT_EQ(0, listener_->Listen(5));
    listener_->SignalReadEvent.connect(this, &Scenario::OnAccept);
    client_.reset(ss_->CreateAsyncSocket(SOCK_STREAM));
    client_->SignalConnectEvent.connect(this, &Scenario::OnConnect);
    client_->SignalReadEvent.connect(this, &Scenario::OnClientRead);
    ASSERT_EQ(0, client_->Connect(listener_->GetLocalAddress()));
    Thread::Current()->PostDelayed(30, this, 1);
  }

  void OnAccept(AsyncSocket* listener) {
    accepted_.reset(listener->Accept(nullptr));
    if (accepted_) accepted_->SignalReadEvent.connect(this, &Scenario::OnEcho);
  }
  void OnEcho(AsyncSocket* socket) {
    char buffer[256];
    int n = socket->Recv(buffer, sizeof(buffer));
    if (n > 0) socket->Send(buffer, n);
  }
  void OnConnect(AsyncSocket* socket) { socket->Send("hello, window", 13); }
  void OnClientRead(AsyncSocket* socket) {
    char buffer[256];
    int n = socket->Recv(buffer, sizeof(buffer));
    // The echo may come back in several pieces, so it is gathered until the whole text is there.
    if (n > 0) echoed_.append(buffer, n);
    MaybeSpawnCloser();
  }
  void OnMessage(Message*) override {
    delayed_seen_ = true;
    MaybeSpawnCloser();
  }
  void MaybeSpawnCloser() {
    // Called from both the read and the delayed message; closer_ keeps a later call from spawning
    // a second process.
    if (closer_ > 0 || !delayed_seen_ || echoed_ != "hello, window") return;
    std::vector<std::string> env = {"W32SS_CLOSE_TITLE=" + title_};
    for (char** e = environ; *e; ++e) env.push_back(*e);
    std::vector<char*> envp;
    // Pointers are taken only once env is complete, since growing the vector could move the
    // strings.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=Win32SocketServerChild.DISABLED_CloseHiddenWindow";
    char exe[] = "/proc/self/exe";
    char disabled[] = "--gtest_also_run_disabled_tests";
    char* argv[] = {exe, filter.data(), disabled, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&closer_, exe, &actions, nullptr, argv, envp.data()) != 0) closer_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  Win32SocketServer* ss_;
  std::string title_;
  std::unique_ptr<AsyncSocket> listener_;
  std::unique_ptr<AsyncSocket> accepted_;
  std::unique_ptr<AsyncSocket> client_;
  std::string echoed_;
  bool delayed_seen_ = false;
  // 0 until a process is spawned, then its id, or -1 when the spawn failed.
  pid_t closer_ = 0;
};

TEST(Win32SocketServerTest, MainThreadEchoesPumpsTimerAndClosesOnRequest) {
  Thread* current = Thread::Current();
  Win32SocketServer ss(current);
  ScopedSocketServer scoped(&ss);
  HiddenWindow hidden;
  // The process id keeps test runs going on at the same time from closing each other's window.
  const std::string title = "vesk test helper " + std::to_string(getpid());
  ASSERT_TRUE(hidden.Create(nullptr, title, platform::WS_DISABLED, 0, 0, 0, 0, 0));
  Scenario scenario(&ss);
  scenario.Start(title);
  // Ends with the quit message the close request posts (the limit is only a
  // guard against a lost child).
  current->ProcessMessages(10000);
  EXPECT_EQ("hello, window", scenario.echoed_);
  EXPECT_TRUE(scenario.delayed_seen_);
  EXPECT_TRUE(hidden.closed);
  // Must hold before waitpid, for which 0 or -1 would mean other children than this one.
  ASSERT_GT(scenario.closer_, 0);
  int status = 0;
  waitpid(scenario.closer_, &status, 0);
  // Exit status 0 means that the child's own checks passed: it found the window and got the answer
  // 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  hidden.Destroy();
}

}  // namespace
}  // namespace vesk_base
