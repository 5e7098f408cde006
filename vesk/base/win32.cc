#include "vesk/base/win32.h"

#include <stdio.h>
#include <string.h>

#include "platform/osinfo.h"
#include "platform/paths.h"
#include "vesk/base/ipaddress.h"

namespace vesk_base {

namespace {

// Sizes the conversions insist on, as in the interface they replace.
constexpr size_t kIpv4TextBufferSize = 22;
constexpr size_t kIpv6TextBufferSize = 65;

constexpr int kIpv6Groups = 8;

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one IPv6 group of 1 to 4 hexadecimal digits at |p|. Returns the
// number of characters used, or 0 when there is no well-formed group (no
// digit, or a fifth one). A "%hx" read would take any number of digits and
// keep the low 16 bits, so that "12345::" would parse as the address 2345::.
int ReadHexGroup(const char* p, uint16_t* value) {
  int count = 0;
  unsigned v = 0;
  while (count < 5) {
    int digit = HexValue(p[count]);
    if (digit < 0) break;
    v = (v << 4) | static_cast<unsigned>(digit);
    ++count;
  }
  if (count == 0 || count > 4) return 0;
  *value = static_cast<uint16_t>(v);
  return count;
}

// "::a.b.c.d" and "::ffff:a.b.c.d"; |after| points behind the leading "::".
int ParseEmbeddedIpv4(const char* after, uint8_t* bytes) {
  const char* v4 = after;
  if (FindFirstOf(after, ":")) {
    uint16_t group = 0;
    if (ReadHexGroup(after, &group) != 4 || group != 0xFFFF ||
        after[4] != ':') {
      return 0;
    }
    bytes[10] = 0xFF;
    bytes[11] = 0xFF;
    v4 = after + 5;
  }
  return inet_pton_v4(v4, bytes + 12);
}

}  // namespace

int win32_inet_pton(int af, const char* src, void* dst) {
  if (!src || !dst) return 0;
  if (af == kAfInet) return inet_pton_v4(src, dst);
  if (af == kAfInet6) return inet_pton_v6(src, dst);
  return -1;
}

const char* win32_inet_ntop(int af, const void* src, char* dst, size_t size) {
  if (!src || !dst) return nullptr;
  if (af == kAfInet) return inet_ntop_v4(src, dst, size);
  if (af == kAfInet6) return inet_ntop_v6(src, dst, size);
  return nullptr;
}

int inet_pton_v4(const char* src, void* dst) {
  if (!src || !dst || *src == '\0') return 0;
  uint8_t bytes[4];
  int found = 0;
  const char* p = src;
  while (*p != '\0') {
    // Only digits may start a number: no blanks, signs or prefixes.
    if (!IsDecimalDigit(*p)) return 0;
    unsigned value = 0;
    const char* start = p;
    while (IsDecimalDigit(*p)) {
      value = value * 10 + static_cast<unsigned>(*p - '0');
      if (value > 255) return 0;
      ++p;
    }
    if (p == start || found == 4) return 0;
    bytes[found++] = static_cast<uint8_t>(value);
    if (*p == '.') {
      ++p;
    } else if (*p != '\0') {
      return 0;
    }
  }
  if (found != 4) return 0;
  memcpy(dst, bytes, sizeof(bytes));
  return 1;
}

int inet_pton_v6(const char* src, void* dst) {
  if (!src || !dst) return 0;
  // Hexadecimal prefixes are not part of the text form.
  if (FindFirstOf(src, "xX")) return 0;

  uint8_t bytes[16] = {0};
  if (src[0] == ':' && src[1] == ':' && src[2] != '\0' &&
      FindFirstOf(src + 2, ".")) {
    if (!ParseEmbeddedIpv4(src + 2, bytes)) return 0;
    memcpy(dst, bytes, sizeof(bytes));
    return 1;
  }

  // A lone ":" may only stand between two groups. Skipped at the start, it
  // would let a malformed text such as ":1:2:3:4:5:6:7:8" parse.
  if (src[0] == ':' && src[1] != ':') return 0;

  uint16_t groups[kIpv6Groups] = {0};
  int filled = 0;
  bool compressed = false;
  const char* p = src;
  while (*p != '\0' && filled < kIpv6Groups) {
    if (p[0] == ':' && p[1] == ':') {
      if (compressed) return 0;
      compressed = true;
      p += 2;
      if (*p == '\0') {
        filled = kIpv6Groups;  // the rest is zero
        break;
      }
      // Leave room for the groups written after the "::".
      int colons = 0;
      for (const char* q = p; *q; ++q) {
        if (*q == ':') ++colons;
      }
      int target = kIpv6Groups - (colons + 1);
      // "::" stands for at least one zero group; with no room left the text
      // names more groups than an address has, and moving the fill position
      // back would write the later groups over those already read.
      if (target <= filled) return 0;
      filled = target;
    } else if (*p == ':') {
      ++p;
    } else {
      uint16_t value = 0;
      int used = ReadHexGroup(p, &value);
      if (used == 0) return 0;
      p += used;
      if (*p != ':' && *p != '\0') return 0;
      groups[filled++] = value;
    }
  }
  if (*p != '\0' || filled != kIpv6Groups) return 0;
  for (int i = 0; i < kIpv6Groups; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(groups[i] >> 8);
    bytes[2 * i + 1] = static_cast<uint8_t>(groups[i] & 0xFF);
  }
  memcpy(dst, bytes, sizeof(bytes));
  return 1;
}

const char* inet_ntop_v4(const void* src, char* dst, size_t size) {
  if (!src || !dst || size < kIpv4TextBufferSize) return nullptr;
  const uint8_t* b = static_cast<const uint8_t*>(src);
  snprintf(dst, size, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  return dst;
}

const char* inet_ntop_v6(const void* src, char* dst, size_t size) {
  if (!src || !dst || size < kIpv6TextBufferSize) return nullptr;
  const uint8_t* b = static_cast<const uint8_t*>(src);
  uint16_t groups[kIpv6Groups];
  for (int i = 0; i < kIpv6Groups; ++i) {
    groups[i] = static_cast<uint16_t>((b[2 * i] << 8) | b[2 * i + 1]);
  }

  // The longest run of zero groups, the first one on a tie.
  int run_start = -1;
  int run_length = 0;
  for (int i = 0; i < kIpv6Groups;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < kIpv6Groups && groups[j] == 0) ++j;
    if (j - i > run_length) {
      run_start = i;
      run_length = j - i;
    }
    i = j;
  }
  // A single zero group is written as "0", never as "::".
  if (run_length < 2) run_start = -1;
  const int run_end = run_start + run_length - 1;

  char* out = dst;
  char* const limit = dst + size;
  if (run_start == 0 &&
      (run_end == 5 || (run_end == 4 && groups[5] == 0xFFFF))) {
    // IPv4-compatible and IPv4-mapped addresses keep the dotted tail.
    out += snprintf(out, limit - out, "::%s", run_end == 4 ? "ffff:" : "");
    if (!inet_ntop_v4(b + 12, out, limit - out)) return nullptr;
    return dst;
  }
  for (int i = 0; i < kIpv6Groups; ++i) {
    if (i == run_start) {
      out += snprintf(out, limit - out, "::");
      i = run_end;
      continue;
    }
    const bool after_run = run_start >= 0 && i == run_end + 1;
    out += snprintf(out, limit - out, "%s%x", (i == 0 || after_run) ? "" : ":",
                    groups[i]);
  }
  return dst;
}

const char* FindFirstOf(const char* str, const char* chars) {
  if (!str || !chars) return nullptr;
  for (const char* p = str; *p; ++p) {
    if (strchr(chars, *p)) return p;
  }
  return nullptr;
}

bool GetOsVersion(int* major, int* minor, int* build) {
  return platform::GetKernelVersion(major, minor, build);
}

bool IsWindowsVistaOrLater() { return GetOsVersion(nullptr, nullptr, nullptr); }

bool IsWindowsXpOrLater() { return GetOsVersion(nullptr, nullptr, nullptr); }

bool HasIPv6Enabled() { return platform::IPv6SocketsAvailable(); }

bool GetCurrentProcessIntegrityLevel(int* level) {
  if (!level) return false;
  *level = platform::ProcessIntegrityLevel();
  return true;
}

void FileTimeToUnixTime(uint64_t file_time, time_t* unix_time) {
  if (!unix_time) return;
  // 100 ns ticks from 1601-01-01 to 1970-01-01.
  constexpr int64_t kUnixEpochFileTime = 116444736000000000LL;
  constexpr int64_t kTicksPerSecond = 10000000;
  // Computed without wrapping, so that a time before 1970 gives a negative
  // count.
  if (file_time >= static_cast<uint64_t>(kUnixEpochFileTime)) {
    *unix_time = static_cast<time_t>((file_time - kUnixEpochFileTime) /
                                     kTicksPerSecond);
  } else {
    *unix_time = -static_cast<time_t>((kUnixEpochFileTime - file_time) /
                                      kTicksPerSecond);
  }
}

bool Utf8ToWindowsFilename(const std::string& utf8, std::string* filename) {
  if (!filename || utf8.empty()) return false;
  if (utf8.find('\0') != std::string::npos) return false;
  return platform::AbsolutePath(utf8, filename);
}

}  // namespace vesk_base
