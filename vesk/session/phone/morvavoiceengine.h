// The audio half of the media engine over the voice engine: codecs with
// payload ids and preferences, audio options, devices, volume, the local
// monitor, engine traces in the log, sound clips and voice processors. It
// owns two voice engines: the main one that carries every call's audio and
// one that only plays sound clips.
#ifndef VESK_SESSION_PHONE_MORVAVOICEENGINE_H_
#define VESK_SESSION_PHONE_MORVAVOICEENGINE_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "morva/voice_engine/voe_audio_processing.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voe_external_media.h"
#include "vesk/base/criticalsection.h"
#include "vesk/base/logging.h"
#include "vesk/base/signals.h"
#include "vesk/session/phone/codec.h"
#include "vesk/session/phone/mediachannel.h"
#include "vesk/session/phone/mediaengine.h"
#include "vesk/session/phone/voewrapper.h"
#include "vesk/session/phone/voiceprocessor.h"

namespace morva {
struct CodecInst;
}

namespace phone {

class MorvaMonitorStream;
class MorvaSoundclipMedia;
class MorvaVoiceMediaChannel;

// "name(arg, arg)": the engine call in failure lines.
template <class... Args>
std::string MorvaCallText(const char* name, const Args&... args) {
  std::ostringstream os;
  os << name << "(";
  const char* separator = "";
  ((os << separator << args, separator = ", "), ...);
  (void)separator;
  os << ")";
  return os.str();
}

// Logs "|call| failed, err=" and |error| at warning.
void LogMorvaCallFailure(const std::string& call, int error);

// "name/clock/channels (id)" and the same of an engine codec.
std::string MorvaCodecText(const AudioCodec& codec);
std::string MorvaCodecText(const morva::CodecInst& codec);

// The media layer's error of an engine error code.
VoiceMediaChannel::Error MorvaErrorToChannelError(int error);

class MorvaVoiceEngine : public morva::VoiceEngineObserver,
                         public morva::ExternalMediaProcess {
 public:
  MorvaVoiceEngine();
  // Over the given main and sound-clip engines.
  MorvaVoiceEngine(std::unique_ptr<VoEWrapper> voe, std::unique_ptr<VoEWrapper> voe_sc);
  ~MorvaVoiceEngine() override;
  MorvaVoiceEngine(const MorvaVoiceEngine&) = delete;
  MorvaVoiceEngine& operator=(const MorvaVoiceEngine&) = delete;

  // Media engine operations.
  bool Init();
  void Terminate();
  int GetCapabilities();
  VoiceMediaChannel* CreateChannel();
  SoundclipMedia* CreateSoundclip();
  bool SetAudioOptions(int flags);
  bool SetDelayOffset(int offset_ms);
  bool SetDevices(const Device* in, const Device* out);
  bool GetOutputVolume(int* level);
  bool SetOutputVolume(int level);
  int GetInputLevel();
  bool SetLocalMonitor(bool enable);
  const std::vector<AudioCodec>& audio_codecs() const { return codecs_; }
  void SetLogging(int min_severity, const char* filter);
  bool RegisterProcessor(uint32_t ssrc, VoiceProcessor* processor,
                         MediaProcessorDirection direction);
  bool UnregisterProcessor(uint32_t ssrc, VoiceProcessor* processor,
                           MediaProcessorDirection direction);

  // For the channels, clips and the video adapter.
  VoEWrapper* voe() { return voe_.get(); }
  VoEWrapper* voe_sc() { return voe_sc_.get(); }
  bool FindMorvaCodec(const AudioCodec& codec, morva::CodecInst* out);
  bool SetOptionOverrides(const AudioOptions& overrides);
  bool ClearOptionOverrides();
  int CreateMediaVoiceChannel();
  void RegisterChannel(MorvaVoiceMediaChannel* channel);
  void UnregisterChannel(MorvaVoiceMediaChannel* channel);
  void RegisterSoundclip(MorvaSoundclipMedia* clip);
  void UnregisterSoundclip(MorvaSoundclipMedia* clip);
  static bool ShouldIgnoreTrace(const std::string& text);
  // The engine's trace filter for a log level.
  static uint32_t TraceFilterForLevel(int log_level);
  // Logs each non-empty line of |text| at |severity|.
  static void LogMultiline(const std::string& text, int severity);

  // The engine's observer: a runtime error or warning of a channel.
  void CallbackOnError(int channel, int error_code) override;
  // The engine's 10 ms blocks for the voice processors.
  void Process(int channel, morva::ProcessingTypes type, int16_t audio10ms[], int length,
               int sampling_frequency, bool stereo) override;

  // Looks the engine channel of (ssrc, direction) up among the channels.
  bool FindChannelFromSsrc(uint32_t ssrc, MediaProcessorDirection direction, int* channel);

  int log_level() const { return log_level_.load(); }
  const AudioOptions& options() const { return options_; }
  const AudioOptions& option_overrides() const { return option_overrides_; }
  bool initialised() const { return initialised_; }
  size_t soundclip_count() const { return soundclips_.size(); }
  bool echo_dump_running() const { return echo_dump_running_; }

 private:
  // The processors of one engine channel and processing type. They are kept
  // per channel, where one signal per direction could serve them all: only
  // the first processor's channel would then be registered with the engine,
  // and a processor of another stream would see the first stream's audio in
  // place of its own.
  struct ProcessorSlot {
    uint32_t ssrc = 0;
    sig::signal3<uint32_t, MediaProcessorDirection, AudioFrame*, sig::multi_threaded_global> signal;
  };
  using ProcessorMap = std::map<int, std::unique_ptr<ProcessorSlot>>;

  void ApplyLogging(const std::string& filter);
  bool InitInternal();
  void BuildCodecList();
  bool SetOptions(const AudioOptions& options);
  bool ApplyOptions(const AudioOptions& options);
  bool AdjustAgcLevel(int delta);
  bool SetConferenceMode(bool enable);
  bool FindMorvaAudioDeviceId(bool is_input, const std::string& name, int dev_id, int* index);
  bool ChangeLocalMonitor(bool enable);
  bool PauseLocalMonitor();
  bool ResumeLocalMonitor();
  bool FindChannelAndSsrc(int channel_num, MorvaVoiceMediaChannel** channel, uint32_t* ssrc);
  bool UnregisterProcessorChannel(MediaProcessorDirection channel_direction, uint32_t ssrc,
                                  VoiceProcessor* processor, MediaProcessorDirection direction);

  std::unique_ptr<VoEWrapper> voe_;
  std::unique_ptr<VoEWrapper> voe_sc_;
  std::unique_ptr<VoETraceWrapper> tracing_;
  std::atomic<int> log_level_{vesk_base::LS_WARNING};
  std::string log_filter_;
  bool echo_dump_running_ = false;
  std::vector<AudioCodec> codecs_;
  bool desired_local_monitor_ = false;
  std::unique_ptr<MorvaMonitorStream> monitor_stream_;
  std::vector<MorvaSoundclipMedia*> soundclips_;
  std::vector<MorvaVoiceMediaChannel*> channels_;
  vesk_base::CriticalSection channels_cs_;
  morva::AgcConfig default_agc_config_;
  bool initialised_ = false;
  AudioOptions options_;
  AudioOptions option_overrides_;
  // Guards the processor maps; blocks are delivered under it.
  vesk_base::CriticalSection signal_media_critical_;
  // Received audio (playback per channel) and captured audio (recording per
  // channel), by engine channel.
  ProcessorMap rx_processors_;
  ProcessorMap tx_processors_;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_MORVAVOICEENGINE_H_
