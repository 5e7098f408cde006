/*
 * Offers a CELT-style C interface on top of the Opus custom-mode codec. The handles are Opus
 * objects under other pointer types, so the ToOpus overloads only cast and nothing is wrapped. A
 * caller makes a mode, then coders from it, and destroys each one; Opus coders keep a pointer to
 * their mode, so the mode must outlive them. Null handles yield OPUS_BAD_ARG, and the destroy
 * calls ignore them.
 */
#include "morva/audio_codecs/celt/celt.h"

// The custom-mode initialisers are declared only with this switch.
#define CUSTOM_MODES
#include <opus/opus_custom.h>

namespace {

OpusCustomMode* ToOpus(CeltMode* mode) { return reinterpret_cast<OpusCustomMode*>(mode); }
const OpusCustomMode* ToOpus(const CeltMode* mode) {
  return reinterpret_cast<const OpusCustomMode*>(mode);
}
OpusCustomEncoder* ToOpus(CeltEncoder* encoder) {
  return reinterpret_cast<OpusCustomEncoder*>(encoder);
}
OpusCustomDecoder* ToOpus(CeltDecoder* decoder) {
  return reinterpret_cast<OpusCustomDecoder*>(decoder);
}

// 0 is the lowest of Opus's complexity levels, trading quality for speed. Both ways of setting up
// an encoder pass through here, so they behave alike.
int CeltLowComplexity(OpusCustomEncoder* encoder) {
  return opus_custom_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(0));
}

}  // namespace

extern "C" {

CeltMode* celt_mode_create(int32_t fs, int frame_size, int* error) {
  return reinterpret_cast<CeltMode*>(opus_custom_mode_create(fs, frame_size, error));
}

void celt_mode_destroy(CeltMode* mode) {
  if (mode) opus_custom_mode_destroy(ToOpus(mode));
}

CeltEncoder* celt_encoder_create_custom(const CeltMode* mode, int channels, int* error) {
  // Stands as the result when the mode is null and Opus is not called at all.
  int err = OPUS_BAD_ARG;
  OpusCustomEncoder* encoder = mode ? opus_custom_encoder_create(ToOpus(mode), channels, &err)
                                    : nullptr;
  if (encoder) err = CeltLowComplexity(encoder);
  // An encoder that refused the setting is destroyed, so the caller gets either a fully set up one
  // or null with the error.
  if (encoder && err != OPUS_OK) {
    opus_custom_encoder_destroy(encoder);
    encoder = nullptr;
  }
  if (error) *error = err;
  return reinterpret_cast<CeltEncoder*>(encoder);
}

int celt_encoder_init_custom(CeltEncoder* encoder, const CeltMode* mode, int channels) {
  if (!encoder || !mode) return OPUS_BAD_ARG;
  const int err = opus_custom_encoder_init(ToOpus(encoder), ToOpus(mode), channels);
  // The setting must follow the init, which resets the encoder to its defaults.
  return err == OPUS_OK ? CeltLowComplexity(ToOpus(encoder)) : err;
}

int celt_encode(CeltEncoder* encoder, const int16_t* pcm, int frame_size, uint8_t* compressed,
                int bytes) {
  if (!encoder) return OPUS_BAD_ARG;
  // Returns the number of bytes written, or a negative Opus error.
  return opus_custom_encode(ToOpus(encoder), pcm, frame_size, compressed, bytes);
}

void celt_encoder_destroy(CeltEncoder* encoder) {
  if (encoder) opus_custom_encoder_destroy(ToOpus(encoder));
}

CeltDecoder* celt_decoder_create_custom(const CeltMode* mode, int channels, int* error) {
  int err = OPUS_BAD_ARG;
  OpusCustomDecoder* decoder = mode ? opus_custom_decoder_create(ToOpus(mode), channels, &err)
                                    : nullptr;
  if (error) *error = err;
  return reinterpret_cast<CeltDecoder*>(decoder);
}

int celt_decoder_init_custom(CeltDecoder* decoder, const CeltMode* mode, int channels) {
  if (!decoder || !mode) return OPUS_BAD_ARG;
  return opus_custom_decoder_init(ToOpus(decoder), ToOpus(mode), channels);
}

int celt_decode(CeltDecoder* decoder, const uint8_t* data, int len, int16_t* pcm,
                int frame_size) {
  if (!decoder) return OPUS_BAD_ARG;
  // Returns the number of samples decoded per channel, or a negative Opus error.
  return opus_custom_decode(ToOpus(decoder), data, len, pcm, frame_size);
}

void celt_decoder_destroy(CeltDecoder* decoder) {
  if (decoder) opus_custom_decoder_destroy(ToOpus(decoder));
}

}  // extern "C"
