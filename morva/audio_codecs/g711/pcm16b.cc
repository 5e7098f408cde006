#include "morva/audio_codecs/g711/pcm16b.h"

int MorvaPcm16b_Encode(const int16_t* speech, int16_t len, uint8_t* encoded) {
  // A negative count is refused (here and in the decoder): returned as it
  // is, twice it would be taken for a length by the caller.
  if (len < 0) return -1;
  for (int k = 0; k < len; ++k) {
    const uint16_t sample = static_cast<uint16_t>(speech[k]);
    encoded[2 * k] = static_cast<uint8_t>(sample >> 8);
    encoded[2 * k + 1] = static_cast<uint8_t>(sample);
  }
  return 2 * len;
}

int16_t MorvaPcm16b_Decode(void*, const uint8_t* encoded, int16_t len,
                           int16_t* decoded, int16_t* speech_type) {
  if (len < 0) return -1;
  const int16_t count = static_cast<int16_t>(len >> 1);
  for (int k = 0; k < count; ++k) {
    decoded[k] = static_cast<int16_t>((encoded[2 * k] << 8) | encoded[2 * k + 1]);
  }
  *speech_type = 1;
  return count;
}
