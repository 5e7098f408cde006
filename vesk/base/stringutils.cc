#include "vesk/base/stringutils.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vesk_base {

size_t strlenn(const char* text, size_t bound) {
  if (!text)
    return 0;
  size_t n = 0;
  while (n < bound && text[n] != '\0')
    ++n;
  return n;
}

size_t strcpyn(char* buffer, size_t buflen, const char* source,
               size_t srclen) {
  if (!buffer || buflen == 0)
    return 0;
  if (!source)
    srclen = 0;
  else if (srclen == static_cast<size_t>(-1))
    srclen = strlenn(source, buflen - 1);
  else if (srclen >= buflen)
    srclen = buflen - 1;
  if (srclen)
    std::memcpy(buffer, source, srclen);
  buffer[srclen] = '\0';
  return srclen;
}

int sprintfn(char* buffer, size_t size, const char* format, ...) {
  // With no room even for the terminator nothing can be written; writing at
  // size - 1 would land before the buffer.
  if (!buffer || size == 0)
    return 0;
  va_list args;
  va_start(args, format);
  int len = std::vsnprintf(buffer, size, format, args);
  va_end(args);
  if (len < 0 || static_cast<size_t>(len) >= size) {
    buffer[size - 1] = '\0';
    len = static_cast<int>(size - 1);
  }
  return len;
}

}  // namespace vesk_base
