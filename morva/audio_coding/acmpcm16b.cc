/*
 * Writes samples out uncompressed and describes the matching decoder to the jitter buffer. The
 * constructor looks the sampling rate up from the codec number, and CodecDef later combines it
 * with the channel count to choose the decoder type.
 */
#include "morva/audio_coding/acmpcm16b.h"

#include "morva/audio_codecs/g711/pcm16b.h"
#include "morva/audio_coding/acmcodecdb.h"
#include "morva/audio_coding/acmjitbufdecoders.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"

namespace morva {

ACMPCM16B::ACMPCM16B(int16_t codec_id) : sampling_freq_hz_(ACMCodecDB::CodecFreq(codec_id)) {
  codec_id_ = codec_id;
}

int16_t ACMPCM16B::InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) {
  // The frame length is per channel: 160 samples in stereo make 320 here, or 640 bytes.
  const int16_t samples = static_cast<int16_t>(frame_len_smpl_ * num_channels_);
  *bitstream_len_byte = static_cast<int16_t>(MorvaPcm16b_Encode(in_audio_ + in_audio_ix_read_, samples, bitstream));
  // The read index moves only after this check, so a failed encode leaves the input unconsumed.
  if (*bitstream_len_byte < 0) {
    *bitstream_len_byte = 0;
    return -1;
  }
  in_audio_ix_read_ = static_cast<int16_t>(in_audio_ix_read_ + samples);
  return *bitstream_len_byte;
}

int32_t ACMPCM16B::CodecDef(MorvaJitBuf_CodecDef& codec_def, const CodecInst& codec_inst) {
  const bool mono = codec_inst.channels == 1;
  switch (sampling_freq_hz_) {
    case 8000:
      codec_def.decoder_type = mono ? kJitBufDecoderL16At8k : kJitBufDecoderL16At8kStereo;
      break;
    case 16000:
      codec_def.decoder_type = mono ? kJitBufDecoderL16At16k : kJitBufDecoderL16At16kStereo;
      break;
    case 32000:
      codec_def.decoder_type = mono ? kJitBufDecoderL16At32k : kJitBufDecoderL16At32kStereo;
      break;
    default:
      // An unlisted rate leaves codec_def untouched.
      return -1;
  }
  codec_def.payload_type = static_cast<int16_t>(codec_inst.pltype);
  codec_def.sample_rate = static_cast<uint16_t>(sampling_freq_hz_);
  codec_def.decode = AcmJitBufDecodeL16;
  return 0;
}

// A unit is one whole sample of two bytes; splitting by single bytes would tear samples apart.
void ACMPCM16B::SplitStereoPacket(uint8_t* payload, int32_t* payload_length) {
  SplitStereoUnits(payload, *payload_length, 2);
}

}  // namespace morva
