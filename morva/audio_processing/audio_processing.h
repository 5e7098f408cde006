// The audio processing module: cleans each 10 ms capture frame against the
// frames being played, through seven components that the application
// switches on and sets up through the interfaces below.
#ifndef MORVA_AUDIO_PROCESSING_AUDIO_PROCESSING_H_
#define MORVA_AUDIO_PROCESSING_AUDIO_PROCESSING_H_

#include <cstdint>

#include "morva/audio_processing/audio_frame.h"
#include "morva/system/module.h"

namespace morva {

class EchoCancellation;
class EchoControlMobile;
class GainControl;
class HighPassFilter;
class LevelEstimator;
class NoiseSuppression;
class VoiceDetection;

class AudioProcessing : public Module {
 public:
  enum Error {
    kNoError = 0,
    kUnspecifiedError = -1,
    kCreationFailedError = -2,
    kUnsupportedFunctionError = -4,
    kNullPointerError = -5,
    kBadParameterError = -6,
    kBadSampleRateError = -7,
    kBadDataLengthError = -8,
    kBadNumberChannelsError = -9,
    kFileError = -10,
    kStreamParameterNotSetError = -11,
    kNotEnabledError = -12,
    kBadStreamParameterWarning = -13,
  };

  // A module with |id|, initialised for 16 kHz and one channel everywhere;
  // null when the initialisation fails. The caller deletes it.
  static AudioProcessing* Create(int32_t id);

  // Re-creates the frame buffers and reinitialises every enabled component.
  virtual int Initialize() = 0;

  // 8000, 16000 or 32000; reinitialises.
  virtual int set_sample_rate_hz(int rate) = 0;
  virtual int sample_rate_hz() const = 0;
  // Capture channels in and out (1 or 2, out <= in); reinitialises.
  virtual int set_num_channels(int input_channels, int output_channels) = 0;
  virtual int num_input_channels() const = 0;
  virtual int num_output_channels() const = 0;
  // Render channels (1 or 2); reinitialises.
  virtual int set_num_reverse_channels(int channels) = 0;
  virtual int num_reverse_channels() const = 0;

  // Processes one capture frame in place. The frame must have the module's
  // rate, input channel count and 10 ms of samples; otherwise it is left
  // untouched and -7, -9 or -8 is returned.
  virtual int ProcessStream(AudioFrame* frame) = 0;
  // Analyses one render frame; the frame is not changed.
  virtual int AnalyzeReverseStream(AudioFrame* frame) = 0;

  // The delay between loudspeaker and microphone for the next capture
  // frame, plus the offset, clamped to 0..500 (-13 when clamped).
  virtual int set_stream_delay_ms(int delay) = 0;
  virtual int stream_delay_ms() const = 0;
  virtual void set_delay_offset_ms(int offset) = 0;
  virtual int delay_offset_ms() const = 0;

  // Records every configuration and frame into |filename| (replaced).
  virtual int StartDebugRecording(const char* filename) = 0;
  virtual int StopDebugRecording() = 0;

  virtual EchoCancellation* echo_cancellation() const = 0;
  virtual EchoControlMobile* echo_control_mobile() const = 0;
  virtual GainControl* gain_control() const = 0;
  virtual HighPassFilter* high_pass_filter() const = 0;
  virtual LevelEstimator* level_estimator() const = 0;
  virtual NoiseSuppression* noise_suppression() const = 0;
  virtual VoiceDetection* voice_detection() const = 0;
};

class EchoCancellation {
 public:
  enum SuppressionLevel : int {
    kLowSuppression = 0,
    kModerateSuppression = 1,
    kHighSuppression = 2,
  };
  struct Statistic {
    int instant = 0;
    int average = 0;
    int maximum = 0;
    int minimum = 0;
  };
  struct Metrics {
    Statistic residual_echo_return_loss;
    Statistic echo_return_loss;
    Statistic echo_return_loss_enhancement;
    Statistic a_nlp;
  };

  virtual int Enable(bool enable) = 0;
  virtual bool is_enabled() const = 0;
  virtual int enable_drift_compensation(bool enable) = 0;
  virtual bool is_drift_compensation_enabled() const = 0;
  virtual int set_device_sample_rate_hz(int rate) = 0;
  virtual int device_sample_rate_hz() const = 0;
  virtual int set_stream_drift_samples(int drift) = 0;
  virtual int stream_drift_samples() const = 0;
  virtual int set_suppression_level(SuppressionLevel level) = 0;
  virtual SuppressionLevel suppression_level() const = 0;
  virtual bool stream_has_echo() const = 0;
  virtual int enable_metrics(bool enable) = 0;
  virtual bool are_metrics_enabled() const = 0;
  virtual int GetMetrics(Metrics* metrics) = 0;
  virtual int enable_delay_logging(bool enable) = 0;
  virtual bool is_delay_logging_enabled() const = 0;
  virtual int GetDelayMetrics(int* median, int* std) = 0;

