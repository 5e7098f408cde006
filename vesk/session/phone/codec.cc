#include "vesk/session/phone/codec.h"

#include <cstddef>

namespace phone {

namespace {

// Payload types up to this one are static: the id alone names the codec.
const int kMaxStaticPayloadId = 95;

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool AudioCodec::Matches(const AudioCodec& other) const {
  bool same_codec = (id <= kMaxStaticPayloadId)
                        ? id == other.id
                        : EqualsIgnoringCase(name, other.name);
  return same_codec && (other.clockrate == 0 || other.clockrate == clockrate) &&
         (other.bitrate == 0 || bitrate <= 0 || other.bitrate == bitrate) &&
         (other.channels == 0 || other.channels == channels);
}

}  // namespace phone
