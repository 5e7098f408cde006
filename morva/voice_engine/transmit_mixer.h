// The capture path of the engine: turns each 10 ms block of the microphone
// into one capture frame for every sending channel. On the way the block is
// made mono unless a sending codec is stereo, resampled to the highest rate
// a sending codec needs, run through the audio processing module (with the
// device delay, the clock drift and the analog microphone level), swapped
// left for right on request, watched for typing noise, muted, measured,
// mixed with or replaced by a file played as microphone, recorded to a file
// and offered to an external hook. The typing and saturation warnings reach
// the engine observer once a second from the process thread.
//
// Threads: the capture thread runs PrepareDemux, DemuxAndMix and
// EncodeAndSend; API threads start and stop files and change settings; the
// process thread runs OnPeriodicProcess. The file lock guards the file
// objects and their flags, the callback lock the observer and the hook.
#ifndef MORVA_VOICE_ENGINE_TRANSMIT_MIXER_H_
#define MORVA_VOICE_ENGINE_TRANSMIT_MIXER_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "morva/audio_processing/audio_frame.h"
#include "morva/audio_processing/spl/resampler.h"
#include "morva/media_file/mediafiledefines.h"
#include "morva/rtp_rtcp/codecinst.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/tracecallback.h"
#include "morva/voice_engine/audio_level.h"
#include "morva/voice_engine/monitor_module.h"

namespace morva {

class AudioProcessing;
class ExternalMediaProcess;
class FilePlayer;
class FileRecorder;
class ProcessThread;
class VoiceEngineObserver;

namespace voe {

class ChannelManager;
class Statistics;

class TransmitMixer : public MonitorObserver, public FileCallback {
 public:
  // The samples a file delivers for 10 ms at most (32 kHz mono, with room).
  static constexpr int kFileBufferSamples = 640;

  // 0 with a new mixer, or -1.
  static int32_t Create(TransmitMixer*& mixer, int32_t instance_id);
  static void Destroy(TransmitMixer*& mixer);

  int32_t SetEngineInformation(ProcessThread& process_thread, Statistics& engine_statistics,
                               ChannelManager& channel_manager);
  int32_t SetAudioProcessingModule(AudioProcessing* audio_processing_module);
  AudioProcessing* audio_processing_module() const { return audio_processing_module_; }

  // Capture thread: one device block of |samples_per_channel| frames.
  int32_t PrepareDemux(const void* audio_samples, uint32_t samples_per_channel, uint8_t channels,
                       uint32_t samples_per_sec, uint16_t total_delay_ms, int32_t clock_drift,
                       uint16_t current_mic_level);
  int32_t DemuxAndMix();
  int32_t EncodeAndSend();

  // The analog level the gain control chose for the last frame.
  uint32_t CaptureLevel() const { return capture_level_; }
  bool IsRecordingMic();
  // Clears the speech level meter.
  int32_t StopSend();

  int32_t SetMute(bool enable);
  bool Mute() const { return mute_; }
  // Mutes the next frames that |length_ms| covers.
  int32_t UpdateMuteMicrophoneTime(uint32_t length_ms);

  // The microphone's speech level: 0..9 and 0..32767.
  int8_t AudioLevel() const { return audio_level_.Level(); }
  int16_t AudioLevelFullRange() const { return audio_level_.LevelFullRange(); }

  int32_t TimeSinceLastTyping(int& seconds);
  // A 0 keeps that setting.
  int32_t SetTypingDetectionParameters(int time_window, int cost_per_typing,
                                       int reporting_threshold, int penalty_decay,
                                       int type_event_delay);

  void EnableStereoChannelSwapping(bool enable) { swap_stereo_channels_ = enable; }
  bool IsStereoChannelSwappingEnabled() const { return swap_stereo_channels_; }
  int32_t SetMixWithMicrophone(bool mix);

  // A file in place of (or, with mixing on, beside) the microphone.
  int32_t StartPlayingFileAsMicrophone(const char* file_name_utf8, bool loop, FileFormat format,
                                       int start_position, float volume_scaling, int stop_position,
                                       const CodecInst* codec_inst);
  int32_t StartPlayingFileAsMicrophone(InStream* stream, FileFormat format, int start_position,
                                       float volume_scaling, int stop_position,
                                       const CodecInst* codec_inst);
  int32_t StopPlayingFileAsMicrophone();
  int IsPlayingFileAsMicrophone() const;
  int32_t ScaleFileAsMicrophonePlayout(float scale);

