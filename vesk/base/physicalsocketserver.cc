/*
 * Waits on a thread's sockets and one wake-up event, and turns what the poller reports into socket
 * signals. Dispatchers enter the server's list through Add and leave through Remove; Wait walks
 * that list to tell the poller what to watch, blocks, then passes ready sockets to
 * ProcessSocketEvents and ready events to their owners. A close is first only noted and goes out
 * in a later pass, once no data is left. Handlers run with crit_ held and may add or remove
 * dispatchers, so the lock must be re-entrant and running walks list their indexes in iterators_.
 */
#include "vesk/base/physicalsocketserver.h"

#include <algorithm>
#include <atomic>

#include "vesk/base/logging.h"
#include "vesk/base/timeutils.h"

namespace vesk_base {

// ---- SocketDispatcher ----

SocketDispatcher::SocketDispatcher(PhysicalSocketServer* ss)
    : PhysicalSocket(ss), id_(0), signal_close_(false), signal_err_(0) {}

SocketDispatcher::SocketDispatcher(SOCKET s, PhysicalSocketServer* ss)
    : PhysicalSocket(ss, s), id_(0), signal_close_(false), signal_err_(0) {}

SocketDispatcher::~SocketDispatcher() { SocketDispatcher::Close(); }

uint32_t SocketDispatcher::NextId() {
  // Shared by every thread's sockets. The design leaves the counter
  // unlocked; it is atomic here so that two threads creating sockets at once
  // cannot get one id. 0 means "not registered".
  static std::atomic<uint32_t> next_id{0};
  uint32_t id;
  // Repeats only on wrap-around: after 4294967295 the increment gives 0, and the next turn returns
  // 1.
  do {
    id = ++next_id;
  } while (id == 0);
  return id;
}

// Needs a handle in s_: Create calls it after the base class has made one, WrapSocket after the
// constructor has stored one.
bool SocketDispatcher::Initialize() {
  platform::SetNonBlocking(s_, true);
  ss_->Add(this);
  return true;
}

bool SocketDispatcher::Create(int family, int type) {
  if (!PhysicalSocket::Create(family, type)) return false;
  Initialize();
  id_ = NextId();
  return true;
}

bool SocketDispatcher::Create(int type) { return Create(AF_INET, type); }

// Remove comes before the base class's Close because it asks GetSocket for the handle the poller
// has to forget. Clearing id_ lets a HandleEvent still on the stack see that its socket is gone,
// and clearing signal_close_ drops a close that was noted but not yet signalled.
int SocketDispatcher::Close() {
  if (s_ == INVALID_SOCKET) return PhysicalSocket::Close();
  id_ = 0;
  signal_close_ = false;
  ss_->Remove(this);
  return PhysicalSocket::Close();
}

uint32_t SocketDispatcher::GetRequestedEvents() { return enabled_events_; }

// Runs before HandleEvent, so a connect handler already finds the state CS_CONNECTED.
void SocketDispatcher::PreEvent(uint32_t ff) {
  if (ff & DE_CONNECT) state_ = CS_CONNECTED;
}

void SocketDispatcher::HandleEvent(uint32_t ff, int err) {
  // A handler that closes or re-creates the socket changes the id; the
  // remaining events belong to the old socket and are dropped.
  const uint32_t cache_id = id_;
  if (ff & DE_CONNECT) {
    if (ff != DE_CONNECT) LOG(LS_VERBOSE) << "Signalled with DE_CONNECT: " << ff;
    // The flag goes off before the signal, here and below, so that a handler which turns it on
    // again is not undone afterwards.
    enabled_events_ &= ~DE_CONNECT;
    SignalConnectEvent(this);
  }
  // A listener learns of a waiting connection through the read signal.
  if ((ff & DE_ACCEPT) && id_ == cache_id) {
    enabled_events_ &= ~DE_ACCEPT;
    SignalReadEvent(this);
  }
  if (ff & DE_READ) {
    enabled_events_ &= ~DE_READ;
    SignalReadEvent(this);
  }
  if ((ff & DE_WRITE) && id_ == cache_id) {
    enabled_events_ &= ~DE_WRITE;
    SignalWriteEvent(this);
  }
  if ((ff & DE_CLOSE) && id_ == cache_id) {
    // The close is only noted with its error; CheckSignalClose sends it from a later pass of Wait.
    signal_close_ = true;
    signal_err_ = err;
  }
}

platform::Event* SocketDispatcher::GetWSAEvent() { return nullptr; }

SOCKET SocketDispatcher::GetSocket() { return s_; }

bool SocketDispatcher::CheckSignalClose() {
  if (!signal_close_) return false;
  char ch;
  // MSG_PEEK leaves the byte in the queue for the real reader. A result of 0 or an error means
  // nothing is left to read, and the close may go out.
  if (platform::Recv(s_, &ch, 1, MSG_PEEK | MSG_DONTWAIT) > 0) return false;
  // State and flag change before the signal, so the handler sees a closed socket and the same
  // close is not reported again.
  state_ = CS_CLOSED;
  signal_close_ = false;
  SignalCloseEvent(this, signal_err_);
  return true;
}

// ---- EventDispatcher and Signaler ----

EventDispatcher::EventDispatcher(PhysicalSocketServer* ss) : ss_(ss) {
  if (event_.IsValid()) ss_->Add(this);
}

EventDispatcher::~EventDispatcher() {
  // Runs while event_ still exists, since Remove needs its descriptor to make the poller forget
  // it.
  if (event_.IsValid()) ss_->Remove(this);
}

void EventDispatcher::Signal() {
  if (event_.IsValid()) event_.Set();
}

uint32_t EventDispatcher::GetRequestedEvents() { return 0; }

// Resetting before HandleEvent keeps a Signal that arrives during the handling: it sets the event
// again for the next pass.
void EventDispatcher::PreEvent(uint32_t) { event_.Reset(); }

void EventDispatcher::HandleEvent(uint32_t, int) {}

platform::Event* EventDispatcher::GetWSAEvent() { return &event_; }

// INVALID_SOCKET makes Wait watch the event instead and makes ProcessSocketEvents pass over this
// dispatcher.
SOCKET EventDispatcher::GetSocket() { return INVALID_SOCKET; }

bool EventDispatcher::CheckSignalClose() { return false; }

Signaler::Signaler(PhysicalSocketServer* ss, bool* pf) : EventDispatcher(ss), pf_(pf) {}

Signaler::~Signaler() {}

// Writes the server's fWait_, which Wait tests once the pass is finished.
void Signaler::HandleEvent(uint32_t, int) { *pf_ = false; }

// ---- PhysicalSocketServer ----

PhysicalSocketServer::PhysicalSocketServer() : fWait_(false), signal_wakeup_(nullptr) {
  signal_wakeup_ = new Signaler(this, &fWait_);
}

// Deleting the signaler calls Remove on this server, which works here because the list and the
// lock are destroyed only after this body.
PhysicalSocketServer::~PhysicalSocketServer() { delete signal_wakeup_; }

Socket* PhysicalSocketServer::CreateSocket(int type) { return CreateSocket(AF_INET, type); }

Socket* PhysicalSocketServer::CreateSocket(int family, int type) {
  PhysicalSocket* socket = new PhysicalSocket(this);
  if (socket->Create(family, type)) return socket;
  delete socket;
  return nullptr;
}

AsyncSocket* PhysicalSocketServer::CreateAsyncSocket(int type) {
  return CreateAsyncSocket(AF_INET, type);
}

// The caller owns the result. A failed Create gives null, and the half-made dispatcher is deleted.
AsyncSocket* PhysicalSocketServer::CreateAsyncSocket(int family, int type) {
  SocketDispatcher* dispatcher = new SocketDispatcher(this);
  if (dispatcher->Create(family, type)) return dispatcher;
  delete dispatcher;
  return nullptr;
}

AsyncSocket* PhysicalSocketServer::WrapSocket(SOCKET s) {
  SocketDispatcher* dispatcher = new SocketDispatcher(s, this);
  if (dispatcher->Initialize()) return dispatcher;
  delete dispatcher;
  return nullptr;
}

void PhysicalSocketServer::SetMessageQueue(MessageQueue*) {}

// Only sets the event and leaves fWait_ alone, so a call made before Wait starts is not lost when
// Wait sets fWait_ to true.
void PhysicalSocketServer::WakeUp() { signal_wakeup_->Signal(); }

void PhysicalSocketServer::Add(Dispatcher* pdispatcher) {
  CritScope cs(&crit_);
  if (std::find(dispatchers_.begin(), dispatchers_.end(), pdispatcher) == dispatchers_.end()) {
    dispatchers_.push_back(pdispatcher);
  }
}

void PhysicalSocketServer::Remove(Dispatcher* pdispatcher) {
  CritScope cs(&crit_);
  auto it = std::find(dispatchers_.begin(), dispatchers_.end(), pdispatcher);
  if (it == dispatchers_.end()) return;
  const size_t pos = static_cast<size_t>(it - dispatchers_.begin());
  dispatchers_.erase(it);
  // Keep every running walk on the element it would have visited next.
  for (size_t* index : iterators_) {
    // With i at 2 after visiting element 1, removing element 0 moves i to 1, where the old element
    // 2 now stands. Removing element 2 instead leaves i at 2, which is now the old element 3.
    if (*index > pos) --*index;
  }
  SOCKET s = pdispatcher->GetSocket();
  if (s != INVALID_SOCKET) poller_.Forget(s);
  if (platform::Event* event = pdispatcher->GetWSAEvent()) poller_.Forget(event->fd());
}

// Wait calls this with crit_ held.
void PhysicalSocketServer::ProcessSocketEvents() {
  size_t i = 0;
  // Fixed at the start, so dispatchers added by a handler wait for the next pass. It is registered
  // like i because a removal must shorten the walk too.
  size_t end = dispatchers_.size();
  iterators_.push_back(&i);
  iterators_.push_back(&end);
  while (i < end) {
    Dispatcher* disp = dispatchers_[i++];
    SOCKET s = disp->GetSocket();
    if (s == INVALID_SOCKET) continue;
    platform::NetworkEvents wsaEvents;
    if (!poller_.EnumNetworkEvents(s, &wsaEvents)) continue;

    if ((wsaEvents.events & platform::kNetRead) && wsaEvents.read_error != 0) {
      LOG(LS_WARNING) << "PhysicalSocketServer got FD_READ_BIT error "
                      << wsaEvents.read_error;
    }
    if ((wsaEvents.events & platform::kNetWrite) && wsaEvents.write_error != 0) {
      LOG(LS_WARNING) << "PhysicalSocketServer got FD_WRITE_BIT error "
                      << wsaEvents.write_error;
    }
    if ((wsaEvents.events & platform::kNetConnect) && wsaEvents.connect_error != 0) {
      LOG(LS_WARNING) << "PhysicalSocketServer got FD_CONNECT_BIT error "
                      << wsaEvents.connect_error;
    }
    if ((wsaEvents.events & platform::kNetAccept) && wsaEvents.accept_error != 0) {
      LOG(LS_WARNING) << "PhysicalSocketServer got FD_ACCEPT_BIT error "
                      << wsaEvents.accept_error;
    }
    if ((wsaEvents.events & platform::kNetClose) && wsaEvents.close_error != 0) {
      LOG(LS_WARNING) << "PhysicalSocketServer got FD_CLOSE_BIT error "
                      << wsaEvents.close_error;
    }

    uint32_t ff = 0;
    int errcode = 0;
    if (wsaEvents.events & platform::kNetRead) ff |= DE_READ;
    if (wsaEvents.events & platform::kNetWrite) ff |= DE_WRITE;
    if (wsaEvents.events & platform::kNetConnect) {
      // A failed connect is turned into a close that carries the error, so the connect signal is
      // not sent for it.
      if (wsaEvents.connect_error == 0) {
        ff |= DE_CONNECT;
      } else {
        ff |= DE_CLOSE;
        errcode = wsaEvents.connect_error;
      }
    }
    if (wsaEvents.events & platform::kNetAccept) ff |= DE_ACCEPT;
    if (wsaEvents.events & platform::kNetClose) {
      ff |= DE_CLOSE;
      errcode = wsaEvents.close_error;
    }
    if (ff != 0) {
      disp->PreEvent(ff);
      disp->HandleEvent(ff, errcode);
    }
  }
  iterators_.pop_back();
  iterators_.pop_back();
}

bool PhysicalSocketServer::Wait(int cmsWait, bool process_io) {
  const uint32_t msStart = Time();
  int cmsElapsed = 0;
  fWait_ = true;
  while (fWait_) {
    std::vector<Dispatcher*> event_owners;
    {
      CritScope cr(&crit_);
      poller_.BeginPass();
      size_t i = 0;
      iterators_.push_back(&i);
      // Dispatchers added meanwhile (by a close handler) are seen too.
      while (i < dispatchers_.size()) {
        Dispatcher* disp = dispatchers_[i++];
        if (!process_io && disp != signal_wakeup_) continue;
        if (disp->CheckSignalClose()) continue;
        SOCKET s = disp->GetSocket();
        if (s != INVALID_SOCKET) {
          const uint32_t ff = disp->GetRequestedEvents();
          // Close is watched even when no flag is enabled, so an idle socket still learns that its
          // peer has gone.
          uint32_t events = platform::kNetClose;
          if (ff & DE_READ) events |= platform::kNetRead;
          if (ff & DE_WRITE) events |= platform::kNetWrite;
          if (ff & DE_CONNECT) events |= platform::kNetConnect;
          if (ff & DE_ACCEPT) events |= platform::kNetAccept;
          poller_.WatchSocket(s, events);
        } else if (platform::Event* event = disp->GetWSAEvent()) {
          poller_.WatchEvent(event);
          event_owners.push_back(disp);
        }
      }
      iterators_.pop_back();
    }

    // -1 waits without limit. Otherwise only the rest is waited: 10 ms asked and 4 ms gone leave
    // 6. The lock is not held while blocking, so other threads can call Add and Remove.
    int cmsNext = cmsWait == -1 ? -1 : std::max(0, cmsWait - cmsElapsed);
    int ready = poller_.Wait(cmsNext);
    if (ready < 0) {
      // The design ends the wait with false and says nothing. The line is
      // kept: a false here ends the thread's message loop, and without it
      // nothing in the log would tell why the thread stopped.
      LOG(LS_ERROR) << "PhysicalSocketServer wait failed: "
                    << platform::ErrorText(platform::LastSocketError());
      return false;
    }
    if (ready == 0) return true;

    {
      CritScope cr(&crit_);
      if (process_io && poller_.AnySocketReady()) ProcessSocketEvents();
      // The design serves either the one event that was signalled or the
      // sockets in a pass. Here every ready event is served in the same pass
      // as the sockets, so busy sockets cannot hold off the wake-up (and
      // with it the thread's messages).
      for (Dispatcher* owner : event_owners) {
        // The pointer is compared with the list before it is used, as its dispatcher may no longer
        // exist.
        if (std::find(dispatchers_.begin(), dispatchers_.end(), owner) == dispatchers_.end()) {
          continue;  // removed by a socket handler
        }
        if (poller_.EventReady(owner->GetWSAEvent())) {
          owner->PreEvent(0);
          owner->HandleEvent(0, 0);
        }
      }
    }

    if (!fWait_) break;
    cmsElapsed = TimeDiff(Time(), msStart);
    // With cmsWait 0 this holds after the first pass, so Wait(0, ...) polls exactly once.
    if (cmsWait != -1 && cmsElapsed >= cmsWait) break;
  }
  return true;
}

}  // namespace vesk_base
