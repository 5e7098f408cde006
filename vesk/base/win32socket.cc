#include "vesk/base/win32socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

#include <utility>
#include <vector>

#include "platform/errors.h"
#include "vesk/base/ipaddress.h"
#include "vesk/base/logging.h"
#include "vesk/base/timeutils.h"
#include "vesk/base/winping.h"

namespace vesk_base {

using platform::FD_ACCEPT;
using platform::FD_CLOSE;
using platform::FD_CONNECT;
using platform::FD_READ;
using platform::FD_WRITE;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

// ---- EventSink ----

// The platform layer's windows stand in for the system's. All sockets of a
// thread share one sink window, which finds the socket by descriptor, in
// place of a window per socket; a socket joins it where it would make its
// own and leaves it where it would dispose of it.
class Win32Socket::EventSink : public Win32Window {
 public:
  // The calling thread's sink, made on first use.
  static std::shared_ptr<EventSink> ForThisThread() {
    thread_local std::shared_ptr<EventSink> sink;
    if (!sink) sink = std::make_shared<EventSink>();
    return sink;
  }

  ~EventSink() override {
    // Only at the end of the thread or later, when no socket uses it: a
    // window still left must not lead to this object.
    platform::HWND hwnd = handle();
    if (hwnd) {
      platform::SetWindowLongPtr(hwnd, platform::GWLP_USERDATA, 0);
      platform::DestroyWindow(hwnd);
    }
  }

  // A socket starts or stops using the sink: the window is made for the
  // first and destroyed after the last (when that is done on its thread),
  // so that no window is left while the thread holds no socket.
  void Join() {
    ++users_;
    if (!handle()) Create(nullptr, "EventSink", 0, 0, 0, 0, 10, 10);
  }
  void Leave() {
    if (--users_ == 0 && handle()) platform::DestroyWindow(handle());
  }

  void AddSocket(SOCKET s, Win32Socket* socket) {
    if (s < 0) return;
    const size_t slot = static_cast<size_t>(s);
    if (slot >= sockets_.size()) sockets_.resize(slot + 1, nullptr);
    sockets_[slot] = socket;
  }
  void RemoveSocket(SOCKET s, Win32Socket* socket) {
    if (s >= 0 && static_cast<size_t>(s) < sockets_.size() && sockets_[s] == socket) {
      sockets_[s] = nullptr;
    }
  }
  void AddLookup(platform::HANDLE task, Win32Socket* socket) {
    lookups_.push_back({task, socket});
  }
  void RemoveLookup(platform::HANDLE task) {
    for (auto it = lookups_.begin(); it != lookups_.end(); ++it) {
      if (it->first == task) {
        lookups_.erase(it);
        return;
      }
    }
  }

 protected:
  bool OnMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    // The socket may close or be deleted from inside its signals: only
    // locals are used after the call.
    switch (msg) {
      case WM_SOCKETNOTIFY: {
        result = 0;
        const SOCKET s = static_cast<SOCKET>(wparam);
        Win32Socket* socket = s >= 0 && static_cast<size_t>(s) < sockets_.size()
                                  ? sockets_[s]
                                  : nullptr;
        if (socket) {
          socket->OnSocketNotify(s, platform::WSAGETSELECTEVENT(lparam),
                                 platform::WSAGETSELECTERROR(lparam));
        }
        return true;
      }
      case WM_DNSNOTIFY: {
        result = 0;
        const platform::HANDLE task = reinterpret_cast<platform::HANDLE>(wparam);
        for (const auto& [handle, socket] : lookups_) {
          if (handle != task) continue;
          socket->OnDnsNotify(task, platform::WSAGETASYNCERROR(lparam));
          break;  // the list may have changed
        }
        return true;
      }
    }
    return Win32Window::OnMessage(msg, wparam, lparam, result);
  }

 private:
  size_t users_ = 0;
  // By descriptor: every notification reads its slot, so it is one load
  // however many sockets the thread holds.
  std::vector<Win32Socket*> sockets_;
  std::vector<std::pair<platform::HANDLE, Win32Socket*>> lookups_;
};

// ---- Win32Socket ----

Win32Socket::Win32Socket()
    : socket_(INVALID_SOCKET),
      error_(0),
      state_(CS_CLOSED),
      closing_(false),
      close_error_(0),
      connect_time_(0),
      dns_(nullptr) {}

