// An audio coding module for the channel's tests: every result and every
// answer is a field the test sets, and every call is recorded. Its codec
// table holds the rows the tests name (the RED row can be left out).
#ifndef MORVA_VOICE_ENGINE_TESTING_FAKE_AUDIO_CODING_MODULE_H_
#define MORVA_VOICE_ENGINE_TESTING_FAKE_AUDIO_CODING_MODULE_H_

#include <cstdint>
#include <mutex>
#include <vector>

#include "morva/audio_coding/audio_coding_module.h"
#include "morva/audio_processing/audio_frame.h"
#include "morva/voice_engine/module_factories.h"

namespace morva {
namespace voe_test {

// Fields are read at the moment of each call, so a test can change an answer between two calls.
// Only the callback registrations, IncomingPacket, PlayoutData10Ms and Deliver take the mutex; the
// other fields need the test and the engine to take turns.
class FakeAudioCodingModule : public AudioCodingModule {
 public:
  explicit FakeAudioCodingModule(int32_t id);
  ~FakeAudioCodingModule() override;

  // The modules made through the factory below, in order; a module leaves
  // the list when it is deleted.
  static std::vector<FakeAudioCodingModule*> Made();
  // Ask right after the channel is created, as OneChannelTest does, since a module made later
  // takes this place.
  static FakeAudioCodingModule* LastMade();

  int32_t ChangeUniqueId(const int32_t id) override;
  int32_t TimeUntilNextProcess() override { return -1; }
  int32_t Process() override;

  int32_t InitializeSender() override;
  int32_t ResetEncoder() override { return 0; }
  int32_t RegisterSendCodec(const CodecInst& sendCodec) override;
  int32_t SendCodec(CodecInst& currentSendCodec) const override;
  // Read from send_codec without a look at has_send_codec, so InitializeSender does not reset it.
  int32_t SendFrequency() const override { return send_codec.plfreq; }
  int32_t SendBitrate() const override { return send_codec.rate; }
  // Fails with -1 whatever the fields hold; no field scripts this answer.
  int32_t SetReceivedEstimatedBandwidth(int32_t) override { return -1; }
  int32_t RegisterTransportCallback(PacketizationCallback* transport) override;
  int32_t Add10MsData(const AudioFrame& audioFrame) override;
  int32_t SetFECStatus(bool enableFEC) override;
  bool FECStatus() const override { return fec; }
  int32_t SetVAD(bool enableDTX, bool enableVAD, ACMVADMode vadMode) override;
  int32_t VAD(bool& dtxEnabled, bool& vadEnabled, ACMVADMode& vadMode) const override;
  int32_t ReplaceInternalDTXWithMorva(bool) override { return -1; }
  int32_t IsInternalDTXReplacedWithMorva(bool& uses) override;
  int32_t RegisterVADCallback(VADCallback* vadCallback) override;

  int32_t InitializeReceiver() override { return initialize_receiver_result; }
  int32_t ResetDecoder() override { return 0; }
  // Comes from its own field, not from receive_codec, so a test that changes one sets the other to
  // match.
  int32_t ReceiveFrequency() const override { return receive_frequency; }
  int32_t PlayoutFrequency() const override { return playout_frequency; }
  int32_t RegisterReceiveCodec(const CodecInst& receiveCodec) override;
  int32_t UnregisterReceiveCodec(int16_t payloadType) override;
  int32_t ReceiveCodec(CodecInst& currentReceiveCodec) const override;
  int32_t IncomingPacket(const uint8_t* incomingPayload, int32_t payloadLength,
                         const RtpHeaderInfo& rtpInfo) override;
  int32_t IncomingPayload(const uint8_t*, int32_t, uint8_t, uint32_t) override { return -1; }
  int32_t SetMinimumPlayoutDelay(int32_t timeMs) override;
  int32_t RegisterIncomingMessagesCallback(void*, int) override { return -1; }
  int32_t SetDtmfPlayoutStatus(bool enable) override;
  bool DtmfPlayoutStatus() const override { return dtmf_playout; }
  int32_t SetBackgroundNoiseMode(ACMBackgroundNoiseMode mode) override;
  int32_t BackgroundNoiseMode(ACMBackgroundNoiseMode& mode) override;
  int32_t PlayoutTimestamp(uint32_t& timestamp) override;
  int32_t DecoderEstimatedBandwidth() const override { return -1; }
  int32_t SetPlayoutMode(AudioPlayoutMode mode) override;
  AudioPlayoutMode PlayoutMode() const override { return playout_mode; }
  int32_t PlayoutData10Ms(int32_t desiredFreqHz, AudioFrame& audioFrame) override;
  // Accepted and dropped: ReceiveVADMode goes on answering kVadNormal.
  int16_t SetReceiveVADMode(ACMVADMode) override { return 0; }
  ACMVADMode ReceiveVADMode() const override { return kVadNormal; }

  int32_t SetISACMaxRate(uint32_t maxRateBitPerSec) override;
  int32_t SetISACMaxPayloadSize(uint16_t maxPayloadLenBytes) override;
  int32_t ConfigISACBandwidthEstimator(uint8_t initFrameSizeMsec, int32_t initRateBitPerSec,
                                       bool enforceFrameSize) override;

