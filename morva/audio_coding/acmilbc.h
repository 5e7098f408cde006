// The iLBC codec object (codec number 12): 8 kHz mono in blocks of 20 ms
// (packet sizes 160 and 320, 15200 bit/s) or 30 ms (240 and 480, 13300
// bit/s).
#ifndef MORVA_AUDIO_CODING_ACMILBC_H_
#define MORVA_AUDIO_CODING_ACMILBC_H_

#include "morva/audio_coding/acmgenericcodec.h"

struct IlbcDecoderState;
struct IlbcEncoderState;

namespace morva {

class ACMILBC : public ACMGenericCodec {
 public:
  explicit ACMILBC(int16_t codec_id);
  ~ACMILBC() override;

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
  IlbcEncoderState* encoder_inst_ptr_ = nullptr;
  IlbcDecoderState* decoder_inst_ptr_ = nullptr;
};

}  // namespace morva

#endif  // MORVA_AUDIO_CODING_ACMILBC_H_
