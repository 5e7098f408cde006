// 16-bit linear PCM payloads: each sample as two bytes, most significant
// first (network byte order).
#ifndef MORVA_AUDIO_CODECS_G711_PCM16B_H_
#define MORVA_AUDIO_CODECS_G711_PCM16B_H_

#include <cstdint>

// Writes |len| samples as 2 * |len| bytes and returns that byte count; -1
// for a negative count (nothing written).
int MorvaPcm16b_Encode(const int16_t* speech, int16_t len, uint8_t* encoded);

// Reads |len| / 2 samples from |len| bytes (an odd last byte is ignored),
// sets |speech_type| to 1 and returns the sample count; -1 for a negative
// length (nothing written).
int16_t MorvaPcm16b_Decode(void* inst, const uint8_t* encoded, int16_t len,
                           int16_t* decoded, int16_t* speech_type);

#endif  // MORVA_AUDIO_CODECS_G711_PCM16B_H_
