/*
 * Describes four speech codecs in a table and builds the decoder definitions that the jitter
 * buffer's codec database takes. A caller looks a codec up by name and passes the entry to
 * JbTestCodecDef, which picks the counting function that matches its payload format. These
 * functions work out the sample count from the payload length alone, so payload bytes can hold
 * anything, such as a trace line's number.
 */
#include "morva/audio_coding/jitbuf/testing/jbtestcodecs.h"

#include <algorithm>

#include "morva/audio_coding/jitbuf/jitbuf_codes.h"

namespace jitbuf_testing {

namespace {

// The RTP step need not equal the decoded samples: a g722 packet of 160 bytes decodes to 320
// samples but moves the time stamp by 160.
constexpr JbTestCodec kJbTestCodecs[] = {
    {"pcmu", kJitBufDecoderPcmu, 0, 8000, 160, 160, 13, 8000},
    {"l16", kJitBufDecoderL16At16k, 96, 16000, 320, 640, 98, 16000},
    {"g722", kJitBufDecoderG722, 9, 16000, 160, 160, 13, 8000},
    {"ilbc", kJitBufDecoderIlbc, 102, 8000, 160, 38, 13, 8000},
};

int16_t JbCounted(int32_t samples, int16_t* speech_type) {
  *speech_type = 1;
  // Capped because the count is returned in 16 bits: 20000 bytes at two samples each would be
  // 40000 and give 32767.
  return static_cast<int16_t>(std::min<int32_t>(samples, INT16_MAX));
}

}  // namespace

const JbTestCodec* JbFindTestCodec(const std::string& name) {
  for (const JbTestCodec& codec : kJbTestCodecs) {
    if (name == codec.name) return &codec;
  }
  return nullptr;
}

int16_t JbCountOneBytePerSample(void*, const uint8_t*, int16_t length, int16_t*,
                                int16_t* speech_type) {
  return JbCounted(length, speech_type);
}

int16_t JbCountTwoBytesPerSample(void*, const uint8_t*, int16_t length, int16_t*,
                                 int16_t* speech_type) {
  return JbCounted(length / 2, speech_type);
}

int16_t JbCountHalfBytePerSample(void*, const uint8_t*, int16_t length, int16_t*,
                                 int16_t* speech_type) {
  return JbCounted(int32_t{length} * 2, speech_type);
}

int16_t JbCountIlbcFrames(void*, const uint8_t*, int16_t length, int16_t*, int16_t* speech_type) {
  // Frames of 38 bytes hold 160 samples and frames of 50 bytes hold 240, so 76 bytes give 320. A
  // length that divides by both, such as 1900, counts as 38-byte frames; one that divides by
  // neither, or is not positive, gives -1.
  if (length > 0 && length % 38 == 0) return JbCounted(length / 38 * 160, speech_type);
  if (length > 0 && length % 50 == 0) return JbCounted(length / 50 * 240, speech_type);
  *speech_type = 1;
  return -1;
}

MorvaJitBuf_CodecDef JbTestCodecDef(const JbTestCodec& codec) {
  MorvaJitBuf_CodecDef def;
  def.decoder_type = codec.decoder_type;
  def.payload_type = codec.payload_type;
  def.sample_rate = codec.sample_rate;
  switch (codec.decoder_type) {
    case kJitBufDecoderL16At16k:
      def.decode = JbCountTwoBytesPerSample;
      break;
    case kJitBufDecoderG722:
      def.decode = JbCountHalfBytePerSample;
      break;
    case kJitBufDecoderIlbc:
      def.decode = JbCountIlbcFrames;
      break;
    default:
      def.decode = JbCountOneBytePerSample;
      break;
  }
  // Redundant copies have the same format as primary payloads, so the same count holds for them.
  def.decode_redundant = def.decode;
  return def;
}

MorvaJitBuf_CodecDef JbRedDef() {
  MorvaJitBuf_CodecDef def;
  def.decoder_type = kJitBufDecoderRed;
  def.payload_type = kJbRedPayloadType;
  def.sample_rate = 8000;
  return def;
}

MorvaJitBuf_CodecDef JbEventDef() {
  MorvaJitBuf_CodecDef def;
  def.decoder_type = kJitBufDecoderAvt;
  def.payload_type = kJbEventPayloadType;
  def.sample_rate = 8000;
  return def;
}

MorvaJitBuf_CodecDef JbCngDef(int16_t payload_type, uint16_t sample_rate) {
  MorvaJitBuf_CodecDef def;
  def.decoder_type = kJitBufDecoderCng;
  def.payload_type = payload_type;
  def.sample_rate = sample_rate;
  return def;
}

}  // namespace jitbuf_testing
