// Bounded C-string helpers.
#ifndef VESK_BASE_STRINGUTILS_H_
#define VESK_BASE_STRINGUTILS_H_

#include <cstddef>

namespace vesk_base {

// Characters before the first NUL, at most |bound|.
size_t strlenn(const char* text, size_t bound);

// Copies at most buflen - 1 bytes of |source| and terminates the buffer;
// returns the count copied. An |srclen| left at its default is measured with
// strlenn. A buflen of 0 copies nothing and returns 0.
size_t strcpyn(char* buffer, size_t buflen, const char* source,
               size_t srclen = static_cast<size_t>(-1));

// vsnprintf that truncates: the result always fits in |size| bytes with its
// NUL. Returns the length written (size - 1 when cut short or on a format
// error; 0 when size is 0).
int sprintfn(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// isspace of the "C" locale (blank, \t \n \v \f \r), whatever locale the
// process sets.
inline bool IsAsciiSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace vesk_base

#endif  // VESK_BASE_STRINGUTILS_H_
