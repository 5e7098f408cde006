/*
 * Translates errno values into the project's socket error numbers and turns either kind into text.
 * One table serves both directions: ErrorFromErrno searches it by errno, and ErrorText searches it
 * by code to borrow the system's wording. Both stop at the first match, so row order matters where
 * errno values share a code. The last socket error is separate per-thread state that the
 * translations neither read nor set.
 */
#include "platform/errors.h"

#include <errno.h>
#include <string.h>

#include <cstdio>

namespace platform {

namespace {

struct ErrnoPair {
  int errno_value;
  int code;
};

// EWOULDBLOCK equals EAGAIN on Linux, so one row covers both.
constexpr ErrnoPair kErrnoPairs[] = {
    {EINTR, WSAEINTR},
    {EBADF, WSAEBADF},
    {EACCES, WSAEACCES},
    {EPERM, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {EAGAIN, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEINPROGRESS},
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
    {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EPFNOSUPPORT, WSAEPFNOSUPPORT},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {EPIPE, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {ELOOP, WSAELOOP},
    {ENAMETOOLONG, WSAENAMETOOLONG},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};

struct CodeText {
  int code;
  const char* text;
};

// Values that have no errno counterpart to borrow a text from.
constexpr CodeText kOwnTexts[] = {
    {WSAHOST_NOT_FOUND, "Host not found"},
    {WSATRY_AGAIN, "Temporary failure in name resolution"},
    {WSANO_RECOVERY, "Non-recoverable failure in name resolution"},
    {WSANO_DATA, "No address associated with the name"},
};

std::string StrError(int errno_value) {
  char buffer[256];
  // The GNU variant may return a static string instead of filling buffer.
  const char* text = strerror_r(errno_value, buffer, sizeof(buffer));
  // Copied here because text may point into buffer, which ends with this call.
  return text ? std::string(text) : std::string();
}

// Starts at 0 in each new thread.
thread_local int g_last_socket_error = 0;

}  // namespace

int ErrorFromErrno(int errno_value) {
  for (const ErrnoPair& pair : kErrnoPairs) {
    if (pair.errno_value == errno_value) return pair.code;
  }
  return errno_value;
}

std::string ErrorText(int code) {
  for (const CodeText& own : kOwnTexts) {
    if (own.code == code) return own.text;
  }
  // A code found in no row is taken as a plain errno value.
  int errno_value = code;
  // WSAEACCES stands in two rows; the EACCES row comes first, so 10013 gets that text and not
  // EPERM's.
  for (const ErrnoPair& pair : kErrnoPairs) {
    if (pair.code == code) {
      errno_value = pair.errno_value;
      break;
    }
  }
  std::string text = StrError(errno_value);
  if (text.empty()) {
    // The longest int takes 11 characters, so 14 + 11 and the terminator fit in 32.
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "Unknown error %d", code);
    text = buffer;
  }
  return text;
}

int LastSocketError() { return g_last_socket_error; }

void SetLastSocketError(int code) { g_last_socket_error = code; }

}  // namespace platform
