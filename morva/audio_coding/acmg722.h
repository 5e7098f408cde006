// The G.722 codec object: 16 kHz, mono (codec number 15) or stereo (16),
// 64 kbit/s. Its RTP clock runs at 8 kHz, so the time stamps it stores and
// reports are halved. A stereo frame codes each channel on its own and
// pairs the two streams' bytes nibble by nibble.
#ifndef MORVA_AUDIO_CODING_ACMG722_H_
#define MORVA_AUDIO_CODING_ACMG722_H_

#include "morva/audio_coding/acmgenericcodec.h"

struct G722State;

namespace morva {

class ACMG722 : public ACMGenericCodec {
 public:
  explicit ACMG722(int16_t codec_id);
  ~ACMG722() override;

  void SplitStereoPacket(uint8_t* payload, int32_t* payload_length) override;

 protected:
  int32_t Add10MsDataSafe(uint32_t timestamp, const int16_t* data, uint16_t length_per_channel,
                          uint8_t channels) override;
  int16_t InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) override;
  int16_t InternalInitEncoder(MorvaACMCodecParams* codec_params) override;
  int16_t InternalInitDecoder(MorvaACMCodecParams* codec_params) override;
  int32_t CodecDef(MorvaJitBuf_CodecDef& codec_def, const CodecInst& codec_inst) override;
  int16_t InternalCreateEncoder() override;
  int16_t InternalCreateDecoder() override;
  void InternalDestructEncoderInst(void* ptr_inst) override;
  void DestructEncoderSafe() override;
  void DestructDecoderSafe() override;

 private:
  G722State* encoder_left_ = nullptr;
  G722State* encoder_right_ = nullptr;  // made for stereo, freed with the object
  G722State* decoder_ = nullptr;
};

}  // namespace morva

#endif  // MORVA_AUDIO_CODING_ACMG722_H_
