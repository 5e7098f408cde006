/*
 * Turns the capture device's blocks into processed frames and hands them to the sending channels.
 * PrepareDemux builds audio_frame_ from a block, processes, mutes and meters it, then mixes in a
 * file, records it and shows it to the external media hook. DemuxAndMix passes that frame to the
 * channels and EncodeAndSend has them send it, so the calls must come in this order for a block.
 * file_crit_sect_ guards the file player and recorder objects, callback_crit_sect_ the observer
 * and the hook. Warnings found while capturing are flagged there and reach the observer later,
 * through OnPeriodicProcess.
 */
#include "morva/voice_engine/transmit_mixer.h"

#include <algorithm>
#include <new>

#include "morva/audio_processing/audio_processing.h"
#include "morva/media_file/fileplayer.h"
#include "morva/media_file/filerecorder.h"
#include "morva/system/eventwrapper.h"
#include "morva/system/processthread.h"
#include "morva/system/trace.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/channel_manager.h"
#include "morva/voice_engine/file_objects.h"
#include "morva/voice_engine/module_factories.h"
#include "morva/voice_engine/scoped_channel.h"
#include "morva/voice_engine/statistics.h"
#include "morva/voice_engine/utility/audio_frame_operations.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voe_external_media.h"
#include "morva/voice_engine/voice_engine_defines.h"

namespace morva {
namespace voe {

// The allocation does not throw: when memory runs out, mixer is null and the result is -1. On
// success the caller owns the mixer and gives it back through Destroy.
int32_t TransmitMixer::Create(TransmitMixer*& mixer, int32_t instance_id) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(instance_id, -1),
             "TransmitMixer::Create(instanceId=%d)", instance_id);
  mixer = new (std::nothrow) TransmitMixer(instance_id);
  if (mixer == nullptr) {
    Trace::Add(kTraceMemory, kTraceVoice, VoEId(instance_id, -1),
               "TransmitMixer::Create() unable to allocate memoryfor mixer");
    return -1;
  }
  return 0;
}

// Takes the pointer by reference so that the caller's own copy is cleared too. A null mixer is
// fine, since deleting null does nothing.
void TransmitMixer::Destroy(TransmitMixer*& mixer) {
  delete mixer;
  mixer = nullptr;
}

// The file ids are fixed offsets from the instance id: instance 0 gets 1024, 1025 and 1026.
// RecordFileEnded compares against the last two to tell which recorder has finished.
TransmitMixer::TransmitMixer(int32_t instance_id)
    : file_player_id_(static_cast<uint32_t>(instance_id) + 1024),
      file_recorder_id_(static_cast<uint32_t>(instance_id) + 1025),
      file_call_recorder_id_(static_cast<uint32_t>(instance_id) + 1026),
      file_crit_sect_(CriticalSectionWrapper::CreateCriticalSection()),
      callback_crit_sect_(CriticalSectionWrapper::CreateCriticalSection()),
      instance_id_(instance_id) {
  Trace::Add(kTraceMemory, kTraceVoice, Id(), "TransmitMixer::TransmitMixer() - ctor");
}

// The periodic callback is unhooked before anything else goes, so that OnPeriodicProcess is not
// called on a mixer that is partly torn down. The file lock is taken last and is released at the
// end of the body, before the members, the lock among them, are destroyed.
TransmitMixer::~TransmitMixer() {
  Trace::Add(kTraceMemory, kTraceVoice, Id(), "TransmitMixer::~TransmitMixer() - dtor");
  monitor_module_.DeRegisterObserver();
  // Null when SetEngineInformation was never called; there is then no thread to leave.
  if (process_thread_ != nullptr) process_thread_->DeRegisterModule(&monitor_module_);
  if (external_media_) DeRegisterExternalMediaProcessing();
  CriticalSectionScoped cs(file_crit_sect_.get());
  StopAndDestroyFileRecorder(file_recorder_);
  StopAndDestroyFileRecorder(file_call_recorder_);
  StopAndDestroyFilePlayer(file_player_);
}

// The -1 stands in the channel's place: these traces concern the whole instance, not one channel.
int32_t TransmitMixer::Id() const { return VoEId(instance_id_, -1); }

// Until SetEngineInformation has supplied the statistics there is nowhere to store a last error,
// so the message goes to the trace instead.
void TransmitMixer::SetLastError(int32_t error, TraceLevel level, const char* message) const {
  if (engine_statistics_ != nullptr) {
    engine_statistics_->SetLastError(error, level, message);
  } else {
    Trace::Add(level, kTraceVoice, Id(), "%s (error=%d)", message, error);
  }
}

// Keeps the addresses of its arguments and owns none of them. The process thread must outlive the
// mixer, because the destructor still deregisters from it.
int32_t TransmitMixer::SetEngineInformation(ProcessThread& process_thread,
                                            Statistics& engine_statistics,
                                            ChannelManager& channel_manager) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "TransmitMixer::SetEngineInformation()");
  process_thread_ = &process_thread;
  engine_statistics_ = &engine_statistics;
  channel_manager_ = &channel_manager;
  // A failed registration is traced but not returned. The mixer then does not become the monitor's
  // observer, so flagged warnings are not delivered through it.
  if (process_thread_->RegisterModule(&monitor_module_) == -1) {
    Trace::Add(kTraceWarning, kTraceVoice, Id(),
               "TransmitMixer::SetEngineInformation() failed toregister the monitor module");
  } else {
    monitor_module_.RegisterObserver(*this);
  }
  return 0;
}

