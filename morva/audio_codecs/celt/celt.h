// The CELT library functions of this program, with C linkage so that the
// helper module can export them. They stand on the custom-mode interface of
// the Opus library: the bit stream is that library's, so only our own peers
// decode it.
#ifndef MORVA_AUDIO_CODECS_CELT_CELT_H_
#define MORVA_AUDIO_CODECS_CELT_CELT_H_

#include <cstdint>

extern "C" {

struct CeltMode;
struct CeltEncoder;
struct CeltDecoder;

// Error codes of these functions.
constexpr int kCeltOk = 0;
constexpr int kCeltBadArg = -1;

// A mode of |fs| samples per second and |frame_size| samples per frame;
// null with the library's error in |*error| when it cannot be made.
CeltMode* celt_mode_create(int32_t fs, int frame_size, int* error);
void celt_mode_destroy(CeltMode* mode);

// Encoders for 1 or 2 channels. Every encoder runs at complexity 0: at higher
// complexity the 640-sample mode decodes to bursts of full-scale noise.
CeltEncoder* celt_encoder_create_custom(const CeltMode* mode, int channels, int* error);
// Re-initialises |encoder| in place; it must have been made for |channels|.
int celt_encoder_init_custom(CeltEncoder* encoder, const CeltMode* mode, int channels);
// Encodes one frame of interleaved samples into exactly |bytes| bytes (2 to
// 1275); returns the byte count or a negative error.
int celt_encode(CeltEncoder* encoder, const int16_t* pcm, int frame_size, uint8_t* compressed,
                int bytes);
void celt_encoder_destroy(CeltEncoder* encoder);

CeltDecoder* celt_decoder_create_custom(const CeltMode* mode, int channels, int* error);
int celt_decoder_init_custom(CeltDecoder* decoder, const CeltMode* mode, int channels);
// Decodes one frame into interleaved samples; returns the samples per
// channel or a negative error.
int celt_decode(CeltDecoder* decoder, const uint8_t* data, int len, int16_t* pcm,
                int frame_size);
void celt_decoder_destroy(CeltDecoder* decoder);

}  // extern "C"

#endif  // MORVA_AUDIO_CODECS_CELT_CELT_H_
