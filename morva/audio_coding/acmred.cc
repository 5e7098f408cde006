/*
 * Describes RED to the jitter buffer by payload type, without a decode function, and produces no
 * bytes when asked to encode.
 */
#include "morva/audio_coding/acmred.h"

#include "morva/audio_coding/jitbuf/jitbuf_codes.h"

namespace morva {

int16_t ACMRED::InternalEncode(uint8_t*, int16_t* bitstream_len_byte) {
  *bitstream_len_byte = 0;
  return 0;
}

int32_t ACMRED::CodecDef(MorvaJitBuf_CodecDef& codec_def, const CodecInst& codec_inst) {
  // Until the decoder is initialized, codec_def stays untouched.
  if (!decoder_initialized_) return -1;
  codec_def.decoder_type = kJitBufDecoderRed;
  codec_def.payload_type = static_cast<int16_t>(codec_inst.pltype);
  codec_def.sample_rate = 8000;
  return 0;
}

}  // namespace morva
