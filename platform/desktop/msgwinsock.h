// Socket readiness and host look-ups reported as window messages.
//
// AsyncSelect asks for a message to a window when a socket is ready for one
// of the FD_* events. Each event is reported once and then stays quiet until
// the call that consumes it is made again through the Select* wrappers below
// (the "re-enabling" calls):
//   FD_READ     again after a receive;
//   FD_WRITE    when first connected (or asked for on a connected or
//               datagram socket), again after a send that would block;
//   FD_ACCEPT   again after an accept;
//   FD_CONNECT  once per connect, with its result;
//   FD_CLOSE    once, when the peer shut down or the connection failed.
// The message's wParam is the socket, its lParam WSAMAKESELECTREPLY(event,
// error). Readiness is picked up by the message loop of the window's thread
// (GetMessage), which turns it into posted messages.
//
// AsyncGetHostByName resolves an IPv4 host name on a worker thread and posts
// the answer, a hostent laid out in the caller's buffer.
#ifndef PLATFORM_DESKTOP_MSGWINSOCK_H_
#define PLATFORM_DESKTOP_MSGWINSOCK_H_

#include <netdb.h>
#include <stddef.h>

#include "platform/desktop/msgwin.h"
#include "platform/sockets.h"

namespace platform {

inline constexpr long FD_READ = 0x01;
inline constexpr long FD_WRITE = 0x02;
inline constexpr long FD_OOB = 0x04;
inline constexpr long FD_ACCEPT = 0x08;
inline constexpr long FD_CONNECT = 0x10;
inline constexpr long FD_CLOSE = 0x20;

// Room a caller gives AsyncGetHostByName for the answer.
inline constexpr int MAXGETHOSTSTRUCT = 1024;

inline constexpr LPARAM WSAMAKESELECTREPLY(int event, int error) {
  return static_cast<LPARAM>((static_cast<uint32_t>(error & 0xFFFF) << 16) |
                             static_cast<uint32_t>(event & 0xFFFF));
}
inline constexpr LPARAM WSAMAKEASYNCREPLY(int buflen, int error) {
  return WSAMAKESELECTREPLY(buflen, error);
}
inline constexpr int WSAGETSELECTEVENT(LPARAM lparam) {
  return static_cast<int>(static_cast<uint32_t>(lparam) & 0xFFFF);
}
inline constexpr int WSAGETSELECTERROR(LPARAM lparam) {
  return static_cast<int>((static_cast<uint32_t>(lparam) >> 16) & 0xFFFF);
}
inline constexpr int WSAGETASYNCERROR(LPARAM lparam) {
  return WSAGETSELECTERROR(lparam);
}
inline constexpr int WSAGETASYNCBUFLEN(LPARAM lparam) {
  return WSAGETSELECTEVENT(lparam);
}

// Reports the |events| of |s| to |hwnd| as message |msg| and makes the socket
// non-blocking; a new call replaces the previous request (and re-arms every
// event asked for). |events| 0 cancels; the socket's notifications still in
// the queue then go too. 0 or SOCKET_ERROR with the error in
// LastSocketError() (WSAEINVAL for an unknown window, WSAENOTSOCK).
int AsyncSelect(SOCKET s, HWND hwnd, UINT msg, long events);

// Memory the owners of |s| read first when its readiness is reported: the
// message loop fetches it for a batch of ready sockets together, ahead of
// their notifications (with hundreds of connections each would be a cache
// miss waited for in turn). Up to kReadinessHintLines cache lines in all;
// more are ignored. The memory is only fetched, never read, so a range
// left behind is harmless. They belong to the socket's request: given after
// AsyncSelect, they end with it (a socket without a request has none).
inline constexpr size_t kReadinessHintLines = 12;
void AddReadinessHint(SOCKET s, const void* address, size_t size);

// The socket calls of platform/sockets.h, plus the re-enabling above. They
// may be used on sockets without a request too.
int SelectConnect(SOCKET s, const sockaddr* addr, socklen_t len);
int SelectSend(SOCKET s, const void* data, size_t len, int flags);
int SelectSendTo(SOCKET s, const void* data, size_t len, int flags,
                 const sockaddr* addr, socklen_t addr_len);
int SelectRecv(SOCKET s, void* buffer, size_t len, int flags);
int SelectRecvFrom(SOCKET s, void* buffer, size_t len, int flags,
                   sockaddr_storage* addr, socklen_t* addr_len);
SOCKET SelectAccept(SOCKET s, sockaddr_storage* addr, socklen_t* len);
// Drops the socket's request and its notifications still in the queue, then
// closes it.
int SelectCloseSocket(SOCKET s);

// Starts the look-up of |name| (IPv4). When done, posts |msg| to |hwnd| with
// wParam the returned task handle and lParam WSAMAKEASYNCREPLY(bytes needed,
// error); on success |buffer| (aligned for a hostent) holds the hostent.
// Null with the error in LastSocketError() when it cannot be started.
HANDLE AsyncGetHostByName(HWND hwnd, UINT msg, const char* name, char* buffer,
                          int buflen);
// Cancels a look-up: its answer is dropped when it arrives and |buffer| is
// not touched again. 0, or SOCKET_ERROR (WSAEINVAL: unknown or finished).
int CancelAsyncRequest(HANDLE task);

}  // namespace platform

#endif  // PLATFORM_DESKTOP_MSGWINSOCK_H_