// The module stays the caller's; the mixer does not delete it. Null is allowed and makes
// APMProcessStream leave the frames unprocessed.
int32_t TransmitMixer::SetAudioProcessingModule(AudioProcessing* audio_processing_module) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
             "TransmitMixer::SetAudioProcessingModule(audioProcessingModule=%p)",
             static_cast<void*>(audio_processing_module));
  audio_processing_module_ = audio_processing_module;
  return 0;
}

// The capture thread's three steps.

int32_t TransmitMixer::PrepareDemux(const void* audio_samples, uint32_t samples_per_channel,
                                    uint8_t channels, uint32_t samples_per_sec,
                                    uint16_t total_delay_ms, int32_t clock_drift,
                                    uint16_t current_mic_level) {
  // The one failure passed on to the caller is a block that GenerateAudioFrame cannot turn into a
  // frame. Trouble in processing, file mixing or recording is traced by those methods, and the
  // frame still goes on to the channels.
  Trace::Add(kTraceStream, kTraceVoice, Id(),
             "TransmitMixer::PrepareDemux(nSamples=%u, nChannels=%u,samplesPerSec=%u, "
             "totalDelayMS=%u, clockDrift=%u,currentMicLevel=%u)",
             samples_per_channel, channels, samples_per_sec, total_delay_ms, clock_drift,
             current_mic_level);
  // The highest rate any sending codec needs, and whether one is stereo.
  int mixing_frequency = 8000;
  bool stereo_codec = false;
  // Without a channel manager the defaults stand: 8000 Hz and no stereo.
  if (channel_manager_ != nullptr) {
    ScopedChannel sc(*channel_manager_);
    void* iterator = nullptr;
    for (Channel* channel = sc.GetFirstChannel(iterator); channel != nullptr;
         channel = sc.GetNextChannel(iterator)) {
      // Idle channels must not raise the rate or force stereo for the others.
      if (!channel->Sending()) continue;
      CodecInst codec;
      if (channel->GetSendCodec(codec) != 0) continue;
      // With one sender at 8000 Hz and another at 16000 Hz the frame is made at 16000 Hz; with no
      // sender it stays at 8000 Hz.
      mixing_frequency = std::max(mixing_frequency, codec.plfreq);
      if (codec.channels == 2) stereo_codec = true;
    }
  }
  // Both must be set before GenerateAudioFrame, which takes its output rate and its stereo
  // decision from them. DemuxAndMix later passes the same rate to the channels.
  mixing_frequency_ = mixing_frequency;
  stereo_codec_ = stereo_codec;

  if (GenerateAudioFrame(static_cast<const int16_t*>(audio_samples), samples_per_channel, channels,
                         samples_per_sec) == -1) {
    return -1;
  }
  // The result is not checked: a frame the processing could not handle is still sent.
  APMProcessStream(total_delay_ms, clock_drift, current_mic_level);
  // Without a stereo codec GenerateAudioFrame has already made the frame mono, so there are no
  // sides to swap.
  if (swap_stereo_channels_ && stereo_codec_) {
    AudioFrameOperations::SwapStereoChannels(audio_frame_);
  }
  // Must follow APMProcessStream: GenerateAudioFrame has set the voice activity to unknown, and
  // detection does nothing unless processing has since filled it in.
  TypingDetection();
  // The time left is counted down by 10 ms a frame, and a remainder still mutes a whole frame: 25
  // goes to 15, 5 and 0, which mutes three frames.
  if (remain_mute_mic_time_ms_ > 0) {
    AudioFrameOperations::Mute(audio_frame_);
    remain_mute_mic_time_ms_ = std::max(0, remain_mute_mic_time_ms_ - 10);
  }
  // Muting comes after the audio processing, which therefore still sees the real microphone
  // signal, and before the file is mixed in, so a file played as microphone is heard even while
  // muted.
  if (mute_) AudioFrameOperations::Mute(audio_frame_);
  // Measured after muting and before the file: a muted microphone shows as silence, and the file
  // does not move the meter.
  audio_level_.ComputeLevel(audio_frame_);
  if (file_playing_) MixOrReplaceAudioWithFile(mixing_frequency_);
  // Follows the file mix, so the recording holds what the file added or replaced.
  if (file_recording_) RecordAudioToFile();
  {
    // Held across the hook's call, so that DeRegisterExternalMediaProcessing on another thread
    // waits until the call has returned.
    CriticalSectionScoped cs(callback_crit_sect_.get());
    if (external_media_ && external_media_callback_ptr_ != nullptr) {
      // The hook is passed the frame's own buffer, not a copy, after the recorder has taken its
      // samples. Channel -1 says that the audio belongs to no single channel.
      external_media_callback_ptr_->Process(
          -1, kRecordingAllChannelsMixed, audio_frame_.data_, audio_frame_.samples_per_channel_,
          audio_frame_.sample_rate_hz_, audio_frame_.num_channels_ == 2);
    }
  }
  return 0;
}

