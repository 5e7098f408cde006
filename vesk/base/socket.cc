#include "vesk/base/socket.h"

namespace vesk_base {

bool IsBlockingError(int e) {
  // 11 is the host's EAGAIN, which may reach here unmapped.
  return e == 11 || e == WSAEWOULDBLOCK || e == WSAEINPROGRESS;
}

}  // namespace vesk_base
