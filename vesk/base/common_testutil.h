// Small helpers that many of the base library's tests share.

#ifndef VESK_BASE_COMMON_TESTUTIL_H_
#define VESK_BASE_COMMON_TESTUTIL_H_

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "vesk/base/ipaddress.h"
#include "vesk/base/thread.h"

namespace vesk_base {
namespace testing_util {

// The address that |text| spells; a test failure when it is not one.
inline IPAddress Ip(const std::string& text) {
  IPAddress ip;
  EXPECT_TRUE(IPFromString(text, &ip)) << text;
  return ip;
}

// |payload| behind its 16-bit big-endian length: one record of a packet
// stream over TCP.
inline std::string LengthPrefixed(const std::string& payload) {
  std::string r;
  r.push_back(static_cast<char>(payload.size() >> 8));
  r.push_back(static_cast<char>(payload.size() & 0xFF));
  return r + payload;
}

// What a shell command prints; |ok| tells whether it ran and exited 0.
inline std::string RunCommand(const std::string& cmd, bool* ok) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    *ok = false;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
    out.append(buf, n);
  *ok = pclose(p) == 0;
  return out;
}

// Runs the current thread's messages, 10 ms at a time, until |done| or
// |passes| turns have gone by; returns |done|'s last answer. The turns
// bound only a wait that fails: 30 s, as a loaded machine may take seconds
// over a loopback exchange with a server of the test's own (a TLS echo
// through python3 took over 5 s beside six times the machine's cores).
inline bool PumpMessagesUntil(const std::function<bool()>& done, int passes = 3000) {
  Thread* t = Thread::Current();
  for (int i = 0; i < passes && !done(); ++i) t->ProcessMessages(10);
  return done();
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace testing_util
}  // namespace vesk_base

#endif  // VESK_BASE_COMMON_TESTUTIL_H_
