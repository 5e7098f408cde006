/*
 * Turns the conference mixer's output into the playout signal. RunMixer drives the mixer, which
 * delivers its mix to NewMixedAudio, where it is copied into audio_frame_.
 * DoOperationsOnCombinedSignal then changes that frame in place, and GetMixedAudio records it and
 * converts it for the caller, so the three are called in that order for each mix. The file lock
 * covers the recorder and the callback lock covers the external media object; the two are
 * independent.
 */
#include "morva/voice_engine/output_mixer.h"

#include <algorithm>
#include <cstring>

#include "morva/audio_processing/audio_processing.h"
#include "morva/media_file/filerecorder.h"
#include "morva/system/trace.h"
#include "morva/voice_engine/conference_mixer.h"
#include "morva/voice_engine/file_objects.h"
#include "morva/voice_engine/module_factories.h"
#include "morva/voice_engine/statistics.h"
#include "morva/voice_engine/utility/audio_frame_operations.h"
#include "morva/voice_engine/utility/remix_and_resample.h"
#include "morva/voice_engine/voe_external_media.h"
#include "morva/voice_engine/voice_engine_defines.h"

namespace morva {
namespace voe {

namespace {

// One status report a second.
constexpr uint32_t kOutputMixerStatusPeriod = 100;

}  // namespace

// A constructor cannot return an error, so Create looks for a null mixer module afterwards. On
// failure the half-made object is deleted, the caller's pointer is null and the result is -1.
int32_t OutputMixer::Create(OutputMixer*& mixer, int32_t instance_id) {
  Trace::Add(kTraceMemory, kTraceVoice, instance_id, "OutputMixer::Create(instanceId=%d)",
             instance_id);
  mixer = new OutputMixer(instance_id);
  if (mixer->mixer_module_ == nullptr) {
    Trace::Add(kTraceMemory, kTraceVoice, instance_id,
               "OutputMixer::Create() unable to allocate memory formixer");
    delete mixer;
    mixer = nullptr;
    return -1;
  }
  return 0;
}

void OutputMixer::Destroy(OutputMixer*& mixer) {
  delete mixer;
  mixer = nullptr;
}

OutputMixer::OutputMixer(int32_t instance_id)
    : callback_lock_(CriticalSectionWrapper::CreateCriticalSection()),
      file_lock_(CriticalSectionWrapper::CreateCriticalSection()),
      mixer_module_(ConferenceMixer::Create(instance_id)),
      dtmf_generator_(instance_id),
      instance_id_(instance_id) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(instance_id_, -1),
             "OutputMixer::OutputMixer() - ctor");
  // A null module is left for Create to find; the registrations below would otherwise call through
  // it.
  if (mixer_module_ == nullptr) return;
  if (mixer_module_->RegisterMixedStreamCallback(*this) == -1 ||
      mixer_module_->RegisterMixerStatusCallback(*this, kOutputMixerStatusPeriod) == -1) {
    Trace::Add(kTraceError, kTraceVoice, VoEId(instance_id_, -1),
               "OutputMixer::OutputMixer() failed to register mixercallbacks");
  }
  dtmf_generator_.Init();
}

OutputMixer::~OutputMixer() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(instance_id_, -1),
             "OutputMixer::~OutputMixer() - dtor");
  // The external object is unhooked and the recorder taken down before the members are destroyed,
  // as both can still be tied to this object here.
  if (external_media_) DeRegisterExternalMediaProcessing();
  {
    CriticalSectionScoped cs(file_lock_.get());
    StopAndDestroyFileRecorder(output_file_recorder_ptr_);
  }
  // The module is null when Create deletes an object whose mixer could not be made. Otherwise both
  // callbacks must be removed, because the mixer was given a reference to this object.
  if (mixer_module_ != nullptr) {
    mixer_module_->UnRegisterMixerStatusCallback();
    mixer_module_->UnRegisterMixedStreamCallback();
  }
}

int32_t OutputMixer::SetEngineInformation(Statistics& engine_statistics) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(instance_id_, -1),
             "OutputMixer::SetEngineInformation()");
  // Only the address is kept, so the statistics must outlive this object. Set it before the calls
  // that can fail, since they report through this pointer without a null check.
  engine_statistics_ = &engine_statistics;
  return 0;
}

