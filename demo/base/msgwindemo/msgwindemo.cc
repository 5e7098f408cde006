// The helper's main thread in small: a message-window socket server with a
// hidden window of a given class and title, a loopback TCP echo through
// window-message socket notifications, a delayed message pumped by the
// window timer, and an end when a second process finds the window by class
// and title and asks it to close.
//
//   msgwindemo [title]           runs the main thread (starts the closer)
//   msgwindemo --close <title>   finds the window and sends it WM_CLOSE
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/desktop/msgwin.h"
#include "vesk/base/logging.h"
#include "vesk/base/thread.h"
#include "vesk/base/win32socketserver.h"
#include "vesk/base/win32window.h"

// Runs one binary in two roles. The main role wraps its thread, installs the socket server,
// creates the hidden window and lets Demo start an echo and a delayed message, both of which
// arrive through the same message loop. Once both have come in, Demo spawns the binary again in
// the closing role. That process looks the window up and sends WM_CLOSE, which HiddenWindow turns
// into a quit message so that the loop ends. Main then collects the child's exit status and
// combines it with what Demo and HiddenWindow recorded.
extern char** environ;

namespace {

using namespace vesk_base;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

int RunCloser(const char* title) {
  // The window may not be there yet, so the search is retried: 300 tries with 10 ms between them
  // give it about 3 seconds.
  platform::HWND hwnd = nullptr;
  for (int i = 0; i < 300 && !hwnd; ++i) {
    hwnd = platform::FindWindow(Win32Window::kWindowBaseClassName, title);
    if (!hwnd) usleep(10 * 1000);
  }
  if (!hwnd) {
    fprintf(stderr, "closer: no window \"%s\"\n", title);
    return 1;
  }
  platform::DWORD pid = 0;
  platform::GetWindowThreadProcessId(hwnd, &pid);
  platform::DWORD_PTR result = 0;
  // The call returns once the window's own thread has handled the message, or fails after 5000 ms,
  // so the success line below means that the request was processed and not merely queued.
  if (!platform::SendMessageTimeout(hwnd, platform::WM_CLOSE, 0, 0,
                                    platform::SMTO_ABORTIFHUNG, 5000, &result)) {
    fprintf(stderr, "closer: WM_CLOSE to process %u failed (%u)\n", pid,
            platform::LastWindowError());
    return 1;
  }
  printf("closer: window \"%s\" of process %u closed\n", title, pid);
  return 0;
}

class HiddenWindow : public Win32Window {
 public:
  bool closed = false;

 protected:
  bool OnMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    if (msg == platform::WM_CLOSE) {
      LOG(LS_INFO) << "Received WM_CLOSE from another process";
      closed = true;
      // Quitting the loop is all that happens here; the window itself stays until main calls
      // Destroy. Returning true with a result of 0 keeps the message from the base class.
      platform::PostQuitMessage(0);
      result = 0;
      return true;
    }
    return Win32Window::OnMessage(msg, wparam, lparam, result);
  }
};

class Demo : public MessageHandler, public sig::has_slots<> {
 public:
  Demo(Win32SocketServer* ss, const char* program, std::string title)
      : ss_(ss), program_(program), title_(std::move(title)) {}

  bool Start() {
    listener_.reset(ss_->CreateAsyncSocket(SOCK_STREAM));
    // Port 0 lets the system pick a free port, which GetLocalAddress then supplies for the
    // client's Connect.
    if (!listener_ || listener_->Bind(SocketAddress("127.0.0.1", 0)) != 0 ||
        listener_->Listen(5) != 0) {
      return false;
    }
    listener_->SignalReadEvent.connect(this, &Demo::OnAccept);
    client_.reset(ss_->CreateAsyncSocket(SOCK_STREAM));
    // The handlers are attached before Connect, so no notification can come in without a receiver.
    client_->SignalConnectEvent.connect(this, &Demo::OnConnect);
    client_->SignalReadEvent.connect(this, &Demo::OnClientRead);
    LOG(LS_INFO) << "echo server on " << listener_->GetLocalAddress().ToString();
    if (client_->Connect(listener_->GetLocalAddress()) != 0) return false;
    Thread::Current()->PostDelayed(200, this, 1);
    return true;
  }

