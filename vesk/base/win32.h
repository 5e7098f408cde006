#ifndef VESK_BASE_WIN32_H_
#define VESK_BASE_WIN32_H_

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <string>

namespace vesk_base {

// Textual address conversions over network-order bytes. |af| takes the
// system's family values (kAfInet 2, kAfInet6 23 from ipaddress.h).

// 1 on success; 0 when |src| or |dst| is null or the text does not parse;
// -1 for a family other than IPv4 and IPv6.
int win32_inet_pton(int af, const char* src, void* dst);
// |dst| on success, null when |src| or |dst| is null, the family is neither
// or |size| is too small.
const char* win32_inet_ntop(int af, const void* src, char* dst, size_t size);

// Strict dotted quad ("1.2.3.4", a single trailing "." accepted). 0 or 1.
int inet_pton_v4(const char* src, void* dst);
// IPv6 text with 1 to 4 hex digits per group, at most one "::", and the
// "::a.b.c.d" / "::ffff:a.b.c.d" dotted forms. 0 or 1.
int inet_pton_v6(const char* src, void* dst);
// Needs |size| >= 22 (INET_ADDRSTRLEN of the original interface).
const char* inet_ntop_v4(const void* src, char* dst, size_t size);
// Needs |size| >= 65 (INET6_ADDRSTRLEN of the original interface).
const char* inet_ntop_v6(const void* src, char* dst, size_t size);

// The first character of |str| that occurs in |chars|; null when none.
const char* FindFirstOf(const char* str, const char* chars);

// The operating system's version (on Linux the kernel release, e.g.
// "6.1.0" gives 6, 1, 0). Any out value may be null.
bool GetOsVersion(int* major, int* minor, int* build);
// Feature tests of the original platform. Every supported Linux kernel has
// what they stand for, so both are true whenever the version can be read.
bool IsWindowsVistaOrLater();
bool IsWindowsXpOrLater();
// True when the system can open IPv6 sockets.
bool HasIPv6Enabled();

// Integrity levels of the original platform; Linux has no such label, so the
// process always reports medium.
constexpr int kIntegrityLevelLow = 0x1000;
constexpr int kIntegrityLevelMedium = 0x2000;
bool GetCurrentProcessIntegrityLevel(int* level);

// |file_time|: 100 ns units since 1601-01-01 00:00:00 UTC. Out: seconds
// since 1970-01-01 (negative before it).
void FileTimeToUnixTime(uint64_t file_time, time_t* unix_time);

// Turns a UTF-8 file name into the form every file open uses: absolute and
// lexically normalised ("." and ".." resolved, repeated "/" collapsed).
// The bytes of the name are kept as they are (Linux file names are bytes).
// False for an empty name, a name with an embedded NUL (it would name another
// file) or when the current folder cannot be read.
bool Utf8ToWindowsFilename(const std::string& utf8, std::string* filename);

}  // namespace vesk_base

#endif  // VESK_BASE_WIN32_H_
