/*
 * Wraps the system's socket calls so that each outcome also lands in the thread's last socket
 * error, translated from errno. Most wrappers pass their result straight through one recording
 * helper; the transfer calls, connect and accept first repeat a call that a signal interrupted.
 * The option functions at the end map a small enumeration to a level and name, asking the socket
 * for its family when the don't-fragment switch is meant.
 */
#include "platform/sockets.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include "platform/errors.h"

namespace platform {

namespace {

// Records the outcome of a call: the mapped errno on failure, 0 otherwise.
template <typename T>
T Record(T result) {
  // errno still belongs to the wrapped call here, since the argument was evaluated just before.
  // Nothing that may change errno can come between the two.
  SetLastSocketError(result < 0 ? ErrorFromErrno(errno) : 0);
  return result;
}

// For requests refused here without a system call, where errno would say nothing useful.
int Fail(int code) {
  SetLastSocketError(code);
  return -1;
}

}  // namespace

int HostFamily(int family) {
  return family == kProjectAfInet6 ? AF_INET6 : family;
}

SOCKET CreateSocket(int family, int type, int protocol) {
  // Setting close-on-exec in the creating call leaves no moment in which another thread's fork and
  // exec could inherit the descriptor.
  return Record(::socket(HostFamily(family), type | SOCK_CLOEXEC, protocol));
}

// Not repeated on EINTR: Linux has released the descriptor by then, and a second close could hit a
// new one with the same number.
int CloseSocket(SOCKET s) { return Record(::close(s)); }

int ShutdownSend(SOCKET s) { return Record(::shutdown(s, SHUT_WR)); }

int SetNonBlocking(SOCKET s, bool non_blocking) {
  // The current flags are read first so that only O_NONBLOCK changes.
  int flags = ::fcntl(s, F_GETFL);
  if (flags < 0) return Record(flags);
  flags = non_blocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return Record(::fcntl(s, F_SETFL, flags));
}

int Bind(SOCKET s, const sockaddr* addr, socklen_t len) {
  return Record(::bind(s, addr, len));
}

int Connect(SOCKET s, const sockaddr* addr, socklen_t len) {
  int result;
  do {
    result = ::connect(s, addr, len);
  } while (result < 0 && errno == EINTR);
  return Record(result);
}

int Listen(SOCKET s, int backlog) { return Record(::listen(s, backlog)); }

SOCKET Accept(SOCKET s, sockaddr_storage* addr, socklen_t* len) {
  int result;
  do {
    // The new descriptor does not take close-on-exec from the listener, so it is requested here.
    // On entry |*len| must hold the size of the address buffer.
    result = ::accept4(s, reinterpret_cast<sockaddr*>(addr), len, SOCK_CLOEXEC);
  } while (result < 0 && errno == EINTR);
  return Record(result);
}

int Send(SOCKET s, const void* data, size_t len, int flags) {
  ssize_t result;
  do {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE failure instead of a signal.
    // The count returned may be smaller than |len|.
    result = ::send(s, data, len, flags | MSG_NOSIGNAL);
  } while (result < 0 && errno == EINTR);
  return static_cast<int>(Record(result));
}

int SendTo(SOCKET s, const void* data, size_t len, int flags,
           const sockaddr* addr, socklen_t addr_len) {
  ssize_t result;
  do {
    result = ::sendto(s, data, len, flags | MSG_NOSIGNAL, addr, addr_len);
  } while (result < 0 && errno == EINTR);
  return static_cast<int>(Record(result));
}

int Recv(SOCKET s, void* buffer, size_t len, int flags) {
  ssize_t result;
  do {
    // A result of 0, the end of the stream on a stream socket, is recorded as success.
    result = ::recv(s, buffer, len, flags);
  } while (result < 0 && errno == EINTR);
  return static_cast<int>(Record(result));
}

int RecvFrom(SOCKET s, void* buffer, size_t len, int flags,
             sockaddr_storage* addr, socklen_t* addr_len) {
  ssize_t result;
  do {
    result = ::recvfrom(s, buffer, len, flags, reinterpret_cast<sockaddr*>(addr),
                        addr_len);
  } while (result < 0 && errno == EINTR);
  return static_cast<int>(Record(result));
}

int GetSockName(SOCKET s, sockaddr_storage* addr, socklen_t* len) {
  return Record(::getsockname(s, reinterpret_cast<sockaddr*>(addr), len));
}

int GetPeerName(SOCKET s, sockaddr_storage* addr, socklen_t* len) {
  return Record(::getpeername(s, reinterpret_cast<sockaddr*>(addr), len));
}

int GetSockOpt(SOCKET s, int level, int name, int* value) {
  socklen_t len = sizeof(*value);
  return Record(::getsockopt(s, level, name, value, &len));
}

int SetSockOpt(SOCKET s, int level, int name, int value) {
  return Record(::setsockopt(s, level, name, &value, sizeof(value)));
}

int GetSocketType(SOCKET s) {
  int type = 0;
  return GetSockOpt(s, SOL_SOCKET, SO_TYPE, &type) < 0 ? -1 : type;
}

int GetSocketFamily(SOCKET s) {
  int family = 0;
  return GetSockOpt(s, SOL_SOCKET, SO_DOMAIN, &family) < 0 ? -1 : family;
}

int TakeSocketError(SOCKET s) {
  int error = 0;
  socklen_t len = sizeof(error);
  // Calls getsockopt directly, not through GetSockOpt, so the thread's last socket error stays as
  // it was.
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) < 0) {
    return ErrorFromErrno(errno);
  }
  return ErrorFromErrno(error);
}