// Writes the block into audio_frame_ at mixing_frequency_, as mono unless both the device and a
// sending codec are stereo. For example, 480 samples per channel of 48000 Hz stereo, with one mono
// sender at 8000 Hz, become 480 mono samples and then 80. On -1 the frame must not be used, as its
// fields may still describe the block before.
int32_t TransmitMixer::GenerateAudioFrame(const int16_t* audio, uint32_t samples_per_channel,
                                          int channels, uint32_t samples_per_sec) {
  // A device block is bounded before it sizes anything: null samples, a
  // channel count other than 1 or 2, or more samples than a frame holds
  // would be read through a null pointer or copied past the frame's end.
  if (audio == nullptr || (channels != 1 && channels != 2) ||
      samples_per_channel * static_cast<uint32_t>(channels) >
          static_cast<uint32_t>(AudioFrame::kMaxAudioFrameSizeSamples)) {
    Trace::Add(kTraceError, kTraceVoice, Id(),
               "TransmitMixer::GenerateAudioFrame() invalid block (%u samples, %d channels)",
               samples_per_channel, channels);
    return -1;
  }
  // Done before resampling, so that the resampler works on one channel instead of two.
  if (channels == 2 && !stereo_codec_) {
    // No sending codec takes stereo: the block goes on as mono.
    AudioFrameOperations::StereoToMono(audio, static_cast<int>(samples_per_channel), mono_buffer_);
    // From here on audio and channels describe the mono copy; the device's own block is left
    // unchanged.
    audio = mono_buffer_;
    channels = 1;
  }
  // Chosen after the mix down, so that it matches the samples really pushed.
  const int type = channels == 1 ? Resampler::kSynchronousMono : Resampler::kSynchronousStereo;
  if (audio_resampler_.ResetIfNeeded(static_cast<int>(samples_per_sec), mixing_frequency_, type) !=
      0) {
    Trace::Add(kTraceError, kTraceVoice, Id(),
               "TransmitMixer::GenerateAudioFrame() unable to resample");
    return -1;
  }
  int out_length = 0;
  // Lengths here count the samples of both channels together, going in and coming out. That is why
  // the frame's length is divided by channels below: 160 samples out in stereo are 80 per channel.
  if (audio_resampler_.Push(audio, static_cast<int>(samples_per_channel) * channels,
                            audio_frame_.data_, AudioFrame::kMaxAudioFrameSizeSamples,
                            out_length) == -1) {
    Trace::Add(kTraceError, kTraceVoice, Id(),
               "TransmitMixer::GenerateAudioFrame() resampling failed");
    return -1;
  }
  audio_frame_.id_ = instance_id_;
  audio_frame_.num_channels_ = channels;
  audio_frame_.timestamp_ = 0xFFFFFFFFu;
  audio_frame_.sample_rate_hz_ = mixing_frequency_;
  audio_frame_.speech_type_ = AudioFrame::kNormalSpeech;
  // audio_frame_ is reused for every block, so the voice activity and energy of the previous one
  // have to be cleared, or they would pass for this one's.
  audio_frame_.vad_activity_ = AudioFrame::kVadUnknown;
  audio_frame_.energy_ = AudioFrame::kEnergyNotComputed;
  audio_frame_.samples_per_channel_ = out_length / channels;
  return 0;
}

// Passes the block's delay, microphone level and drift to the module, then processes the frame in
// place. A setting that fails is traced and the rest still runs, so the result is 0 in every case.
int32_t TransmitMixer::APMProcessStream(uint16_t total_delay_ms, int32_t clock_drift,
                                        uint16_t current_mic_level) {
  AudioProcessing* apm = audio_processing_module_;
  if (apm == nullptr) return 0;
  // The module is reconfigured just when the frame's format differs from its own, for instance
  // after a stereo sender has started or stopped.
  if (audio_frame_.num_channels_ != apm->num_input_channels() &&
      apm->set_num_channels(audio_frame_.num_channels_, audio_frame_.num_channels_) != 0) {
    Trace::Add(kTraceWarning, kTraceVoice, Id(),
               "AudioProcessing::set_num_channels(%d, %d) => error", audio_frame_.num_channels_,
               apm->num_output_channels());
  }
  if (audio_frame_.sample_rate_hz_ != apm->sample_rate_hz() &&
      apm->set_sample_rate_hz(audio_frame_.sample_rate_hz_) != 0) {
    Trace::Add(kTraceWarning, kTraceVoice, Id(), "AudioProcessing::set_sample_rate_hz(%u) => error",
               audio_frame_.sample_rate_hz_);
  }
  // Delay, level and drift describe this one block, so they have to be set before ProcessStream
  // runs on it.
  if (apm->set_stream_delay_ms(total_delay_ms) != 0) {
    Trace::Add(kTraceWarning, kTraceVoice, Id(),
               "AudioProcessing::set_stream_delay_ms(%u) => error", total_delay_ms);
  }
  if (apm->gain_control()->set_stream_analog_level(current_mic_level) != 0) {
    Trace::Add(kTraceWarning, kTraceVoice, Id(),
               "AudioProcessing::set_stream_analog_level(%u) => error", current_mic_level);
  }
  // The drift is passed on only while the echo canceller compensates for it.
  if (apm->echo_cancellation()->is_drift_compensation_enabled() &&
      apm->echo_cancellation()->set_stream_drift_samples(clock_drift) != 0) {
    Trace::Add(kTraceWarning, kTraceVoice, Id(),
               "AudioProcessing::set_stream_drift_samples(%u) => error", clock_drift);
  }
  if (apm->ProcessStream(&audio_frame_) != 0) {
    Trace::Add(kTraceWarning, kTraceVoice, Id(), "AudioProcessing::ProcessStream() => error");
  }
  // Read after ProcessStream, when the gain control has seen this frame; the level may differ from
  // current_mic_level.
  capture_level_ = static_cast<uint16_t>(apm->gain_control()->stream_analog_level());
  // The warning is only flagged here, so the observer's code does not run inside the capture step.
  if (apm->gain_control()->stream_is_saturated()) {
    // The previous warning has not been delivered yet. Both become one callback, since the flag
    // holds no count.
    if (saturation_warning_ == 1) {
      Trace::Add(kTraceWarning, kTraceVoice, Id(),
                 "TransmitMixer::APMProcessStream() pending saturation warning exists");
    }
    saturation_warning_ = 1;
    Trace::Add(kTraceWarning, kTraceVoice, Id(),
               "TransmitMixer::APMProcessStream() VE_SATURATION_WARNING message has been posted "
               "for callback");
  }
  return 0;
}