int32_t OutputMixer::SetAudioProcessingModule(AudioProcessing* audio_processing_module) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(instance_id_, -1),
             "OutputMixer::SetAudioProcessingModule(audioProcessingModule=%p)",
             static_cast<void*>(audio_processing_module));
  // Null is allowed and turns the reverse stream analysis off.
  audio_processing_module_ = audio_processing_module;
  return 0;
}

int32_t OutputMixer::RunMixer() { return mixer_module_->Process(); }

int32_t OutputMixer::SetMixabilityStatus(MixerParticipant& participant, bool mixable) {
  return mixer_module_->SetMixabilityStatus(participant, mixable);
}

int32_t OutputMixer::SetAnonymousMixabilityStatus(MixerParticipant& participant, bool mixable) {
  return mixer_module_->SetAnonymousMixabilityStatus(participant, mixable);
}

// Only the general mix is used; the per-participant frames are ignored.
void OutputMixer::NewMixedAudio(int32_t id, const AudioFrame& general_audio_frame,
                                const AudioFrame** /*unique_audio_frames*/, uint32_t size) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(instance_id_, -1),
             "OutputMixer::NewMixedAudio(id=%d, size=%u)", id, size);
  // A full copy is needed because the incoming frame is const and the tone, panning and external
  // media steps write into this one.
  audio_frame_ = general_audio_frame;
  audio_frame_.id_ = id;
}

// This and the next two status callbacks only trace. The output level given to clients comes from
// audio_level_, which measures the finished signal and not the mixer's own level.
void OutputMixer::MixedParticipants(int32_t id, const ParticipantStatistics*, uint32_t size) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(instance_id_, -1),
             "OutputMixer::MixedParticipants(id=%d, size=%u)", id, size);
}

void OutputMixer::VADPositiveParticipants(int32_t id, const ParticipantStatistics*,
                                          uint32_t size) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(instance_id_, -1),
             "OutputMixer::VADPositiveParticipants(id=%d, size=%u)", id, size);
}

void OutputMixer::MixedAudioLevel(int32_t id, uint32_t level) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(instance_id_, -1),
             "OutputMixer::MixedAudioLevel(id=%d, level=%u)", id, level);
}

void OutputMixer::PlayNotification(int32_t id, uint32_t duration_ms) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(instance_id_, -1),
             "OutputMixer::PlayNotification(id=%d, durationMs=%d)", id, duration_ms);
}

void OutputMixer::RecordNotification(int32_t id, uint32_t duration_ms) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(instance_id_, -1),
             "OutputMixer::RecordNotification(id=%d, durationMs=%d)", id, duration_ms);
}

void OutputMixer::PlayFileEnded(int32_t id) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(instance_id_, -1),
             "OutputMixer::PlayFileEnded(id=%d)", id);
}

void OutputMixer::RecordFileEnded(int32_t id) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(instance_id_, -1),
             "OutputMixer::RecordFileEnded(id=%d)", id);
  CriticalSectionScoped cs(file_lock_.get());
  // Only the flag is cleared here. The recorder that makes this call stays allocated until the
  // next start or the destructor, so it is not destroyed inside its own callback.
  output_file_recording_ = false;
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(instance_id_, -1),
             "OutputMixer::RecordFileEnded() =>output file recorder module is shutdown");
}

int OutputMixer::PlayDtmfTone(uint8_t event_code, int length_ms, int attenuation_db) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(instance_id_, -1),
             "OutputMixer::PlayDtmfTone()");
  // The generator refuses events above 15 and attenuations outside 0 to 36 dB. The refusal becomes
  // the engine's last error.
  if (dtmf_generator_.AddTone(event_code, length_ms, attenuation_db) != 0) {
    engine_statistics_->SetLastError(VE_DTMF_TONE_FAILED, kTraceError,
                                     "OutputMixer::PlayDtmfTone()");
    return -1;
  }
  return 0;
}

int OutputMixer::StartPlayingDtmfTone(uint8_t event_code, int attenuation_db) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(instance_id_, -1),
             "OutputMixer::StartPlayingDtmfTone()");
  // This tone runs until StopPlayingDtmfTone. It is also refused while another tone is playing,
  // timed or continuous.
  if (dtmf_generator_.StartTone(event_code, attenuation_db) != 0) {
    engine_statistics_->SetLastError(VE_DTMF_TONE_FAILED, kTraceError,
                                     "OutputMixer::StartPlayingDtmfTone())");
    return -1;
  }
  return 0;
}

