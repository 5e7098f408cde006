// Packet sockets: whole packets in and out, over UDP datagrams or framed TCP.

#ifndef VESK_BASE_ASYNCPACKETSOCKET_H_
#define VESK_BASE_ASYNCPACKETSOCKET_H_

#include <stddef.h>

#include "vesk/base/signals.h"
#include "vesk/base/socket.h"
#include "vesk/base/socketaddress.h"

namespace vesk_base {

// A socket that sends and receives whole packets. Results follow the socket
// convention: a byte count (or 0) on success, -1 with the error kept for
// GetError(). Everything runs on the thread of the underlying socket's server.
class AsyncPacketSocket : public sig::has_slots<> {
 public:
  enum State {
    STATE_CLOSED = 0,
    STATE_BINDING = 1,
    STATE_BOUND = 2,
    STATE_CONNECTING = 3,
    STATE_CONNECTED = 4,
  };

  AsyncPacketSocket() {}
  ~AsyncPacketSocket() override {}

  AsyncPacketSocket(const AsyncPacketSocket&) = delete;
  AsyncPacketSocket& operator=(const AsyncPacketSocket&) = delete;

  virtual SocketAddress GetLocalAddress() const = 0;
  virtual SocketAddress GetRemoteAddress() const = 0;
  virtual int Send(const void* pv, size_t cb) = 0;
  virtual int SendTo(const void* pv, size_t cb, const SocketAddress& addr) = 0;
  virtual int Close() = 0;
  virtual State GetState() const = 0;
  virtual int GetOption(Socket::Option opt, int* value) = 0;
  virtual int SetOption(Socket::Option opt, int value) = 0;
  virtual int GetError() const = 0;
  virtual void SetError(int error) = 0;

  // One received packet. The data lives in the socket's own buffer and is
  // valid only during the emission: receivers copy what they keep.
  sig::signal4<AsyncPacketSocket*, const char*, size_t, const SocketAddress&>
      SignalReadPacket;
  // For packet sockets whose address becomes known only later.
  sig::signal2<AsyncPacketSocket*, const SocketAddress&> SignalAddressReady;
  sig::signal1<AsyncPacketSocket*> SignalConnect;
  // The error is 0 for an orderly close.
  sig::signal2<AsyncPacketSocket*, int> SignalClose;
  // A listening socket accepted a connection; the receiver owns the new one.
  sig::signal2<AsyncPacketSocket*, AsyncPacketSocket*> SignalNewConnection;
};

}  // namespace vesk_base

#endif  // VESK_BASE_ASYNCPACKETSOCKET_H_
