// Windows of this process made reachable from other processes of the same
// user, and the client side that finds and sends to theirs.
//
// A process with a top-level window listens on "<pid>.sock" in the runtime
// folder (0700, owned by the user). A connection carries one request and one
// reply, fixed little records in host order (both ends are on this machine):
//   request  {magic, version, op, ...}: FIND (class, title), SEND or POST
//            (window, message, wParam, lParam, time-out);
//   reply    {magic, status, value, count} plus, for FIND, count windows.
// The server refuses peers of another user (SO_PEERCRED), bounds every
// length it reads, and only forwards messages that carry no pointers.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/desktop/msgwin.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/desktop/msgwinimpl.h"

namespace platform {

namespace msgwin_internal {

namespace {

// Each request and reply starts with this value. A server that reads another one answers
// kStatusBadRequest, and a client that reads another one drops the reply.
constexpr uint32_t kMagic = 0x564B4D57;
constexpr uint16_t kVersion = 1;
constexpr uint16_t kOpFind = 1;
constexpr uint16_t kOpSend = 2;
constexpr uint16_t kOpPost = 3;

// These values travel in ReplyHeader::status, and the client turns them into window errors in
// ErrorForStatus, so both ends must agree on the numbers.
constexpr uint32_t kStatusOk = 0;
constexpr uint32_t kStatusTimeout = 1;
constexpr uint32_t kStatusNoWindow = 2;
constexpr uint32_t kStatusRefused = 3;
constexpr uint32_t kStatusBadRequest = 4;

// The client checks this before sending and the server before allocating. It also fits the 16-bit
// length fields of FindBody, so the casts in FindRemoteWindows lose nothing.
constexpr size_t kMaxNameBytes = 1024;
// The server cuts its list at this count and the client rejects a larger one, so raising it on one
// side only would make long replies fail.
constexpr uint32_t kMaxWindowsInReply = 4096;
constexpr int kRequestReadMs = 2000;
constexpr int kFindTimeoutMs = 1000;
constexpr uint32_t kMaxSendTimeoutMs = 10 * 60 * 1000;
// Each connection has a thread of its own, so this also bounds the threads that peers can make the
// process start.
constexpr int kMaxConnections = 16;

// The structs down to WindowEntry are sent as raw memory, so their layout is the protocol.
// Changing a field means changing kVersion, or older and newer processes would misread each other.
struct RequestHeader {
  uint32_t magic;
  uint16_t version;
  uint16_t op;
};

// Followed by class_len and then title_len bytes, without terminators. The has_ flags keep "any
// name" (0) apart from an empty name (1 with length 0).
struct FindBody {
  uint8_t has_class;
  uint8_t has_title;
  uint16_t class_len;
  uint16_t title_len;
  uint16_t reserved;
};

struct MessageBody {
  uint64_t handle;
  uint32_t msg;
  uint32_t timeout_ms;
  uint64_t wparam;
  int64_t lparam;
};

// The reserved field fills the struct to 24 bytes, so there is no hidden padding whose contents
// would go out unset.
struct ReplyHeader {
  uint32_t magic;
  uint32_t status;
  int64_t value;
  uint32_t count;
  uint32_t reserved;
};

struct WindowEntry {
  uint64_t handle;
  uint32_t tid;
  uint32_t reserved;
};

// Negative means the peer's real user id counts; any other value replaces it in HandleConnection.
std::atomic<long> g_peer_uid_override{-1};
// Connections being served. AcceptLoop adds one before it starts a thread; HandleConnection takes
// it off at its end, or AcceptLoop does if the thread could not start.
std::atomic<int> g_connections{0};

struct Server {
  std::mutex mu;
  pid_t pid = 0;  // the process that runs the listener (a fork has none)
  pid_t failed_pid = 0;  // publishing failed in this process: not tried again
  // Kept so that a forked child can close its inherited copy; AcceptLoop works on the number it
  // was given.
  int listen_fd = -1;
  std::string path;
};

// The object is never deleted, so it is still there when RemoveSocketFile runs at process exit.
Server& TheServer() {
  static Server* server = new Server();
  return *server;
}

void RemoveSocketFile() {
  Server& server = TheServer();
  // A forked child inherits both the exit handler and this record. The pid test keeps its exit
  // from deleting the socket file of the parent, which is still listening.
  if (server.pid == ::getpid() && !server.path.empty()) ::unlink(server.path.c_str());
}

// The run folder, made if needed; only a real folder of ours, closed to
// everybody else, is used.
bool PrepareFolder(const std::string& folder) {
  const int made = MakePrivateFolderPath(folder);
  if (made == EPERM) {
    Log(4, "The window runtime folder " + folder + " is not a folder of this user");
  } else if (made != 0) {
    Log(4, "Cannot create the window runtime folder " + folder + ": " + strerror(made));
  }
  return made == 0;
}

// A sockaddr_un for |name| in |folder|. Long folder paths go through the
// process's descriptor of the folder, which keeps the address short.
bool MakeAddress(const std::string& folder, const std::string& name, int* dir_fd,
                 sockaddr_un* addr, socklen_t* len) {
  memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  *dir_fd = -1;
  std::string path = folder + "/" + name;
  // The comparison is >= because the terminating zero needs a byte too: with the 108-byte sun_path
  // of Linux, 107 characters fit and 108 do not.
  if (path.size() >= sizeof(addr->sun_path)) {
    *dir_fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (*dir_fd < 0) return false;
    // For example "/proc/self/fd/7/1234.sock", 25 characters however deep the folder lies. The
    // path resolves through the open descriptor, so the caller must keep *dir_fd open until bind
    // or connect has returned, and then close it.
    path = "/proc/self/fd/" + std::to_string(*dir_fd) + "/" + name;
    if (path.size() >= sizeof(addr->sun_path)) {
      ::close(*dir_fd);
      *dir_fd = -1;
      return false;
    }
  }
  memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

// Reads or writes exactly |len| bytes before |deadline_ms| (NowMs time).
bool ReadExact(int fd, void* data, size_t len, int64_t deadline_ms) {
  char* p = static_cast<char*>(data);
  while (len > 0) {
    // Worked out anew in each round, so a peer that sends a byte at a time cannot stretch the
    // total wait past the deadline.
    int64_t left = deadline_ms - RealMonotonicMillis();
    if (left <= 0) return false;
    pollfd pfd = {fd, POLLIN, 0};
    int ready = ::poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left, 0x7FFFFFFF)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // Accepted sockets are in blocking mode. MSG_DONTWAIT keeps a recv that finds nothing after
    // all from waiting beyond the deadline; the loop then polls again.
    ssize_t n = ::recv(fd, p, len, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // Zero means that the peer closed the connection before all bytes came, which counts as
    // failure just like an error.
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// A length of 0 succeeds at once without touching the socket; FindRemoteWindows relies on that for
// empty names.
bool WriteExact(int fd, const void* data, size_t len, int64_t deadline_ms) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    int64_t left = deadline_ms - RealMonotonicMillis();
    if (left <= 0) return false;
    pollfd pfd = {fd, POLLOUT, 0};
    int ready = ::poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left, 0x7FFFFFFF)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // Without MSG_NOSIGNAL, writing to a peer that has hung up would raise SIGPIPE, which by
    // default ends the process.
    ssize_t n = ::send(fd, p, len, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// The kernel supplies these credentials, so the other end cannot choose them. On failure *uid is
// left unset.
bool PeerUid(int fd, uid_t* uid) {
  ucred cred;
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  *uid = cred.uid;
  return true;
}

// Messages a peer may send: those that carry no pointers. System messages
// below WM_USER may carry them (WM_CREATE's CREATESTRUCT, ...), so only
// WM_NULL and WM_CLOSE of those pass; WM_USER and above are the
// application's own.
bool RemoteMessageAllowed(UINT msg) {
  return msg == WM_NULL || msg == WM_CLOSE || msg >= WM_USER;
}

void SendReply(int fd, uint32_t status, int64_t value,
               const std::vector<WindowEntry>* entries) {
  ReplyHeader reply = {kMagic, status, value,
                       entries ? static_cast<uint32_t>(entries->size()) : 0, 0};
  // A fresh deadline, because a SEND may have waited for minutes and the one its request was read
  // under would long be over.
  const int64_t deadline = RealMonotonicMillis() + kRequestReadMs;
  if (!WriteExact(fd, &reply, sizeof(reply), deadline)) return;
  if (entries && !entries->empty()) {
    WriteExact(fd, entries->data(), entries->size() * sizeof(WindowEntry), deadline);
  }
}

std::shared_ptr<Window> LocalTopLevel(uint64_t handle) {
  std::shared_ptr<Window> window = FindWindowRecord(ToHwnd(static_cast<uintptr_t>(handle)));
  // The handle is just a number from the peer, so it must name a live top-level window of this
  // process. Remote records are refused too, which keeps a request from being passed on to a third
  // process.
  if (!window || window->remote || window->parent || window->destroying) return nullptr;
  return window;
}

// Reads one request under a single deadline and answers it on every path. The caller keeps
// ownership of fd and closes it.
void ServeConnection(int fd) {
  const int64_t deadline = RealMonotonicMillis() + kRequestReadMs;
  RequestHeader header;
  if (!ReadExact(fd, &header, sizeof(header), deadline) || header.magic != kMagic ||
      header.version != kVersion) {
    Log(3, "Window server: malformed request refused");
    SendReply(fd, kStatusBadRequest, 0, nullptr);
    return;
  }
  if (header.op == kOpFind) {
    FindBody body;
    // Both lengths are checked before the strings below are allocated from them.
    if (!ReadExact(fd, &body, sizeof(body), deadline) || body.class_len > kMaxNameBytes ||
        body.title_len > kMaxNameBytes) {
      Log(3, "Window server: malformed find request refused");
      SendReply(fd, kStatusBadRequest, 0, nullptr);
      return;
    }
    std::string class_name(body.class_len, '\0');
    std::string title(body.title_len, '\0');
    if ((body.class_len && !ReadExact(fd, class_name.data(), body.class_len, deadline)) ||
        (body.title_len && !ReadExact(fd, title.data(), body.title_len, deadline))) {
      Log(3, "Window server: truncated find request refused");
      SendReply(fd, kStatusBadRequest, 0, nullptr);
      return;
    }
    std::vector<WindowEntry> entries;
    // A null name matches any window, so the flags decide here and not the lengths.
    for (auto& window : LocalTopLevelWindows(body.has_class ? class_name.c_str() : nullptr,
                                             body.has_title ? title.c_str() : nullptr)) {
      if (entries.size() >= kMaxWindowsInReply) break;
      entries.push_back({window->handle, window->tid, 0});
    }
    SendReply(fd, kStatusOk, 0, &entries);
    return;
  }
  if (header.op != kOpSend && header.op != kOpPost) {
    Log(3, "Window server: unknown request " + std::to_string(header.op) + " refused");
    SendReply(fd, kStatusBadRequest, 0, nullptr);
    return;
  }
  MessageBody body;
  if (!ReadExact(fd, &body, sizeof(body), deadline)) {
    Log(3, "Window server: truncated message request refused");
    SendReply(fd, kStatusBadRequest, 0, nullptr);
    return;
  }
  // Tested before the window is looked up, so a forbidden message gets kStatusRefused whether or
  // not the handle exists.
  if (!RemoteMessageAllowed(body.msg)) {
    Log(3, "Window server: message " + std::to_string(body.msg) +
               " from another process refused");
    SendReply(fd, kStatusRefused, 0, nullptr);
    return;
  }
  std::shared_ptr<Window> window = LocalTopLevel(body.handle);
  if (!window) {
    SendReply(fd, kStatusNoWindow, 0, nullptr);
    return;
  }
  if (header.op == kOpPost) {
    MSG m = {ToHwnd(window->handle), body.msg, static_cast<WPARAM>(body.wparam),
             static_cast<LPARAM>(body.lparam), static_cast<DWORD>(RealMonotonicMillis()), {0, 0}};
    // An ok status means only that the message was queued. PostToQueue fails when the window's
    // thread has ended, which the peer sees as a missing window.
    bool ok = window->queue && PostToQueue(window->queue.get(), m);
    SendReply(fd, ok ? kStatusOk : kStatusNoWindow, 0, nullptr);
    return;
  }
  // A request for 0xFFFFFFFF ms becomes 600000. As the field is unsigned, the result is never the
  // -1 that SendLocal takes as "no limit".
  const int64_t timeout = std::min(body.timeout_ms, kMaxSendTimeoutMs);
  LRESULT result = 0;
  bool timed_out = false;
  // Waits in this connection's own thread, so a slow window procedure holds up neither AcceptLoop
  // nor other peers.
  if (SendLocal(window, body.msg, static_cast<WPARAM>(body.wparam),
                static_cast<LPARAM>(body.lparam), timeout, &result, &timed_out)) {
    SendReply(fd, kStatusOk, result, nullptr);
  } else {
    SendReply(fd, timed_out ? kStatusTimeout : kStatusNoWindow, 0, nullptr);
  }
}

// Owns fd and one count of g_connections, and gives both up at the end.
void HandleConnection(int fd) {
  uid_t uid;
  bool known = PeerUid(fd, &uid);
  long forced = g_peer_uid_override.load();
  if (forced >= 0) uid = static_cast<uid_t>(forced);
  // An unreadable identity is refused even when the test override is set.
  if (!known || uid != ::geteuid()) {
    Log(3, "Window server: peer of user " + (known ? std::to_string(uid) : "?") +
               " refused");
    SendReply(fd, kStatusRefused, 0, nullptr);
  } else {
    ServeConnection(fd);
  }
  ::close(fd);
  g_connections.fetch_sub(1);
}

void AcceptLoop(int listen_fd) {
  for (;;) {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      // The pending connection stays in the backlog, so accept4 would fail again at once; the
      // pause keeps the loop from spinning until resources come free.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        ::usleep(100 * 1000);
        continue;
      }
      Log(4, std::string("Window server stopped: ") + strerror(errno));
      return;
    }
    // Only this thread adds to the counter, so the test and the increment below cannot overshoot
    // the limit together. The refused client gets no reply, just a closed socket.
    if (g_connections.load() >= kMaxConnections) {
      Log(3, "Window server: too many connections, one refused");
      ::close(fd);
      continue;
    }
    // Counted before the thread exists, since HandleConnection may finish and subtract before this
    // loop runs on.
    g_connections.fetch_add(1);
    try {
      std::thread(HandleConnection, fd).detach();
    } catch (...) {
      ::close(fd);
      g_connections.fetch_sub(1);
    }
  }
}

// Connects to process |pid|'s window server before |deadline_ms|; -1 on
// failure with |*error| set. The server must run as this user.
int ConnectTo(pid_t pid, int64_t deadline_ms, DWORD* error) {
  *error = ERROR_INVALID_WINDOW_HANDLE;
  const std::string folder = WindowRuntimeFolder();
  int dir_fd;
  sockaddr_un addr;
  socklen_t len;
  if (!MakeAddress(folder, std::to_string(pid) + ".sock", &dir_fd, &addr, &len)) return -1;
  // Non-blocking, so that connect returns EAGAIN on a full backlog instead of waiting without
  // regard to the deadline.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    if (dir_fd >= 0) ::close(dir_fd);
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return -1;
  }
  int result = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len);
  if (dir_fd >= 0) ::close(dir_fd);
  if (result != 0 && errno == EAGAIN) {
    // The listener's backlog is full: it is not keeping up.
    pollfd pfd = {fd, POLLOUT, 0};
    int64_t left = deadline_ms - RealMonotonicMillis();
    if (left > 0 && ::poll(&pfd, 1, static_cast<int>(left)) == 1) {
      result = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len);
    }
    if (result != 0) *error = ERROR_TIMEOUT;
  }
  if (result != 0) {
    ::close(fd);
    return -1;
  }
  uid_t uid;
  // Checks the listening side in turn, so that no message goes to another user's process. The test
  // override does not apply here.
  if (!PeerUid(fd, &uid) || uid != ::geteuid()) {
    Log(3, "Window of process " + std::to_string(pid) + " belongs to another user");
    ::close(fd);
    *error = ERROR_ACCESS_DENIED;
    return -1;
  }
  return fd;
}

// A status this side does not know is reported like kStatusNoWindow.
DWORD ErrorForStatus(uint32_t status) {
  switch (status) {
    case kStatusOk:
      return 0;
    case kStatusTimeout:
      return ERROR_TIMEOUT;
    case kStatusRefused:
      return ERROR_ACCESS_DENIED;
    case kStatusBadRequest:
      return ERROR_INVALID_PARAMETER;
    default:
      return ERROR_INVALID_WINDOW_HANDLE;
  }
}

DWORD RemoteMessage(uint16_t op, const Window& window, UINT msg, WPARAM wparam,
                    LPARAM lparam, int64_t timeout_ms, LRESULT* result) {
  if (result) *result = 0;
  // Without a limit the client still gives up some day; a hung peer must not
  // hold a thread for ever.
  const int64_t limit = timeout_ms < 0 ? kMaxSendTimeoutMs : timeout_ms;
  const int64_t deadline = RealMonotonicMillis() + limit;
  DWORD error;
  int fd = ConnectTo(window.pid, deadline, &error);
  if (fd < 0) return error;
  // The 8-byte header and the 32-byte body join without a gap, so one 40-byte write matches the
  // server's two reads.
  struct {
    RequestHeader header;
    MessageBody body;
  } request = {{kMagic, kVersion, op},
               {window.remote_handle, msg, static_cast<uint32_t>(limit),
                static_cast<uint64_t>(wparam), static_cast<int64_t>(lparam)}};
  ReplyHeader reply;
  // The reply gets 500 ms more than the request. With a limit of 1000 ms the server gives up at
  // about 1000 and its kStatusTimeout can still arrive before 1500.
  bool ok = WriteExact(fd, &request, sizeof(request), deadline) &&
            ReadExact(fd, &reply, sizeof(reply), deadline + 500) && reply.magic == kMagic;
  ::close(fd);
  // Any broken exchange ends here, also when the server closed the connection without a reply, so
  // ERROR_TIMEOUT does not prove that time ran out.
  if (!ok) return ERROR_TIMEOUT;
  if (reply.status == kStatusOk && result) *result = static_cast<LRESULT>(reply.value);
  return ErrorForStatus(reply.status);
}

}  // namespace

