// Test helpers for the socket adapters: a scripted socket to drive the
// handshakes byte by byte, a signal recorder, a password holder, log capture,
// an echo server on the physical socket server, and real proxy servers run as
// child processes on loopback ports.

#ifndef VESK_BASE_SOCKETADAPTERS_TESTUTIL_H_
#define VESK_BASE_SOCKETADAPTERS_TESTUTIL_H_

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/testing/missing.h"
#include "platform/errors.h"
#include "vesk/base/asyncsocket.h"
#include "vesk/base/cryptstring.h"
#include "vesk/base/fakeasyncsocket_testutil.h"
#include "vesk/base/logcapture_testutil.h"
#include "vesk/base/logging.h"
#include "vesk/base/physicalsocketserver.h"

extern char** environ;

namespace vesk_base {
namespace testing_util {

// Records the signals of one socket.
class SignalRecorder : public sig::has_slots<> {
 public:
  explicit SignalRecorder(AsyncSocket* s) {
    s->SignalConnectEvent.connect(this, &SignalRecorder::OnConnect);
    s->SignalReadEvent.connect(this, &SignalRecorder::OnRead);
    s->SignalCloseEvent.connect(this, &SignalRecorder::OnClose);
  }
  int connects = 0;
  int reads = 0;
  int closes = 0;
  int close_error = -1;
  std::function<void(AsyncSocket*)> on_read;

 private:
  void OnConnect(AsyncSocket*) { ++connects; }
  void OnRead(AsyncSocket* s) {
    ++reads;
    if (on_read) on_read(s);
  }
  void OnClose(AsyncSocket*, int err) {
    ++closes;
    close_error = err;
  }
};

// Pumps |ss| in short passes until |done| holds (about three seconds at most).
inline bool PumpUntil(PhysicalSocketServer* ss,
                      const std::function<bool()>& done) {
  for (int i = 0; i < 300 && !done(); ++i) ss->Wait(10, true);
  return done();
}

// Echoes every byte back on each accepted connection, on the test's thread.
class EchoServer : public sig::has_slots<> {
 public:
  explicit EchoServer(PhysicalSocketServer* ss)
      : listener_(ss->CreateAsyncSocket(SOCK_STREAM)) {
    EXPECT_EQ(0, listener_->Bind(SocketAddress("127.0.0.1", 0)));
    EXPECT_EQ(0, listener_->Listen(5));
    listener_->SignalReadEvent.connect(this, &EchoServer::OnAccept);
  }
  SocketAddress address() const { return listener_->GetLocalAddress(); }

 private:
  void OnAccept(AsyncSocket* listener) {
    AsyncSocket* s = listener->Accept(nullptr);
    if (!s) return;
    s->SignalReadEvent.connect(this, &EchoServer::OnRead);
    clients_.emplace_back(s);
  }
  void OnRead(AsyncSocket* s) {
    char buf[4096];
    int n;
    while ((n = s->Recv(buf, sizeof(buf))) > 0) s->Send(buf, n);
  }
  std::unique_ptr<AsyncSocket> listener_;
  std::vector<std::unique_ptr<AsyncSocket>> clients_;
};

// A free loopback TCP port (free when asked; the proxy binds it right after).
inline int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(sa);
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
    port = ntohs(sa.sin_port);
  close(fd);
  return port;
}

// Whether process |pid| itself holds a socket listening on TCP |port|: the
// kernel's listening sockets on the port (by inode) against the process's
// descriptors. kUnknown when its descriptors cannot be read (another user's).
enum class PortOwner { kThisProcess, kOther, kUnknown };
inline PortOwner ListenerOfPort(pid_t pid, int port) {
  std::set<unsigned long> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
      unsigned long inode = 0;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      const size_t colon = local.rfind(':');
      if (!fields || state != "0A" || colon == std::string::npos) continue;  // 0A: listening
      if (std::strtol(local.c_str() + colon + 1, nullptr, 16) == port) inodes.insert(inode);
    }
  }
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fds.c_str());
  if (!dir) return PortOwner::kUnknown;
  PortOwner owner = PortOwner::kOther;
  while (dirent* entry = readdir(dir)) {
    char target[64];
    const ssize_t n =
        readlink((fds + "/" + entry->d_name).c_str(), target, sizeof(target) - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    unsigned long inode = 0;
    if (std::sscanf(target, "socket:[%lu]", &inode) == 1 && inodes.count(inode)) {
      owner = PortOwner::kThisProcess;
      break;
    }
  }
  closedir(dir);
  return owner;
}

inline bool LoopbackPortAccepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0;
  close(fd);
  return ok;
}

// The program |name| as the shell finds it on PATH, else in the system
// folders of servers (platform/testing/missing.h).
inline std::string FindProgram(const char* name) {
  return vesk_testing::ProgramOnPath(name);
}

