#include "platform/desktop/msgwinsock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/epoll.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/clock.h"
#include "platform/desktop/msgwinimpl.h"
#include "platform/resolver.h"

namespace platform {

namespace msgwin_internal {

namespace {

enum class Phase {
  kIdle,        // a stream socket neither connecting, connected nor listening
  kConnecting,  // connect called, result not yet reported
  kConnected,
  kListening,
  kDatagram,
  kDone,  // a failed connect: nothing more to report
};

// One cache line (the table below holds the records themselves).
struct alignas(64) Selection {
  bool used = false;  // the slot holds a selection
  Phase phase = Phase::kIdle;
  bool close_reported = false;
  bool in_epoll = false;
  // Input readiness that came while FD_READ was not armed (edge-triggered
  // sockets only): the read that re-enables FD_READ may have left data the
  // set will not report again by itself.
  bool input_unheard = false;
  uint32_t registered = 0;
  UINT msg = 0;
  long requested = 0;
  long armed = 0;  // events that may be reported now
  uintptr_t hwnd = 0;
  std::shared_ptr<ThreadQueue> queue;
};
static_assert(sizeof(Selection) == 64);

// The selections by descriptor. Descriptors are small numbers the kernel
// hands out lowest first, so a table indexed by them finds a socket's record
// in its slot. The records lie in the table itself, one cache line each, so
// that a readiness event or a read with hundreds of connections misses the
// cache once for its socket, and a batch of events can fetch all of theirs
// at once.
class SelectionTable {
 public:
  Selection* Find(SOCKET s) {
    if (s < 0 || static_cast<size_t>(s) >= slots_.size()) return nullptr;
    Selection& slot = slots_[static_cast<size_t>(s)];
    return slot.used ? &slot : nullptr;
  }
  // Starts the fetch of the slot of |s| (a batch of events reads many).
  void Prefetch(SOCKET s) const {
    if (s >= 0 && static_cast<size_t>(s) < slots_.size()) {
      __builtin_prefetch(&slots_[static_cast<size_t>(s)], 1);
    }
  }
  // Starts the fetch of what the owners of |s| read first. (g++ drops a
  // loop of fetches whose count it does not know: with the slot's fetch in
  // the same loop of the caller, both went; keep the two loops apart and
  // check the object code after a change.)
  void PrefetchHints(SOCKET s) const {
    if (s < 0 || static_cast<size_t>(s) >= hints_.size()) return;
    for (const void* line : hints_[static_cast<size_t>(s)]) {
      if (!line) break;
      __builtin_prefetch(line);
    }
  }
  // The record of |s|, made when it has none; |*made| says which. Records
  // move when the table grows: pointers to them are kept only under the
  // table lock and not across this call.
  Selection& FindOrAdd(SOCKET s, bool* made) {
    if (static_cast<size_t>(s) >= slots_.size()) slots_.resize(static_cast<size_t>(s) + 1);
    Selection& slot = slots_[static_cast<size_t>(s)];
    *made = !slot.used;
    if (!slot.used) {
      slot = Selection();
      slot.used = true;
    }
    return slot;
  }
  void Erase(SOCKET s) {
    if (Selection* slot = Find(s)) {
      *slot = Selection();
      DropHints(s);
    }
  }
  // Adds the cache lines of [|address|, |address| + |size|) to those of |s|
  // (as many as there is room for); only a socket with a selection has any,
  // and they end with it.
  void AddHint(SOCKET s, const void* address, size_t size) {
    if (!Find(s) || !address || size == 0) return;
    if (static_cast<size_t>(s) >= hints_.size()) hints_.resize(static_cast<size_t>(s) + 1);
    auto& lines = hints_[static_cast<size_t>(s)];
    const uintptr_t start = reinterpret_cast<uintptr_t>(address);
    size_t used = 0;
    while (used < lines.size() && lines[used]) ++used;
    for (uintptr_t line = start & ~uintptr_t{63}; line < start + size && used < lines.size();
         line += 64) {
      lines[used++] = reinterpret_cast<const void*>(line);
    }
  }
  // Calls |drop(s, selection)| for and then erases every record |match|es.
  template <class Match, class Drop>
  void EraseIf(Match match, Drop drop) {
    for (size_t s = 0; s < slots_.size(); ++s) {
      if (!slots_[s].used || !match(slots_[s])) continue;
      drop(static_cast<SOCKET>(s), slots_[s]);
      slots_[s] = Selection();
      DropHints(static_cast<SOCKET>(s));
    }
  }

