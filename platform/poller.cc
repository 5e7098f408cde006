#include "platform/poller.h"

#include <errno.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"

namespace platform {

// ---- Event ----

Event::Event() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Event::~Event() {
  if (fd_ >= 0) ::close(fd_);
}

bool Event::Set() {
  if (fd_ < 0) return false;
  uint64_t one = 1;
  ssize_t n = ::write(fd_, &one, sizeof(one));
  // EAGAIN means the counter is saturated: the event is set anyway.
  return n == sizeof(one) || errno == EAGAIN;
}

bool Event::Reset() {
  if (fd_ < 0) return false;
  uint64_t value = 0;
  ssize_t n = ::read(fd_, &value, sizeof(value));
  return n == sizeof(value) || errno == EAGAIN;
}

// ---- Poller ----

namespace {

bool IsStream(int type) { return type == SOCK_STREAM || type == SOCK_SEQPACKET; }

}  // namespace

Poller::Poller() : epoll_fd_(::epoll_create1(EPOLL_CLOEXEC)) {}

Poller::~Poller() {
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
}

void Poller::BeginPass() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& item : entries_) {
    item.second.watched = false;
    item.second.revents = 0;
  }
  sockets_ready_ = 0;
}

void Poller::WatchSocket(SOCKET s, uint32_t net_events) {
  if (s < 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Entry& entry = entries_[s];
  entry.is_event = false;
  entry.interest = net_events;
  entry.watched = true;
  if (entry.parked && entry.parked_interest != net_events) entry.parked = false;
  // A connect result is reported once per connect the owner waits for.
  if (!(net_events & kNetConnect)) entry.connect_reported = false;
}

void Poller::WatchEvent(const Event* event) {
  if (!event || !event->IsValid()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Entry& entry = entries_[event->fd()];
  entry.is_event = true;
  entry.interest = kNetRead;
  entry.watched = true;
}

void Poller::Forget(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(fd);
  if (it == entries_.end()) return;
  if (it->second.in_epoll) ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  entries_.erase(it);
}

uint32_t Poller::EpollMask(const Entry& entry) const {
  if (entry.is_event) return EPOLLIN;
  uint32_t mask = 0;
  if (entry.interest & (kNetRead | kNetAccept)) mask |= EPOLLIN;
  if (entry.interest & (kNetWrite | kNetConnect)) mask |= EPOLLOUT;
  // Once the close was reported, the peer's shutdown would stay signalled
  // (level-triggered) and spin the wait.
  if ((entry.interest & kNetClose) && !entry.close_reported) mask |= EPOLLRDHUP;
  return mask;
}

void Poller::Sync(int fd, Entry& entry) {
  bool want = entry.watched && !entry.parked;
  if (!want) {
    if (entry.in_epoll) {
      ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
      entry.in_epoll = false;
    }
    return;
  }
  uint32_t mask = EpollMask(entry);
  if (entry.in_epoll && entry.registered == mask) return;
  epoll_event ev = {};
  ev.events = mask;
  ev.data.fd = fd;
  int op = entry.in_epoll ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
  int result = ::epoll_ctl(epoll_fd_, op, fd, &ev);
  // The descriptor may have been closed and its number reused behind our
  // back, which removes it from the set (or leaves a stale registration).
  if (result < 0 && errno == ENOENT) {
    result = ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
  } else if (result < 0 && errno == EEXIST) {
    result = ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &ev);
  }
  entry.in_epoll = result == 0;
  entry.registered = result == 0 ? mask : 0;
}

int Poller::Wait(int timeout_ms) {
  if (epoll_fd_ < 0) {
    SetLastSocketError(WSAEINVAL);
    return -1;
  }
  size_t watched = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& item : entries_) {
      Sync(item.first, item.second);
      if (item.second.in_epoll) ++watched;
    }
  }
  std::vector<epoll_event> ready(watched > 0 ? watched : 1);
  int64_t deadline = timeout_ms < 0 ? -1 : RealMonotonicMillis() + timeout_ms;
  int n;
  for (;;) {
    int wait_ms = -1;
    if (deadline >= 0) {
      int64_t left = deadline - RealMonotonicMillis();
      wait_ms = left > 0 ? static_cast<int>(left) : 0;
    }
    n = ::epoll_wait(epoll_fd_, ready.data(), static_cast<int>(ready.size()), wait_ms);
    if (n >= 0 || errno != EINTR) break;
  }
  if (n < 0) {
    SetLastSocketError(ErrorFromErrno(errno));
    return -1;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (int i = 0; i < n; ++i) {
    auto it = entries_.find(ready[i].data.fd);
    if (it == entries_.end()) continue;
    it->second.revents = ready[i].events;
    if (!it->second.is_event) ++sockets_ready_;
  }
  return n;
}

bool Poller::EventReady(const Event* event) const {
  if (!event) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(event->fd());
  return it != entries_.end() && it->second.is_event &&
         (it->second.revents & EPOLLIN) != 0;
}

bool Poller::EnumNetworkEvents(SOCKET s, NetworkEvents* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(s);
  if (it == entries_.end()) return false;
  Entry& entry = it->second;
  if (entry.is_event || !entry.watched || entry.revents == 0) return false;
  const uint32_t rev = entry.revents;
  entry.revents = 0;
  *out = NetworkEvents();
  if (entry.type == 0) entry.type = GetSocketType(s);

  const bool in = rev & EPOLLIN;
  const bool outr = rev & EPOLLOUT;
  const bool err = rev & EPOLLERR;
  const bool hup = rev & EPOLLHUP;
  const bool rdhup = rev & EPOLLRDHUP;
  const uint32_t interest = entry.interest;

  if ((interest & kNetConnect) && !entry.connect_reported && (outr || err || hup)) {
    entry.connect_reported = true;
    out->events |= kNetConnect;
    out->connect_error = TakeSocketError(s);
    if (out->connect_error != 0) {
      // A failed connect is the end of this socket; no close follows.
      entry.close_reported = true;
      return true;
    }
  }

  if (IsStream(entry.type)) {
    if ((interest & kNetAccept) && in) out->events |= kNetAccept;
    if ((interest & kNetRead) && in) {
      bool data = true;
      if (entry.close_reported) {
        // After the close, readability at the end of the stream is no read.
        char byte;
        data = Recv(s, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
      }
      if (data) out->events |= kNetRead;
    }
    if ((interest & kNetWrite) && outr && !err && !hup) out->events |= kNetWrite;
    // A hang-up alone is the state of a socket that was never connected.
    if ((interest & kNetClose) && !entry.close_reported && (rdhup || err)) {
      entry.close_reported = true;
      out->events |= kNetClose;
      out->close_error = err ? TakeSocketError(s) : 0;
    }
  } else {
    // Datagram errors (e.g. port unreachable) surface on the next receive.
    if ((interest & kNetRead) && (in || err)) out->events |= kNetRead;
    if ((interest & kNetWrite) && outr) out->events |= kNetWrite;
  }

  if (out->events == 0) {
    // Nothing deliverable: the condition is sticky, so keep the socket out
    // of the set until the owner asks for something else.
    entry.parked = true;
    entry.parked_interest = interest;
  }
  return true;
}

}  // namespace platform