// A private scratch folder, removed with its files at the end.
class TempFolder {
 public:
  TempFolder() {
    char tmpl[] = "/tmp/vesk-proxytest-XXXXXX";
    const char* made = mkdtemp(tmpl);
    path_ = made ? made : "";
  }
  ~TempFolder() {
    for (const std::string& f : files_) unlink(f.c_str());
    if (!path_.empty()) rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }
  bool ok() const { return !path_.empty(); }
  // Writes |name| (mode 0600) and returns its path.
  std::string Write(const std::string& name, const std::string& content) {
    std::string p = path_ + "/" + name;
    {
      std::ofstream out(p, std::ios::binary | std::ios::trunc);
      out << content;
    }
    chmod(p.c_str(), 0600);
    Track(p);
    return p;
  }
  // A file the test's programs may create, removed at the end.
  std::string Track(const std::string& p) {
    for (const std::string& f : files_)
      if (f == p) return p;
    files_.push_back(p);
    return p;
  }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

using vesk_testing::WaitStatusText;

// A proxy program (or another server) run in the foreground as a child,
// stopped by its pid. Its output goes to a file of its own, so that a server
// that does not start says why.
class ProxyProcess {
 public:
  ~ProxyProcess() {
    Stop();
    if (!output_.empty()) unlink(output_.c_str());
  }

  // Starts |argv| and waits until it listens on |port|. False when it could
  // not be started, ended first, or did not listen within three seconds;
  // error() then says which, with the end of the program's output, and
  // port_taken() whether another program held the port meanwhile.
  bool Start(const std::vector<std::string>& argv, int port) {
    error_.clear();
    port_taken_ = false;
    if (!output_.empty()) unlink(output_.c_str());
    char name[] = "/tmp/vesk-server-XXXXXX";
    const int out = mkstemp(name);
    output_ = out >= 0 ? name : "";
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out >= 0) {
      posix_spawn_file_actions_adddup2(&actions, out, 1);
      posix_spawn_file_actions_adddup2(&actions, out, 2);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(),
                         environ);
    posix_spawn_file_actions_destroy(&actions);
    if (out >= 0) close(out);
    if (rc != 0) {
      pid_ = -1;
      error_ = argv[0] + " could not be started: " + std::strerror(rc);
      return false;
    }
    for (int i = 0; i < 300; ++i) {
      // The port was free when it was picked, but on a busy machine another
      // program can take it before the server binds it: whoever answers
      // there must be the server itself.
      if (LoopbackPortAccepts(port)) {
        if (ListenerOfPort(pid_, port) != PortOwner::kOther) return true;
        port_taken_ = true;
      }
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        error_ = argv[0] + " " + WaitStatusText(status) + TakenText(port) + Output();
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop();
    error_ = argv[0] + " did not listen on port " + std::to_string(port) + " within 3 s" +
             TakenText(port) + Output();
    return false;
  }

  // Start() on the fixed |port|: while another program holds it (a test of
  // another run on this machine), waits for it to let go and tries again,
  // for up to |wait_s| seconds in all.
  bool StartOnPort(const std::vector<std::string>& argv, int port, int wait_s) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(wait_s);
    for (;;) {
      if (Start(argv, port)) return true;
      // The program may have met the holder at its bind and ended before
      // the holder was seen: whoever answers on the port now holds it.
      if (!port_taken_ && !LoopbackPortAccepts(port)) return false;
      port_taken_ = true;
      if (!WaitForPortFree(port, until)) return false;
    }
  }

  // Until |port| takes no connection on the loopback, or |until|; whether
  // it is free then.
  static bool WaitForPortFree(int port, std::chrono::steady_clock::time_point until) {
    while (LoopbackPortAccepts(port)) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  // Start() on a port of FreeLoopbackPort(), left in |*port|, with the
  // command |argv_for| gives for it; on another port (three tries in all)
  // when another program took the one picked.
  bool StartOnFreePort(const std::function<std::vector<std::string>(int port)>& argv_for,
                       int* port) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      *port = FreeLoopbackPort();
      if (*port <= 0) {
        error_ = "no free loopback port";
        return false;
      }
      if (Start(argv_for(*port), *port)) return true;
      if (!port_taken_) return false;
    }
    return false;
  }

  // Why the last Start() failed.
  const std::string& error() const { return error_; }
  // Whether another program listened on the port during the last Start().
  bool port_taken() const { return port_taken_; }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  // ": " and the last 2000 bytes the program wrote, or " (no output)".
  std::string Output() const { return vesk_testing::ServerOutput(output_); }
  std::string TakenText(int port) const {
    return port_taken_ ? " (another program listened on port " + std::to_string(port) + ")"
                       : "";
  }

  pid_t pid_ = -1;
  bool port_taken_ = false;
  std::string output_;
  std::string error_;
};

}  // namespace testing_util
}  // namespace vesk_base

#endif  // VESK_BASE_SOCKETADAPTERS_TESTUTIL_H_
