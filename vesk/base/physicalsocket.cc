/*
 * Wraps one system socket handle and keeps beside it the last error, the connection state and the
 * events wanted next. Most operations make one platform call and then copy the thread's error into
 * error_, which tells would-block from a real failure. Connect goes straight to DoConnect, or for
 * an unresolved address first through an AsyncResolver that reports to OnResolveResult. The I/O
 * calls add bits to enabled_events_ for what may be waited for next, and Close clears them. Close
 * also drops a pending lookup, so it has to run before the object goes away.
 */
#include "vesk/base/physicalsocket.h"

#include <errno.h>
#include <sys/socket.h>

#include "platform/errors.h"
#include "vesk/base/asyncresolver.h"
#include "vesk/base/ipaddress.h"
#include "vesk/base/logging.h"
#include "vesk/base/physicalsocketserver.h"
#include "vesk/base/winping.h"

namespace vesk_base {

PhysicalSocket::PhysicalSocket(PhysicalSocketServer* ss, SOCKET s)
    : ss_(ss),
      s_(s),
      enabled_events_(0),
      udp_(false),
      error_(0),
      state_(s == INVALID_SOCKET ? CS_CLOSED : CS_CONNECTED),
      resolver_(nullptr) {
  if (s_ != INVALID_SOCKET) {
    enabled_events_ = DE_READ | DE_WRITE;
    // A handle from outside does not say what it is, so the system is asked; Recv needs the answer
    // to tell an empty datagram from the end of a stream.
    udp_ = platform::GetSocketType(s_) == SOCK_DGRAM;
  }
}

// Names this class's Close explicitly: any derived part is already gone here, so an override could
// not run.
PhysicalSocket::~PhysicalSocket() { PhysicalSocket::Close(); }

bool PhysicalSocket::Create(int family, int type) {
  Close();
  s_ = platform::CreateSocket(family, type, 0);
  udp_ = type == SOCK_DGRAM;
  UpdateLastError();
  // A datagram socket can send and receive at once. A stream socket gets its events later, from
  // DoConnect or Listen.
  if (udp_) enabled_events_ = DE_READ | DE_WRITE;
  return s_ != INVALID_SOCKET;
}

SocketAddress PhysicalSocket::GetLocalAddress() const {
  sockaddr_storage addr_storage = {};
  socklen_t addrlen = sizeof(addr_storage);
  SocketAddress address;
  if (platform::GetSockName(s_, &addr_storage, &addrlen) == 0) {
    SocketAddressFromSockAddrStorage(addr_storage, &address);
  } else {
    // The caller gets an empty address, and error_ keeps the value of the last real operation.
    LOG(LS_WARNING) << "GetLocalAddress: unable to get local addr, socket=" << s_;
  }
  return address;
}

SocketAddress PhysicalSocket::GetRemoteAddress() const {
  sockaddr_storage addr_storage = {};
  socklen_t addrlen = sizeof(addr_storage);
  SocketAddress address;
  if (platform::GetPeerName(s_, &addr_storage, &addrlen) == 0) {
    SocketAddressFromSockAddrStorage(addr_storage, &address);
  } else {
    LOG(LS_WARNING) << "GetRemoteAddress: unable to get remote addr, socket=" << s_;
  }
  return address;
}

int PhysicalSocket::Bind(const SocketAddress& addr) {
  sockaddr_storage saddr;
  size_t len = addr.ToSockAddrStorage(&saddr);
  int err = platform::Bind(s_, reinterpret_cast<sockaddr*>(&saddr),
                           static_cast<socklen_t>(len));
  UpdateLastError();
  return err;
}

int PhysicalSocket::Connect(const SocketAddress& addr) {
  // This also refuses a second connect while a lookup is running, and a connect on a listening
  // socket, since both are in CS_CONNECTING.
  if (state_ != CS_CLOSED) {
    SetError(WSAEALREADY);
    return SOCKET_ERROR;
  }
  if (addr.IsUnresolvedIP()) {
    LOG(LS_VERBOSE) << "Resolving addr in PhysicalSocket::Connect";
    resolver_ = new AsyncResolver();
    resolver_->set_address(addr);
    resolver_->SignalWorkDone.connect(this, &PhysicalSocket::OnResolveResult);
    resolver_->Start();
    state_ = CS_CONNECTING;
    // Success here only means that the lookup has started; a later failure is reported through
    // SignalCloseEvent.
    return 0;
  }
  return DoConnect(addr);
}

int PhysicalSocket::DoConnect(const SocketAddress& addr) {
  // After a name lookup there may be no handle yet, because the address family was not known until
  // now.
  if (s_ == INVALID_SOCKET && !Create(addr.family(), SOCK_STREAM)) {
    return SOCKET_ERROR;
  }
  sockaddr_storage saddr;
  size_t len = addr.ToSockAddrStorage(&saddr);
  int err = platform::Connect(s_, reinterpret_cast<sockaddr*>(&saddr),
                              static_cast<socklen_t>(len));
  UpdateLastError();
  if (err == 0) {
    state_ = CS_CONNECTED;
  } else if (IsBlockingError(error_)) {
    state_ = CS_CONNECTING;
    enabled_events_ |= DE_CONNECT;
  } else {
    return SOCKET_ERROR;
  }
  enabled_events_ |= DE_READ | DE_WRITE;
  return 0;
}

void PhysicalSocket::OnResolveResult(SignalThread* thread) {
  // Ignores a result from any lookup other than the current one.
  if (thread != resolver_) return;
  int error = resolver_->error();
  if (error == 0) {
    // The address is copied before DoConnect, which may call Create; its Close destroys the
    // resolver and sets resolver_ to null.
    SocketAddress resolved = resolver_->address();
    error = DoConnect(resolved);
  } else {
    Close();
  }
  if (error) {
    error_ = error;
    SignalCloseEvent(this, error_);
  }
}

int PhysicalSocket::Send(const void* pv, size_t cb) {
  int sent = platform::Send(s_, pv, cb, 0);
  UpdateLastError();
  // The send found no room, so ask for the event that tells the caller when to try again.
  if (sent < 0 && IsBlockingError(error_)) enabled_events_ |= DE_WRITE;
  return sent;
}

int PhysicalSocket::SendTo(const void* pv, size_t cb, const SocketAddress& addr) {
  sockaddr_storage saddr;
  size_t len = addr.ToSockAddrStorage(&saddr);
  int sent = platform::SendTo(s_, pv, cb, 0, reinterpret_cast<sockaddr*>(&saddr),
                              static_cast<socklen_t>(len));
  UpdateLastError();
  if (sent < 0 && IsBlockingError(error_)) enabled_events_ |= DE_WRITE;
  return sent;
}

int PhysicalSocket::Recv(void* pv, size_t cb) {
  int received = platform::Recv(s_, pv, cb, 0);
  // A request for 0 bytes reads 0 on a healthy stream too, so it must not count as a shutdown.
  if (received == 0 && cb != 0 && !udp_) {
    // The peer shut down: the close is delivered later as an event, after
    // any data still queued. Only a stream ends so; an empty datagram also
    // reads 0, and taking it for a shutdown would drop it and report a
    // close that never comes.
    LOG(LS_WARNING) << "EOF from socket; deferring close event";
    enabled_events_ |= DE_READ;
    // Set by hand, without UpdateLastError, so that the caller sees "nothing to read now" instead
    // of an end of data.
    error_ = WSAEWOULDBLOCK;
    return SOCKET_ERROR;
  }
  UpdateLastError();
  bool success = received >= 0 || IsBlockingError(error_);
  // A datagram socket goes on listening after a hard error, since one failed receive does not end
  // it. A stream is left without the event after such an error.
  if (udp_ || success) enabled_events_ |= DE_READ;
  if (!success) LOG_F(LS_VERBOSE) << "Error = " << error_;
  return received;
}

int PhysicalSocket::RecvFrom(void* pv, size_t cb, SocketAddress* paddr) {
  sockaddr_storage addr_storage = {};
  socklen_t addr_len = sizeof(addr_storage);
  int received = platform::RecvFrom(s_, pv, cb, 0, &addr_storage, &addr_len);
  UpdateLastError();
  // The sender is stored only after a successful receive; on failure the caller's address stays as
  // it was.
  if (received >= 0 && paddr) SocketAddressFromSockAddrStorage(addr_storage, paddr);
  bool success = received >= 0 || IsBlockingError(error_);
  if (udp_ || success) enabled_events_ |= DE_READ;
  if (!success) LOG_F(LS_VERBOSE) << "Error = " << error_;
  return received;
}

int PhysicalSocket::Listen(int backlog) {
  int err = platform::Listen(s_, backlog);
  UpdateLastError();
  if (err == 0) {
    // There is no separate listening state. This value makes a later Connect fail with
    // WSAEALREADY.
    state_ = CS_CONNECTING;
    enabled_events_ |= DE_ACCEPT;
  }
  return err;
}

AsyncSocket* PhysicalSocket::Accept(SocketAddress* paddr) {
  sockaddr_storage addr_storage = {};
  socklen_t addr_len = sizeof(addr_storage);
  SOCKET s = platform::Accept(s_, &addr_storage, &addr_len);
  UpdateLastError();
  if (s == INVALID_SOCKET) {
    // A spurious readiness must not leave the listener deaf: with the
    // accept event left off after a would-block failure, no later
    // connection would ever be reported.
    if (IsBlockingError(error_)) enabled_events_ |= DE_ACCEPT;
    return nullptr;
  }
  // Asks for the next connection as well; more may already be waiting in the queue.
  enabled_events_ |= DE_ACCEPT;
  if (paddr) SocketAddressFromSockAddrStorage(addr_storage, paddr);
  // The new handle goes to the server to be wrapped; this socket stays the listener and keeps its
  // own handle.
  return ss_->WrapSocket(s);
}

int PhysicalSocket::Close() {
  if (resolver_) {
    // Abandon a pending lookup, also before any handle exists (a connect to
    // a name has none yet): its result must never reach a closed (or
    // deleted) socket, which would otherwise connect after all. For the same
    // reason such a socket reads closed from here on.
    resolver_->Destroy(false);
    resolver_ = nullptr;
  }
  if (s_ == INVALID_SOCKET) {
    state_ = CS_CLOSED;
    return 0;
  }
  int err = platform::CloseSocket(s_);
  UpdateLastError();
  // The handle is forgotten even if closing it failed, so a second Close returns 0 and never
  // closes a number the system may have reused.
  s_ = INVALID_SOCKET;
  state_ = CS_CLOSED;
  enabled_events_ = 0;
  return err;
}

int PhysicalSocket::ShutdownSend() {
  if (s_ == INVALID_SOCKET) return -1;
  const int err = platform::ShutdownSend(s_);
  UpdateLastError();
  return err;
}

int PhysicalSocket::GetError() const { return error_; }

void PhysicalSocket::SetError(int error) { error_ = error; }

Socket::ConnState PhysicalSocket::GetState() const { return state_; }

int PhysicalSocket::GetOption(Option opt, int* value) {
  platform::SocketOption option;
  // Translation comes first because the platform call takes its own option type, which an unknown
  // value cannot fill.
  if (!TranslateOption(opt, &option)) {
    // Refused without a system call, as ever; the error is set so that the
    // -1 does not carry an earlier call's error, or none.
    error_ = WSAENOPROTOOPT;
    return -1;
  }
  int result = platform::GetOption(s_, option, value);
  UpdateLastError();
  return result;
}

int PhysicalSocket::SetOption(Option opt, int value) {
  platform::SocketOption option;
  if (!TranslateOption(opt, &option)) {
    error_ = WSAENOPROTOOPT;
    return -1;
  }
  int result = platform::SetOption(s_, option, value);
  UpdateLastError();
  return result;
}

int PhysicalSocket::EstimateMTU(uint16_t* mtu) {
  // The estimate needs a peer to ping, so an unconnected socket passes an empty address. Errors
  // are written straight into error_.
  return EstimateMTUByPing(GetRemoteAddress(), mtu, &error_);
}

// Has to follow the system call directly: another call on the same thread, even one for a
// different socket, could replace the value.
void PhysicalSocket::UpdateLastError() { error_ = platform::LastSocketError(); }

}  // namespace vesk_base
