// G.722 payloads from the network, in every mode: the first byte chooses the
// rate and the options, the rest is decoded in two pieces.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "morva/audio_codecs/g722/g722.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  static const int kRates[4] = {64000, 56000, 48000, 16000};
  const int rate = kRates[data[0] & 3];
  const int options = (data[0] >> 2) & 3;
  G722State* state = MorvaG722_ResetState(nullptr, rate, options);
  if (!state) return 0;
  state->test_mode = (data[0] >> 4) & 1;
  const uint8_t* payload = data + 1;
  const size_t len = size - 1;
  // Up to 8/6 codes per byte in the packed 6-bit mode, two samples each.
  std::vector<int16_t> out(3 * len + 16);
  int16_t type = 0;
  const size_t first = len / 3;
  const int16_t n = MorvaG722_Decode(state, payload, static_cast<int16_t>(first), out.data(), &type);
  MorvaG722_Decode(state, payload + first, static_cast<int16_t>(len - first),
                   out.data() + (n > 0 ? n : 0), &type);
  FreeMemoryReturnZero(state);
  return 0;
}