Win32Socket::~Win32Socket() { Close(); }

bool Win32Socket::Create(int family, int type) {
  Close();
  const int protocol = type == SOCK_DGRAM ? IPPROTO_UDP : IPPROTO_TCP;
  socket_ = platform::CreateSocket(family, type, protocol);
  if (socket_ == INVALID_SOCKET) {
    UpdateLastError();
    return false;
  }
  if (type == SOCK_DGRAM && !SetAsync(FD_READ | FD_WRITE)) return false;
  return true;
}

int Win32Socket::Attach(SOCKET s) {
  if (socket_ != INVALID_SOCKET || s == INVALID_SOCKET) return SOCKET_ERROR;
  socket_ = s;
  state_ = CS_CONNECTED;
  if (!SetAsync(FD_READ | FD_WRITE | FD_CLOSE)) return SOCKET_ERROR;
  // What a notification reads first: the socket's state, and the signal
  // that passes it on.
  AddReadinessHint(&socket_, reinterpret_cast<const char*>(&close_error_ + 1) -
                                 reinterpret_cast<const char*>(&socket_));
  AddReadinessHint(&SignalReadEvent, sizeof(SignalReadEvent));
  return 0;
}

void Win32Socket::AddReadinessHint(const void* address, size_t size) {
  if (socket_ != INVALID_SOCKET) platform::AddReadinessHint(socket_, address, size);
}

bool Win32Socket::CreateSink() {
  if (!sink_) {
    // A sink without a window makes the request that follows fail, which
    // reports it.
    sink_ = EventSink::ForThisThread();
    sink_->Join();
  }
  return sink_->handle() != nullptr;
}

bool Win32Socket::SetAsync(long events) {
  CreateSink();
  sink_->AddSocket(socket_, this);
  if (platform::AsyncSelect(socket_, sink_->handle(), WM_SOCKETNOTIFY, events) ==
      SOCKET_ERROR) {
    UpdateLastError();
    // Closing must not hide why the request failed.
    const int error = error_;
    Close();
    error_ = error;
    return false;
  }
  return true;
}

platform::HWND Win32Socket::sink_handle() const {
  return sink_ ? sink_->handle() : nullptr;
}

SocketAddress Win32Socket::GetLocalAddress() const {
  sockaddr_storage addr_storage = {};
  socklen_t addrlen = sizeof(addr_storage);
  SocketAddress address;
  if (platform::GetSockName(socket_, &addr_storage, &addrlen) == 0) {
    SocketAddressFromSockAddrStorage(addr_storage, &address);
  } else {
    LOG(LS_WARNING) << "GetLocalAddress: unable to get local addr, socket="
                    << socket_;
  }
  return address;
}

SocketAddress Win32Socket::GetRemoteAddress() const {
  sockaddr_storage addr_storage = {};
  socklen_t addrlen = sizeof(addr_storage);
  SocketAddress address;
  if (platform::GetPeerName(socket_, &addr_storage, &addrlen) == 0) {
    SocketAddressFromSockAddrStorage(addr_storage, &address);
  } else {
    LOG(LS_WARNING) << "GetRemoteAddress: unable to get remote addr, socket="
                    << socket_;
  }
  return address;
}

int Win32Socket::Bind(const SocketAddress& addr) {
  if (socket_ == INVALID_SOCKET) {
    error_ = WSAENOTSOCK;
    return SOCKET_ERROR;
  }
  sockaddr_storage saddr;
  size_t len = addr.ToSockAddrStorage(&saddr);
  int err = platform::Bind(socket_, reinterpret_cast<sockaddr*>(&saddr),
                           static_cast<socklen_t>(len));
  if (err == SOCKET_ERROR) UpdateLastError();
  return err;
}

int Win32Socket::Connect(const SocketAddress& addr) {
  if (state_ != CS_CLOSED) {
    SetError(WSAEALREADY);
    return SOCKET_ERROR;
  }
  if (!addr.IsUnresolvedIP()) return DoConnect(addr);

  LOG_F(LS_INFO) << "async dns lookup (" << addr.hostname() << ")";
  DnsLookup* dns = new DnsLookup;
  CreateSink();
  dns->handle = platform::AsyncGetHostByName(sink_->handle(), WM_DNSNOTIFY,
                                             addr.hostname().c_str(), dns->buffer,
                                             sizeof(dns->buffer));
  if (!dns->handle) {
    const int error = platform::LastSocketError();
    LOG_F(LS_ERROR) << "WSAAsyncGetHostByName error: " << error;
    delete dns;
    Close();
    error_ = error;
    return SOCKET_ERROR;
  }
  dns->port = addr.port();
  dns_ = dns;
  sink_->AddLookup(dns->handle, this);
  state_ = CS_CONNECTING;
  return 0;
}

