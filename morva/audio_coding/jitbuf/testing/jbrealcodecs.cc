/*
 * Maps a codec, rate and channel choice to a decoder type and wraps the matching decode function
 * in a definition for the jitter buffer. The two adapters share one signature, so a definition can
 * hold either. Comfort noise differs: its definition carries a decoder state and gets no decode
 * function here.
 */
#include "morva/audio_coding/jitbuf/testing/jbrealcodecs.h"

#include "morva/audio_codecs/g711/g711.h"
#include "morva/audio_codecs/g711/pcm16b.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"

namespace jitbuf_testing {

int16_t JbRealDecoderType(bool l16, int rate, bool stereo) {
  // µ-law exists here at 8000 only, so 16000 without l16 gives -1.
  if (!l16) return rate == 8000 ? (stereo ? kJitBufDecoderPcmuStereo : kJitBufDecoderPcmu) : -1;
  switch (rate) {
    case 8000:
      return stereo ? kJitBufDecoderL16At8kStereo : kJitBufDecoderL16At8k;
    case 16000:
      return stereo ? kJitBufDecoderL16At16kStereo : kJitBufDecoderL16At16k;
    case 32000:
      return stereo ? kJitBufDecoderL16At32kStereo : kJitBufDecoderL16At32k;
    default:
      return -1;
  }
}

int16_t JbDecodePcmu(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                     int16_t* speech_type) {
  *speech_type = 1;
  // The speech type is already set at this point, so the caller reads 1 even when no samples come
  // back.
  if (payload == nullptr || length <= 0) return 0;
  // Codes travel two to a 16-bit word, in byte order: the payload's bytes.
  return MorvaG711_DecodeMuLaw(state, reinterpret_cast<const int16_t*>(payload), length, decoded, speech_type);
}

int16_t JbDecodeL16(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                    int16_t* speech_type) {
  *speech_type = 1;
  if (payload == nullptr || length <= 0) return 0;
  return MorvaPcm16b_Decode(state, payload, length, decoded, speech_type);
}

MorvaJitBuf_CodecDef JbRealCodecDef(bool l16, int rate, bool stereo, int16_t payload_type) {
  MorvaJitBuf_CodecDef def;
  // An unsupported rate is not refused: L16 at 48000 still returns a definition, with decoder type
  // -1, so the caller has to check it.
  def.decoder_type = JbRealDecoderType(l16, rate, stereo);
  def.payload_type = payload_type;
  def.sample_rate = static_cast<uint16_t>(rate);
  def.decode = l16 ? JbDecodeL16 : JbDecodePcmu;
  // Redundant payloads go through the same decoder as primary ones.
  def.decode_redundant = def.decode;
  return def;
}

MorvaJitBuf_CodecDef JbCngDecoderDef(int16_t payload_type, int rate, CngDecoderState* decoder) {
  MorvaJitBuf_CodecDef def;
  def.decoder_type = kJitBufDecoderCng;
  def.payload_type = payload_type;
  def.sample_rate = static_cast<uint16_t>(rate);
  // Only the pointer is stored, so the decoder has to outlive the definition's use.
  def.state = decoder;
  return def;
}

}  // namespace jitbuf_testing
