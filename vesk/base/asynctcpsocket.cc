/*
 * Carries packets over a TCP stream as length-prefixed records. Send frames a packet in outbuf_
 * and Flush writes what the connection takes; a tail stays at the front of outbuf_ until a write
 * event. In the other direction OnReadEvent reads behind the inpos_ bytes left from before, and
 * ProcessInput signals the complete records and moves the rest to the front. On a listening socket
 * the read event accepts a connection instead, wraps it and hands it to the receiver.
 */
#include "vesk/base/asynctcpsocket.h"

#include <string.h>

#include "platform/errors.h"
#include "vesk/base/logging.h"

namespace vesk_base {

namespace {

constexpr size_t kHeaderSize = 2;

uint16_t GetBE16(const char* p) {
  // Unsigned bytes keep a value above 127 from being sign-extended: FF FE gives 65534.
  const uint8_t* u = reinterpret_cast<const uint8_t*>(p);
  return static_cast<uint16_t>((u[0] << 8) | u[1]);
}

void SetBE16(char* p, uint16_t v) {
  uint8_t* u = reinterpret_cast<uint8_t*>(p);
  u[0] = static_cast<uint8_t>(v >> 8);
  u[1] = static_cast<uint8_t>(v);
}

}  // namespace

AsyncTCPSocket::AsyncTCPSocket(AsyncSocket* socket, bool listen)
    : socket_(socket),
      listen_(listen),
      inbuf_(new char[kBufferSize]),
      outbuf_(new char[kBufferSize]),
      insize_(kBufferSize),
      inpos_(0),
      outpos_(0),
      alive_(std::make_shared<bool>(true)) {
  socket_->SignalConnectEvent.connect(this, &AsyncTCPSocket::OnConnectEvent);
  socket_->SignalReadEvent.connect(this, &AsyncTCPSocket::OnReadEvent);
  socket_->SignalWriteEvent.connect(this, &AsyncTCPSocket::OnWriteEvent);
  socket_->SignalCloseEvent.connect(this, &AsyncTCPSocket::OnCloseEvent);
  if (listen_) {
    if (socket_->Listen(5) < 0) {
      LOG(LS_ERROR) << "Listen() failed with error " << socket_->GetError();
    }
  }
}

// Callers still on the stack hold their own share of the flag and can read it after the members
// are gone.
AsyncTCPSocket::~AsyncTCPSocket() { *alive_ = false; }

SocketAddress AsyncTCPSocket::GetLocalAddress() const {
  return socket_->GetLocalAddress();
}

SocketAddress AsyncTCPSocket::GetRemoteAddress() const {
  return socket_->GetRemoteAddress();
}

int AsyncTCPSocket::Send(const void* pv, size_t cb) {
  if (cb > kMaxPacketSize) {
    // Errors are stored in the inner socket, because GetError reads them from there.
    socket_->SetError(WSAEMSGSIZE);
    return -1;
  }
  // One packet in flight: a packet queued behind an unfinished one would be
  // lost or reordered, so it is refused and the caller tries again.
  if (outpos_ > 0) {
    socket_->SetError(WSAEWOULDBLOCK);
    return -1;
  }
  // The cast loses nothing: |cb| is at most 65535 here.
  SetBE16(outbuf_.get(), static_cast<uint16_t>(cb));
  if (cb > 0) memcpy(outbuf_.get() + kHeaderSize, pv, cb);
  outpos_ = static_cast<uint32_t>(cb + kHeaderSize);

  int res = Flush();
  if (res <= 0) {
    // Nothing of the record reached the connection: drop it whole, so the
    // stream stays aligned on records, and report the packet as not sent.
    outpos_ = 0;
    if (res == 0) socket_->SetError(WSAEWOULDBLOCK);
    return -1;
  }
  // Also the result for a partial write: when 3 of the 7 bytes of a framed hello went out, 4 stay
  // in outbuf_ and the caller still gets 5.
  return static_cast<int>(cb);
}

int AsyncTCPSocket::SendTo(const void* pv, size_t cb,
                           const SocketAddress& addr) {
  if (addr == GetRemoteAddress()) return Send(pv, cb);
  socket_->SetError(WSAENOTCONN);
  return -1;
}

int AsyncTCPSocket::Close() { return socket_->Close(); }

AsyncPacketSocket::State AsyncTCPSocket::GetState() const {
  switch (socket_->GetState()) {
    case Socket::CS_CLOSED:
      return STATE_CLOSED;
    case Socket::CS_CONNECTING:
      // A listener shows up as CS_CONNECTING too, so listen_ tells it from a socket that is still
      // dialling.
      return listen_ ? STATE_BOUND : STATE_CONNECTING;
    case Socket::CS_CONNECTED:
      return STATE_CONNECTED;
  }
  return STATE_CLOSED;
}

int AsyncTCPSocket::GetOption(Socket::Option opt, int* value) {
  return socket_->GetOption(opt, value);
}

int AsyncTCPSocket::SetOption(Socket::Option opt, int value) {
  return socket_->SetOption(opt, value);
}

int AsyncTCPSocket::GetError() const { return socket_->GetError(); }

void AsyncTCPSocket::SetError(int error) { socket_->SetError(error); }

int AsyncTCPSocket::Flush() {
  int res = socket_->Send(outbuf_.get(), outpos_);
  if (res <= 0) return res;
  if (static_cast<uint32_t>(res) > outpos_) return -1;
  outpos_ -= static_cast<uint32_t>(res);
  if (outpos_ > 0) memmove(outbuf_.get(), outbuf_.get() + res, outpos_);
  return res;
}

void AsyncTCPSocket::ProcessInput(char* data, size_t& len) {
  // Fetched once, before the first signal, since this object may be gone after any of them.
  const SocketAddress remote_addr(GetRemoteAddress());
  std::shared_ptr<bool> alive = alive_;
  size_t pos = 0;
  while (len - pos >= kHeaderSize) {
    size_t pkt_len = GetBE16(data + pos);
    // With 00 03 x y left, pkt_len is 3 and 4 < 5, so the partial record waits for more input.
    if (len - pos < pkt_len + kHeaderSize) break;
    const size_t start = pos + kHeaderSize;
    pos = start + pkt_len;
    // The packet is passed in place, inside the input buffer, and is good for the duration of the
    // signal; the move below and later reads overwrite it.
    SignalReadPacket(this, data + start, pkt_len, remote_addr);
    // A receiver may delete this socket: the walk stops rather than read on
    // in its freed buffer.
    if (!*alive) return;
  }
  len -= pos;
  if (pos > 0 && len > 0) memmove(data, data + pos, len);
}

void AsyncTCPSocket::OnConnectEvent(AsyncSocket* /*socket*/) {
  SignalConnect(this);
}

void AsyncTCPSocket::OnReadEvent(AsyncSocket* socket) {
  if (listen_) {
    SocketAddress address;
    AsyncSocket* new_socket = socket->Accept(&address);
    if (!new_socket) {
      LOG(LS_ERROR) << "TCP accept failed with error " << socket_->GetError();
      return;
    }
    AsyncTCPSocket* packet_socket = new AsyncTCPSocket(new_socket, false);
    // Taken before the signal, because packet_socket can't be asked for it once a receiver has
    // deleted it.
    std::shared_ptr<bool> accepted_alive = packet_socket->alive_;
    SignalNewConnection(this, packet_socket);
    // Data the peer sent before anyone listened to the new socket; not when
    // the receiver deleted it at once, which would signal a freed socket.
    if (*accepted_alive) new_socket->SignalReadEvent(new_socket);
    return;
  }

  int len = socket->Recv(inbuf_.get() + inpos_, insize_ - inpos_);
  if (len < 0) {
    if (!IsBlockingError(socket->GetError())) {
      LOG(LS_ERROR) << "Recv() returned error: " << socket->GetError();
    }
    return;
  }
  inpos_ += static_cast<uint32_t>(len);

  std::shared_ptr<bool> alive = alive_;
  size_t pos = inpos_;
  ProcessInput(inbuf_.get(), pos);
  if (!*alive) return;
  inpos_ = static_cast<uint32_t>(pos);

  // Keeps inpos_ below insize_, so the next Recv has room for at least one byte. The largest
  // record, 65537 bytes, is one shorter than the buffer, so the walk above leaves space; an
  // override of ProcessInput that consumes nothing could fill it.
  if (inpos_ >= insize_) {
    LOG(LS_ERROR) << "input buffer overflow";
    inpos_ = 0;
  }
}

void AsyncTCPSocket::OnWriteEvent(AsyncSocket* /*socket*/) {
  // If this write fails, outpos_ is unchanged and the tail waits for the next write event.
  if (outpos_ > 0) Flush();
}

void AsyncTCPSocket::OnCloseEvent(AsyncSocket* /*socket*/, int error) {
  SignalClose(this, error);
}

}  // namespace vesk_base