int Win32Socket::DoConnect(const SocketAddress& addr) {
  if (socket_ == INVALID_SOCKET && !Create(addr.family(), SOCK_STREAM)) {
    return SOCKET_ERROR;
  }
  if (!SetAsync(FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE)) return SOCKET_ERROR;

  sockaddr_storage saddr;
  size_t len = addr.ToSockAddrStorage(&saddr);
  connect_time_ = Time();
  int result = platform::SelectConnect(socket_, reinterpret_cast<sockaddr*>(&saddr),
                                       static_cast<socklen_t>(len));
  if (result != SOCKET_ERROR) {
    state_ = CS_CONNECTED;
  } else {
    const int code = platform::LastSocketError();
    if (code == WSAEWOULDBLOCK) {
      state_ = CS_CONNECTING;
    } else {
      Close();
      error_ = code;
      return SOCKET_ERROR;
    }
  }
  addr_ = addr;
  return 0;
}

int Win32Socket::Send(const void* pv, size_t cb) {
  int sent = platform::SelectSend(socket_, pv, cb, 0);
  if (sent == SOCKET_ERROR) UpdateLastError();
  return sent;
}

int Win32Socket::SendTo(const void* pv, size_t cb, const SocketAddress& addr) {
  sockaddr_storage saddr;
  size_t len = addr.ToSockAddrStorage(&saddr);
  int sent = platform::SelectSendTo(socket_, pv, cb, 0,
                                    reinterpret_cast<sockaddr*>(&saddr),
                                    static_cast<socklen_t>(len));
  if (sent == SOCKET_ERROR) UpdateLastError();
  return sent;
}

int Win32Socket::Recv(void* pv, size_t cb) {
  int received = platform::SelectRecv(socket_, pv, cb, 0);
  if (received == SOCKET_ERROR) UpdateLastError();
  if (closing_ && received <= static_cast<int>(cb)) PostClosed();
  return received;
}

int Win32Socket::RecvFrom(void* pv, size_t cb, SocketAddress* paddr) {
  sockaddr_storage saddr = {};
  socklen_t addr_len = sizeof(saddr);
  int received = platform::SelectRecvFrom(socket_, pv, cb, 0, &saddr, &addr_len);
  if (received == SOCKET_ERROR) {
    UpdateLastError();
  } else if (paddr) {
    SocketAddressFromSockAddrStorage(saddr, paddr);
  }
  if (closing_ && received <= static_cast<int>(cb)) PostClosed();
  return received;
}

int Win32Socket::Listen(int backlog) {
  int err = platform::Listen(socket_, backlog);
  if (err == SOCKET_ERROR) UpdateLastError();
  if (!SetAsync(FD_ACCEPT)) return SOCKET_ERROR;
  if (err == 0) state_ = CS_CONNECTING;
  return err;
}

AsyncSocket* Win32Socket::Accept(SocketAddress* paddr) {
  sockaddr_storage saddr = {};
  socklen_t addr_len = sizeof(saddr);
  SOCKET s = platform::SelectAccept(socket_, &saddr, &addr_len);
  if (s == INVALID_SOCKET) {
    UpdateLastError();
    return nullptr;
  }
  if (paddr) SocketAddressFromSockAddrStorage(saddr, paddr);
  Win32Socket* socket = new Win32Socket;
  if (socket->Attach(s) == 0) return socket;
  delete socket;
  return nullptr;
}

int Win32Socket::ShutdownSend() {
  if (socket_ == INVALID_SOCKET) return -1;
  const int err = platform::ShutdownSend(socket_);
  UpdateLastError();
  return err;
}

