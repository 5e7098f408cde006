#ifndef PLATFORM_POLLER_H_
#define PLATFORM_POLLER_H_

#include <stdint.h>

#include <mutex>
#include <unordered_map>

#include "platform/sockets.h"

namespace platform {

// A manual-reset event over an eventfd: stays signalled until Reset.
// Set may be called from any thread.
class Event {
 public:
  Event();
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  bool IsValid() const { return fd_ >= 0; }
  bool Set();
  bool Reset();
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Network events a socket can be watched for, after the classic event-select
// model: each is reported with its own error code.
enum NetworkEvent : uint32_t {
  kNetRead = 0x01,
  kNetWrite = 0x02,
  kNetConnect = 0x04,
  kNetAccept = 0x08,
  kNetClose = 0x10,
};

struct NetworkEvents {
  uint32_t events = 0;
  int read_error = 0;
  int write_error = 0;
  int connect_error = 0;
  int accept_error = 0;
  int close_error = 0;
};

// epoll-based waiting on sockets and events. Level-triggered; the interest
// set is declared afresh for every pass (BeginPass, WatchSocket/WatchEvent,
// Wait), and readiness is translated into network events the way the
// event-select model reports them:
//  - a connect result (kNetConnect) is reported once, with SO_ERROR's code;
//  - a close (orderly or by error) is reported once per socket;
//  - conditions that cannot be delivered as one of the watched events
//    (e.g. the hang-up state of a socket that was never connected, end of
//    stream after the close was reported) park the socket until its watched
//    set changes, so that a level-triggered condition never spins a wait.
// Not thread-safe: one thread waits.
class Poller {
 public:
  Poller();
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  bool IsValid() const { return epoll_fd_ >= 0; }

  // Starts declaring the interest of a new pass.
  void BeginPass();
  // Watches a socket for the given kNet* events during this pass.
  void WatchSocket(SOCKET s, uint32_t net_events);
  // Watches an event during this pass.
  void WatchEvent(const Event* event);
  // Forgets everything known of a descriptor; call before it is closed.
  void Forget(int fd);

  // Waits up to timeout_ms (-1 forever) for a watched descriptor.
  // Returns the number of ready descriptors, 0 on time-out, -1 on failure
  // (the project error value in LastSocketError()).
  int Wait(int timeout_ms);

  // Whether the event was signalled in the last Wait.
  bool EventReady(const Event* event) const;
  // Whether any watched socket was ready in the last Wait.
  bool AnySocketReady() const { return sockets_ready_ > 0; }
  // The network events of a socket from the last Wait (once: a second call
  // for the same wait reports nothing). False when the socket was not
  // watched or not ready.
  bool EnumNetworkEvents(SOCKET s, NetworkEvents* events);

 private:
  struct Entry {
    bool is_event = false;
    uint32_t interest = 0;     // net events watched this pass
    bool watched = false;      // declared in the current pass
    bool in_epoll = false;
    uint32_t registered = 0;   // epoll mask now registered
    bool parked = false;       // kept out of epoll until interest changes
    uint32_t parked_interest = 0;
    bool connect_reported = false;
    bool close_reported = false;
    int type = 0;              // SO_TYPE, read when first needed
    uint32_t revents = 0;      // from the last Wait
  };

  uint32_t EpollMask(const Entry& entry) const;
  void Sync(int fd, Entry& entry);

  int epoll_fd_;
  mutable std::mutex mutex_;
  std::unordered_map<int, Entry> entries_;
  int sockets_ready_ = 0;
};

}  // namespace platform

#endif  // PLATFORM_POLLER_H_
