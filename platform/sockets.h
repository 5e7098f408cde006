#ifndef PLATFORM_SOCKETS_H_
#define PLATFORM_SOCKETS_H_

#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/types.h>

// Socket handles keep their classic names: a descriptor, with -1 for none.
typedef int SOCKET;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;

namespace platform {

// The project's value for the IPv6 family (the host's is AF_INET6); both are
// accepted wherever a family is passed to this layer.
inline constexpr int kProjectAfInet6 = 23;

// Host family for a project family value (23 -> AF_INET6, others unchanged).
int HostFamily(int family);

// Thin wrappers over the socket calls. Each returns what the system call
// returns (-1 / INVALID_SOCKET on failure) and, on failure, stores the
// project error value (platform/errors.h) as the thread's last socket error;
// on success the last error becomes 0. Sends never raise SIGPIPE.
SOCKET CreateSocket(int family, int type, int protocol);
int CloseSocket(SOCKET s);
int SetNonBlocking(SOCKET s, bool non_blocking);
int Bind(SOCKET s, const sockaddr* addr, socklen_t len);
int Connect(SOCKET s, const sockaddr* addr, socklen_t len);
int Listen(SOCKET s, int backlog);
// The largest listen backlog the system takes (the kernel trims it to its
// own limit).
constexpr int kMaxListenBacklog = SOMAXCONN;
SOCKET Accept(SOCKET s, sockaddr_storage* addr, socklen_t* len);
int Send(SOCKET s, const void* data, size_t len, int flags);
int SendTo(SOCKET s, const void* data, size_t len, int flags,
           const sockaddr* addr, socklen_t addr_len);
int Recv(SOCKET s, void* buffer, size_t len, int flags);
// Ends the sending half of a connection: the peer reads the end of the
// stream after what was sent.
int ShutdownSend(SOCKET s);
int RecvFrom(SOCKET s, void* buffer, size_t len, int flags,
             sockaddr_storage* addr, socklen_t* addr_len);
int GetSockName(SOCKET s, sockaddr_storage* addr, socklen_t* len);
int GetPeerName(SOCKET s, sockaddr_storage* addr, socklen_t* len);
int GetSockOpt(SOCKET s, int level, int name, int* value);
int SetSockOpt(SOCKET s, int level, int name, int value);

// SO_TYPE of the socket (SOCK_STREAM, SOCK_DGRAM, ...), -1 on failure.
int GetSocketType(SOCKET s);
// SO_DOMAIN of the socket as a host family, -1 on failure.
int GetSocketFamily(SOCKET s);
// The pending error of the socket (SO_ERROR, which clears it) as a project
// error value; 0 when none.
int TakeSocketError(SOCKET s);

// The options the sockets above this layer know by their own numbering.
enum class SocketOption {
  kDontFragment,  // boolean: 1 forbids fragmentation (path MTU discovery on)
  kRcvBuf,
  kSndBuf,
  kNoDelay,
};

// Reads or sets an option with a 4-byte int value; the level and name are
// chosen for the socket's family where that matters (don't-fragment).
// Results as above.
int GetOption(SOCKET s, SocketOption option, int* value);
int SetOption(SOCKET s, SocketOption option, int value);

}  // namespace platform

#endif  // PLATFORM_SOCKETS_H_