void EnsurePublished() {
  Server& server = TheServer();
  // Held through the whole set-up, so two threads making their first windows cannot both unlink
  // and bind the same path.
  std::lock_guard<std::mutex> lock(server.mu);
  const pid_t pid = ::getpid();
  // Publishing is tried once per process, whether it works or not. A forked child matches neither
  // pid and goes on to set up its own listener.
  if (server.pid == pid || server.failed_pid == pid) return;
  if (server.listen_fd >= 0) {
    // Inherited from the parent of a fork: that listener is not ours.
    ::close(server.listen_fd);
    server.listen_fd = -1;
  }
  const std::string folder = WindowRuntimeFolder();
  if (!PrepareFolder(folder)) {
    server.failed_pid = pid;
    return;
  }
  const std::string name = std::to_string(pid) + ".sock";
  int dir_fd;
  sockaddr_un addr;
  socklen_t len;
  if (!MakeAddress(folder, name, &dir_fd, &addr, &len)) {
    Log(4, "Cannot address the window socket in " + folder);
    server.failed_pid = pid;
    return;
  }
  // A blocking socket, unlike the client's: AcceptLoop sleeps in accept4 between connections.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const std::string path = folder + "/" + name;
  // A file of this name is left from an earlier process with our pid.
  ::unlink(path.c_str());
  // The order matters: nobody can connect before listen, and by then chmod has closed the file to
  // other users.
  bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
            ::chmod(path.c_str(), 0600) == 0 && ::listen(fd, 16) == 0;
  if (dir_fd >= 0) ::close(dir_fd);
  if (!ok) {
    Log(4, "Cannot publish windows at " + path + ": " + strerror(errno));
    if (fd >= 0) ::close(fd);
    server.failed_pid = pid;
    return;
  }
  try {
    std::thread(AcceptLoop, fd).detach();
  } catch (...) {
    ::close(fd);
    ::unlink(path.c_str());
    server.failed_pid = pid;
    return;
  }
  // Guarded by server.mu. A forked child inherits the flag together with the registered handler,
  // so it does not register it twice.
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    at_exit_registered = true;
    ::atexit(RemoveSocketFile);
  }
  // Recorded only once the listener thread runs, so RemoveSocketFile never acts on a half-finished
  // set-up.
  server.pid = pid;
  server.listen_fd = fd;
  server.path = path;
}