// Scores key presses that fall together with newly begun sound. With a cost of 100, a threshold of
// 300 and a decay of 1, scoring frames in a row leave 99, 198 and 297; the fourth reaches 397 and
// raises the warning. Time is counted in frames of 10 ms.
int32_t TransmitMixer::TypingDetection() {
  // Without a voice decision the frame is skipped whole: the counters and the penalty stay as they
  // are.
  if (audio_frame_.vad_activity_ == AudioFrame::kVadUnknown) return 0;
  const int key_pressed = EventWrapper::KeyPressed();
  const bool active = audio_frame_.vad_activity_ == AudioFrame::kVadActive;
  // Length of the current run of active frames: the first counts 1, and one inactive frame starts
  // it over.
  time_active_ = active ? time_active_ + 1 : 0;
  time_since_last_typing_ = key_pressed != 0 ? 0 : time_since_last_typing_ + 1;
  // A frame scores if a key was pressed fewer than type_event_delay_ frames ago and the sound has
  // been active for less than time_window_ frames. Sound that lasts longer, as speech does, stops
  // scoring even if keys are pressed.
  if (time_since_last_typing_ < type_event_delay_ && active && time_active_ < time_window_) {
    penalty_counter_ += cost_per_typing_;
    // Strictly above: a penalty equal to the threshold does not warn yet.
    if (penalty_counter_ > reporting_threshold_) {
      if (typing_noise_warning_ == 1) {
        Trace::Add(kTraceWarning, kTraceVoice, Id(),
                   "TransmitMixer::TypingDetection() pending noise-saturation warning exists");
      }
      typing_noise_warning_ = 1;
      Trace::Add(kTraceWarning, kTraceVoice, Id(),
                 "TransmitMixer::TypingDetection() VE_TYPING_NOISE_WARNING message has been "
                 "posted forcallback");
    }
  }
  // Applies to scoring frames as well, so typing has to add cost faster than it decays to reach
  // the threshold.
  if (penalty_counter_ > 0) penalty_counter_ -= penalty_decay_;
  return 0;
}

// Needs the channel manager from SetEngineInformation and the frame that PrepareDemux has just
// made. Every sending channel that is not on hold is given the same frame.
int32_t TransmitMixer::DemuxAndMix() {
  Trace::Add(kTraceStream, kTraceVoice, Id(), "TransmitMixer::DemuxAndMix()");
  ScopedChannel sc(*channel_manager_);
  void* iterator = nullptr;
  for (Channel* channel = sc.GetFirstChannel(iterator); channel != nullptr;
       channel = sc.GetNextChannel(iterator)) {
    // Checked before Sending(): a channel on hold gets no audio, but its local timestamp is
    // brought forward all the same, so the time on hold is not lost from it.
    if (channel->InputIsOnHold()) {
      channel->UpdateLocalTimeStamp();
    } else if (channel->Sending()) {
      // The channel must have the frame before it can prepare it for encoding.
      channel->Demultiplex(audio_frame_);
      channel->PrepareEncodeAndSend(mixing_frequency_);
    }
  }
  return 0;
}

// Second walk over the channels, after DemuxAndMix has given them their audio.
int32_t TransmitMixer::EncodeAndSend() {
  Trace::Add(kTraceStream, kTraceVoice, Id(), "TransmitMixer::EncodeAndSend()");
  ScopedChannel sc(*channel_manager_);
  void* iterator = nullptr;
  for (Channel* channel = sc.GetFirstChannel(iterator); channel != nullptr;
       channel = sc.GetNextChannel(iterator)) {
    // The same conditions as in DemuxAndMix, so that a channel that was passed over there does not
    // encode here.
    if (channel->Sending() && !channel->InputIsOnHold()) channel->EncodeAndSend();
  }
  return 0;
}

// Settings.

bool TransmitMixer::IsRecordingMic() {
  // The flag changes under this lock, so the answer does not fall in the middle of a start or stop
  // that is switching it.
  CriticalSectionScoped cs(file_crit_sect_.get());
  return file_recording_;
}

