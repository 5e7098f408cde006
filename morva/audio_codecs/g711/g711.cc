/*
 * Converts samples to and from 8-bit logarithmic codes, one sample at a time and without state.
 * Each encoder finds the segment from the magnitude's top bit, takes the four bits below it as the
 * step, and flips bits with a mask that also carries the sign. The exported buffer functions bind
 * one converter each to a shared packing or unpacking loop.
 */
#include "morva/audio_codecs/g711/g711.h"

#include "morva/audio_processing/spl/codec_vector_primitives.h"

int MorvaG711_TopBitIndex(uint32_t value) { return MorvaSpl_BitLength(value) - 1; }

uint8_t MorvaG711_LinearToALaw(int16_t sample) {
  const int mask = sample >= 0 ? 0xD5 : 0x55;
  const uint32_t m = sample >= 0 ? static_cast<uint32_t>(sample)
                                 : static_cast<uint32_t>(~sample);
  // OR with 0xFF keeps the segment from going negative for magnitudes below 128. Sample 1000 has
  // top bit 9, so segment 2, step 15 and code 0xFA.
  const int top = MorvaG711_TopBitIndex(m | 0xFF);
  if (top >= 15) return static_cast<uint8_t>(0x7F ^ mask);
  const int segment = top - 7;
  const uint32_t mantissa =
      segment == 0 ? (m >> 4) & 0xF : (m >> (segment + 3)) & 0xF;
  return static_cast<uint8_t>(((segment << 4) | mantissa) ^ mask);
}

uint8_t MorvaG711_LinearToMuLaw(int16_t sample) {
  const int mask = sample >= 0 ? 0xFF : 0x7F;
  // The bias of 132 added to the magnitude (-x - 1 for negative samples).
  const uint32_t m = sample >= 0 ? static_cast<uint32_t>(sample + 132)
                                 : static_cast<uint32_t>(131 - sample);
  const int top = MorvaG711_TopBitIndex(m | 0xFF);
  // The bias lifts samples from 32636 up, and from -32637 down, to bit 15; segment 8 would spill
  // into the sign bit, so they take the largest code.
  if (top >= 15) return static_cast<uint8_t>(0x7F ^ mask);
  const int segment = top - 7;
  const uint32_t mantissa = (m >> (segment + 3)) & 0xF;
  return static_cast<uint8_t>(((segment << 4) | mantissa) ^ mask);
}

int16_t MorvaG711_ALawToLinear(uint8_t code) {
  const int a = code ^ 0x55;
  int t = (a & 0x0F) << 4;
  const int segment = (a >> 4) & 7;
  if (segment == 0) {
    t += 8;
  } else {
    // 264 is the segment's implied leading 256 plus half a step of 8: 0xFA gives (240 + 264) << 1
    // = 1008.
    t = (t + 264) << (segment - 1);
  }
  return static_cast<int16_t>((code & 0x80) ? t : -t);
}

int16_t MorvaG711_MuLawToLinear(uint8_t code) {
  const int u = static_cast<uint8_t>(~code);
  // The bias goes in before the shift and comes off after it: 0xCE gives 140 << 3 = 1120, then
  // 988.
  const int t = (((u & 0x0F) << 3) + 132) << ((u >> 4) & 7);
  return static_cast<int16_t>((u & 0x80) ? 132 - t : t - 132);
}

namespace {

template <uint8_t (*kEncode)(int16_t)>
int16_t G711EncodeWords(const int16_t* speech, int16_t len, int16_t* encoded) {
  // A negative count is refused (here and below) rather than returned as
  // the count of samples coded, which the caller would take as a length.
  if (len < 0) return -1;
  for (int k = 0; k < len; ++k) {
    const uint16_t code = kEncode(speech[k]);
    uint16_t& word = reinterpret_cast<uint16_t&>(encoded[k >> 1]);
    // An even code overwrites the whole word, so the output needs no clearing, but codes must be
    // written in ascending order.
    word = (k & 1) ? static_cast<uint16_t>((word & 0x00FF) | (code << 8))
                   : code;
  }
  return len;
}

template <int16_t (*kDecode)(uint8_t)>
int16_t G711DecodeWords(const int16_t* encoded, int16_t len, int16_t* decoded,
                        int16_t* speech_type) {
  if (len < 0) return -1;
  for (int k = 0; k < len; ++k) {
    const uint16_t word = static_cast<uint16_t>(encoded[k >> 1]);
    // Output outruns input here: decoding in place would overwrite code 1 before it is read.
    decoded[k] = kDecode(static_cast<uint8_t>((k & 1) ? word >> 8 : word));
  }
  *speech_type = 1;
  return len;
}

}  // namespace

int16_t MorvaG711_EncodeALaw(void*, const int16_t* speech, int16_t len,
                             int16_t* encoded) {
  return G711EncodeWords<MorvaG711_LinearToALaw>(speech, len, encoded);
}

int16_t MorvaG711_EncodeMuLaw(void*, const int16_t* speech, int16_t len,
                              int16_t* encoded) {
  return G711EncodeWords<MorvaG711_LinearToMuLaw>(speech, len, encoded);
}

int16_t MorvaG711_DecodeALaw(void*, const int16_t* encoded, int16_t len,
                             int16_t* decoded, int16_t* speech_type) {
  return G711DecodeWords<MorvaG711_ALawToLinear>(encoded, len, decoded,
                                                 speech_type);
}

int16_t MorvaG711_DecodeMuLaw(void*, const int16_t* encoded, int16_t len,
                              int16_t* decoded, int16_t* speech_type) {
  return G711DecodeWords<MorvaG711_MuLawToLinear>(encoded, len, decoded,
                                                  speech_type);
}
