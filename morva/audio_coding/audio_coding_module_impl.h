// The audio coding module: the codec objects of both directions in slots
// by codec row, the send path (channel and rate conversion of 10 ms
// frames, the send codec's buffer and encoder, VAD, DTX and comfort noise,
// RED) and the receive path (registrations in the jitter buffer front,
// payload-type changes, stereo payloads split for master and slave, 10 ms
// of playout at any rate). audio_coding_module_impl.cc holds the object and
// the send path, audio_coding_module_receive.cc the receive path.
//
// Lock order: the module lock, then a codec object's lock, then the jitter
// buffer front's locks. The callbacks are called with only the callback lock
// held, so they may call the module.
#ifndef MORVA_AUDIO_CODING_AUDIO_CODING_MODULE_IMPL_H_
#define MORVA_AUDIO_CODING_AUDIO_CODING_MODULE_IMPL_H_

#include <cstdint>
#include <memory>

#include "morva/audio_coding/acmcodecdb.h"
#include "morva/audio_coding/acmgenericcodec.h"
#include "morva/audio_coding/acmjitbuf.h"
#include "morva/audio_coding/acmresampler.h"
#include "morva/audio_coding/audio_coding_module.h"
#include "morva/audio_processing/audio_frame.h"

namespace morva {

class CriticalSectionWrapper;

class AudioCodingModuleImpl : public AudioCodingModule {
 public:
  explicit AudioCodingModuleImpl(int32_t id);
  ~AudioCodingModuleImpl() override;

  int32_t ChangeUniqueId(const int32_t id) override;
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

  // Sender.
  int32_t InitializeSender() override;
  int32_t ResetEncoder() override;
  int32_t RegisterSendCodec(const CodecInst& send_codec) override;
  int32_t SendCodec(CodecInst& current_send_codec) const override;
  int32_t SendFrequency() const override;
  int32_t SendBitrate() const override;
  int32_t SetReceivedEstimatedBandwidth(int32_t bw) override;
  int32_t RegisterTransportCallback(PacketizationCallback* transport) override;
  int32_t Add10MsData(const AudioFrame& audio_frame) override;
  int32_t SetFECStatus(bool enable_fec) override;
  bool FECStatus() const override;
  int32_t SetVAD(bool enable_dtx, bool enable_vad, ACMVADMode vad_mode) override;
  int32_t VAD(bool& dtx_enabled, bool& vad_enabled, ACMVADMode& vad_mode) const override;
  int32_t ReplaceInternalDTXWithMorva(bool use_morva_dtx) override;
  int32_t IsInternalDTXReplacedWithMorva(bool& uses_morva_dtx) override;
  int32_t RegisterVADCallback(VADCallback* vad_callback) override;

  // Receiver.
  int32_t InitializeReceiver() override;
  int32_t ResetDecoder() override;
  int32_t ReceiveFrequency() const override;
  int32_t PlayoutFrequency() const override;
  int32_t RegisterReceiveCodec(const CodecInst& receive_codec) override;
  int32_t UnregisterReceiveCodec(int16_t payload_type) override;
  int32_t ReceiveCodec(CodecInst& current_receive_codec) const override;
  int32_t IncomingPacket(const uint8_t* incoming_payload, int32_t payload_length,
                         const RtpHeaderInfo& rtp_info) override;
  int32_t IncomingPayload(const uint8_t* incoming_payload, int32_t payload_length, uint8_t payload_type,
                          uint32_t timestamp) override;
  int32_t SetMinimumPlayoutDelay(int32_t time_ms) override;
  int32_t RegisterIncomingMessagesCallback(void* incoming_message, int cpt) override;
  int32_t SetDtmfPlayoutStatus(bool enable) override;
  bool DtmfPlayoutStatus() const override;
  int32_t SetBackgroundNoiseMode(ACMBackgroundNoiseMode mode) override;
  int32_t BackgroundNoiseMode(ACMBackgroundNoiseMode& mode) override;
  int32_t PlayoutTimestamp(uint32_t& timestamp) override;
  int32_t DecoderEstimatedBandwidth() const override;
  int32_t SetPlayoutMode(AudioPlayoutMode mode) override;
  AudioPlayoutMode PlayoutMode() const override;
  int32_t PlayoutData10Ms(int32_t desired_freq_hz, AudioFrame& audio_frame) override;
  int16_t SetReceiveVADMode(ACMVADMode mode) override;
  ACMVADMode ReceiveVADMode() const override;