int Win32Socket::Close() {
  int err = 0;
  if (socket_ != INVALID_SOCKET) {
    // The notifications still queued for the descriptor go with it, so that
    // a socket that gets the number next hears none of them.
    if (sink_) sink_->RemoveSocket(socket_, this);
    err = platform::SelectCloseSocket(socket_);
    socket_ = INVALID_SOCKET;
    closing_ = false;
    close_error_ = 0;
    UpdateLastError();
  }
  if (dns_) {
    platform::CancelAsyncRequest(dns_->handle);
    if (sink_) sink_->RemoveLookup(dns_->handle);
    delete dns_;
    dns_ = nullptr;
  }
  if (sink_) {
    std::shared_ptr<EventSink> sink = std::move(sink_);
    sink->Leave();
  }
  addr_.Clear();
  state_ = CS_CLOSED;
  return err;
}

int Win32Socket::GetError() const { return error_; }

void Win32Socket::SetError(int error) { error_ = error; }

Socket::ConnState Win32Socket::GetState() const { return state_; }

int Win32Socket::GetOption(Option opt, int* value) {
  platform::SocketOption option;
  if (!TranslateOption(opt, &option)) {
    error_ = WSAENOPROTOOPT;
    return -1;
  }
  int result = platform::GetOption(socket_, option, value);
  if (result == SOCKET_ERROR) UpdateLastError();
  return result;
}

int Win32Socket::SetOption(Option opt, int value) {
  platform::SocketOption option;
  if (!TranslateOption(opt, &option)) {
    error_ = WSAENOPROTOOPT;
    return -1;
  }
  int result = platform::SetOption(socket_, option, value);
  if (result == SOCKET_ERROR) UpdateLastError();
  return result;
}

int Win32Socket::EstimateMTU(uint16_t* mtu) {
  // The header size follows the family, as for the physical socket. Taking
  // the IPv4 header for every family would send an IPv6 peer packets 20
  // bytes over each plateau, so that a path carrying a plateau whole would
  // be reported at the next smaller one.
  return EstimateMTUByPing(GetRemoteAddress(), mtu, &error_);
}

void Win32Socket::OnSocketNotify(SOCKET socket, int event, int error) {
  if (socket != socket_) return;
  error_ = error;
  switch (event) {
    case FD_CONNECT:
      if (error != 0) {
        state_ = CS_CLOSED;
        SignalCloseEvent(this, error);
      } else {
        state_ = CS_CONNECTED;
        SignalConnectEvent(this);
      }
      break;
    case FD_ACCEPT:
    case FD_READ:
      if (error == 0) SignalReadEvent(this);
      break;
    case FD_WRITE:
      if (error == 0) SignalWriteEvent(this);
      break;
    case FD_CLOSE:
      if (HandleClosed(error)) {
        state_ = CS_CLOSED;
        SignalCloseEvent(this, error);
      }
      break;
  }
}

bool Win32Socket::HandleClosed(int close_error) {
  // The close can arrive before all data has been read: it is held until a
  // read has drained the data.
  closing_ = true;
  close_error_ = close_error;
  char ch;
  if (platform::Recv(socket_, &ch, 1, MSG_PEEK) > 0) return false;
  // Delivered now: a later read must not announce it a second time.
  closing_ = false;
  return true;
}

void Win32Socket::PostClosed() {
  // Posted to the sink so that the close is checked again after this read.
  closing_ = false;
  if (!sink_ || !sink_->handle()) return;
  platform::PostMessage(sink_->handle(), WM_SOCKETNOTIFY,
                        static_cast<WPARAM>(socket_),
                        platform::WSAMAKESELECTREPLY(static_cast<int>(FD_CLOSE),
                                                     close_error_));
}

void Win32Socket::OnDnsNotify(platform::HANDLE task, int error) {
  if (!dns_ || dns_->handle != task) return;
  sink_->RemoveLookup(task);

  uint32_t ip = 0;
  if (error == 0) {
    const hostent* host = reinterpret_cast<const hostent*>(dns_->buffer);
    uint32_t net_ip;
    memcpy(&net_ip, host->h_addr_list[0], sizeof(net_ip));
    ip = ntohl(net_ip);
  }

  LOG_F(LS_INFO) << "(" << SocketAddress::IPToString(ip) << ", " << error << ")";

  if (error == 0) {
    SocketAddress address(ip, dns_->port);
    error = DoConnect(address);
  } else {
    Close();
  }

  if (error) {
    error_ = error;
    SignalCloseEvent(this, error_);
  } else {
    delete dns_;
    dns_ = nullptr;
  }
}

void Win32Socket::UpdateLastError() { error_ = platform::LastSocketError(); }

}  // namespace vesk_base