  int32_t StartRecordingMicrophone(const char* file_name, const CodecInst* codec_inst);
  int32_t StartRecordingMicrophone(OutStream* stream, const CodecInst* codec_inst);
  int32_t StopRecordingMicrophone();

  int32_t RegisterExternalMediaProcessing(ExternalMediaProcess& process_object);
  int32_t DeRegisterExternalMediaProcessing();

  // One observer at a time: -1 with 8088 when one is set.
  int32_t RegisterVoiceEngineObserver(VoiceEngineObserver& observer);
  // The process thread calls it no more once this returns.
  int32_t DeRegisterVoiceEngineObserver();

  // The capture frame of the last block, for the engine's tests and tools.
  const AudioFrame& capture_frame() const { return audio_frame_; }
  int mixing_frequency() const { return mixing_frequency_; }

  // MonitorObserver (process thread).
  void OnPeriodicProcess() override;
  // FileCallback.
  void PlayNotification(int32_t id, uint32_t duration_ms) override;
  void RecordNotification(int32_t id, uint32_t duration_ms) override;
  void PlayFileEnded(int32_t id) override;
  void RecordFileEnded(int32_t id) override;

 private:
  explicit TransmitMixer(int32_t instance_id);
  ~TransmitMixer() override;

  int32_t GenerateAudioFrame(const int16_t* audio, uint32_t samples_per_channel, int channels,
                             uint32_t samples_per_sec);
  int32_t APMProcessStream(uint16_t total_delay_ms, int32_t clock_drift,
                           uint16_t current_mic_level);
  int32_t TypingDetection();
  int32_t MixOrReplaceAudioWithFile(int mixing_frequency);
  int32_t RecordAudioToFile();
  int32_t StartPlayingFileAsMicrophoneOf(const char* file_name_utf8, bool loop, InStream* stream,
                                         FileFormat format, int start_position,
                                         float volume_scaling, int stop_position,
                                         const CodecInst* codec_inst);
  int32_t StartRecordingMicrophoneTo(const char* file_name, OutStream* stream,
                                     const CodecInst* codec_inst);
  void SetLastError(int32_t error, TraceLevel level, const char* message) const;
  int32_t Id() const;

  Statistics* engine_statistics_ = nullptr;
  ChannelManager* channel_manager_ = nullptr;
  ProcessThread* process_thread_ = nullptr;
  AudioProcessing* audio_processing_module_ = nullptr;
  VoiceEngineObserver* voice_engine_observer_ = nullptr;

  MonitorModule monitor_module_;
  AudioFrame audio_frame_;
  Resampler audio_resampler_;
  // The mono form of a stereo block and the file's 10 ms: members, so the
  // capture thread allocates nothing.
  int16_t mono_buffer_[AudioFrame::kMaxAudioFrameSizeSamples / 2] = {};
  int16_t file_buffer_[kFileBufferSamples] = {};

  FilePlayer* file_player_ = nullptr;
  FileRecorder* file_recorder_ = nullptr;
  FileRecorder* file_call_recorder_ = nullptr;
  const uint32_t file_player_id_;
  const uint32_t file_recorder_id_;
  const uint32_t file_call_recorder_id_;
  std::atomic<bool> file_playing_{false};
  std::atomic<bool> file_recording_{false};
  std::atomic<bool> file_call_recording_{false};

  voe::AudioLevel audio_level_;
  std::unique_ptr<CriticalSectionWrapper> file_crit_sect_;
  std::unique_ptr<CriticalSectionWrapper> callback_crit_sect_;

  // Typing detection, in 10 ms frames.
  int32_t time_active_ = 0;
  int32_t time_since_last_typing_ = 0;
  int32_t penalty_counter_ = 0;
  std::atomic<int32_t> typing_noise_warning_{0};
  std::atomic<int32_t> time_window_{10};
  std::atomic<int32_t> cost_per_typing_{100};
  std::atomic<int32_t> reporting_threshold_{300};
  std::atomic<int32_t> penalty_decay_{1};
  std::atomic<int32_t> type_event_delay_{2};

  std::atomic<int32_t> saturation_warning_{0};
  const int32_t instance_id_;
  std::atomic<bool> mix_file_with_microphone_{false};
  std::atomic<uint32_t> capture_level_{0};
  bool external_media_ = false;
  ExternalMediaProcess* external_media_callback_ptr_ = nullptr;
  std::atomic<bool> mute_{false};
  std::atomic<int32_t> remain_mute_mic_time_ms_{0};
  int mixing_frequency_ = 8000;
  bool stereo_codec_ = false;
  std::atomic<bool> swap_stereo_channels_{false};
};

}  // namespace voe
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_TRANSMIT_MIXER_H_
