// A socket adapter that traces what passes through it, for diagnosing
// connections: data as text or hex lines, and connects and closes.

#ifndef VESK_BASE_LOGGINGSOCKETADAPTER_H_
#define VESK_BASE_LOGGINGSOCKETADAPTER_H_

#include <cstddef>
#include <string>

#include "vesk/base/asyncsocket.h"
#include "vesk/base/logging.h"

namespace vesk_base {

class LoggingSocketAdapter : public AsyncSocketAdapter {
 public:
  // Takes ownership of |socket|. Lines are written at |level| with the
  // label "[" + |label| + "]".
  LoggingSocketAdapter(AsyncSocket* socket, int level, const char* label,
                       bool hex_mode);

  int Send(const void* pv, size_t cb) override;
  int SendTo(const void* pv, size_t cb, const SocketAddress& addr) override;
  int Recv(void* pv, size_t cb) override;
  int RecvFrom(void* pv, size_t cb, SocketAddress* paddr) override;
  int Close() override;

 protected:
  void OnConnectEvent(AsyncSocket* socket) override;
  void OnCloseEvent(AsyncSocket* socket, int err) override;

 private:
  void Flush();

  int level_;
  std::string label_;
  bool hex_mode_;
  DataLinesState lms_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_LOGGINGSOCKETADAPTER_H_
