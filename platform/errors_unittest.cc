/*
 * Checks the errno mapping, the texts taken back through it, and the separation of the last socket
 * error between threads. Expected system texts come from strerror, so they follow the C library's
 * wording.
 */
#include "platform/errors.h"

#include <errno.h>
#include <string.h>

#include <thread>

#include "gtest/gtest.h"

namespace platform {
namespace {

TEST(ErrorsTest, ErrnoMapsToProjectValues) {
  struct Case {
    int errno_value;
    int code;
  } cases[] = {
      {0, 0},
      {EAGAIN, WSAEWOULDBLOCK},
      {EWOULDBLOCK, WSAEWOULDBLOCK},
      {EINPROGRESS, WSAEINPROGRESS},
      {EALREADY, WSAEALREADY},
      {EMSGSIZE, WSAEMSGSIZE},
      {EADDRINUSE, WSAEADDRINUSE},
      {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
      {ECONNABORTED, WSAECONNABORTED},
      {ECONNRESET, WSAECONNRESET},
      {EPIPE, WSAECONNRESET},
      {ENOTCONN, WSAENOTCONN},
      {ETIMEDOUT, WSAETIMEDOUT},
      {ECONNREFUSED, WSAECONNREFUSED},
      {EHOSTUNREACH, WSAEHOSTUNREACH},
      {EACCES, WSAEACCES},
      {EINVAL, WSAEINVAL},
      {ENOBUFS, WSAENOBUFS},
      // No counterpart: passed through as the plain errno value.
      {ENOENT, ENOENT},
      {EIO, EIO},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, ErrorFromErrno(c.errno_value)) << c.errno_value;
}

TEST(ErrorsTest, TextOfProjectValuesAndPlainErrno) {
  // Mapped values read like the system's text of their errno counterpart.
  EXPECT_EQ(strerror(ECONNREFUSED), ErrorText(WSAECONNREFUSED));
  EXPECT_EQ(strerror(EAGAIN), ErrorText(WSAEWOULDBLOCK));
  EXPECT_EQ(strerror(ENOENT), ErrorText(ENOENT));
  // 22 is EINVAL on Linux and in no table row as a code, so it is looked up as plain errno.
  EXPECT_EQ(strerror(EINVAL), ErrorText(22));
  EXPECT_EQ("Host not found", ErrorText(WSAHOST_NOT_FOUND));
  EXPECT_FALSE(ErrorText(987654).empty());
}

TEST(ErrorsTest, LastSocketErrorIsPerThread) {
  SetLastSocketError(WSAECONNRESET);
  // Differs from the expected 0, so the check fails if the thread never stores its reading.
  int seen = -1;
  std::thread other([&] {
    seen = LastSocketError();
    SetLastSocketError(WSAETIMEDOUT);
  });
  // Joining first makes the other thread's write to seen visible here.
  other.join();
  EXPECT_EQ(0, seen);
  EXPECT_EQ(WSAECONNRESET, LastSocketError());
  // Later tests on this thread start from zero again.
  SetLastSocketError(0);
}

}  // namespace
}  // namespace platform