 protected:
  virtual ~EchoCancellation() {}
};

class EchoControlMobile {
 public:
  enum RoutingMode : int {
    kQuietEarpieceOrHeadset = 0,
    kEarpiece = 1,
    kLoudEarpiece = 2,
    kSpeakerphone = 3,
    kLoudSpeakerphone = 4,
  };
  static constexpr int kEchoPathSizeBytes = 130;

  virtual int Enable(bool enable) = 0;
  virtual bool is_enabled() const = 0;
  virtual int set_routing_mode(RoutingMode mode) = 0;
  virtual RoutingMode routing_mode() const = 0;
  virtual int enable_comfort_noise(bool enable) = 0;
  virtual bool is_comfort_noise_enabled() const = 0;
  virtual int SetEchoPath(const void* echo_path, int size_bytes) = 0;
  virtual int GetEchoPath(void* echo_path, int size_bytes) const = 0;

 protected:
  virtual ~EchoControlMobile() {}
};

class GainControl {
 public:
  enum Mode : int {
    kAdaptiveAnalog = 0,
    kAdaptiveDigital = 1,
    kFixedDigital = 2,
  };

  virtual int Enable(bool enable) = 0;
  virtual bool is_enabled() const = 0;
  virtual int set_stream_analog_level(int level) = 0;
  virtual int stream_analog_level() = 0;
  virtual int set_mode(Mode mode) = 0;
  virtual Mode mode() const = 0;
  virtual int set_target_level_dbfs(int level) = 0;
  virtual int target_level_dbfs() const = 0;
  virtual int set_compression_gain_db(int gain) = 0;
  virtual int compression_gain_db() const = 0;
  virtual int enable_limiter(bool enable) = 0;
  virtual bool is_limiter_enabled() const = 0;
  virtual int set_analog_level_limits(int minimum, int maximum) = 0;
  virtual int analog_level_minimum() const = 0;
  virtual int analog_level_maximum() const = 0;
  virtual bool stream_is_saturated() const = 0;

 protected:
  virtual ~GainControl() {}
};

class HighPassFilter {
 public:
  virtual int Enable(bool enable) = 0;
  virtual bool is_enabled() const = 0;

 protected:
  virtual ~HighPassFilter() {}
};

class LevelEstimator {
 public:
  virtual int Enable(bool enable) = 0;
  virtual bool is_enabled() const = 0;
  // The level in dB below full scale (0..127; 127 for silence or nothing
  // measured) of every capture frame since the previous call; -12 when
  // disabled.
  virtual int RMS() = 0;

 protected:
  virtual ~LevelEstimator() {}
};

class NoiseSuppression {
 public:
  enum Level : int {
    kLow = 0,
    kModerate = 1,
    kHigh = 2,
    kVeryHigh = 3,
  };

  virtual int Enable(bool enable) = 0;
  virtual bool is_enabled() const = 0;
  virtual int set_level(Level level) = 0;
  virtual Level level() const = 0;

 protected:
  virtual ~NoiseSuppression() {}
};

class VoiceDetection {
 public:
  enum Likelihood : int {
    kVeryLowLikelihood = 0,
    kLowLikelihood = 1,
    kModerateLikelihood = 2,
    kHighLikelihood = 3,
  };

  virtual int Enable(bool enable) = 0;
  virtual bool is_enabled() const = 0;
  // The decision for the last capture frame.
  virtual bool stream_has_voice() const = 0;
  // The caller's own decision for the next capture frame only.
  virtual int set_stream_has_voice(bool has_voice) = 0;
  virtual int set_likelihood(Likelihood likelihood) = 0;
  virtual Likelihood likelihood() const = 0;
  // 10, 20 or 30: how often the detector decides. With 20 or 30 the low
  // band of two or three frames is collected; the frames between keep the
  // last decision.
  virtual int set_frame_size_ms(int size) = 0;
  virtual int frame_size_ms() const = 0;

 protected:
  virtual ~VoiceDetection() {}
};

}  // namespace morva

#endif  // MORVA_AUDIO_PROCESSING_AUDIO_PROCESSING_H_
