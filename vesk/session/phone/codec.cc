/*
 * Decides whether two codec records name the same codec, first by id or name, then for audio by
 * rates and channels.
 */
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

// The other id picks the rule, not this one: 0 against 120 compares names, 120 against 0 compares
// ids.
bool Codec::Matches(int other_id, const std::string& other_name) const {
  return (other_id <= kMaxStaticPayloadId)
             ? id == other_id
             : EqualsIgnoringCase(name, other_name);
}

bool Codec::Matches(const Codec& other) const {
  return Matches(other.id, other.name);
}

// Not symmetric: a clock rate of 0 in the other record matches 32000 here, but 0 here fails
// against 32000.
bool AudioCodec::Matches(const AudioCodec& other) const {
  return Codec::Matches(other) &&
         (other.clockrate == 0 || other.clockrate == clockrate) &&
         (other.bitrate == 0 || bitrate <= 0 || other.bitrate == bitrate) &&
         (other.channels == 0 || other.channels == channels);
}

std::string DataCodec::ToString() const {
  return "DataCodec[" + std::to_string(id) + ":" + name + "]";
}

}  // namespace phone
