// Narrowband block codec frames from the network: the first byte chooses the
// decoder's initial mode, whether the enhancer runs and where the jitter
// buffer reports a loss; the rest is cut into payloads of 1 to 3 frames of
// either size (or of the odd size left over), decoded in order.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "morva/audio_codecs/ilbc/ilbc.h"
#include "morva/audio_codecs/ilbc/ilbc_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  IlbcDecoderState* dec = nullptr;
  if (MorvaIlbcfix_DecoderCreate(&dec) != 0) return 0;
  const uint8_t control = data[0];
  MorvaIlbcfix_InitDecoderState(dec, (control & 1) ? 30 : 20, (control >> 1) & 1);
  size_t at = 1;
  int payload = 0;
  while (at < size) {
    const int frame_bytes = ((control >> (2 + payload % 4)) & 1) ? 50 : 38;
    const size_t want = static_cast<size_t>(frame_bytes) * (1 + payload % 3);
    const size_t take = want <= size - at ? want : size - at;
    int16_t words[75] = {0};
    memcpy(words, data + at, take);
    int16_t out[720];
    int16_t type = 0;
    const int16_t n = MorvaIlbcfix_Decode(dec, words, static_cast<int16_t>(take), out, &type);
    if (n > 720) __builtin_trap();
    if ((control >> 6) == (payload & 3)) MorvaIlbcfix_LossReset(dec);
    at += take;
    ++payload;
  }
  FreeMemory(dec);
  return 0;
}