 private:
  void DropHints(SOCKET s) {
    if (s >= 0 && static_cast<size_t>(s) < hints_.size()) hints_[static_cast<size_t>(s)] = {};
  }

  std::vector<Selection> slots_;
  // The cache lines of the readiness hints of each descriptor.
  std::vector<std::array<const void*, kReadinessHintLines>> hints_;
};

struct SocketTable {
  std::mutex mu;  // never held while a queue lock is taken
  SelectionTable selections;
};

SocketTable& Sockets() {
  static SocketTable* table = new SocketTable();
  return *table;
}

// A connected stream socket is watched edge-triggered: what was asked for
// stays registered for the life of the connection, the set reports each
// change of the socket's state once, and what was armed decides which
// becomes a notification. A message then costs no change of the set and no
// second look at its socket in the next wait, however many sockets there
// are. Listening, datagram and connecting sockets are watched
// level-triggered, by what is armed.
bool EdgeTriggered(const Selection& s) { return s.phase == Phase::kConnected; }

uint32_t MaskFor(const Selection& s) {
  uint32_t mask = 0;
  switch (s.phase) {
    case Phase::kConnecting:
      // Watched whatever was asked for: the end of the connect moves the
      // socket on to the connected events.
      mask = EPOLLOUT;
      break;
    case Phase::kConnected:
      if (s.requested & FD_READ) mask |= EPOLLIN;
      if (s.requested & FD_WRITE) mask |= EPOLLOUT;
      if (s.requested & FD_CLOSE) mask |= EPOLLRDHUP;
      if (mask) mask |= EPOLLET;
      break;
    case Phase::kListening:
      if (s.armed & FD_ACCEPT) mask |= EPOLLIN;
      break;
    case Phase::kDatagram:
      if (s.armed & FD_READ) mask |= EPOLLIN;
      if (s.armed & FD_WRITE) mask |= EPOLLOUT;
      break;
    case Phase::kIdle:
    case Phase::kDone:
      break;
  }
  return mask;
}

// Whether input readiness of a level-triggered socket stands for data or a
// connection to take.
bool TakesInput(Phase phase) {
  return phase == Phase::kListening || phase == Phase::kDatagram;
}

// Brings the epoll registration in line with what may be reported. A socket
// with nothing to report leaves the set: hang-up and error conditions cannot
// be masked and would wake the loop for ever. With |keep_input|, input
// readiness of a level-triggered socket that is registered stays so while
// its read or accept is away with the owner: the read that re-enables it
// finds it still there, and one message costs no change of the set either
// way (a wait that may block drops it when it comes up with nothing to
// report, so that it never spins). With |look|, an edge-triggered socket's
// state is looked at again (the kernel reports what is ready now once more).
void UpdateEpoll(SOCKET s, Selection& sel, bool keep_input, bool look = false) {
  if (!sel.queue || sel.queue->epoll_fd < 0) return;
  const int epfd = sel.queue->epoll_fd;
  uint32_t mask = MaskFor(sel);
  if (keep_input && sel.in_epoll && (sel.registered & EPOLLIN) && TakesInput(sel.phase)) {
    mask |= EPOLLIN;
  }
  if (mask == 0) {
    if (sel.in_epoll) ::epoll_ctl(epfd, EPOLL_CTL_DEL, s, nullptr);
    sel.in_epoll = false;
    sel.registered = 0;
    return;
  }
  if (sel.in_epoll && sel.registered == mask && !(look && (mask & EPOLLET))) return;
  epoll_event ev = {};
  ev.events = mask;
  ev.data.fd = s;
  int result = ::epoll_ctl(epfd, sel.in_epoll ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, s, &ev);
  if (result < 0 && errno == ENOENT) result = ::epoll_ctl(epfd, EPOLL_CTL_ADD, s, &ev);
  if (result < 0 && errno == EEXIST) result = ::epoll_ctl(epfd, EPOLL_CTL_MOD, s, &ev);
  sel.in_epoll = result == 0;
  sel.registered = result == 0 ? mask : 0;
}

void Drop(SOCKET s, Selection& sel) {
  if (sel.in_epoll && sel.queue && sel.queue->epoll_fd >= 0) {
    ::epoll_ctl(sel.queue->epoll_fd, EPOLL_CTL_DEL, s, nullptr);
  }
  sel.in_epoll = false;
}

// Where a selection's notifications go, kept past its record.
struct Destination {
  std::shared_ptr<ThreadQueue> queue;
  uintptr_t hwnd = 0;
  UINT msg = 0;
};

// Ends the selection of |s|, if it has one; returns where its notifications
// went. Under the table lock.
Destination EndSelection(SOCKET s) {
  Destination destination;
  if (Selection* sel = Sockets().selections.Find(s)) {
    destination = {sel->queue, sel->hwnd, sel->msg};
    Drop(s, *sel);
    Sockets().selections.Erase(s);
  }
  return destination;
}

// Takes the notifications of |s| that are queued and not yet taken out of
// the queue: a window that hears many sockets must not hear an ended
// selection's, least of all for a new socket at the same descriptor.
// Without the table lock (it is never held while a queue lock is taken).
void DropQueuedNotes(SOCKET s, const Destination& destination) {
  if (!destination.queue) return;
  std::lock_guard<std::mutex> lock(destination.queue->mu);
  auto& posted = destination.queue->posted;
  posted.erase(std::remove_if(posted.begin(), posted.end(),
                              [&](const MSG& m) {
                                return FromHwnd(m.hwnd) == destination.hwnd &&
                                       m.message == destination.msg &&
                                       m.wParam == static_cast<WPARAM>(s);
                              }),
               posted.end());
}

bool HasData(SOCKET s) {
  char byte;
  return ::recv(s, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

Phase DetectPhase(SOCKET s, int type) {
  if (type == SOCK_DGRAM) return Phase::kDatagram;
  int listening = 0;
  if (GetSockOpt(s, SOL_SOCKET, SO_ACCEPTCONN, &listening) == 0 && listening) {
    return Phase::kListening;
  }
  sockaddr_storage peer;
  socklen_t len = sizeof(peer);
  if (::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &len) == 0) {
    return Phase::kConnected;
  }
  return Phase::kIdle;
}

// Whether a receive that returned |result| (the error |error|) for |len|
// bytes left the socket empty: a stream receive that took less than it
// asked for, or would block, did; a peek took nothing.
bool Drained(int result, int error, size_t len, int flags) {
  if (flags & MSG_PEEK) return false;
  return result >= 0 ? static_cast<size_t>(result) < len : error == WSAEWOULDBLOCK;
}

// The queue whose readiness the calling thread handles (its own).
thread_local const ThreadQueue* t_polled_queue = nullptr;

// Re-enables |events| (those of them that were asked for). |drained| says
// that the receive that re-enables FD_READ left nothing to read: it took
// less than it asked for from a stream, or found nothing.
void Rearm(SOCKET s, long events, bool drained) {
  std::lock_guard<std::mutex> lock(Sockets().mu);
  Selection* sel = Sockets().selections.Find(s);
  if (!sel) return;
  const long rearmed = sel->requested & events;
  sel->armed |= rearmed;
  if (!EdgeTriggered(*sel)) {
    UpdateEpoll(s, *sel, true);
    return;
  }
  // The set reports a change once: what may still be ready is looked at
  // again. Write space after a send that would block; input when the read
  // may have left some, or when input came while FD_READ was not armed and
  // another thread handles the socket's readiness (the socket's own thread
  // heard that input before this read, which then took it).
  bool look = (rearmed & FD_WRITE) != 0;
  if (rearmed & FD_READ) {
    if (!drained || (sel->input_unheard && sel->queue.get() != t_polled_queue)) look = true;
    sel->input_unheard = false;
  }
  UpdateEpoll(s, *sel, false, look);
}

// The notifications of one socket's readiness (at most a connect's end and
// then read, write and close) and where they go.
struct Notes {
  struct Note {
    int event;
    int error;
  };
  Note items[4];
  size_t count = 0;
  uintptr_t hwnd = 0;
  UINT msg = 0;
  size_t size() const { return count; }
  void push_back(Note note) { items[count++] = note; }
};

// Turns |revents| of |fd| into |*out| and brings its registration up to
// date. Under the table lock.
void TakeReadiness(ThreadQueue* queue, int fd, uint32_t revents, bool may_block,
                   Notes* out) {
  Notes& notes = *out;
  notes.count = 0;
  Selection* found = Sockets().selections.Find(fd);
  if (!found || found->queue.get() != queue) {
    // Not ours (any more): stop watching it here.
    ::epoll_ctl(queue->epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
    return;
  }
  Selection& sel = *found;
  notes.hwnd = sel.hwnd;
  notes.msg = sel.msg;
  const bool in = revents & EPOLLIN;
  const bool out_ready = revents & EPOLLOUT;
  const bool err = revents & EPOLLERR;
  const bool hup = revents & EPOLLHUP;
  const bool rdhup = revents & EPOLLRDHUP;

  if (sel.phase == Phase::kConnecting && (out_ready || err || hup)) {
    int error = TakeSocketError(fd);
    if (error == 0 && (err || hup)) error = WSAECONNREFUSED;
    if (sel.armed & FD_CONNECT) notes.push_back({static_cast<int>(FD_CONNECT), error});
    sel.armed &= ~FD_CONNECT;
    // A failed connect is the end of this socket: no close follows.
    sel.phase = error ? Phase::kDone : Phase::kConnected;
  }
  const size_t before = notes.size();
  switch (sel.phase) {
    case Phase::kConnected: {
      if ((sel.armed & FD_READ) && in) {
        // At the end of the stream readability alone is no data to read.
        bool data = !(rdhup || hup || err || sel.close_reported) || HasData(fd);
        sel.armed &= ~FD_READ;
        sel.input_unheard = false;
        if (data) notes.push_back({static_cast<int>(FD_READ), 0});
      } else if (in) {
        sel.input_unheard = true;
      }
      if ((sel.armed & FD_WRITE) && out_ready && !err && !hup) {
        sel.armed &= ~FD_WRITE;
        notes.push_back({static_cast<int>(FD_WRITE), 0});
      }
      if ((sel.armed & FD_CLOSE) && !sel.close_reported && (rdhup || hup || err)) {
        sel.close_reported = true;
        sel.armed &= ~FD_CLOSE;
        notes.push_back({static_cast<int>(FD_CLOSE), err ? TakeSocketError(fd) : 0});
      }
      if (sel.close_reported && (hup || err)) sel.armed &= ~FD_WRITE;
      break;
    }
    case Phase::kListening:
      if ((sel.armed & FD_ACCEPT) && in) {
        sel.armed &= ~FD_ACCEPT;
        notes.push_back({static_cast<int>(FD_ACCEPT), 0});
      }
      break;
    case Phase::kDatagram:
      // A datagram error (e.g. port unreachable) surfaces on the next receive.
      if ((sel.armed & FD_READ) && (in || err)) {
        sel.armed &= ~FD_READ;
        notes.push_back({static_cast<int>(FD_READ), 0});
      }
      if ((sel.armed & FD_WRITE) && out_ready) {
        sel.armed &= ~FD_WRITE;
        notes.push_back({static_cast<int>(FD_WRITE), 0});
      }
      break;
    default:
      break;
  }
  // A condition that cannot be reported would keep the loop awake: wait
  // for the owner to re-enable something instead.
  if ((hup || err) && notes.size() == before) sel.armed = 0;
  // Input the owner has yet to read stays registered (level-triggered),
  // unless this wait would otherwise come back to it at once for ever.
  const bool delivered = notes.size() > before;
  UpdateEpoll(fd, sel, !(rdhup || hup || err) && (delivered || !may_block));
}

}  // namespace

void HandleSocketReadiness(ThreadQueue* queue, const epoll_event* events, int count,
                           bool may_block) {
  t_polled_queue = queue;
  constexpr int kBatch = 32;
  Notes notes[kBatch];
  for (int first = 0; first < count; first += kBatch) {
    const int n = std::min(count - first, kBatch);
    {
      std::lock_guard<std::mutex> lock(Sockets().mu);
      // The records of a batch are fetched together: with many connections
      // each is a miss, and one after another they would wait in turn.
      for (int i = 0; i < n; ++i) Sockets().selections.Prefetch(events[first + i].data.fd);
      for (int i = 0; i < n; ++i) Sockets().selections.PrefetchHints(events[first + i].data.fd);
      for (int i = 0; i < n; ++i) {
        const epoll_event& event = events[first + i];
        TakeReadiness(queue, event.data.fd, event.events, may_block, &notes[i]);
      }
    }
    const DWORD now = static_cast<DWORD>(RealMonotonicMillis());
    for (int i = 0; i < n; ++i) {
      for (size_t k = 0; k < notes[i].size(); ++k) {
        const Notes::Note& note = notes[i].items[k];
        MSG m = {ToHwnd(notes[i].hwnd), notes[i].msg,
                 static_cast<WPARAM>(events[first + i].data.fd),
                 WSAMAKESELECTREPLY(note.event, note.error), now, {0, 0}};
        PostToQueue(queue, m);
      }
    }
  }
}

void ForgetWindowSockets(uintptr_t hwnd) {
  std::lock_guard<std::mutex> lock(Sockets().mu);
  Sockets().selections.EraseIf([hwnd](const Selection& sel) { return sel.hwnd == hwnd; },
                               Drop);
}

void ForgetQueueSockets(ThreadQueue* queue) {
  std::lock_guard<std::mutex> lock(Sockets().mu);
  Sockets().selections.EraseIf(
      [queue](const Selection& sel) { return sel.queue.get() == queue; }, Drop);
}

}  // namespace msgwin_internal

using namespace msgwin_internal;

int AsyncSelect(SOCKET s, HWND hwnd, UINT msg, long events) {
  if (s == INVALID_SOCKET) {
    SetLastSocketError(WSAENOTSOCK);
    return SOCKET_ERROR;
  }
  if (events == 0) {
    Destination ended;
    {
      std::lock_guard<std::mutex> lock(Sockets().mu);
      ended = EndSelection(s);
    }
    DropQueuedNotes(s, ended);
    SetLastSocketError(0);
    return 0;
  }
  std::shared_ptr<Window> window = FindWindowRecord(hwnd);
  if (!window || window->remote || !window->queue || window->destroying) {
    SetLastSocketError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  const int type = GetSocketType(s);
  if (type < 0) {
    SetLastSocketError(WSAENOTSOCK);
    return SOCKET_ERROR;
  }
  if (SetNonBlocking(s, true) != 0) return SOCKET_ERROR;
  std::lock_guard<std::mutex> lock(Sockets().mu);
  bool made = false;
  Selection* sel = &Sockets().selections.FindOrAdd(s, &made);
  if (made) {
    sel->phase = DetectPhase(s, type);
  } else {
    if (sel->queue != window->queue) Drop(s, *sel);
    if (sel->phase == Phase::kIdle) sel->phase = DetectPhase(s, type);
  }
  sel->hwnd = window->handle;
  sel->msg = msg;
  sel->queue = window->queue;
  sel->requested = events;
  sel->armed = events & (FD_READ | FD_WRITE | FD_ACCEPT | FD_CLOSE);
  if (sel->phase == Phase::kConnecting) sel->armed |= events & FD_CONNECT;
  sel->input_unheard = false;
  // Every event asked for is armed again: what is ready now is reported.
  UpdateEpoll(s, *sel, false, true);
  SetLastSocketError(0);
  return 0;
}

int SelectConnect(SOCKET s, const sockaddr* addr, socklen_t len) {
  int result = Connect(s, addr, len);
  int error = LastSocketError();
  // A non-blocking connect under way is reported as "would block", and its
  // end as FD_CONNECT.
  if (result < 0 && error == WSAEINPROGRESS) {
    error = WSAEWOULDBLOCK;
    SetLastSocketError(error);
  }
  if (result == 0 || error == WSAEWOULDBLOCK) {
    std::lock_guard<std::mutex> lock(Sockets().mu);
    Selection* found = Sockets().selections.Find(s);
    if (found && found->phase != Phase::kDatagram) {
      Selection& sel = *found;
      sel.phase = Phase::kConnecting;
      sel.close_reported = false;
      sel.armed |= sel.requested & (FD_CONNECT | FD_WRITE | FD_READ | FD_CLOSE);
      UpdateEpoll(s, sel, false);
    }
    SetLastSocketError(error);
  }
  return result;
}

int SelectSend(SOCKET s, const void* data, size_t len, int flags) {
  int result = Send(s, data, len, flags);
  int error = LastSocketError();
  if (result < 0 && error == WSAEWOULDBLOCK) Rearm(s, FD_WRITE, false);
  SetLastSocketError(error);
  return result;
}

int SelectSendTo(SOCKET s, const void* data, size_t len, int flags,
                 const sockaddr* addr, socklen_t addr_len) {
  int result = SendTo(s, data, len, flags, addr, addr_len);
  int error = LastSocketError();
  if (result < 0 && error == WSAEWOULDBLOCK) Rearm(s, FD_WRITE, false);
  SetLastSocketError(error);
  return result;
}

int SelectRecv(SOCKET s, void* buffer, size_t len, int flags) {
  int result = Recv(s, buffer, len, flags);
  int error = LastSocketError();
  Rearm(s, FD_READ, Drained(result, error, len, flags));
  SetLastSocketError(error);
  return result;
}

int SelectRecvFrom(SOCKET s, void* buffer, size_t len, int flags,
                   sockaddr_storage* addr, socklen_t* addr_len) {
  int result = RecvFrom(s, buffer, len, flags, addr, addr_len);
  int error = LastSocketError();
  Rearm(s, FD_READ, Drained(result, error, len, flags));
  SetLastSocketError(error);
  return result;
}

SOCKET SelectAccept(SOCKET s, sockaddr_storage* addr, socklen_t* len) {
  SOCKET result = Accept(s, addr, len);
  int error = LastSocketError();
  Rearm(s, FD_ACCEPT, false);
  SetLastSocketError(error);
  return result;
}

void AddReadinessHint(SOCKET s, const void* address, size_t size) {
  std::lock_guard<std::mutex> lock(Sockets().mu);
  Sockets().selections.AddHint(s, address, size);
}

int SelectCloseSocket(SOCKET s) {
  Destination ended;
  {
    std::lock_guard<std::mutex> lock(Sockets().mu);
    ended = EndSelection(s);
  }
  DropQueuedNotes(s, ended);
  return CloseSocket(s);
}

// ---- Host look-ups ----

namespace {

struct Lookup {
  uintptr_t handle = 0;
  uintptr_t hwnd = 0;
  UINT msg = 0;
  char* buffer = nullptr;
  int buflen = 0;
  bool cancelled = false;
};

struct LookupTable {
  std::mutex mu;
  std::map<uintptr_t, Lookup> pending;
  uintptr_t next = 1;
};

LookupTable& Lookups() {
  static LookupTable* table = new LookupTable();
  return *table;
}

// Lays a hostent for |addresses| out in |buffer|: the record, the alias and
// address pointer lists, the addresses, the name. Returns the bytes needed
// (more than |buflen| when it did not fit; nothing is written then).
int LayOutHostent(const std::string& name, const std::vector<in_addr>& addresses,
                  char* buffer, int buflen) {
  const size_t pointers = 1 + addresses.size() + 1;  // aliases {null}, addrs..., null
  const size_t need = sizeof(hostent) + pointers * sizeof(char*) +
                      addresses.size() * sizeof(in_addr) + name.size() + 1;
  if (need > static_cast<size_t>(buflen)) return static_cast<int>(need);
  hostent* host = reinterpret_cast<hostent*>(buffer);
  char** aliases = reinterpret_cast<char**>(buffer + sizeof(hostent));
  char** addr_list = aliases + 1;
  char* addr_bytes = reinterpret_cast<char*>(addr_list + addresses.size() + 1);
  char* name_bytes = addr_bytes + addresses.size() * sizeof(in_addr);
  aliases[0] = nullptr;
  for (size_t i = 0; i < addresses.size(); ++i) {
    memcpy(addr_bytes + i * sizeof(in_addr), &addresses[i], sizeof(in_addr));
    addr_list[i] = addr_bytes + i * sizeof(in_addr);
  }
  addr_list[addresses.size()] = nullptr;
  memcpy(name_bytes, name.c_str(), name.size() + 1);
  host->h_name = name_bytes;
  host->h_aliases = aliases;
  host->h_addrtype = AF_INET;
  host->h_length = sizeof(in_addr);
  host->h_addr_list = addr_list;
  return static_cast<int>(need);
}

void RunLookup(uintptr_t handle, std::string name) {
  addrinfo* info = nullptr;
  int error = GetAddressInfo(name.c_str(), AF_INET, AI_ADDRCONFIG, &info);
  std::vector<in_addr> addresses;
  std::string canonical = name;
  if (error == 0) {
    for (addrinfo* ai = info; ai; ai = ai->ai_next) {
      if (ai->ai_family != AF_INET || !ai->ai_addr) continue;
      addresses.push_back(reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr);
    }
    if (info && info->ai_canonname) canonical = info->ai_canonname;
    FreeAddressInfo(info);
    if (addresses.empty()) error = WSANO_DATA;
  }
  // The answer is written and posted under the table lock, so that a
  // cancellation either comes first (and nothing is touched) or after.
  std::lock_guard<std::mutex> lock(Lookups().mu);
  auto it = Lookups().pending.find(handle);
  if (it == Lookups().pending.end()) return;
  Lookup lookup = it->second;
  Lookups().pending.erase(it);
  if (lookup.cancelled) return;
  int size = 0;
  if (error == 0) {
    size = LayOutHostent(canonical, addresses, lookup.buffer, lookup.buflen);
    if (size > lookup.buflen) error = WSAENOBUFS;
  }
  std::shared_ptr<Window> window = FindWindowRecord(ToHwnd(lookup.hwnd));
  if (!window || window->remote || !window->queue) return;  // the window is gone
  MSG m = {ToHwnd(lookup.hwnd), lookup.msg, static_cast<WPARAM>(handle),
           WSAMAKEASYNCREPLY(size, error), static_cast<DWORD>(RealMonotonicMillis()), {0, 0}};
  PostToQueue(window->queue.get(), m);
}

}  // namespace

HANDLE AsyncGetHostByName(HWND hwnd, UINT msg, const char* name, char* buffer,
                          int buflen) {
  std::shared_ptr<Window> window = FindWindowRecord(hwnd);
  if (!window || window->remote || !name || !buffer || buflen <= 0) {
    SetLastSocketError(WSAEINVAL);
    return nullptr;
  }
  if (reinterpret_cast<uintptr_t>(buffer) % alignof(hostent) != 0) {
    SetLastSocketError(WSAEFAULT);
    return nullptr;
  }
  uintptr_t handle;
  {
    std::lock_guard<std::mutex> lock(Lookups().mu);
    handle = Lookups().next++;
    Lookup& lookup = Lookups().pending[handle];
    lookup.handle = handle;
    lookup.hwnd = window->handle;
    lookup.msg = msg;
    lookup.buffer = buffer;
    lookup.buflen = buflen;
  }
  try {
    std::thread(RunLookup, handle, std::string(name)).detach();
  } catch (...) {
    std::lock_guard<std::mutex> lock(Lookups().mu);
    Lookups().pending.erase(handle);
    SetLastSocketError(WSAENOBUFS);
    return nullptr;
  }
  SetLastSocketError(0);
  return reinterpret_cast<HANDLE>(handle);
}

int CancelAsyncRequest(HANDLE task) {
  std::lock_guard<std::mutex> lock(Lookups().mu);
  auto it = Lookups().pending.find(reinterpret_cast<uintptr_t>(task));
  if (it == Lookups().pending.end() || it->second.cancelled) {
    SetLastSocketError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  it->second.cancelled = true;
  return 0;
}

}  // namespace platform
