// The CELT codec object: 32 kHz in 20 ms frames, mono (codec number 13) or
// stereo (14), 48 to 128 kbit/s. One decoder decodes both channels of a
// stereo stream (its master the left, its slave the right), so the receive
// side shares this object between the two jitter buffers and the split
// hands each the whole payload.
#ifndef MORVA_AUDIO_CODING_ACMCELT_H_
#define MORVA_AUDIO_CODING_ACMCELT_H_

#include "morva/audio_coding/acmgenericcodec.h"

struct CeltDecoderState;
struct CeltEncoderState;

namespace morva {

class ACMCELT : public ACMGenericCodec {
 public:
  explicit ACMCELT(int16_t codec_id);
  ~ACMCELT() override;

  bool IsTrueStereoCodec() override { return true; }
  // Appends a copy of the payload to itself: |payload| needs room for twice
  // its length.
  void SplitStereoPacket(uint8_t* payload, int32_t* payload_length) override;

 protected:
  int16_t InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) override;
  int16_t InternalInitEncoder(MorvaACMCodecParams* codec_params) override;
  int16_t InternalInitDecoder(MorvaACMCodecParams* codec_params) override;
  int32_t CodecDef(MorvaJitBuf_CodecDef& codec_def, const CodecInst& codec_inst) override;
  int16_t InternalCreateEncoder() override;
  int16_t InternalCreateDecoder() override;
  void InternalDestructEncoderInst(void* ptr_inst) override;
  void DestructEncoderSafe() override;
  void DestructDecoderSafe() override;
  int16_t SetBitRateSafe(int32_t rate) override;

 private:
  CeltEncoderState* enc_inst_ptr_ = nullptr;
  CeltDecoderState* dec_inst_ptr_ = nullptr;
  uint16_t sampling_freq_ = 32000;
  int32_t bitrate_ = 64000;
  uint16_t enc_channels_ = 1;
  uint16_t dec_channels_ = 1;
};

}  // namespace morva

#endif  // MORVA_AUDIO_CODING_ACMCELT_H_