int OutputMixer::StopPlayingDtmfTone() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(instance_id_, -1),
             "OutputMixer::StopPlayingDtmfTone()");
  return dtmf_generator_.StopTone();
}

int OutputMixer::GetSpeechOutputLevel(uint32_t& level) {
  // The level is the one from the last DoOperationsOnCombinedSignal; asking for it measures
  // nothing.
  level = static_cast<uint32_t>(audio_level_.Level());
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(instance_id_, -1),
             "GetSpeechOutputLevel() => level=%u", level);
  return 0;
}

int OutputMixer::GetSpeechOutputLevelFullRange(uint32_t& level) {
  level = static_cast<uint32_t>(audio_level_.LevelFullRange());
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(instance_id_, -1),
             "GetSpeechOutputLevelFullRange() => level=%u", level);
  return 0;
}

int OutputMixer::SetOutputVolumePan(float left, float right) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(instance_id_, -1),
             "OutputMixer::SetOutputVolumePan()");
  // The factors are stored as given and take effect at the next DoOperationsOnCombinedSignal. A
  // pair of 1.0 and 1.0 leaves the signal as it is.
  pan_left_ = left;
  pan_right_ = right;
  return 0;
}

int OutputMixer::GetOutputVolumePan(float& left, float& right) {
  left = pan_left_;
  right = pan_right_;
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(instance_id_, -1),
             "GetOutputVolumePan() => left=%2.1f, right=%2.1f", left, right);
  return 0;
}

int OutputMixer::StartRecordingPlayout(const char* file_name, const CodecInst* codec_inst) {
  // The replacement text is needed because a null pointer for %s is undefined in printf-style
  // formatting.
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(instance_id_, -1),
             "OutputMixer::StartRecordingPlayout(fileName=%s)",
             file_name != nullptr ? file_name : "(null)");
  return StartRecordingPlayoutTo(file_name, nullptr, codec_inst);
}

int OutputMixer::StartRecordingPlayout(OutStream* stream, const CodecInst* codec_inst) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(instance_id_, -1),
             "OutputMixer::StartRecordingPlayout()");
  // A null stream has to be stopped here, because StartRecordingPlayoutTo would take it to mean a
  // recording by file name.
  if (stream == nullptr) {
    engine_statistics_->SetLastError(VE_FILE_OPERATION_FAILED, kTraceError,
                                     "StartRecordingPlayout() NULL as output stream");
    return -1;
  }
  return StartRecordingPlayoutTo(nullptr, stream, codec_inst);
}

// Shared by both overloads: a non-null stream is the target, otherwise the file name is. The codec
// is settled before the lock is taken, and the recorder is made, started and published under it.
int OutputMixer::StartRecordingPlayoutTo(const char* file_name, OutStream* stream,
                                         const CodecInst* codec_inst) {
  // A second start counts as success and leaves the running recording alone; its target and codec
  // are ignored.
  if (output_file_recording_) {
    Trace::Add(kTraceWarning, kTraceVoice, VoEId(instance_id_, -1),
               "StartRecordingPlayout() is already recording");
    return 0;
  }
  CodecInst codec;
  FileFormat format;
  // The same codec can pass for a file and fail for a stream: two channels are accepted only for a
  // file.
  if (!FileRecordingSetup(codec_inst, stream != nullptr, codec, format)) {
    engine_statistics_->SetLastError(VE_INVALID_FILE_SETTING, kTraceError,
                                     "StartRecordingPlayout() invalid compression");
    return -1;
  }
  CriticalSectionScoped cs(file_lock_.get());
  // A recorder can still be here after RecordFileEnded, which clears the flag but keeps the
  // object. It is unhooked and destroyed before its pointer is overwritten, or it would leak.
  if (output_file_recorder_ptr_ != nullptr) {
    output_file_recorder_ptr_->RegisterModuleFileCallback(nullptr);
    FileRecorder::DestroyFileRecorder(output_file_recorder_ptr_);
    output_file_recorder_ptr_ = nullptr;
  }
  output_file_recorder_ptr_ =
      FileFunctions().create_recorder(static_cast<uint32_t>(instance_id_), format);
  if (output_file_recorder_ptr_ == nullptr) {
    engine_statistics_->SetLastError(VE_BAD_ARGUMENT, kTraceError,
                                     "StartRecordingPlayout() fileRecorder format isnot correct");
    return -1;
  }
  const int32_t started =
      stream != nullptr
          ? output_file_recorder_ptr_->StartRecordingAudioFile(*stream, codec, 0, 2)
          : output_file_recorder_ptr_->StartRecordingAudioFile(file_name, codec, 0, 2);
  // A failed start takes the new recorder down again. The pointer is then null and the flag still
  // false, so a later start begins afresh.
  if (started != 0) {
    engine_statistics_->SetLastError(VE_FILE_OPERATION_FAILED, kTraceError,
                                     "StartRecordingAudioFile() failed to start file recording");
    StopAndDestroyFileRecorder(output_file_recorder_ptr_);
    return -1;
  }
  // The callback and the flag are set only after a successful start. The lock is held throughout,
  // so GetMixedAudio cannot write to a recorder that is still being set up.
  output_file_recorder_ptr_->RegisterModuleFileCallback(this);
  output_file_recording_ = true;
  return 0;
}

