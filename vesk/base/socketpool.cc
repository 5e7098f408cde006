/*
 * Lends a single stream to one caller at a time. A request creates the socket on first use, keeps
 * a connection that is open to the same address, and otherwise closes and reconnects the same
 * stream object. Returning the stream starts the watch on it, so an idle connection that ends or
 * turns readable is closed before it can be reused.
 */
#include "vesk/base/socketpool.h"

#include "vesk/base/ipaddress.h"
#include "vesk/base/logging.h"

namespace vesk_base {

ReuseSocketPool::ReuseSocketPool(SocketFactory* factory)
    : factory_(factory), checked_out_(false) {}

ReuseSocketPool::~ReuseSocketPool() = default;

StreamInterface* ReuseSocketPool::RequestConnectedStream(
    const SocketAddress& remote, int* error) {
  // The pool has one stream: handing it out twice would let two requests
  // interleave on one connection.
  if (checked_out_) {
    LOG_F(LS_ERROR) << "the pooled stream is already in use";
    if (error) *error = -1;
    return nullptr;
  }
  if (!stream_) {
    LOG_F(LS_VERBOSE) << "Creating new socket";
    // An unresolved host name is connected over IPv4.
    int family = remote.IsUnresolvedIP() ? kAfInet : remote.family();
    AsyncSocket* socket = factory_->CreateAsyncSocket(family, SOCK_STREAM);
    if (socket == nullptr) {
      if (error) *error = -1;
      return nullptr;
    }
    stream_ = std::make_unique<SocketStream>(socket);
  }

  // A stream that is still opening does not count as reusable, even for the same address.
  if (stream_->GetState() == SS_OPEN && remote == remote_) {
    LOG_F(LS_VERBOSE) << "Reusing connection to: " << remote.ToString();
  } else {
    remote_ = remote;
    stream_->Close();
    AsyncSocket* socket = stream_->GetSocket();
    // A blocking error means the connect is under way. On a real failure checked_out_ stays false,
    // so the caller has nothing to return.
    if (socket->Connect(remote_) < 0 && !IsBlockingError(socket->GetError())) {
      if (error) *error = socket->GetError();
      return nullptr;
    }
    LOG_F(LS_VERBOSE) << "Opening connection to: " << remote_.ToString();
  }

  stream_->SignalEvent.disconnect(this);
  checked_out_ = true;
  if (error) *error = 0;
  return stream_.get();
}

void ReuseSocketPool::ReturnConnectedStream(StreamInterface* stream) {
  if (stream != stream_.get() || !checked_out_) {
    LOG_F(LS_ERROR) << "not the pool's stream";
    return;
  }
  checked_out_ = false;
  stream_->SignalEvent.connect(this, &ReuseSocketPool::OnStreamEvent);
}

void ReuseSocketPool::OnStreamEvent(StreamInterface* stream, int events,
                                    int error) {
  if (stream != stream_.get() || checked_out_) return;
  // Matches SE_WRITE alone; combined with another flag it goes on to Close().
  if (events == SE_WRITE) {
    LOG_F(LS_VERBOSE) << "Pooled Socket unexpectedly writable: ignoring";
    return;
  }
  if (events & SE_CLOSE) {
    LOG_F(LS_VERBOSE) << "Connection closed with error: " << error;
  } else {
    LOG_F(LS_VERBOSE) << "Pooled Socket unexpectedly readable: closing";
  }
  stream_->Close();
}

}  // namespace vesk_base