  int32_t NetworkStatistics(ACMNetworkStatistics& statistics) const override;

  // Hands |payload| to the packetization callback and |frame_type| to the
  // VAD callback, as Process does when a frame is encoded.
  void Deliver(FrameType frame_type, uint8_t payload_type, uint32_t timestamp,
               const std::vector<uint8_t>& payload, int16_t vad_frame_type);

  // Also stamped into every frame PlayoutData10Ms fills.
  int32_t id;
  // Send side.
  bool has_send_codec = false;
  // Meaningful only while has_send_codec is true.
  CodecInst send_codec;
  std::vector<CodecInst> registered_send_codecs;
  // Nonzero makes RegisterSendCodec return this value and keep the previous send codec.
  int32_t register_send_result = 0;
  // Does not stop the recording: the frame is in added_frames even when this is a failure.
  int32_t add_10ms_result = 0;
  std::vector<AudioFrame> added_frames;  // what Add10MsData was given
  int32_t process_result = 0;
  bool fec = false;
  int32_t set_fec_result = 0;
  bool dtx = false, vad = false;
  ACMVADMode vad_mode = kVadNormal;
  // Answers both SetVAD and VAD; nonzero also keeps SetVAD from storing anything.
  int32_t set_vad_result = 0;
  int32_t initialize_sender_result = 0;
  // One result for all three iSAC setters, which record their arguments first whatever it is.
  int32_t isac_result = 0;
  // 64 bits hold both the 32-bit rates and the 16-bit payload sizes without loss.
  std::vector<int64_t> isac_max_rates, isac_max_payloads;
  // The arguments of one ConfigISACBandwidthEstimator call.
  struct BweConfig {
    uint8_t frame_size_ms;
    int32_t rate;
    bool enforce;
  };
  std::vector<BweConfig> bwe_configs;
  // Not owned; read and written under the mutex, and null means Deliver skips the call.
  PacketizationCallback* packetizer = nullptr;
  VADCallback* vad_callback = nullptr;

  // Receive side.
  int32_t initialize_receiver_result = 0;
  int32_t receive_frequency = 8000;
  // Also the rate of a playout frame when the caller asks for -1.
  int32_t playout_frequency = 8000;
  CodecInst receive_codec;
  // Starts as a failure, so a test has to set this to 0 as well as fill receive_codec before
  // ReceiveCodec answers.
  int32_t receive_codec_result = -1;
  std::vector<CodecInst> registered_receive_codecs;
  std::vector<int16_t> unregistered_receive_payload_types;
  int32_t register_receive_result = 0;
  // Returned after the header has been recorded, so refused packets are listed too.
  int32_t incoming_packet_result = 0;
  std::vector<RtpHeaderInfo> incoming_headers;
  uint32_t playout_timestamp = 0;
  int32_t playout_timestamp_result = 0;
  int32_t min_delay_ms = 0;
  bool dtmf_playout = false;
  ACMBackgroundNoiseMode background_noise_mode = kBgnOn;
  AudioPlayoutMode playout_mode = kPlayoutVoice;
  ACMNetworkStatistics network_statistics;
  // What PlayoutData10Ms delivers: 10 ms of this value at the wanted rate.
  int32_t playout_result = 0;
  int16_t playout_value = 1000;
  // Multiplies the sample count: two channels at 8000 Hz make 160 samples, not 80.
  int playout_channels = 1;
  AudioFrame::VADActivity playout_vad = AudioFrame::kVadUnknown;
  AudioFrame::SpeechType playout_speech_type = AudioFrame::kNormalSpeech;
  // Counts every request, including those answered with a scripted failure.
  int playout_calls = 0;

  // Not recursive: a test that locks it to read the guarded fields must let go before it calls a
  // method that locks it too.
  mutable std::mutex mutex;
};

// The fake's codec table; with_red false leaves the RED row out.
const voe::AudioCodingFactory& FakeAudioCodingFactory(bool with_red = true);

// Puts a factory behind the engine while it lives.
class ScopedAudioCodingFactory {
 public:
  // Only the address is handed over, so the factory must outlive this object. Make it before the
  // channels whose modules it should supply; OneChannelTest declares it ahead of its harness for
  // that reason, which also removes it last.
  explicit ScopedAudioCodingFactory(const voe::AudioCodingFactory& factory) {
    voe::SetAudioCodingFactoryForTesting(&factory);
  }
  // Sets null rather than the factory that was there before, so the lifetimes of two of these must
  // not overlap.
  ~ScopedAudioCodingFactory() { voe::SetAudioCodingFactoryForTesting(nullptr); }
  // A copy would take the factory away when it ended, while the first object still lived.
  ScopedAudioCodingFactory(const ScopedAudioCodingFactory&) = delete;
  ScopedAudioCodingFactory& operator=(const ScopedAudioCodingFactory&) = delete;
};

}  // namespace voe_test
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_TESTING_FAKE_AUDIO_CODING_MODULE_H_