int OutputMixer::StopRecordingPlayout() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(instance_id_, -1),
             "OutputMixer::StopRecordingPlayout()");
  // This is also the result after a recording has ended by itself, because RecordFileEnded has
  // already cleared the flag.
  if (!output_file_recording_) {
    Trace::Add(kTraceError, kTraceVoice, VoEId(instance_id_, -1),
               "StopRecordingPlayout() file isnot recording");
    return -1;
  }
  CriticalSectionScoped cs(file_lock_.get());
  // If stopping fails, the recorder and the flag are both kept, so the recording still counts as
  // running and the stop can be called again.
  if (output_file_recorder_ptr_->StopRecording() != 0) {
    engine_statistics_->SetLastError(VE_STOP_RECORDING_FAILED, kTraceError,
                                     "StopRecording(), could not stop recording");
    return -1;
  }
  output_file_recorder_ptr_->RegisterModuleFileCallback(nullptr);
  FileRecorder::DestroyFileRecorder(output_file_recorder_ptr_);
  output_file_recorder_ptr_ = nullptr;
  output_file_recording_ = false;
  return 0;
}

int OutputMixer::RegisterExternalMediaProcessing(ExternalMediaProcess& process_object) {
  CriticalSectionScoped cs(callback_lock_.get());
  // A second registration replaces the first without an error. The object must stay alive until it
  // is deregistered, as only its address is kept.
  external_media_callback_ptr_ = &process_object;
  external_media_ = true;
  return 0;
}

int OutputMixer::DeRegisterExternalMediaProcessing() {
  // DoOperationsOnCombinedSignal holds this lock while it calls the object. Taking it here
  // therefore waits for a call running on another thread, after which the object is no longer
  // used.
  CriticalSectionScoped cs(callback_lock_.get());
  external_media_ = false;
  external_media_callback_ptr_ = nullptr;
  return 0;
}

int OutputMixer::GetMixedAudio(int sample_rate_hz, int num_channels, AudioFrame& frame) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(instance_id_, -1),
             "OutputMixer::GetMixedAudio(sample_rate_hz=%d, num_channels=%d)", sample_rate_hz,
             num_channels);
  {
    CriticalSectionScoped cs(file_lock_.get());
    // The file gets the frame at the mixing rate, before conversion to the caller's format but
    // with tone, panning and external changes in it. Each call writes the frame, so a second call
    // for one mix would record the same audio twice.
    if (output_file_recording_ && output_file_recorder_ptr_ != nullptr) {
      output_file_recorder_ptr_->RecordAudioToFile(audio_frame_);
    }
  }
  // The wanted channels and rate are put into the frame first, as they tell RemixAndResample what
  // to convert to.
  frame.num_channels_ = num_channels;
  frame.sample_rate_hz_ = sample_rate_hz;
  return RemixAndResample(audio_frame_, &resampler_, &frame);
}

