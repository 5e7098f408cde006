// A socket whose readiness arrives as window messages to a hidden window of
// the thread that uses it (one window for all the thread's sockets), and
// whose host names are resolved through a look-up that answers with a window
// message.
#ifndef VESK_BASE_WIN32SOCKET_H_
#define VESK_BASE_WIN32SOCKET_H_

#include <stdint.h>

#include <memory>

#include "platform/desktop/msgwin.h"
#include "platform/desktop/msgwinsock.h"
#include "platform/sockets.h"
#include "vesk/base/asyncsocket.h"
#include "vesk/base/socketaddress.h"
#include "vesk/base/win32window.h"

namespace vesk_base {

// Window messages of the sockets' event sinks.
inline constexpr platform::UINT WM_SOCKETNOTIFY = platform::WM_USER + 50;  // 1074
inline constexpr platform::UINT WM_DNSNOTIFY = platform::WM_USER + 51;     // 1075

class Win32Socket : public AsyncSocket {
 public:
  Win32Socket();
  ~Win32Socket() override;

  bool Create(int family, int type);
  // Takes a connected handle (from an accept). -1 when a socket is already
  // held, the handle is invalid or notifications cannot be asked for.
  int Attach(SOCKET s);
  // Asks for the FD_* |events| as WM_SOCKETNOTIFY to the sink window.
  bool SetAsync(long events);

  SocketAddress GetLocalAddress() const override;
  SocketAddress GetRemoteAddress() const override;
  int Bind(const SocketAddress& addr) override;
  int Connect(const SocketAddress& addr) override;
  int Send(const void* pv, size_t cb) override;
  int SendTo(const void* pv, size_t cb, const SocketAddress& addr) override;
  int Recv(void* pv, size_t cb) override;
  int RecvFrom(void* pv, size_t cb, SocketAddress* paddr) override;
  int Listen(int backlog) override;
  AsyncSocket* Accept(SocketAddress* paddr) override;
  int Close() override;
  int ShutdownSend() override;
  int GetError() const override;
  void SetError(int error) override;
  ConnState GetState() const override;
  int EstimateMTU(uint16_t* mtu) override;
  int GetOption(Option opt, int* value) override;
  int SetOption(Option opt, int value) override;
  void AddReadinessHint(const void* address, size_t size) override;

  // Handled by the sink window.
  void OnSocketNotify(SOCKET socket, int event, int error);
  void OnDnsNotify(platform::HANDLE task, int error);

  // The sink window's handle (null when none), for tests and diagnostics.
  platform::HWND sink_handle() const;
  uint32_t connect_time() const { return connect_time_; }

 private:
  // The hidden window of one thread that receives the notifications of all
  // its sockets; a notification names its socket by descriptor (a look-up
  // answer by its task), and the sink finds the socket in a table indexed by
  // it. Its window lives while sockets use it; a notification still queued
  // for a socket that has gone finds no socket and is dropped.
  class EventSink;

  struct DnsLookup {
    platform::HANDLE handle = nullptr;
    uint16_t port = 0;
    alignas(8) char buffer[platform::MAXGETHOSTSTRUCT];
  };

  int DoConnect(const SocketAddress& addr);
  bool CreateSink();
  // True when the close can be delivered now (nothing left to read).
  bool HandleClosed(int close_error);
  void PostClosed();
  void UpdateLastError();

  // What a notification and a read or send use, together ahead of the
  // address, so that a message finds them in one cache line.
  SOCKET socket_;
  int error_;
  ConnState state_;
  bool closing_;
  int close_error_;
  std::shared_ptr<EventSink> sink_;
  uint32_t connect_time_;
  SocketAddress addr_;
  DnsLookup* dns_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_WIN32SOCKET_H_