// Clears the meter, which would otherwise go on showing the level of the last frame captured.
int32_t TransmitMixer::StopSend() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "TransmitMixer::StopSend()");
  audio_level_.Clear();
  return 0;
}

// Independent of the timed mute: a frame is silenced if either applies, and turning this one off
// does not end the other.
int32_t TransmitMixer::SetMute(bool enable) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "TransmitMixer::SetMute(enable=%d)", enable);
  mute_ = enable;
  return 0;
}

int32_t TransmitMixer::UpdateMuteMicrophoneTime(uint32_t length_ms) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
             "TransmitMixer::UpdateMuteMicrophoneTime(lengthMs=%d)", length_ms);
  // Replaces the time left rather than adding to it, so 0 ends the mute. The limit keeps a huge
  // length from turning negative: 3000000000 becomes 2147483647, where a plain cast would give a
  // value that mutes nothing.
  remain_mute_mic_time_ms_ = static_cast<int32_t>(std::min<uint32_t>(length_ms, INT32_MAX));
  return 0;
}

// Rounds to the nearest second: 49 frames give 0, 50 give 1, 149 still give 1 and 150 give 2.
int32_t TransmitMixer::TimeSinceLastTyping(int& seconds) {
  // The count is of 10 ms frames.
  seconds = (time_since_last_typing_ + 50) / 100;
  return 0;
}

// A 0 leaves that setting as it is, so a caller can change one alone: (0, 0, 200, 0, 0) sets just
// the reporting threshold. It follows that no setting can be made 0 here. The time window and the
// event delay are in frames of 10 ms.
int32_t TransmitMixer::SetTypingDetectionParameters(int time_window, int cost_per_typing,
                                                    int reporting_threshold, int penalty_decay,
                                                    int type_event_delay) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
             "TransmitMixer::SetTypingDetectionParameters(timeWindow=%d, costPerTyping=%d, "
             "reportingThreshold=%d, penaltyDecay=%d, typeEventDelay=%d)",
             time_window, cost_per_typing, reporting_threshold, penalty_decay, type_event_delay);
  if (time_window != 0) time_window_ = time_window;
  if (cost_per_typing != 0) cost_per_typing_ = cost_per_typing;
  if (reporting_threshold != 0) reporting_threshold_ = reporting_threshold;
  if (penalty_decay != 0) penalty_decay_ = penalty_decay;
  if (type_event_delay != 0) type_event_delay_ = type_event_delay;
  return 0;
}

// True adds the file to the microphone's sound, false has the file take its place. It is read for
// each frame, so a change works while a file is playing.
int32_t TransmitMixer::SetMixWithMicrophone(bool mix) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "TransmitMixer::SetMixWithMicrophone(mix=%d)",
             mix);
  mix_file_with_microphone_ = mix;
  return 0;
}

// The file played as microphone.

int32_t TransmitMixer::StartPlayingFileAsMicrophone(const char* file_name_utf8, bool loop,
                                                    FileFormat format, int start_position,
                                                    float volume_scaling, int stop_position,
                                                    const CodecInst* codec_inst) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
             "TransmitMixer::StartPlayingFileAsMicrophone(fileNameUTF8[]=%s,loop=%d, format=%d, "
             "volumeScaling=%5.3f, startPosition=%d, stopPosition=%d)",
             file_name_utf8 != nullptr ? file_name_utf8 : "(null)", loop, format, volume_scaling,
             start_position, stop_position);
  // The null stream tells the shared method to open the file by name.
  return StartPlayingFileAsMicrophoneOf(file_name_utf8, loop, nullptr, format, start_position,
                                        volume_scaling, stop_position, codec_inst);
}

int32_t TransmitMixer::StartPlayingFileAsMicrophone(InStream* stream, FileFormat format,
                                                    int start_position, float volume_scaling,
                                                    int stop_position,
                                                    const CodecInst* codec_inst) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
             "TransmitMixer::StartPlayingFileAsMicrophone(format=%d, volumeScaling=%5.3f, "
             "startPosition=%d, stopPosition=%d)",
             format, volume_scaling, start_position, stop_position);
  // Has to be refused here: the shared method takes a null stream to mean a file name, and this
  // overload has none to give.
  if (stream == nullptr) {
    SetLastError(VE_FILE_OPERATION_FAILED, kTraceError,
                 "StartPlayingFileAsMicrophone() NULL as input stream");
    return -1;
  }
  return StartPlayingFileAsMicrophoneOf(nullptr, false, stream, format, start_position,
                                        volume_scaling, stop_position, codec_inst);
}

