// Test support: resource bytes made in memory.
#ifndef VESK_EFFECTS_RESOURCE_TESTUTIL_H_
#define VESK_EFFECTS_RESOURCE_TESTUTIL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "vesk/base/base64.h"

namespace vesk_effects {

// A WAVE file: the canonical 44-byte header and |data| bytes; a
// |stated_length| of 0 or more goes into the header in place of the data's.
inline std::string TestWaveFile(int channels, uint32_t frequency, int bits,
                                const std::string& data, int64_t stated_length = -1) {
  std::string out;
  auto put = [&out](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  out += "RIFF";
  put(static_cast<uint32_t>(36 + data.size()), 4);
  out += "WAVEfmt ";
  put(16, 4);
  put(1, 2);
  put(channels, 2);
  put(frequency, 4);
  put(frequency * channels * bits / 8, 4);
  put(channels * bits / 8, 2);
  put(bits, 2);
  out += "data";
  put(static_cast<uint32_t>(stated_length < 0 ? data.size() : stated_length), 4);
  return out + data;
}

// A mono 16-bit WAVE file of |samples|.
inline std::string TestWaveOfSamples(uint32_t frequency, const std::vector<int16_t>& samples) {
  std::string data;
  for (int16_t s : samples) {
    data.push_back(static_cast<char>(s & 0xFF));
    data.push_back(static_cast<char>((s >> 8) & 0xFF));
  }
  return TestWaveFile(1, frequency, 16, data);
}

// "data:<media type>;base64," and the Base64 text of |bytes|.
inline std::string TestDataUri(const std::string& media_type, const std::string& bytes) {
  return "data:" + media_type + ";base64," + vesk_base::Base64Encode(bytes);
}

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_RESOURCE_TESTUTIL_H_
