// The codecs the jitter buffer's tools and tests feed it, with decode
// functions that only count the samples a payload of that codec holds: the
// packet side needs the sizes, never the audio.
#ifndef MORVA_AUDIO_CODING_JITBUF_TESTING_JBTESTCODECS_H_
#define MORVA_AUDIO_CODING_JITBUF_TESTING_JBTESTCODECS_H_

#include <cstdint>
#include <string>

#include "morva/audio_coding/jitbuf/codec_db.h"

namespace jitbuf_testing {

struct JbTestCodec {
  const char* name;
  int16_t decoder_type;
  int16_t payload_type;
  uint16_t sample_rate;      // of the decoder
  int rtp_step;              // RTP time stamp step of a 20 ms packet
  int bytes_per_packet;      // of a 20 ms packet
  int16_t cng_payload_type;  // comfort noise beside it
  uint16_t cng_sample_rate;
};

// "pcmu" (8 kHz), "l16" (16 kHz), "g722" (16 kHz audio on an 8 kHz RTP
// clock) or "ilbc" (20 ms frames); null for another name.
const JbTestCodec* JbFindTestCodec(const std::string& name);

// Payload types of the redundancy and telephone-event decoders.
constexpr int16_t kJbRedPayloadType = 127;
constexpr int16_t kJbEventPayloadType = 106;

// The codec's definition with its counting decoder (also for redundant
// copies).
MorvaJitBuf_CodecDef JbTestCodecDef(const JbTestCodec& codec);
// Definitions of the redundancy, telephone-event and comfort-noise
// decoders (none decodes).
MorvaJitBuf_CodecDef JbRedDef();
MorvaJitBuf_CodecDef JbEventDef();
MorvaJitBuf_CodecDef JbCngDef(int16_t payload_type, uint16_t sample_rate);

// Counting decoders: the samples a payload holds, nothing written; speech
// type 1. For any payload length, as a fuzzer gives them.
int16_t JbCountOneBytePerSample(void* state, const uint8_t* payload, int16_t length,
                                int16_t* decoded, int16_t* speech_type);
int16_t JbCountTwoBytesPerSample(void* state, const uint8_t* payload, int16_t length,
                                 int16_t* decoded, int16_t* speech_type);
int16_t JbCountHalfBytePerSample(void* state, const uint8_t* payload, int16_t length,
                                 int16_t* decoded, int16_t* speech_type);
int16_t JbCountIlbcFrames(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                          int16_t* speech_type);

}  // namespace jitbuf_testing

#endif  // MORVA_AUDIO_CODING_JITBUF_TESTING_JBTESTCODECS_H_
