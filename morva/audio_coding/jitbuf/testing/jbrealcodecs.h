// Codec definitions over the landed decoders, for the tools, tests,
// benchmarks and fuzz targets that play real audio through the jitter
// buffer: G.711 µ-law, 16-bit linear PCM and comfort noise. The jitter
// buffer hands decoders payload bytes (on a 16-bit word boundary); these
// adapters give them to the codecs in the form each takes.
#ifndef MORVA_AUDIO_CODING_JITBUF_TESTING_JBREALCODECS_H_
#define MORVA_AUDIO_CODING_JITBUF_TESTING_JBREALCODECS_H_

#include <cstdint>

#include "morva/audio_coding/jitbuf/codec_db.h"

struct CngDecoderState;

namespace jitbuf_testing {

// Payload types the tools use.
constexpr int16_t kJbPcmuPayloadType = 0;
constexpr int16_t kJbL16PayloadType = 96;
constexpr int16_t kJbCngPayloadType = 13;  // comfort noise at 8 kHz
constexpr int16_t kJbCngWidePayloadType = 98;
constexpr int16_t kJbCngSuperWidePayloadType = 99;

// The decoder type of µ-law (8 kHz) or L16 at |rate| (8000, 16000, 32000),
// mono or its stereo twin; -1 for another rate.
int16_t JbRealDecoderType(bool l16, int rate, bool stereo);

// The decoders: one payload's samples, speech type 1; a null or empty
// payload gives none.
int16_t JbDecodePcmu(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                     int16_t* speech_type);
int16_t JbDecodeL16(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                    int16_t* speech_type);

// Definitions of µ-law or L16 at |rate| (the decoder type of
// JbRealDecoderType), and of comfort noise at |rate| played by |decoder|.
MorvaJitBuf_CodecDef JbRealCodecDef(bool l16, int rate, bool stereo, int16_t payload_type);
MorvaJitBuf_CodecDef JbCngDecoderDef(int16_t payload_type, int rate, CngDecoderState* decoder);

}  // namespace jitbuf_testing

#endif  // MORVA_AUDIO_CODING_JITBUF_TESTING_JBREALCODECS_H_