int32_t TransmitMixer::StartPlayingFileAsMicrophoneOf(const char* file_name_utf8, bool loop,
                                                      InStream* stream, FileFormat format,
                                                      int start_position, float volume_scaling,
                                                      int stop_position,
                                                      const CodecInst* codec_inst) {
  // The running file goes on and the new one is ignored. The result is 0, and only the last error
  // shows that nothing was started.
  if (file_playing_) {
    SetLastError(VE_ALREADY_PLAYING, kTraceWarning,
                 "StartPlayingFileAsMicrophone() is already playing");
    return 0;
  }
  CriticalSectionScoped cs(file_crit_sect_.get());
  // A player may still be here from a file that ran to its end, since PlayFileEnded clears the
  // flag but keeps the object.
  StopAndDestroyFilePlayer(file_player_);
  file_player_ = FileFunctions().create_player(file_player_id_, format);
  if (file_player_ == nullptr) {
    SetLastError(VE_BAD_ARGUMENT, stream != nullptr ? kTraceWarning : kTraceError,
                 "StartPlayingFileAsMicrophone() filePlayer format isnot correct");
    return -1;
  }
  const uint32_t start = static_cast<uint32_t>(start_position);
  const uint32_t stop = static_cast<uint32_t>(stop_position);
  const int32_t started =
      stream != nullptr
          ? file_player_->StartPlayingFile(*stream, start, volume_scaling, 0, stop, codec_inst)
          : file_player_->StartPlayingFile(file_name_utf8, loop, start, volume_scaling, 0, stop,
                                           codec_inst);
  // The player is destroyed again, so that a failed start leaves neither an idle player nor the
  // playing flag behind.
  if (started != 0) {
    SetLastError(VE_FILE_OPERATION_FAILED, kTraceError,
                 "StartPlayingFile() failed to start file playout");
    StopAndDestroyFilePlayer(file_player_);
    return -1;
  }
  file_player_->RegisterModuleFileCallback(this);
  // Set last, once the player has started: from now on PrepareDemux asks it for audio.
  file_playing_ = true;
  return 0;
}

int32_t TransmitMixer::StopPlayingFileAsMicrophone() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "TransmitMixer::StopPlayingFileAsMicrophone()");
  // Stopping when nothing plays is no failure: it returns 0 and leaves a warning as the last
  // error. This is also what a caller gets after the file has ended by itself.
  if (!file_playing_) {
    SetLastError(VE_WRONG_STATE, kTraceWarning, "StopPlayingFileAsMicrophone() isnot playing");
    return 0;
  }
  CriticalSectionScoped cs(file_crit_sect_.get());
  // If the player will not stop, both it and the flag are kept, so the state still says playing
  // and the call can be repeated.
  if (file_player_ != nullptr && file_player_->StopPlayingFile() != 0) {
    SetLastError(VE_STOP_PLAYOUT_FAILED, kTraceError,
                 "StopPlayingFile() couldnot stop playing file");
    return -1;
  }
  StopAndDestroyFilePlayer(file_player_);
  file_playing_ = false;
  return 0;
}

// Turns to 0 without a stop call when the file reaches its end, through PlayFileEnded.
int TransmitMixer::IsPlayingFileAsMicrophone() const {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "TransmitMixer::IsPlayingFileAsMicrophone()");
  return file_playing_ ? 1 : 0;
}

// Works only while a file is playing. The factor goes to the player, so it changes the file's
// loudness and not the microphone's.
int32_t TransmitMixer::ScaleFileAsMicrophonePlayout(float scale) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
             "TransmitMixer::ScaleFileAsMicrophonePlayout(scale=%5.3f)", scale);
  CriticalSectionScoped cs(file_crit_sect_.get());
  if (!file_playing_) {
    SetLastError(VE_WRONG_STATE, kTraceError, "ScaleFileAsMicrophonePlayout() isnot playing file");
    return -1;
  }
  if (file_player_ == nullptr || file_player_->SetAudioScaling(scale) != 0) {
    SetLastError(VE_INVALID_FILE_SETTING, kTraceError, "SetAudioScaling() failed to scale playout");
    return -1;
  }
  return 0;
}

// Fetches 10 ms of the file at the frame's rate and adds it to audio_frame_ or puts it in its
// place. On -1 the frame is left as it was, and the microphone's sound goes on alone.
int32_t TransmitMixer::MixOrReplaceAudioWithFile(int mixing_frequency) {
  int file_samples = 0;
  {
    // Covers the use of the player, which a stop on another thread could otherwise destroy during
    // the read. The mixing below works on file_buffer_ and needs no player.
    CriticalSectionScoped cs(file_crit_sect_.get());
    // PrepareDemux looks at file_playing_ before this lock is taken, so a stop may have removed
    // the player in between.
    if (file_player_ == nullptr) {
      Trace::Add(kTraceWarning, kTraceVoice, Id(),
                 "TransmitMixer::MixOrReplaceAudioWithFile()fileplayer doesnot exist");
      return -1;
    }
    if (file_player_->Get10msAudioFromFile(file_buffer_, file_samples, mixing_frequency) == -1) {
      Trace::Add(kTraceWarning, kTraceVoice, Id(),
                 "TransmitMixer::MixOrReplaceAudioWithFile() file mixing failed");
      return -1;
    }
  }
  // What the player reports is bounded by the buffer it filled: a larger
  // count would have the mix read past it.
  file_samples = std::clamp(file_samples, 0, kFileBufferSamples);
  if (mix_file_with_microphone_) {
    // Mixes no more than the shorter of the two holds: 80 file samples against a frame of 160 per
    // channel change the first 80 and leave the rest as microphone sound.
    AudioFrameOperations::MixWithSat(audio_frame_.data_, audio_frame_.num_channels_, file_buffer_,
                                     1, std::min(file_samples, audio_frame_.samples_per_channel_));
  } else {
    // The file is mono, so a stereo frame becomes mono here. Its voice activity and energy are
    // reset, as they described the microphone's sound.
    audio_frame_.UpdateFrame(-1, 0xFFFFFFFFu, file_buffer_, file_samples, mixing_frequency,
                             AudioFrame::kNormalSpeech, AudioFrame::kVadUnknown, 1,
                             AudioFrame::kEnergyNotComputed);
  }
  return 0;
}

