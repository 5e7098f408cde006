/*
 * Turns each read event of the wrapped socket into at most one SignalReadPacket, while sending,
 * addresses, options and errors pass straight through to that socket. The constructor subscribes
 * OnReadEvent, which receives into a single buffer reused for every datagram, so a listener must
 * copy what it wants to keep after its callback returns.
 */
#include "vesk/base/asyncudpsocket.h"

#include "vesk/base/logging.h"

namespace vesk_base {

AsyncUDPSocket::AsyncUDPSocket(AsyncSocket* socket)
    : socket_(socket), buf_(new char[kBufferSize]), size_(kBufferSize) {
  socket_->SignalReadEvent.connect(this, &AsyncUDPSocket::OnReadEvent);
}

AsyncUDPSocket::~AsyncUDPSocket() = default;

SocketAddress AsyncUDPSocket::GetLocalAddress() const {
  return socket_->GetLocalAddress();
}

SocketAddress AsyncUDPSocket::GetRemoteAddress() const {
  return socket_->GetRemoteAddress();
}

int AsyncUDPSocket::Send(const void* pv, size_t cb) {
  return socket_->Send(pv, cb);
}

int AsyncUDPSocket::SendTo(const void* pv, size_t cb,
                           const SocketAddress& addr) {
  return socket_->SendTo(pv, cb, addr);
}

int AsyncUDPSocket::Close() { return socket_->Close(); }

AsyncPacketSocket::State AsyncUDPSocket::GetState() const {
  return STATE_BOUND;
}

int AsyncUDPSocket::GetOption(Socket::Option opt, int* value) {
  return socket_->GetOption(opt, value);
}

int AsyncUDPSocket::SetOption(Socket::Option opt, int value) {
  return socket_->SetOption(opt, value);
}

int AsyncUDPSocket::GetError() const { return socket_->GetError(); }

void AsyncUDPSocket::SetError(int error) { socket_->SetError(error); }

void AsyncUDPSocket::OnReadEvent(AsyncSocket* socket) {
  SocketAddress remote_addr;
  int len = socket->RecvFrom(buf_.get(), size_, &remote_addr);
  // Only a negative length is a failure. Zero is a valid empty datagram and goes on to the
  // listeners with size 0.
  if (len < 0) {
    LOG(LS_INFO) << "AsyncUDPSocket[" << socket->GetLocalAddress().ToString()
                 << "] receive failed with error " << socket->GetError();
    return;
  }
  SignalReadPacket(this, buf_.get(), static_cast<size_t>(len), remote_addr);
}

}  // namespace vesk_base
