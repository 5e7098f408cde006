/*
 * Recognises socket errors worth retrying and maps the portable option numbers onto the platform
 * layer's own option type, leaving the system call itself to the caller.
 */
#include "vesk/base/socket.h"

namespace vesk_base {

bool IsBlockingError(int e) {
  // 11 is the host's EAGAIN, which may reach here unmapped.
  return e == 11 || e == WSAEWOULDBLOCK || e == WSAEINPROGRESS;
}

bool TranslateOption(Socket::Option opt, platform::SocketOption* option) {
  switch (opt) {
    case Socket::OPT_DONTFRAGMENT:
      *option = platform::SocketOption::kDontFragment;
      return true;
    case Socket::OPT_RCVBUF:
      *option = platform::SocketOption::kRcvBuf;
      return true;
    case Socket::OPT_SNDBUF:
      *option = platform::SocketOption::kSndBuf;
      return true;
    case Socket::OPT_NODELAY:
      *option = platform::SocketOption::kNoDelay;
      return true;
  }
  // Reached only by a value outside the enumerators; |*option| is left unwritten.
  return false;
}

}  // namespace vesk_base
