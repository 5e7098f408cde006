/*
 * Takes capture and render audio through the processing components, one 10 ms frame at a time.
 * AnalyzeReverseStream hands the render signal to the echo cancellers and gain control;
 * ProcessStream then runs the capture signal through the components in a fixed order and writes
 * the result back into the caller's frame. At 32 kHz the signal is split into two bands before the
 * components and merged after them. A change of rate or channels goes through InitializeLocked,
 * which rebuilds both buffers and reinitialises the components. While a debug file is open, each
 * initialisation and frame is also written to it as a length-prefixed record.
 */
#include "morva/audio_processing/audio_processing_impl.h"

#include "morva/audio_processing/audio_buffer.h"
#include "morva/audio_processing/debug_messages.h"
#include "morva/audio_processing/echo_cancellation_impl.h"
#include "morva/audio_processing/echo_control_mobile_impl.h"
#include "morva/audio_processing/gain_control_impl.h"
#include "morva/audio_processing/high_pass_filter_impl.h"
#include "morva/audio_processing/level_estimator_impl.h"
#include "morva/audio_processing/noise_suppression_impl.h"
#include "morva/audio_processing/spl/signal_processing_library.h"
#include "morva/audio_processing/voice_detection_impl.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/filewrapper.h"

namespace morva {

namespace {

// Forwarders of the two-band filter bank.
void SplittingFilterAnalysis(const int16_t* in, int16_t* low, int16_t* high,
                             int32_t* state1, int32_t* state2) {
  // The two state arrays carry the filter history from frame to frame, so each channel needs its
  // own pair; sharing one would mix the signals of two channels.
  MorvaSpl_AnalysisQMF(in, low, high, state1, state2);
}

void SplittingFilterSynthesis(const int16_t* low, const int16_t* high, int16_t* out,
                              int32_t* state1, int32_t* state2) {
  MorvaSpl_SynthesisQMF(low, high, out, state1, state2);
}

}  // namespace

// Initialisation is a separate step after construction because it can fail with an error code,
// which a constructor cannot return.
AudioProcessing* AudioProcessing::Create(int32_t id) {
  AudioProcessingImpl* apm = new AudioProcessingImpl(id);
  if (apm->Initialize() != kNoError) {
    delete apm;
    return nullptr;
  }
  return apm;
}

// The components receive this while the module is still under construction: the lock, the file and
// the rate fields are declared after them and do not exist yet. A component constructor may store
// the pointer but must not call back through it.
AudioProcessingImpl::AudioProcessingImpl(int32_t id)
    : id_(id),
      echo_cancellation_(new EchoCancellationImpl(this)),
      echo_control_mobile_(new EchoControlMobileImpl(this)),
      gain_control_(new GainControlImpl(this)),
      high_pass_filter_(new HighPassFilterImpl(this)),
      level_estimator_(new LevelEstimatorImpl(this)),
      noise_suppression_(new NoiseSuppressionImpl(this)),
      voice_detection_(new VoiceDetectionImpl(this)),
      crit_(CriticalSectionWrapper::CreateCriticalSection()),
      debug_file_(FileWrapper::Create()),
      event_msg_(new audioproc::Event) {
  // This order governs initialisation and Destroy, not processing; ProcessStream spells out its
  // own order.
  component_list_ = {echo_cancellation_.get(), echo_control_mobile_.get(),
                     gain_control_.get(),      high_pass_filter_.get(),
                     level_estimator_.get(),   noise_suppression_.get(),
                     voice_detection_.get()};
}

AudioProcessingImpl::~AudioProcessingImpl() {
  // Destroy runs here, while the lock still exists. The members go in reverse order of
  // declaration, so crit_ is gone by the time the component objects themselves are deleted.
  for (ProcessingComponent* component : component_list_) component->Destroy();
  if (debug_file_->Open()) debug_file_->CloseFile();
}

int32_t AudioProcessingImpl::ChangeUniqueId(const int32_t id) {
  CriticalSectionScoped lock(crit_.get());
  id_ = id;
  return kNoError;
}

// Takes the lock and delegates, so that the setters, which already hold it, can call
// InitializeLocked directly.
int AudioProcessingImpl::Initialize() {
  CriticalSectionScoped lock(crit_.get());
  return InitializeLocked();
}

// Stops at the first component that fails; those after it in the list are not reinitialised and no
// INIT record is written.
int AudioProcessingImpl::InitializeLocked() {
  // The band filter states live in these buffers, so replacing them also drops the filter history
  // of the old format. The capture buffer is sized for the input channels because the downmix
  // happens inside it.
  render_audio_ = std::make_unique<AudioBuffer>(num_reverse_channels_, samples_per_channel_);
  capture_audio_ = std::make_unique<AudioBuffer>(num_input_channels_, samples_per_channel_);
  was_stream_delay_set_ = false;
  for (ProcessingComponent* component : component_list_) {
    int err = component->Initialize();
    if (err != kNoError) return err;
  }
  // A recording that is already running needs a new INIT record, since the frames after it may
  // have another rate or channel count.
  if (debug_file_->Open()) return WriteInitMessage();
  return kNoError;
}

int AudioProcessingImpl::set_sample_rate_hz(int rate) {
  CriticalSectionScoped lock(crit_.get());
  // An unsupported rate gives kBadParameterError; kBadSampleRateError is reserved in this method
  // for the conflict below.
  if (rate != 8000 && rate != 16000 && rate != 32000) return kBadParameterError;
  // The rate the mobile echo control refuses is refused before anything
  // changes: the module stays on its rate with every component configured
  // for it, and a caller retrying every frame resets nothing.
  if (rate == 32000 && echo_control_mobile_->is_enabled()) return kBadSampleRateError;
  sample_rate_hz_ = rate;
  // Samples in 10 ms: 32000 / 100 is 320.
  samples_per_channel_ = rate / 100;
  // Each of the two bands of a 32 kHz signal runs at 16 kHz. Lower rates are not split and keep
  // their own rate.
  split_sample_rate_hz_ = rate == 32000 ? 16000 : rate;
  return InitializeLocked();
}

int AudioProcessingImpl::set_num_channels(int input_channels, int output_channels) {
  CriticalSectionScoped lock(crit_.get());
  // All checks come before the first assignment, so a refused call changes nothing. With one
  // channel in and two out it fails here; two in and one out is accepted and means a downmix.
  if (output_channels > input_channels) return kBadParameterError;
  if (input_channels > 2 || input_channels < 1) return kBadParameterError;
  if (output_channels > 2 || output_channels < 1) return kBadParameterError;
  num_input_channels_ = input_channels;
  num_output_channels_ = output_channels;
  return InitializeLocked();
}

int AudioProcessingImpl::set_num_reverse_channels(int channels) {
  CriticalSectionScoped lock(crit_.get());
  if (channels > 2 || channels < 1) return kBadParameterError;
  // Reinitialising affects the capture side too: its buffer and the state of the components start
  // over.
  num_reverse_channels_ = channels;
  return InitializeLocked();
}

// A component error ends the call at once: later components do not see the frame, no record is
// written and the delay flag stays set.
int AudioProcessingImpl::ProcessStream(AudioFrame* frame) {
  CriticalSectionScoped lock(crit_.get());
  if (frame == nullptr) return kNullPointerError;
  if (frame->sample_rate_hz_ != sample_rate_hz_) return kBadSampleRateError;
  if (frame->num_channels_ != num_input_channels_) return kBadNumberChannelsError;
  if (frame->samples_per_channel_ != samples_per_channel_) return kBadDataLengthError;

  if (debug_file_->Open()) {
    // Every event starts cleared, so that nothing of an unfinished one is
    // written with it: a field left from an event whose write failed would
    // otherwise go into the next record as if it were its own.
    event_msg_->Clear();
    event_msg_->set_type(audioproc::Event::STREAM);
    audioproc::Stream* msg = event_msg_->mutable_stream();
    // The input has to be stored now because the frame is overwritten in place later. For 160
    // samples on two channels this is 2 x 160 x 2 = 640 bytes.
    msg->set_input_data(frame->data_, sizeof(int16_t) * frame->samples_per_channel_ *
                                          frame->num_channels_);
    msg->set_delay(stream_delay_ms_);
    msg->set_drift(echo_cancellation_->stream_drift_samples());
    msg->set_level(gain_control_->stream_analog_level());
  }

  capture_audio_->DeinterleaveFrom(frame);
  if (num_output_channels_ < num_input_channels_) {
    capture_audio_->Mix(num_output_channels_);
    // Changed only after DeinterleaveFrom has read the frame in its input layout. From here on the
    // frame describes the output, which InterleaveTo and the output record below rely on.
    frame->num_channels_ = num_output_channels_;
  }

  // Decided once per frame, so that splitting, merging and writing back all follow the same
  // answer.
  bool data_changed = stream_data_changed();
  if (analysis_needed(data_changed)) {
    for (int i = 0; i < num_output_channels_; ++i) {
      SplittingFilterAnalysis(capture_audio_->data(i), capture_audio_->low_pass_split_data(i),
                              capture_audio_->high_pass_split_data(i),
                              capture_audio_->analysis_filter_state1(i),
                              capture_audio_->analysis_filter_state2(i));
    }
  }

  int err = high_pass_filter_->ProcessCaptureAudio(capture_audio_.get());
  if (err != kNoError) return err;
  // Gain control has two turns: it analyses the signal before echo and noise are removed, and
  // applies its processing near the end.
  err = gain_control_->AnalyzeCaptureAudio(capture_audio_.get());
  if (err != kNoError) return err;
  err = echo_cancellation_->ProcessCaptureAudio(capture_audio_.get());
  if (err != kNoError) return err;
  // Must come before noise suppression, which alters the low band. The mobile echo control runs
  // after it, and this copy preserves the band as it was before suppression.
  if (echo_control_mobile_->is_enabled() && noise_suppression_->is_enabled()) {
    capture_audio_->CopyLowPassToReference();
  }
  err = noise_suppression_->ProcessCaptureAudio(capture_audio_.get());
  if (err != kNoError) return err;
  err = echo_control_mobile_->ProcessCaptureAudio(capture_audio_.get());
  if (err != kNoError) return err;
  err = voice_detection_->ProcessCaptureAudio(capture_audio_.get());
  if (err != kNoError) return err;
  err = gain_control_->ProcessCaptureAudio(capture_audio_.get());
  if (err != kNoError) return err;

  // The merge has to follow the last component that may alter the bands and precede the level
  // estimator, which measures the finished frame.
  if (synthesis_needed(data_changed)) {
    for (int i = 0; i < num_output_channels_; ++i) {
      SplittingFilterSynthesis(capture_audio_->low_pass_split_data(i),
                               capture_audio_->high_pass_split_data(i),
                               capture_audio_->data(i),
                               capture_audio_->synthesis_filter_state1(i),
                               capture_audio_->synthesis_filter_state2(i));
    }
  }

  err = level_estimator_->ProcessStream(capture_audio_.get());
  if (err != kNoError) return err;

  capture_audio_->InterleaveTo(frame, interleave_needed(data_changed));

  if (debug_file_->Open()) {
    // Continues the event begun at the top of this call; the lock is held throughout, so input and
    // output end up in one record.
    audioproc::Stream* msg = event_msg_->mutable_stream();
    msg->set_output_data(frame->data_, sizeof(int16_t) * frame->samples_per_channel_ *
                                           frame->num_channels_);
    err = WriteMessageToDebugFile();
    if (err != kNoError) return err;
  }

  // A delay counts for one capture frame. The number itself is kept, but the flag asks for a new
  // set_stream_delay_ms call before the next frame.
  was_stream_delay_set_ = false;
  return kNoError;
}

int AudioProcessingImpl::AnalyzeReverseStream(AudioFrame* frame) {
  CriticalSectionScoped lock(crit_.get());
  if (frame == nullptr) return kNullPointerError;
  if (frame->sample_rate_hz_ != sample_rate_hz_) return kBadSampleRateError;
  if (frame->num_channels_ != num_reverse_channels_) return kBadNumberChannelsError;
  if (frame->samples_per_channel_ != samples_per_channel_) return kBadDataLengthError;

  // A failed write ends the recording; the frame is analysed all the same,
  // so that the echo cancellers lose no far-end frame to the dump.
  int debug_err = kNoError;
  if (debug_file_->Open()) {
    event_msg_->Clear();
    event_msg_->set_type(audioproc::Event::REVERSE_STREAM);
    event_msg_->mutable_reverse_stream()->set_data(
        frame->data_, sizeof(int16_t) * frame->samples_per_channel_ * frame->num_channels_);
    debug_err = WriteMessageToDebugFile();
  }

  render_audio_->DeinterleaveFrom(frame);
  // Render audio is split at 32 kHz whatever is enabled, unlike the capture side. There is no
  // merge, since nothing is written back to the frame.
  if (sample_rate_hz_ == 32000) {
    for (int i = 0; i < num_reverse_channels_; ++i) {
      SplittingFilterAnalysis(render_audio_->data(i), render_audio_->low_pass_split_data(i),
                              render_audio_->high_pass_split_data(i),
                              render_audio_->analysis_filter_state1(i),
                              render_audio_->analysis_filter_state2(i));
    }
  }

  int err = echo_cancellation_->ProcessRenderAudio(render_audio_.get());
  if (err != kNoError) return err;
  err = echo_control_mobile_->ProcessRenderAudio(render_audio_.get());
  if (err != kNoError) return err;
  err = gain_control_->ProcessRenderAudio(render_audio_.get());
  if (err != kNoError) return err;
  // A component error has already returned above and so takes precedence over a failed write.
  return debug_err;
}

int AudioProcessingImpl::set_stream_delay_ms(int delay) {
  was_stream_delay_set_ = true;
  // With an offset of 50, a delay of 480 becomes 530, is stored as 500 and returns the warning;
  // with an offset of -50, a delay of 20 is stored as 0. The warning does not mean that the call
  // was ignored.
  delay += delay_offset_ms_;
  if (delay < 0) {
    stream_delay_ms_ = 0;
    return kBadStreamParameterWarning;
  }
  if (delay > 500) {
    stream_delay_ms_ = 500;
    return kBadStreamParameterWarning;
  }
  stream_delay_ms_ = delay;
  return kNoError;
}

void AudioProcessingImpl::set_delay_offset_ms(int offset) {
  CriticalSectionScoped lock(crit_.get());
  // Takes effect at the next set_stream_delay_ms; the delay already stored is not recalculated.
  delay_offset_ms_ = offset;
}

int AudioProcessingImpl::StartDebugRecording(const char* filename) {
  CriticalSectionScoped lock(crit_.get());
  // Checked before the running recording is closed, so a null name leaves that recording going.
  if (filename == nullptr) return kNullPointerError;
  if (debug_file_->Open()) {
    if (debug_file_->CloseFile() == -1) return kFileError;
  }
  if (debug_file_->OpenFile(filename, false, false, false) == -1) {
    debug_file_->CloseFile();
    return kFileError;
  }
  // A recording opens with the format, which a reader needs before the first frame.
  return WriteInitMessage();
}

int AudioProcessingImpl::StopDebugRecording() {
  CriticalSectionScoped lock(crit_.get());
  if (debug_file_->Open()) {
    if (debug_file_->CloseFile() == -1) return kFileError;
  }
  // Stopping when nothing is being recorded counts as success.
  return kNoError;
}

// The module keeps ownership of this and the other components; the protected destructors of the
// interfaces keep callers from deleting them.
EchoCancellation* AudioProcessingImpl::echo_cancellation() const {
  return echo_cancellation_.get();
}
EchoControlMobile* AudioProcessingImpl::echo_control_mobile() const {
  return echo_control_mobile_.get();
}
GainControl* AudioProcessingImpl::gain_control() const { return gain_control_.get(); }
HighPassFilter* AudioProcessingImpl::high_pass_filter() const {
  return high_pass_filter_.get();
}
LevelEstimator* AudioProcessingImpl::level_estimator() const {
  return level_estimator_.get();
}
NoiseSuppression* AudioProcessingImpl::noise_suppression() const {
  return noise_suppression_.get();
}
VoiceDetection* AudioProcessingImpl::voice_detection() const {
  return voice_detection_.get();
}

bool AudioProcessingImpl::stream_data_changed() const {
  int enabled_count = 0;
  for (ProcessingComponent* component : component_list_) {
    if (component->is_component_enabled()) ++enabled_count;
  }
  // The level estimator and voice detection only read the samples.
  if (enabled_count == 0) return false;
  // With a single component on, either of the two read-only ones being enabled means that it is
  // the one.
  if (enabled_count == 1) {
    return !(level_estimator_->is_enabled() || voice_detection_->is_enabled());
  }
  if (enabled_count == 2) {
    return !(level_estimator_->is_enabled() && voice_detection_->is_enabled());
  }
  // Three or more must include at least one besides the two read-only ones.
  return true;
}

bool AudioProcessingImpl::analysis_needed(bool is_data_processed) const {
  // Voice detection alone changes no samples but still needs the low band, so at 32 kHz the frame
  // is then split and never merged.
  return sample_rate_hz_ == 32000 && (is_data_processed || voice_detection_->is_enabled());
}

bool AudioProcessingImpl::synthesis_needed(bool is_data_processed) const {
  return is_data_processed && sample_rate_hz_ == 32000;
}

bool AudioProcessingImpl::interleave_needed(bool is_data_processed) const {
  // A downmix from two channels to one changes the frame even when no component is enabled.
  return is_data_processed || num_output_channels_ != num_input_channels_;
}

int AudioProcessingImpl::WriteInitMessage() {
  event_msg_->Clear();
  event_msg_->set_type(audioproc::Event::INIT);
  audioproc::Init* msg = event_msg_->mutable_init();
  msg->set_sample_rate(sample_rate_hz_);
  msg->set_device_sample_rate(echo_cancellation_->device_sample_rate_hz());
  msg->set_num_input_channels(num_input_channels_);
  msg->set_num_output_channels(num_output_channels_);
  msg->set_num_reverse_channels(num_reverse_channels_);
  return WriteMessageToDebugFile();
}

// Writes one record: the size in four bytes, lowest byte first, then the serialised event. A size
// of 300 is 0x12C and is written as 2C 01 00 00, whatever the byte order of the machine.
int AudioProcessingImpl::WriteMessageToDebugFile() {
  int32_t size = event_msg_->ByteSize();
  if (size <= 0) return kUnspecifiedError;
  if (!event_msg_->SerializeToString(&event_str_)) return kUnspecifiedError;
  const uint8_t size_bytes[4] = {
      static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
      static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
  // If the size cannot be written, the body is not attempted.
  bool written = debug_file_->Write(size_bytes, sizeof(size_bytes)) &&
                 debug_file_->Write(event_str_.data(), static_cast<int>(event_str_.size()));
  event_msg_->Clear();
  if (!written) {
    // Nothing may follow a torn record: the recording ends here. Writing on,
    // a reader would take the rest of the file at a wrong record boundary
    // and read none of it right.
    debug_file_->CloseFile();
    return kFileError;
  }
  return kNoError;
}

}  // namespace morva
