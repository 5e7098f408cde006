// A-law and µ-law companding between 16-bit linear samples and 8-bit codes.
// No state: the instance arguments are there so that these functions share
// the signatures of the other codecs, and are ignored.
//
// Codes travel two per 16-bit word: code k is the low byte of word k / 2 when
// k is even and its high byte when k is odd, so on a little-endian machine
// the codes lie in memory one byte each, in order.
#ifndef MORVA_AUDIO_CODECS_G711_G711_H_
#define MORVA_AUDIO_CODECS_G711_G711_H_

#include <cstdint>

// Encodes |len| samples into |len| codes. Returns |len|, or -1 for a negative
// count (nothing written). With an odd count the last word's high byte is 0.
int16_t MorvaG711_EncodeALaw(void* inst, const int16_t* speech, int16_t len,
                             int16_t* encoded);
int16_t MorvaG711_EncodeMuLaw(void* inst, const int16_t* speech, int16_t len,
                              int16_t* encoded);

// Decodes |len| codes into |len| samples and sets |speech_type| to 1 (speech).
// Returns |len|, or -1 for a negative count (nothing written).
int16_t MorvaG711_DecodeALaw(void* inst, const int16_t* encoded, int16_t len,
                             int16_t* decoded, int16_t* speech_type);
int16_t MorvaG711_DecodeMuLaw(void* inst, const int16_t* encoded, int16_t len,
                              int16_t* decoded, int16_t* speech_type);

// One sample's A-law and µ-law codes, and one code's linear value.
uint8_t MorvaG711_LinearToALaw(int16_t sample);
uint8_t MorvaG711_LinearToMuLaw(int16_t sample);
int16_t MorvaG711_ALawToLinear(uint8_t code);
int16_t MorvaG711_MuLawToLinear(uint8_t code);

// Index (0..31) of the highest set bit of |value|; -1 for 0.
int MorvaG711_TopBitIndex(uint32_t value);

#endif  // MORVA_AUDIO_CODECS_G711_G711_H_
