// The playout path of the engine: owns the conference mixer, in which every
// playing channel and every locally played file takes part, and turns each
// 10 ms mix into what the speakers get: local DTMF tones, panning, the far
// end reference for the echo canceller, an external hook, the speech level,
// an optional recording, and the device's rate and channel count.
#ifndef MORVA_VOICE_ENGINE_OUTPUT_MIXER_H_
#define MORVA_VOICE_ENGINE_OUTPUT_MIXER_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "morva/audio_processing/audio_frame.h"
#include "morva/audio_processing/spl/resampler.h"
#include "morva/media_file/mediafiledefines.h"
#include "morva/rtp_rtcp/codecinst.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/voice_engine/audio_level.h"
#include "morva/voice_engine/conference_mixer_defines.h"
#include "morva/voice_engine/dtmf_inband.h"

namespace morva {

class AudioProcessing;
class ConferenceMixer;
class ExternalMediaProcess;
class FileRecorder;

namespace voe {

class Statistics;

class OutputMixer : public MixedStreamReceiver, public MixerStatusReceiver, public FileCallback {
 public:
  // 0 with a new mixer, or -1.
  static int32_t Create(OutputMixer*& mixer, int32_t instance_id);
  static void Destroy(OutputMixer*& mixer);

  int32_t SetEngineInformation(Statistics& engine_statistics);
  int32_t SetAudioProcessingModule(AudioProcessing* audio_processing_module);

  // One round of the conference mixer, which hands the mix back through
  // NewMixedAudio (render thread).
  int32_t RunMixer();
  int32_t SetMixabilityStatus(MixerParticipant& participant, bool mixable);
  int32_t SetAnonymousMixabilityStatus(MixerParticipant& participant, bool mixable);
  // DTMF, panning, far-end analysis, the hook and the level on the last mix.
  int DoOperationsOnCombinedSignal();
  // The last mix recorded (when asked) and converted to |sample_rate_hz| and
  // |num_channels| in |frame|; the converter's result.
  int GetMixedAudio(int sample_rate_hz, int num_channels, AudioFrame& frame);

  int PlayDtmfTone(uint8_t event_code, int length_ms, int attenuation_db);
  int StartPlayingDtmfTone(uint8_t event_code, int attenuation_db);
  int StopPlayingDtmfTone();

  int GetSpeechOutputLevel(uint32_t& level);
  int GetSpeechOutputLevelFullRange(uint32_t& level);
  int SetOutputVolumePan(float left, float right);
  int GetOutputVolumePan(float& left, float& right);

  int StartRecordingPlayout(const char* file_name, const CodecInst* codec_inst);
  int StartRecordingPlayout(OutStream* stream, const CodecInst* codec_inst);
  int StopRecordingPlayout();

  int RegisterExternalMediaProcessing(ExternalMediaProcess& process_object);
  int DeRegisterExternalMediaProcessing();

  // MixedStreamReceiver.
  void NewMixedAudio(int32_t id, const AudioFrame& general_audio_frame,
                     const AudioFrame** unique_audio_frames, uint32_t size) override;
  // MixerStatusReceiver.
  void MixedParticipants(int32_t id, const ParticipantStatistics* participant_statistics,
                         uint32_t size) override;
  void VADPositiveParticipants(int32_t id, const ParticipantStatistics* participant_statistics,
                               uint32_t size) override;
  void MixedAudioLevel(int32_t id, uint32_t level) override;
  // FileCallback.
  void PlayNotification(int32_t id, uint32_t duration_ms) override;
  void RecordNotification(int32_t id, uint32_t duration_ms) override;
  void PlayFileEnded(int32_t id) override;
  void RecordFileEnded(int32_t id) override;

  // The last mix, for the engine's tests and tools.
  const AudioFrame& mixed_frame() const { return audio_frame_; }

 private:
  explicit OutputMixer(int32_t instance_id);
  ~OutputMixer() override;

  int InsertInbandDtmfTone();
  int APMAnalyzeReverseStream();
  int StartRecordingPlayoutTo(const char* file_name, OutStream* stream,
                              const CodecInst* codec_inst);

  Statistics* engine_statistics_ = nullptr;
  AudioProcessing* audio_processing_module_ = nullptr;

  std::unique_ptr<CriticalSectionWrapper> callback_lock_;
  std::unique_ptr<CriticalSectionWrapper> file_lock_;

  std::unique_ptr<ConferenceMixer> mixer_module_;
  AudioFrame audio_frame_;
  Resampler resampler_;
  Resampler ap_resampler_;
  AudioLevel audio_level_;
  DtmfInband dtmf_generator_;
  const int32_t instance_id_;
  ExternalMediaProcess* external_media_callback_ptr_ = nullptr;
  bool external_media_ = false;
  std::atomic<float> pan_left_{1.0f};
  std::atomic<float> pan_right_{1.0f};
  int mixing_frequency_hz_ = 8000;
  FileRecorder* output_file_recorder_ptr_ = nullptr;
  std::atomic<bool> output_file_recording_{false};
};

}  // namespace voe
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_OUTPUT_MIXER_H_