// The order of the steps decides what each one sees: the tone is panned like the mix, the analysis
// gets both, and the level is measured last.
int OutputMixer::DoOperationsOnCombinedSignal() {
  if (audio_frame_.sample_rate_hz_ != mixing_frequency_hz_) {
    Trace::Add(kTraceStream, kTraceVoice, VoEId(instance_id_, -1),
               "OutputMixer::DoOperationsOnCombinedSignal() => mixing frequency = %d",
               audio_frame_.sample_rate_hz_);
    mixing_frequency_hz_ = audio_frame_.sample_rate_hz_;
  }
  if (dtmf_generator_.IsAddingTone()) InsertInbandDtmfTone();
  // Each factor is read once, so the test and the scaling below use the same pair even if
  // SetOutputVolumePan is called meanwhile.
  const float left = pan_left_;
  const float right = pan_right_;
  if (left != 1.0f || right != 1.0f) {
    // Panning makes the playout stereo.
    if (audio_frame_.num_channels_ == 1) AudioFrameOperations::MonoToStereo(audio_frame_);
    // With factors 0.5 and 1.0, a mono mix has by now become two equal channels, and the left one
    // is halved.
    AudioFrameOperations::Scale(left, right, audio_frame_);
  }
  // The result is ignored, so a failed analysis does not stop the playout. What the external
  // object changes afterwards is not part of the analysed signal.
  APMAnalyzeReverseStream();
  {
    CriticalSectionScoped cs(callback_lock_.get());
    if (external_media_ && external_media_callback_ptr_ != nullptr) {
      // The channel is -1 because this is the mix of all channels. The last argument is true for
      // stereo, where the data is interleaved.
      external_media_callback_ptr_->Process(
          -1, kPlaybackAllChannelsMixed, audio_frame_.data_, audio_frame_.samples_per_channel_,
          audio_frame_.sample_rate_hz_, audio_frame_.num_channels_ == 2);
    }
  }
  // Measured after the external object has run, so the reported level includes its changes.
  audio_level_.ComputeLevel(audio_frame_);
  return 0;
}

int OutputMixer::APMAnalyzeReverseStream() {
  if (audio_processing_module_ == nullptr) return 0;
  // The analysis needs mono at the processing module's own rate, so it works on a separate frame
  // and the playout frame keeps its format. A 32 kHz stereo mix for a 16 kHz module goes from 320
  // samples per channel to 160 in one.
  AudioFrame frame;
  frame.num_channels_ = 1;
  frame.sample_rate_hz_ = audio_processing_module_->sample_rate_hz();
  // This path has its own resampler, because GetMixedAudio may be converting the same signal to a
  // different rate.
  if (RemixAndResample(audio_frame_, &ap_resampler_, &frame) == -1) return -1;
  // An analysis error is only traced and still returns 0; -1 is kept for a failed conversion.
  if (audio_processing_module_->AnalyzeReverseStream(&frame) == -1) {
    Trace::Add(kTraceWarning, kTraceVoice, VoEId(instance_id_, -1),
               "AudioProcessingModule::AnalyzeReverseStream() => error");
  }
  return 0;
}

int OutputMixer::InsertInbandDtmfTone() {
  int16_t tone[DtmfInband::kMaxFrameSamples];
  uint16_t tone_samples = 0;
  // The tone is made at the rate of the current mix, so a change of mixing frequency needs no
  // extra call. On failure the mix is left as it was.
  if (dtmf_generator_.Get10msToneAtRate(audio_frame_.sample_rate_hz_, tone, tone_samples) == -1) {
    Trace::Add(kTraceWarning, kTraceVoice, VoEId(instance_id_, -1),
               "OutputMixer::InsertInbandDtmfTone() inserting Dtmftone failed");
    return -1;
  }
  // The tone replaces the mix; in stereo it plays on the left only.
  const int n = std::min<int>(audio_frame_.samples_per_channel_, tone_samples);
  // The copy stops at the shorter of frame and tone, so neither buffer is overrun; samples past
  // that point would keep the mix.
  if (audio_frame_.num_channels_ == 1) {
    std::memcpy(audio_frame_.data_, tone, sizeof(int16_t) * n);
  } else {
    for (int i = 0; i < n; ++i) {
      // Stereo samples are interleaved: tone sample 3 goes to index 6 and the silent right sample
      // to index 7.
      audio_frame_.data_[2 * i] = tone[i];
      audio_frame_.data_[2 * i + 1] = 0;
    }
  }
  return 0;
}

}  // namespace voe
}  // namespace morva