namespace {

// Level and name of the don't-fragment switch for the socket's family.
bool DontFragmentOption(SOCKET s, int* level, int* name) {
  int family = GetSocketFamily(s);
  if (family == AF_INET) {
    *level = IPPROTO_IP;
    *name = IP_MTU_DISCOVER;
    return true;
  }
  if (family == AF_INET6) {
    *level = IPPROTO_IPV6;
    *name = IPV6_MTU_DISCOVER;
    return true;
  }
  // With a negative family the failed query has already recorded its own error, which must not be
  // overwritten.
  if (family >= 0) SetLastSocketError(WSAENOPROTOOPT);
  return false;
}

bool PlainOption(SocketOption option, int* level, int* name) {
  switch (option) {
    case SocketOption::kRcvBuf:
      *level = SOL_SOCKET;
      *name = SO_RCVBUF;
      return true;
    case SocketOption::kSndBuf:
      *level = SOL_SOCKET;
      *name = SO_SNDBUF;
      return true;
    case SocketOption::kNoDelay:
      *level = IPPROTO_TCP;
      *name = TCP_NODELAY;
      return true;
    case SocketOption::kDontFragment:
      // Its level depends on the family, so both callers resolve it through DontFragmentOption
      // before coming here.
      break;
  }
  return false;
}

}  // namespace

int GetOption(SOCKET s, SocketOption option, int* value) {
  int level = 0, name = 0;
  if (option == SocketOption::kDontFragment) {
    if (!DontFragmentOption(s, &level, &name)) return -1;
    // A separate variable leaves |*value| untouched when the read fails.
    int mode = 0;
    if (GetSockOpt(s, level, name, &mode) < 0) return -1;
    // IP_PMTUDISC_DO and IPV6_PMTUDISC_DO share the value; PROBE also sets DF.
    *value = (mode == IP_PMTUDISC_DO || mode == IP_PMTUDISC_PROBE) ? 1 : 0;
    return 0;
  }
  if (!PlainOption(option, &level, &name)) return Fail(WSAENOPROTOOPT);
  // Linux doubles a requested buffer size for its own bookkeeping, so setting 8192 typically reads
  // back as 16384.
  return GetSockOpt(s, level, name, value);
}

int SetOption(SOCKET s, SocketOption option, int value) {
  int level = 0, name = 0;
  if (option == SocketOption::kDontFragment) {
    if (!DontFragmentOption(s, &level, &name)) return -1;
    // Zero writes DONT, which GetOption reads back as 0; a nonzero value writes DO, which reads
    // back as 1.
    return SetSockOpt(s, level, name, value ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT);
  }
  if (!PlainOption(option, &level, &name)) return Fail(WSAENOPROTOOPT);
  return SetSockOpt(s, level, name, value);
}

}  // namespace platform
