/*
 * Passes socket calls on to the wrapped socket and logs the bytes that actually moved, plus
 * connects and closes. Both directions share one DataLinesState, which keeps a count of
 * unprintable bytes per direction between calls, so both close paths flush it before they log
 * their closing line.
 */
#include "vesk/base/loggingsocketadapter.h"

namespace vesk_base {

LoggingSocketAdapter::LoggingSocketAdapter(AsyncSocket* socket, int level,
                                           const char* label, bool hex_mode)
    : AsyncSocketAdapter(socket),
      level_(level),
      label_(std::string("[") + (label ? label : "") + "]"),
      hex_mode_(hex_mode) {}

int LoggingSocketAdapter::Send(const void* pv, size_t cb) {
  int res = AsyncSocketAdapter::Send(pv, cb);
  // Logs res bytes rather than cb, since a send may take less than it was offered; errors and zero
  // results leave no trace.
  if (res > 0) LogDataLines(level_, label_, false, pv, res, hex_mode_, &lms_);
  return res;
}

int LoggingSocketAdapter::SendTo(const void* pv, size_t cb,
                                 const SocketAddress& addr) {
  int res = AsyncSocketAdapter::SendTo(pv, cb, addr);
  if (res > 0) LogDataLines(level_, label_, false, pv, res, hex_mode_, &lms_);
  return res;
}

int LoggingSocketAdapter::Recv(void* pv, size_t cb) {
  int res = AsyncSocketAdapter::Recv(pv, cb);
  // Must follow the read, because pv holds the data only then.
  if (res > 0) LogDataLines(level_, label_, true, pv, res, hex_mode_, &lms_);
  return res;
}

int LoggingSocketAdapter::RecvFrom(void* pv, size_t cb, SocketAddress* paddr) {
  int res = AsyncSocketAdapter::RecvFrom(pv, cb, paddr);
  if (res > 0) LogDataLines(level_, label_, true, pv, res, hex_mode_, &lms_);
  return res;
}

// Null data makes LogDataLines report a pending run, here once per direction.
void LoggingSocketAdapter::Flush() {
  LogDataLines(level_, label_, false, nullptr, 0, hex_mode_, &lms_);
  LogDataLines(level_, label_, true, nullptr, 0, hex_mode_, &lms_);
}

int LoggingSocketAdapter::Close() {
  Flush();
  LOG_V(level_) << label_ << " Closed locally";
  return socket_->Close();
}

void LoggingSocketAdapter::OnConnectEvent(AsyncSocket* socket) {
  LOG_V(level_) << label_ << " Connected";
  AsyncSocketAdapter::OnConnectEvent(socket);
}

void LoggingSocketAdapter::OnCloseEvent(AsyncSocket* socket, int err) {
  Flush();
  LOG_V(level_) << label_ << " Closed with error: " << err;
  AsyncSocketAdapter::OnCloseEvent(socket, err);
}

}  // namespace vesk_base
