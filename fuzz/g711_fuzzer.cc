// G.711 A-law and µ-law and 16-bit linear PCM payloads from the network.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "morva/audio_codecs/g711/g711.h"
#include "morva/audio_codecs/g711/pcm16b.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 32767) return 0;
  const int16_t len = static_cast<int16_t>(size);
  // The codes as the jitter buffer hands them over: two per 16-bit word.
  std::vector<int16_t> words((size + 1) / 2 + 1, 0);
  if (size) std::memcpy(words.data(), data, size);
  std::vector<int16_t> out(size + 1);
  int16_t type = 0;
  MorvaG711_DecodeALaw(nullptr, words.data(), len, out.data(), &type);
  MorvaG711_DecodeMuLaw(nullptr, words.data(), len, out.data(), &type);
  MorvaPcm16b_Decode(nullptr, data, len, out.data(), &type);
  return 0;
}