void FindRemoteWindows(const char* class_name, const char* title, std::vector<HWND>* out) {
  const std::string folder = WindowRuntimeFolder();
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<pid_t> pids;
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    long pid = ::strtol(entry->d_name, &end, 10);
    // "1234.sock" gives 1234 with end at ".sock" and passes; "..", "12x.sock" and "1234.sock.old"
    // are skipped.
    if (pid <= 0 || end == entry->d_name || strcmp(end, ".sock") != 0) continue;
    if (pid == ::getpid()) continue;  // our own windows come from the table
    pids.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(dir);
  // readdir returns names in no fixed order; sorting makes repeated searches visit the processes
  // in the same order.
  std::sort(pids.begin(), pids.end());
  const std::string class_text = class_name ? class_name : "";
  const std::string title_text = title ? title : "";
  if (class_text.size() > kMaxNameBytes || title_text.size() > kMaxNameBytes) return;
  for (pid_t pid : pids) {
    // Each process gets its own second, so hung ones add up: three of them can delay the search by
    // about three seconds.
    const int64_t deadline = RealMonotonicMillis() + kFindTimeoutMs;
    DWORD error;
    int fd = ConnectTo(pid, deadline, &error);
    // The file is deleted only if the pid no longer exists; a process that is alive but did not
    // answer keeps its socket.
    if (fd < 0) {
      // Left behind by a process that is gone.
      if (::kill(pid, 0) != 0 && errno == ESRCH) {
        ::unlink((folder + "/" + std::to_string(pid) + ".sock").c_str());
      }
      continue;
    }
    struct {
      RequestHeader header;
      FindBody body;
    } request = {{kMagic, kVersion, kOpFind},
                 {static_cast<uint8_t>(class_name != nullptr),
                  static_cast<uint8_t>(title != nullptr),
                  static_cast<uint16_t>(class_text.size()),
                  static_cast<uint16_t>(title_text.size()), 0}};
    ReplyHeader reply;
    // The chain stops at the first failure, so reply is examined only after it was read in full,
    // and count is bounded before the vector is sized from it.
    bool ok = WriteExact(fd, &request, sizeof(request), deadline) &&
              WriteExact(fd, class_text.data(), class_text.size(), deadline) &&
              WriteExact(fd, title_text.data(), title_text.size(), deadline) &&
              ReadExact(fd, &reply, sizeof(reply), deadline) && reply.magic == kMagic &&
              reply.status == kStatusOk && reply.count <= kMaxWindowsInReply;
    if (ok && reply.count > 0) {
      std::vector<WindowEntry> entries(reply.count);
      ok = ReadExact(fd, entries.data(), entries.size() * sizeof(WindowEntry), deadline);
      if (ok) {
        for (const WindowEntry& e : entries) out->push_back(RemoteWindowHandle(pid, e.handle, e.tid));
      }
    }
    ::close(fd);
  }
}

DWORD RemoteSend(const Window& window, UINT msg, WPARAM wparam, LPARAM lparam,
                 int64_t timeout_ms, LRESULT* result) {
  return RemoteMessage(kOpSend, window, msg, wparam, lparam, timeout_ms, result);
}

// The limit covers the exchange with the server, not the handling of the message, which may come
// later.
DWORD RemotePost(const Window& window, UINT msg, WPARAM wparam, LPARAM lparam) {
  return RemoteMessage(kOpPost, window, msg, wparam, lparam, kFindTimeoutMs, nullptr);
}

}  // namespace msgwin_internal

// A negative value brings back the real check. Only the server side is affected.
void SetPeerUidForTesting(long uid) { msgwin_internal::g_peer_uid_override.store(uid); }

}  // namespace platform