// Recording the microphone.

int32_t TransmitMixer::StartRecordingMicrophone(const char* file_name,
                                                const CodecInst* codec_inst) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
             "TransmitMixer::StartRecordingMicrophone(fileName=%s)",
             file_name != nullptr ? file_name : "(null)");
  // The null stream selects recording to the named file.
  return StartRecordingMicrophoneTo(file_name, nullptr, codec_inst);
}

int32_t TransmitMixer::StartRecordingMicrophone(OutStream* stream, const CodecInst* codec_inst) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "TransmitMixer::StartRecordingMicrophone()");
  // Refused here because the shared method would read a null stream as a request to record to a
  // file name.
  if (stream == nullptr) {
    SetLastError(VE_FILE_OPERATION_FAILED, kTraceError,
                 "StartRecordingMicrophone() NULL as output stream");
    return -1;
  }
  return StartRecordingMicrophoneTo(nullptr, stream, codec_inst);
}

int32_t TransmitMixer::StartRecordingMicrophoneTo(const char* file_name, OutStream* stream,
                                                  const CodecInst* codec_inst) {
  // The recording in progress goes on to its old target and the new one is ignored, with 0 as the
  // result.
  if (file_recording_) {
    Trace::Add(kTraceWarning, kTraceVoice, Id(), "StartRecordingMicrophone() is already recording");
    return 0;
  }
  // Used as they are when the caller names no codec.
  CodecInst codec = DefaultFileRecordingCodec();
  FileFormat format = kFileFormatPcm16kHz;
  if (codec_inst != nullptr) {
    // A file takes up to two channels, a stream one.
    const bool channels_ok = stream == nullptr
                                 ? codec_inst->channels >= 0 && codec_inst->channels <= 2
                                 : codec_inst->channels == 1;
    // A stereo codec passes for a file but is refused for a stream. The refusal comes before the
    // old recorder is touched.
    if (!channels_ok) {
      SetLastError(VE_INVALID_FILE_SETTING, kTraceError,
                   "StartRecordingMicrophone() invalid compression");
      return -1;
    }
    codec = *codec_inst;
    format = FileRecordingFormat(codec);
  }
  CriticalSectionScoped cs(file_crit_sect_.get());
  // Clears away a recorder whose recording ended by itself: RecordFileEnded resets the flag but
  // leaves the object.
  StopAndDestroyFileRecorder(file_recorder_);
  file_recorder_ = FileFunctions().create_recorder(file_recorder_id_, format);
  if (file_recorder_ == nullptr) {
    SetLastError(VE_BAD_ARGUMENT, kTraceError,
                 "StartRecordingMicrophone() fileRecorder format isnot correct");
    return -1;
  }
  const int32_t started = stream != nullptr
                              ? file_recorder_->StartRecordingAudioFile(*stream, codec, 0, 2)
                              : file_recorder_->StartRecordingAudioFile(file_name, codec, 0, 2);
  // As with the player, a failed start leaves no recorder behind and the flag unset.
  if (started != 0) {
    SetLastError(VE_FILE_OPERATION_FAILED, kTraceError,
                 "StartRecordingAudioFile() failed to start file recording");
    StopAndDestroyFileRecorder(file_recorder_);
    return -1;
  }
  file_recorder_->RegisterModuleFileCallback(this);
  // Set last, as PrepareDemux starts writing frames once it sees the flag.
  file_recording_ = true;
  return 0;
}

// Stricter than stopping the file played as microphone: when nothing is being recorded it returns
// -1, and it traces the error without setting the last error.
int32_t TransmitMixer::StopRecordingMicrophone() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "TransmitMixer::StopRecordingMicrophone()");
  if (!file_recording_) {
    Trace::Add(kTraceError, kTraceVoice, Id(), "StopRecordingMicrophone() isnot recording");
    return -1;
  }
  CriticalSectionScoped cs(file_crit_sect_.get());
  // When the recorder will not stop, it and the flag are kept, so the call can be repeated.
  if (file_recorder_ != nullptr && file_recorder_->StopRecording() != 0) {
    SetLastError(VE_STOP_RECORDING_FAILED, kTraceError,
                 "StopRecording(), could not stop recording");
    return -1;
  }
  StopAndDestroyFileRecorder(file_recorder_);
  file_recording_ = false;
  return 0;
}

// Writes the frame as it stands at this point in PrepareDemux: processed, muted if asked, and with
// the file mixed in.
int32_t TransmitMixer::RecordAudioToFile() {
  CriticalSectionScoped cs(file_crit_sect_.get());
  // The recorder can be gone although PrepareDemux saw the flag set, if a stop took the lock
  // first.
  if (file_recorder_ == nullptr) {
    Trace::Add(kTraceWarning, kTraceVoice, Id(),
               "TransmitMixer::RecordAudioToFile() filerecorder doesnotexist");
    return -1;
  }
  if (file_recorder_->RecordAudioToFile(audio_frame_) != 0) {
    Trace::Add(kTraceWarning, kTraceVoice, Id(),
               "TransmitMixer::RecordAudioToFile() file recordingfailed");
    return -1;
  }
  return 0;
}

