/*
 * Encodes A-law through the shared EncodeToWords and describes the matching decoder to the jitter
 * buffer, with no codec state on either side.
 */
#include "morva/audio_coding/acmpcma.h"

#include "morva/audio_codecs/g711/g711.h"
#include "morva/audio_coding/acmjitbufdecoders.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"

namespace morva {

int16_t ACMPCMA::InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) {
  // The frame length is per channel, so 160 samples in stereo make 320.
  const int16_t samples = static_cast<int16_t>(frame_len_smpl_ * num_channels_);
  return EncodeToWords(MorvaG711_EncodeALaw, nullptr, samples, samples, bitstream, bitstream_len_byte);
}

int32_t ACMPCMA::CodecDef(MorvaJitBuf_CodecDef& codec_def, const CodecInst& codec_inst) {
  codec_def.decoder_type = codec_inst.channels == 1 ? kJitBufDecoderPcma : kJitBufDecoderPcmaStereo;
  codec_def.payload_type = static_cast<int16_t>(codec_inst.pltype);
  codec_def.sample_rate = 8000;
  codec_def.decode = AcmJitBufDecodePcma;
  return 0;
}

// One A-law sample is one byte, hence units of 1.
void ACMPCMA::SplitStereoPacket(uint8_t* payload, int32_t* payload_length) {
  SplitStereoUnits(payload, *payload_length, 1);
}

}  // namespace morva
