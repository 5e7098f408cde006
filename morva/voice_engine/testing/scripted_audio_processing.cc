/*
 * Wraps a real audio processing module and forwards to it, changing answers only where the test
 * has set a field. The gain control needs a wrapper of its own, since callers reach it through a
 * pointer; that wrapper refers back to its owner and reads the script on every call.
 */
#include "morva/voice_engine/testing/scripted_audio_processing.h"

namespace morva {
namespace voe_test {

// The real gain control, with the scripted answers in place of its own.
class ScriptedAudioProcessing::ScriptedGainControl : public GainControl {
 public:
  ScriptedGainControl(ScriptedAudioProcessing& owner, GainControl& real)
      : owner_(owner), real_(real) {}
  ~ScriptedGainControl() override {}

  int Enable(bool enable) override { return real_.Enable(enable); }
  bool is_enabled() const override { return real_.is_enabled(); }
  int set_stream_analog_level(int level) override {
    // Noted for the test and still passed on, so the real control keeps working from the same
    // level.
    owner_.stream_analog_level_set = level;
    return real_.set_stream_analog_level(level);
  }
  int stream_analog_level() override {
    return owner_.analog_level ? *owner_.analog_level : real_.stream_analog_level();
  }
  int set_mode(Mode mode) override { return real_.set_mode(mode); }
  Mode mode() const override { return real_.mode(); }
  int set_target_level_dbfs(int level) override { return real_.set_target_level_dbfs(level); }
  int target_level_dbfs() const override { return real_.target_level_dbfs(); }
  int set_compression_gain_db(int gain) override { return real_.set_compression_gain_db(gain); }
  int compression_gain_db() const override { return real_.compression_gain_db(); }
  int enable_limiter(bool enable) override { return real_.enable_limiter(enable); }
  bool is_limiter_enabled() const override { return real_.is_limiter_enabled(); }
  int set_analog_level_limits(int minimum, int maximum) override {
    return real_.set_analog_level_limits(minimum, maximum);
  }
  int analog_level_minimum() const override { return real_.analog_level_minimum(); }
  int analog_level_maximum() const override { return real_.analog_level_maximum(); }
  bool stream_is_saturated() const override {
    // The script can only add saturation; false leaves the verdict to the real control.
    return owner_.saturated || real_.stream_is_saturated();
  }

 private:
  ScriptedAudioProcessing& owner_;
  GainControl& real_;
};

// real_ is declared before gain_control_, so the module exists when the wrapper binds to its gain
// control, and outlives the wrapper.
ScriptedAudioProcessing::ScriptedAudioProcessing()
    : real_(AudioProcessing::Create(0)),
      gain_control_(std::make_unique<ScriptedGainControl>(*this, *real_->gain_control())) {}

// Defined here because deleting the wrapper needs its complete type, which the header only
// declares.
ScriptedAudioProcessing::~ScriptedAudioProcessing() = default;

int ScriptedAudioProcessing::ProcessStream(AudioFrame* frame) {
  const int result = real_->ProcessStream(frame);
  // Written after the real processing, which would otherwise have the last word on the activity.
  if (frame != nullptr && vad_activity) frame->vad_activity_ = *vad_activity;
  // Counts failed calls and null frames as well.
  ++processed_frames;
  return result;
}

GainControl* ScriptedAudioProcessing::gain_control() const { return gain_control_.get(); }

}  // namespace voe_test
}  // namespace morva
