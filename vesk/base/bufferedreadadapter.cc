/*
 * Sits between a socket and its user and switches its behaviour on buffering_. While that is set,
 * OnReadEvent pulls bytes from the wrapped socket into buffer_ and hands them to the subclass's
 * ProcessInput, and the user's Send and Recv are refused. Once it is cleared, read events pass
 * through and Recv drains what ProcessInput left before it reads the socket.
 */
#include "vesk/base/bufferedreadadapter.h"

#include <cstring>

#include "platform/errors.h"
#include "vesk/base/logging.h"

namespace vesk_base {

BufferedReadAdapter::BufferedReadAdapter(AsyncSocket* socket,
                                         size_t buffer_size)
    : AsyncSocketAdapter(socket),
      buffer_(new char[buffer_size]),
      buffer_size_(buffer_size) {}

BufferedReadAdapter::~BufferedReadAdapter() = default;

int BufferedReadAdapter::Send(const void* pv, size_t cb) {
  if (buffering_) {
    socket_->SetError(WSAEWOULDBLOCK);
    return -1;
  }
  return AsyncSocketAdapter::Send(pv, cb);
}

int BufferedReadAdapter::Recv(void* pv, size_t cb) {
  if (buffering_) {
    socket_->SetError(WSAEWOULDBLOCK);
    return -1;
  }

  // Held bytes go first: they arrived before anything still in the socket.
  size_t read = 0;
  if (data_len_ > 0) {
    read = cb < data_len_ ? cb : data_len_;
    std::memcpy(pv, buffer_.get(), read);
    data_len_ -= read;
    // Held bytes must start at the front, where the next Recv and OnReadEvent expect them.
    std::memmove(buffer_.get(), buffer_.get() + read, data_len_);
    if (read == cb) return static_cast<int>(read);
  }

  // With 3 bytes held and cb = 10 this asks for 7 more; if it fails, the 3 are still returned.
  int res = AsyncSocketAdapter::Recv(static_cast<char*>(pv) + read, cb - read);
  if (res < 0) {
    // The error stays on the socket for the next call.
    return read > 0 ? static_cast<int>(read) : res;
  }
  return static_cast<int>(read) + res;
}

int BufferedReadAdapter::Connect(const SocketAddress& addr) {
  data_len_ = 0;
  return AsyncSocketAdapter::Connect(addr);
}

int BufferedReadAdapter::Close() {
  data_len_ = 0;
  return AsyncSocketAdapter::Close();
}

void BufferedReadAdapter::OnReadEvent(AsyncSocket* socket) {
  if (!buffering_) {
    AsyncSocketAdapter::OnReadEvent(socket);
    return;
  }

  if (data_len_ >= buffer_size_) {
    LOG(LS_INFO) << "Input buffer overflow";
    // Dropping the held bytes makes room; otherwise the read below would have a size of 0.
    data_len_ = 0;
  }

  int len = socket_->Recv(buffer_.get() + data_len_, buffer_size_ - data_len_);
  if (len < 0) {
    LOG_ERR_EX(LS_INFO, socket_->GetError()) << "Recv";
    return;
  }
  data_len_ += static_cast<size_t>(len);
  // data_len_ goes by reference, so ProcessInput itself lowers the count that Recv will later
  // drain.
  ProcessInput(buffer_.get(), data_len_);
}

}  // namespace vesk_base