// Hooks and the observer.

int32_t TransmitMixer::RegisterExternalMediaProcessing(ExternalMediaProcess& process_object) {
  // A second registration replaces the first without an error. The object is kept by address, so
  // it must live until it is deregistered or replaced.
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
             "TransmitMixer::RegisterExternalMediaProcessing()");
  CriticalSectionScoped cs(callback_crit_sect_.get());
  external_media_callback_ptr_ = &process_object;
  external_media_ = true;
  return 0;
}

int32_t TransmitMixer::DeRegisterExternalMediaProcessing() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
             "TransmitMixer::DeRegisterExternalMediaProcessing()");
  // PrepareDemux tests and calls the hook under this same lock, so once this returns the object is
  // no longer called and may be deleted.
  CriticalSectionScoped cs(callback_crit_sect_.get());
  external_media_ = false;
  external_media_callback_ptr_ = nullptr;
  return 0;
}

int32_t TransmitMixer::RegisterVoiceEngineObserver(VoiceEngineObserver& observer) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "TransmitMixer::RegisterVoiceEngineObserver()");
  CriticalSectionScoped cs(callback_crit_sect_.get());
  // There is room for one observer. A second is refused with -1 and the first stays in place.
  if (voice_engine_observer_ != nullptr) {
    SetLastError(VE_WRONG_STATE, kTraceError,
                 "RegisterVoiceEngineObserver() observer already enabled");
    return -1;
  }
  voice_engine_observer_ = &observer;
  return 0;
}

int32_t TransmitMixer::DeRegisterVoiceEngineObserver() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "TransmitMixer::DeRegisterVoiceEngineObserver()");
  // Under the lock OnPeriodicProcess calls it under: once this returns, the
  // client may delete the observer.
  CriticalSectionScoped cs(callback_crit_sect_.get());
  voice_engine_observer_ = nullptr;
  return 0;
}

// Delivers the warnings that the capture steps have flagged. Several of one kind since the last
// run make a single callback, and those raised while no observer is registered are dropped,
// because the flag is cleared either way.
void TransmitMixer::OnPeriodicProcess() {
  Trace::Add(kTraceStream, kTraceVoice, Id(), "TransmitMixer::OnPeriodicProcess()");
  if (typing_noise_warning_ != 0) {
    CriticalSectionScoped cs(callback_crit_sect_.get());
    if (voice_engine_observer_ != nullptr) {
      Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
                 "TransmitMixer::OnPeriodicProcess() => CallbackOnError(VE_TYPING_NOISE_WARNING)");
      // Channel -1, as the warning comes from the shared microphone signal and not from one
      // channel.
      voice_engine_observer_->CallbackOnError(-1, VE_TYPING_NOISE_WARNING);
    }
    typing_noise_warning_ = 0;
  }
  if (saturation_warning_ != 0) {
    CriticalSectionScoped cs(callback_crit_sect_.get());
    if (voice_engine_observer_ != nullptr) {
      Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
                 "TransmitMixer::OnPeriodicProcess() => CallbackOnError(VE_SATURATION_WARNING)");
      voice_engine_observer_->CallbackOnError(-1, VE_SATURATION_WARNING);
    }
    saturation_warning_ = 0;
  }
}

// File callbacks.

void TransmitMixer::PlayNotification(int32_t id, uint32_t duration_ms) {
  // Progress reports are traced and change no state.
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
             "TransmitMixer::PlayNotification(id=%d, durationMs=%d)", id, duration_ms);
}

void TransmitMixer::RecordNotification(int32_t id, uint32_t duration_ms) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
             "TransmitMixer::RecordNotification(id=%d, durationMs=%d)", id, duration_ms);
}

// Clears the flag but keeps the player, which is the object making this call. The next start or
// the destructor destroys it.
void TransmitMixer::PlayFileEnded(int32_t id) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "TransmitMixer::PlayFileEnded(id=%d)", id);
  CriticalSectionScoped cs(file_crit_sect_.get());
  file_playing_ = false;
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(),
             "TransmitMixer::PlayFileEnded() =>file player module is shutdown");
}

// The id tells which recorder has finished: for instance 0, 1025 is the microphone's and 1026 the
// call's. Another id changes nothing. The recorder object itself is kept, as the player is in
// PlayFileEnded.
void TransmitMixer::RecordFileEnded(int32_t id) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "TransmitMixer::RecordFileEnded(id=%d)", id);
  // Made unsigned to match the type of the stored ids in the comparisons.
  const uint32_t module_id = static_cast<uint32_t>(id);
  if (module_id == file_recorder_id_) {
    CriticalSectionScoped cs(file_crit_sect_.get());
    file_recording_ = false;
    Trace::Add(kTraceStateInfo, kTraceVoice, Id(),
               "TransmitMixer::RecordFileEnded() => fileRecorder moduleis shutdown");
  } else if (module_id == file_call_recorder_id_) {
    CriticalSectionScoped cs(file_crit_sect_.get());
    file_call_recording_ = false;
    Trace::Add(kTraceStateInfo, kTraceVoice, Id(),
               "TransmitMixer::RecordFileEnded() => fileCallRecordermodule is shutdown");
  }
}

}  // namespace voe
}  // namespace morva
