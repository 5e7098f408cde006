#include "vesk/base/versionutils.h"

#include <climits>
#include <cstdint>

namespace vesk_base {

bool ParseVersionString(const std::string& text, int count, int* values) {
  size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    if (pos > text.size())
      return false;  // ran out of pieces
    // A piece too long for an int is held at its largest value: converted
    // as it is, it would overflow and could read as a smaller version.
    int64_t v = 0;
    size_t p = pos;
    for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) {
      if (v <= INT_MAX)
        v = v * 10 + (text[p] - '0');
    }
    values[i] = v > INT_MAX ? INT_MAX : static_cast<int>(v);
    const size_t dot = text.find('.', pos);
    pos = dot == std::string::npos ? text.size() + 1 : dot + 1;
  }
  return true;
}

int CompareVersions(const int* first, const int* second, int count) {
  for (int i = 0; i < count; ++i) {
    // Taken in 64 bits and held to the int range: the plain int difference
    // of values far apart would overflow and could give the wrong sign.
    const int64_t diff = int64_t{first[i]} - int64_t{second[i]};
    if (diff > INT_MAX)
      return INT_MAX;
    if (diff < INT_MIN)
      return INT_MIN;
    if (diff != 0)
      return static_cast<int>(diff);
  }
  return 0;
}

}  // namespace vesk_base