  void OnAccept(AsyncSocket* listener) {
    // The member keeps the accepted socket alive after this handler returns; a later connection
    // would replace it.
    accepted_.reset(listener->Accept(nullptr));
    if (accepted_) accepted_->SignalReadEvent.connect(this, &Demo::OnEcho);
  }
  void OnEcho(AsyncSocket* socket) {
    char buffer[1024];
    int n = socket->Recv(buffer, sizeof(buffer));
    if (n > 0) socket->Send(buffer, n);
  }
  void OnConnect(AsyncSocket* socket) {
    LOG(LS_INFO) << "client connected; sending " << kGreeting;
    // The length leaves out the terminating zero, so the echoed bytes can equal the greeting
    // exactly.
    socket->Send(kGreeting, strlen(kGreeting));
  }
  void OnClientRead(AsyncSocket* socket) {
    char buffer[1024];
    int n = socket->Recv(buffer, sizeof(buffer));
    // TCP may split the 29-byte greeting, so the pieces are collected: after reads of 10 and 19
    // bytes, echo_ok is false the first time and true the second.
    if (n > 0) echoed_.append(buffer, n);
    if (echo_ok()) LOG(LS_INFO) << "echo received: " << echoed_;
    MaybeStartCloser();
  }
  void OnMessage(Message*) override {
    LOG(LS_INFO) << "delayed message pumped by the window timer";
    delayed_seen_ = true;
    MaybeStartCloser();
  }

  // Called from both the echo and the timer path, so whichever finishes last starts the closer. A
  // nonzero closer_ blocks a second start: it is the child's process id, or -1 when spawning
  // failed.
  void MaybeStartCloser() {
    if (closer_ != 0 || !delayed_seen_ || !echo_ok()) return;
    // posix_spawn takes an array of non-const char pointers, hence the local strings with writable
    // data; the array has to end with a null pointer.
    std::string flag = "--close";
    std::string program = program_;
    char* argv[] = {program.data(), flag.data(), title_.data(), nullptr};
    // In the child this path still names the running binary, so the spawn depends neither on the
    // current directory nor on how argv[0] was written.
    if (posix_spawn(&closer_, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0) {
      closer_ = -1;
      LOG(LS_ERROR) << "cannot start the closer";
      // No close request can come now, so the loop is ended here instead of running out its 30
      // seconds.
      platform::PostQuitMessage(1);
    }
  }

  bool echo_ok() const { return echoed_ == kGreeting; }
  bool delayed_seen() const { return delayed_seen_; }
  pid_t closer() const { return closer_; }

 private:
  static constexpr const char* kGreeting = "hello through window messages";

  Win32SocketServer* ss_;
  const char* program_;
  std::string title_;
  std::unique_ptr<AsyncSocket> listener_;
  std::unique_ptr<AsyncSocket> accepted_;
  std::unique_ptr<AsyncSocket> client_;
  std::string echoed_;
  bool delayed_seen_ = false;
  pid_t closer_ = 0;
};

constexpr char kUsage[] =
    "usage: msgwindemo [TITLE]         runs a hidden window titled TITLE (default \"vesk msgwin demo"
    " PID\") until a second process closes it\n"
    "       msgwindemo --close TITLE   finds the window titled TITLE and sends it WM_CLOSE\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc >= 3 && strcmp(argv[1], "--close") == 0) return RunCloser(argv[2]);

  LogMessage::LogToDebug(LS_INFO);
  LogMessage::LogTimestamps(true);
  // The process id makes the default title differ between runs, so a closer does not pick the
  // window of another demo running at the same time.
  const std::string title =
      argc >= 2 ? argv[1] : "vesk msgwin demo " + std::to_string(getpid());

  Thread* main_thread = ThreadManager::Instance()->WrapCurrentThread();
  Win32SocketServer ss(main_thread);
  ScopedSocketServer scoped(&ss);
  HiddenWindow hidden;
  if (!hidden.Create(nullptr, title, platform::WS_DISABLED, 0, 0, 0, 0, 0)) {
    fprintf(stderr, "cannot create the hidden window\n");
    return 1;
  }
  LOG(LS_INFO) << "hidden window \"" << title << "\" of class "
               << Win32Window::kWindowBaseClassName;

  // Declared after the socket server, so its sockets are destroyed before the server that created
  // them.
  Demo demo(&ss, argv[0], title);
  if (!demo.Start()) {
    fprintf(stderr, "cannot start the echo\n");
    return 1;
  }
  // Runs until the close request's quit message (30 s at most).
  main_thread->ProcessMessages(30000);

  // If no closer ran, the value stays -1, for which WIFEXITED is false, so the run counts as
  // failed.
  int closer_status = -1;
  // The test also keeps -1 away from waitpid, which would take it to mean any child.
  if (demo.closer() > 0) waitpid(demo.closer(), &closer_status, 0);
  hidden.Destroy();
  const bool ok = demo.echo_ok() && demo.delayed_seen() && hidden.closed &&
                  WIFEXITED(closer_status) && WEXITSTATUS(closer_status) == 0;
  printf("echo %s, delayed message %s, closed by another process %s\n",
         demo.echo_ok() ? "ok" : "FAILED", demo.delayed_seen() ? "ok" : "FAILED",
         hidden.closed ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
