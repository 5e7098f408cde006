// The iSAC codec object, for both iSAC rows (16 kHz, codec number 0, and
// 32 kHz, 1): one codec instance encodes and decodes, made by whichever
// direction comes first. Frames are 30 or 60 ms, as the codec chooses; the
// rate is fixed by the application (coding mode 1) or follows the bandwidth
// estimate (mode 0, asked for with a rate of -1). It also makes redundant
// encodings of the last frame for RED.
#ifndef MORVA_AUDIO_CODING_ACMISAC_H_
#define MORVA_AUDIO_CODING_ACMISAC_H_

#include "morva/audio_coding/acmgenericcodec.h"

struct IsacInstance;

namespace morva {

class ACMISAC : public ACMGenericCodec {
 public:
  explicit ACMISAC(int16_t codec_id);
  ~ACMISAC() override;

  int16_t UpdateDecoderSampFreq(int16_t codec_id) override;
  int16_t SetEncoderSampFreq(int16_t encoder_samp_freq_hz) override;
  int32_t EncoderSampFreq(uint16_t* samp_freq_hz) override;
  int32_t ConfigISACBandwidthEstimator(uint8_t init_frame_size_msec, uint16_t init_rate_bps,
                                       bool enforce_frame_size) override;
  int32_t SetISACMaxPayloadSize(uint16_t max_payload_len_bytes) override;
  int32_t SetISACMaxRate(uint32_t max_rate_bps) override;
  int16_t REDPayloadISAC(int32_t isac_rate, int16_t isac_bw_estimate, uint8_t* payload,
                         int16_t* payload_len_bytes) override;

  // The bandwidth index that reports |rate| to a 16 or 32 kHz encoder.
  static int16_t UplinkBandwidthIndex(int32_t rate, bool encoder_32khz);
  // The rate of a received stream's bandwidth index; -1 outside 0..23.
  static int32_t DownlinkRate(int16_t bandwidth_index, bool decoder_32khz);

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
  int16_t SetBitRateSafe(int32_t bitrate_bps) override;
  void CurrentRate(int32_t& rate_bps) override;
  int32_t GetEstimatedBandwidthSafe() override;
  int32_t SetEstimatedBandwidthSafe(int32_t estimated_bandwidth) override;
  int32_t GetRedPayloadSafe(uint8_t* red_payload, int16_t* payload_bytes) override;
  bool DecoderParamsSafe(MorvaACMCodecParams* params, uint8_t payload_type) override;
  void SaveDecoderParamSafe(const MorvaACMCodecParams* codec_params) override;

 private:
  // The shared instance, made on first need: 0 or -1.
  int16_t MakeInstance();
  void RefreshFrameLength();

  IsacInstance* codec_inst_ptr_ = nullptr;
  int32_t isac_coding_mode_ = 1;  // 0 adaptive, 1 fixed rate
  int32_t isac_current_bn_ = 32000;
  int16_t samples_in_10ms_audio_ = 160;
  MorvaACMCodecParams decoder_params_32khz_;
};

}  // namespace morva

#endif  // MORVA_AUDIO_CODING_ACMISAC_H_
