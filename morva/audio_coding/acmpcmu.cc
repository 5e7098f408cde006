/*
 * Encodes µ-law through the shared EncodeToWords and names AcmJitBufDecodePcmu as the decoder,
 * passing no codec state in either direction.
 */
#include "morva/audio_coding/acmpcmu.h"

#include "morva/audio_codecs/g711/g711.h"
#include "morva/audio_coding/acmjitbufdecoders.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"

namespace morva {

int16_t ACMPCMU::InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) {
  const int16_t samples = static_cast<int16_t>(frame_len_smpl_ * num_channels_);
  return EncodeToWords(MorvaG711_EncodeMuLaw, nullptr, samples, samples, bitstream, bitstream_len_byte);
}

// The sample rate is per channel, so it stays 8000 for stereo; only the decoder type changes.
int32_t ACMPCMU::CodecDef(MorvaJitBuf_CodecDef& codec_def, const CodecInst& codec_inst) {
  codec_def.decoder_type = codec_inst.channels == 1 ? kJitBufDecoderPcmu : kJitBufDecoderPcmuStereo;
  codec_def.payload_type = static_cast<int16_t>(codec_inst.pltype);
  codec_def.sample_rate = 8000;
  codec_def.decode = AcmJitBufDecodePcmu;
  return 0;
}

// Units of 1 keep each one-byte sample whole.
void ACMPCMU::SplitStereoPacket(uint8_t* payload, int32_t* payload_length) {
  SplitStereoUnits(payload, *payload_length, 1);
}

}  // namespace morva
