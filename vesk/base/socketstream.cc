/*
 * Presents an asynchronous socket as a stream: calls pass down to the socket, and its signals come
 * back up as SignalEvent with matching flags. The stream owns the socket and deletes it when
 * another is attached or on destruction. Having no socket is a valid state, reported as closed.
 */
#include "vesk/base/socketstream.h"

namespace vesk_base {

SocketStream::SocketStream(AsyncSocket* socket) : socket_(nullptr) {
  Attach(socket);
}

SocketStream::~SocketStream() { delete socket_; }

void SocketStream::Attach(AsyncSocket* socket) {
  // Attaching the current socket again must do nothing, or it would be deleted and then used.
  if (socket == socket_) return;
  delete socket_;
  socket_ = socket;
  if (socket_ != nullptr) {
    socket_->SignalConnectEvent.connect(this, &SocketStream::OnConnectEvent);
    socket_->SignalReadEvent.connect(this, &SocketStream::OnReadEvent);
    socket_->SignalWriteEvent.connect(this, &SocketStream::OnWriteEvent);
    socket_->SignalCloseEvent.connect(this, &SocketStream::OnCloseEvent);
  }
}

StreamState SocketStream::GetState() const {
  if (socket_ == nullptr) return SS_CLOSED;
  switch (socket_->GetState()) {
    case Socket::CS_CONNECTING:
      return SS_OPENING;
    case Socket::CS_CONNECTED:
      return SS_OPEN;
    default:
      return SS_CLOSED;
  }
}

StreamResult SocketStream::Read(void* buffer, size_t buffer_len, size_t* read,
                                int* error) {
  // Here and in Write: a stream whose socket was detached or never given
  // fails as unconnected instead of calling through a null socket.
  if (socket_ == nullptr) {
    if (error) *error = WSAENOTCONN;
    return SR_ERROR;
  }
  int result = socket_->Recv(buffer, buffer_len);
  if (result < 0) {
    // Nothing is stored through error here: the caller waits for SE_READ and tries again.
    if (IsBlockingError(socket_->GetError())) return SR_BLOCK;
    if (error) *error = socket_->GetError();
    return SR_ERROR;
  }
  // A zero-length request is not the end of the stream.
  if (result == 0 && buffer_len > 0) return SR_EOS;
  if (read) *read = static_cast<size_t>(result);
  return SR_SUCCESS;
}

StreamResult SocketStream::Write(const void* data, size_t data_len,
                                 size_t* written, int* error) {
  if (socket_ == nullptr) {
    if (error) *error = WSAENOTCONN;
    return SR_ERROR;
  }
  int result = socket_->Send(data, data_len);
  if (result < 0) {
    if (IsBlockingError(socket_->GetError())) return SR_BLOCK;
    if (error) *error = socket_->GetError();
    return SR_ERROR;
  }
  // May be less than data_len; the caller has to send the rest.
  if (written) *written = static_cast<size_t>(result);
  return SR_SUCCESS;
}

void SocketStream::Close() {
  // The socket object survives, so its owner can connect it again, as the pool does.
  if (socket_ != nullptr) socket_->Close();
}

void SocketStream::OnConnectEvent(AsyncSocket* /*socket*/) {
  // Opening also announces reading and writing, so a user waiting for either can start at once.
  SignalEvent(this, SE_OPEN | SE_READ | SE_WRITE, 0);
}

void SocketStream::OnReadEvent(AsyncSocket* /*socket*/) {
  SignalEvent(this, SE_READ, 0);
}

void SocketStream::OnWriteEvent(AsyncSocket* /*socket*/) {
  SignalEvent(this, SE_WRITE, 0);
}

void SocketStream::OnCloseEvent(AsyncSocket* /*socket*/, int error) {
  SignalEvent(this, SE_CLOSE, error);
}

}  // namespace vesk_base