  // iSAC.
  int32_t SetISACMaxRate(uint32_t max_rate_bps) override;
  int32_t SetISACMaxPayloadSize(uint16_t max_payload_len_bytes) override;
  int32_t ConfigISACBandwidthEstimator(uint8_t init_frame_size_ms, int32_t init_rate_bps,
                                       bool enforce_frame_size) override;

  int32_t NetworkStatistics(ACMNetworkStatistics& statistics) const override;

  // The decoder settings registered for |payload_type|: 0, or -1 with
  // |codec_params| cleared.
  int32_t DecoderParamByPlType(uint8_t payload_type, MorvaACMCodecParams& codec_params) const;

 private:
  static constexpr int kMaxCodecs = ACMCodecDB::kMaxNumCodecs;
  static constexpr int kNumCodecs = ACMCodecDB::kNumCodecs;

  bool HaveValidEncoder(const char* caller_name) const;
  // The wrapper of a row, made by the codec table and given the module's
  // id and the decode lock; null (traced) when the table has none.
  ACMGenericCodec* CreateCodec(const CodecInst& codec);
  void ResetFragmentation();

  int32_t InitializeReceiverSafe();
  int32_t RegisterReceiveCodecMSSafe(const CodecInst& receive_codec, int16_t codec_id, int16_t mirror_id,
                                     int jitter_buffer);
  int32_t UnregisterReceiveCodecSafe(int16_t codec_id);
  int32_t InitStereoSlave();
  int32_t UpdateUponReceivingCodec(int index);
  bool IsRowNamed(int row, const char* name) const;

  PacketizationCallback* packetization_callback_ = nullptr;
  VADCallback* vad_callback_ = nullptr;
  int32_t id_;
  uint32_t last_timestamp_ = 0xD87F3F9F;  // the last handed to the send codec
  uint32_t last_in_timestamp_ = 0xD87F3F9F;  // the last seen in Add10MsData
  CodecInst send_codec_inst_;
  uint8_t cng_nb_pltype_;
  uint8_t cng_wb_pltype_;
  uint8_t cng_swb_pltype_;
  uint8_t red_pltype_;
  bool vad_enabled_ = false;
  bool dtx_enabled_ = false;
  ACMVADMode vad_mode_ = kVadNormal;
  ACMGenericCodec* codecs_[kMaxCodecs] = {};
  ACMGenericCodec* slave_codecs_[kMaxCodecs] = {};
  int16_t mirror_codec_idx_[kMaxCodecs];
  bool stereo_receive_[kMaxCodecs] = {};
  bool stereo_receive_registered_ = false;
  int expected_channels_ = 1;
  int32_t current_send_codec_idx_ = -1;
  int current_receive_codec_idx_ = -1;
  bool send_codec_registered_ = false;
  ACMResampler input_resampler_;
  ACMResampler output_resampler_;
  // Its operations are not const; the module's queries use it too.
  mutable ACMJitBuf jitbuf_;
  CriticalSectionWrapper* acm_crit_sect_;
  uint8_t previous_pltype_ = 255;

  // RED.
  bool is_first_red_ = true;
  bool fec_enabled_ = false;
  uint8_t* red_buffer_;
  RTPFragmentationHeader* fragmentation_;
  uint32_t last_fec_timestamp_ = 0;
  uint8_t receive_red_pltype_ = 255;

  // Receive side.
  int16_t registered_pltypes_[kMaxCodecs];
  uint8_t last_recv_audio_codec_pltype_ = 255;
  bool receiver_initialized_ = false;
  std::unique_ptr<RtpHeaderInfo> dummy_rtp_header_;
  uint16_t recv_pl_frame_size_smpls_ = 0;
  AudioFrame audio_frame_;

  CriticalSectionWrapper* callback_crit_sect_;
};

}  // namespace morva

#endif  // MORVA_AUDIO_CODING_AUDIO_CODING_MODULE_IMPL_H_
