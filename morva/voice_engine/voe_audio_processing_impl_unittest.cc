/*
 * Drives the audio processing interface of a real engine and checks each setting twice: through
 * the interface's own getter and directly on the processing module behind it. The fixture makes
 * the engine with two interface references, and most tests then start it on a test device, because
 * the module exists only after Init. Failures are read from the base interface's LastError(), and
 * warnings from captured trace lines. The first test is the exception: it begins before Init to
 * see how the calls answer without a module.
 */
#include "morva/voice_engine/voe_audio_processing_impl.h"

#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_processing/audio_processing.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/testing/api_rows.h"
#include "morva/voice_engine/testing/test_audio_device.h"
#include "morva/voice_engine/testing/trace_capture.h"
#include "morva/voice_engine/transmit_mixer.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voice_engine_defines.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {
namespace {

// Each test gets a fresh engine, so modes and error codes do not carry over from one test to the
// next.
class VoEAudioProcessingTest : public ::testing::Test {
 protected:
  // The members are initialised in the order of their declaration, so engine_ is set before the
  // two interfaces are taken from it. Init is left to the test, as one of them needs the engine
  // before it.
  VoEAudioProcessingTest()
      : engine_(VoiceEngine::Create()),
        base_(VoEBase::GetInterface(engine_)),
        ap_(VoEAudioProcessing::GetInterface(engine_)) {}
  ~VoEAudioProcessingTest() override {
    // Both references go back before the engine is deleted; each interface is a part of the engine
    // object and must not be touched after that.
    ap_->Release();
    base_->Release();
    VoiceEngine::Delete(engine_);
  }
  // Init on a test device module.
  voe_test::TestAudioDevice* InitOnTestDevice() {
    voe_test::TestAudioDevice* adm = voe_test::TestAudioDevice::Create(1);
    // Null tells the caller that either step failed, so tests wrap the result in ASSERT_NE and
    // stop before they reach for a missing module.
    if (adm == nullptr || base_->Init(adm) != 0) return nullptr;
    return adm;
  }
  // Dereferences the module without a check, so it may be called only after a successful Init,
  // which creates it.
  AudioProcessing& apm() { return *static_cast<VoiceEngineImpl*>(engine_)->audio_processing(); }

  VoiceEngine* engine_;
  VoEBase* base_;
  VoEAudioProcessing* ap_;
};

// One table covers the methods that answer with a status. Rows that use their argument c act on a
// channel; the others ignore it and are marked false.
TEST_F(VoEAudioProcessingTest, EveryRowNeedsInitAndItsChannel) {
  bool b = false;
  int i = 0, i2 = 0, i3 = 0, i4 = 0;
  NsModes ns = kNsUnchanged;
  AgcModes agc = kAgcUnchanged;
  EcModes ec = kEcUnchanged;
  AecmModes aecm = kAecmEarpiece;
  AgcConfig config;
  // An observer that does nothing: the register row needs an object to refer to, not its
  // callbacks.
  struct : RxVadObserver {
    void OnRxVad(int, int) override {}
  } vad;
  VoEAudioProcessing& a = *ap_;
  // The lambdas capture by reference and share the output variables above, so the table must not
  // outlive them. What the getters write there is not checked here; only the status counts. The
  // debug recording row names a path in a directory that should not exist, so that it leaves no
  // file behind.
  const std::vector<voe_test::ApiRow> rows = {
      {"SetNsStatus", [&](int) { return a.SetNsStatus(true, kNsDefault); }, false},
      {"GetNsStatus", [&](int) { return a.GetNsStatus(b, ns); }, false},
      {"SetAgcStatus", [&](int) { return a.SetAgcStatus(true); }, false},
      {"GetAgcStatus", [&](int) { return a.GetAgcStatus(b, agc); }, false},
      {"SetAgcConfig", [&](int) { return a.SetAgcConfig(config); }, false},
      {"GetAgcConfig", [&](int) { return a.GetAgcConfig(config); }, false},
      {"SetEcStatus", [&](int) { return a.SetEcStatus(true); }, false},
      {"GetEcStatus", [&](int) { return a.GetEcStatus(b, ec); }, false},
      {"SetAECMMode", [&](int) { return a.SetAECMMode(kAecmEarpiece, true); }, false},
      {"GetAECMMode", [&](int) { return a.GetAECMMode(aecm, b); }, false},
      {"EnableHighPassFilter", [&](int) { return a.EnableHighPassFilter(true); }, false},
      {"SetRxNsStatus", [&](int c) { return a.SetRxNsStatus(c, true); }},
      {"GetRxNsStatus", [&](int c) { return a.GetRxNsStatus(c, b, ns); }},
      {"SetRxAgcStatus", [&](int c) { return a.SetRxAgcStatus(c, true); }},
      {"GetRxAgcStatus", [&](int c) { return a.GetRxAgcStatus(c, b, agc); }},
      {"SetRxAgcConfig", [&](int c) { return a.SetRxAgcConfig(c, config); }},
      {"GetRxAgcConfig", [&](int c) { return a.GetRxAgcConfig(c, config); }},
      {"RegisterRxVadObserver", [&](int c) { return a.RegisterRxVadObserver(c, vad); }},
      {"DeRegisterRxVadObserver", [&](int c) { return a.DeRegisterRxVadObserver(c); }},
      {"VoiceActivityIndicator", [&](int c) { return a.VoiceActivityIndicator(c); }},
      {"SetEcMetricsStatus", [&](int) { return a.SetEcMetricsStatus(true); }, false},
      {"GetEcMetricsStatus", [&](int) { return a.GetEcMetricsStatus(b); }, false},
      {"GetEchoMetrics", [&](int) { return a.GetEchoMetrics(i, i2, i3, i4); }, false},
      {"GetEcDelayMetrics", [&](int) { return a.GetEcDelayMetrics(i, i2); }, false},
      {"StartDebugRecording", [&](int) { return a.StartDebugRecording("/nonexistent/x"); }, false},
      {"StopDebugRecording", [&](int) { return a.StopDebugRecording(); }, false},
      {"SetTypingDetectionStatus", [&](int) { return a.SetTypingDetectionStatus(true); }, false},
      {"GetTypingDetectionStatus", [&](int) { return a.GetTypingDetectionStatus(b); }, false},
      {"TimeSinceLastTyping", [&](int) { return a.TimeSinceLastTyping(i); }, false},
      {"SetTypingDetectionParameters",
       [&](int) { return a.SetTypingDetectionParameters(1, 2, 3, 4, 5); }, false},
  };
  // The rows that reach the module directly fail alike before Init, with
  // their neutral answers.
  a.SetDelayOffsetMs(10);
  // SetDelayOffsetMs returns void, so the error code is the one sign that it was refused.
  EXPECT_EQ(VE_NOT_INITIALIZED, base_->LastError());
  // The 10 given above was not kept: without a module the answer is 0.
  EXPECT_EQ(0, a.DelayOffsetMs());
  EXPECT_FALSE(a.IsHighPassFilterEnabled());
  // Channel swapping is the transmit mixer's, which lives as long as the
  // engine.
  a.EnableStereoChannelSwapping(true);
  EXPECT_TRUE(a.IsStereoChannelSwappingEnabled());
  // This test makes no Init call of its own, yet the offset set below reads back as 25, so the
  // engine is initialised by the time the helper returns.
  EXPECT_EQ("", voe_test::ApiRowStateAndChannelFaults(*base_, rows));
  // The same call that was refused above now takes effect, which shows that the earlier 0 came
  // from the missing Init.
  a.SetDelayOffsetMs(25);
  EXPECT_EQ(25, a.DelayOffsetMs());
}

// Several interface modes share one module setting, so a mode read back may differ from the one
// given: noise mode 1 sets kModerate and is reported as 4.
TEST_F(VoEAudioProcessingTest, NoiseAndGainModesMapBothWays) {
  ASSERT_NE(nullptr, InitOnTestDevice());
  struct ModeCase {
    int given;
    int module;  // level or mode set
    int reported;
  };
  // The order matters for the last row: mode 0 keeps the level, so it expects the kModerate left
  // by mode 7 just before it.
  const ModeCase ns_cases[] = {
      {1, NoiseSuppression::kModerate, 4}, {4, NoiseSuppression::kModerate, 4},
      {2, NoiseSuppression::kHigh, 5},     {5, NoiseSuppression::kHigh, 5},
      {3, NoiseSuppression::kLow, 3},      {6, NoiseSuppression::kVeryHigh, 6},
      {7, NoiseSuppression::kModerate, 4}, {0, NoiseSuppression::kModerate, 4}};
  for (const ModeCase& c : ns_cases) {
    SCOPED_TRACE(c.given);
    // The cast lets the table hold plain numbers and pass each of them as a mode.
    ASSERT_EQ(0, ap_->SetNsStatus(true, static_cast<NsModes>(c.given)));
    EXPECT_EQ(c.module, apm().noise_suppression()->level());
    bool enabled = false;
    // Starts at a value that no row expects back, so a getter that wrote nothing would fail the
    // comparison.
    NsModes mode = kNsUnchanged;
    ASSERT_EQ(0, ap_->GetNsStatus(enabled, mode));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(c.reported, mode);
  }
  // Mode 0 keeps the level and only switches.
  ASSERT_EQ(0, ap_->SetNsStatus(true, kNsVeryHighSuppression));
  // Very high suppression was set first because it differs from the default kModerate; a reset to
  // the default would show here.
  ASSERT_EQ(0, ap_->SetNsStatus(false, kNsUnchanged));
  EXPECT_EQ(NoiseSuppression::kVeryHigh, apm().noise_suppression()->level());
  EXPECT_FALSE(apm().noise_suppression()->is_enabled());

  // Value 9 names no listed mode and lands on adaptive analog, as 1 does. Mode 0 comes last again
  // and keeps the fixed digital mode of the row before it.
  const ModeCase agc_cases[] = {
      {1, GainControl::kAdaptiveAnalog, 2}, {2, GainControl::kAdaptiveAnalog, 2},
      {9, GainControl::kAdaptiveAnalog, 2}, {3, GainControl::kAdaptiveDigital, 3},
      {4, GainControl::kFixedDigital, 4},   {0, GainControl::kFixedDigital, 4}};
  for (const ModeCase& c : agc_cases) {
    SCOPED_TRACE(c.given);
    ASSERT_EQ(0, ap_->SetAgcStatus(true, static_cast<AgcModes>(c.given)));
    EXPECT_EQ(c.module, apm().gain_control()->mode());
    bool enabled = false;
    AgcModes mode = kAgcUnchanged;
    ASSERT_EQ(0, ap_->GetAgcStatus(enabled, mode));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(c.reported, mode);
  }

  // The mobile canceller's routing modes: 1..4 as they are, others 0.
  const int routing[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 0}};
  for (const auto& r : routing) {
    // Comfort noise is on for even modes and off for odd ones, so the flag changes from row to row
    // and a stale answer is noticed.
    ASSERT_EQ(0, ap_->SetAECMMode(static_cast<AecmModes>(r[0]), r[0] % 2 == 0));
    AecmModes mode = kAecmSpeakerphone;
    bool cng = true;
    ASSERT_EQ(0, ap_->GetAECMMode(mode, cng));
    EXPECT_EQ(r[1], mode) << r[0];
    EXPECT_EQ(r[0] % 2 == 0, cng);
  }
}

// The device's own gain control follows the engine's switch in the adaptive modes, but is not
// called for the fixed digital one.
TEST_F(VoEAudioProcessingTest, TheFixedDigitalGainLeavesTheDeviceGainControlAlone) {
  voe_test::TestAudioDevice* adm = InitOnTestDevice();
  ASSERT_NE(nullptr, adm);
  // Init already forwards the default gain control state to the device, so the test counts from
  // here and not from zero.
  const int calls = adm->set_agc_calls;
  ASSERT_EQ(0, ap_->SetAgcStatus(true, kAgcFixedDigital));
  EXPECT_EQ(calls, adm->set_agc_calls);
  ASSERT_EQ(0, ap_->SetAgcStatus(true, kAgcAdaptiveDigital));
  // Exactly one more call: the fixed digital step added none, and the adaptive digital step added
  // its own.
  EXPECT_EQ(calls + 1, adm->set_agc_calls);
  EXPECT_TRUE(adm->agc);

  AgcConfig config;
  config.targetLeveldBOv = 9;
  config.digitalCompressionGaindB = 12;
  config.limiterEnable = false;
  ASSERT_EQ(0, ap_->SetAgcConfig(config));
  // A second object, so the values compared below come from the getter and not from the
  // configuration just passed in.
  AgcConfig read;
  ASSERT_EQ(0, ap_->GetAgcConfig(read));
  EXPECT_EQ(9, read.targetLeveldBOv);
  EXPECT_EQ(12, read.digitalCompressionGaindB);
  EXPECT_FALSE(read.limiterEnable);
  // A target out of the controller's range stops at the first step.
  config.targetLeveldBOv = 100;
  EXPECT_EQ(-1, ap_->SetAgcConfig(config));
  EXPECT_EQ(VE_AUDIO_PROCESSING_ERROR, base_->LastError());
}

// Walks through one sequence on a single engine: full canceller, mobile canceller, a refused mode,
// then off. Each step relies on the state the previous one left.
TEST_F(VoEAudioProcessingTest, OneEchoCancellerRunsAtATime) {
  ASSERT_NE(nullptr, InitOnTestDevice());
  EchoCancellation* aec = apm().echo_cancellation();
  EchoControlMobile* aecm = apm().echo_control_mobile();
  voe_test::TraceCapture trace;
  // Conference mode is the full canceller with high suppression. It goes first so that the change
  // to moderate under kEcAec can be seen.
  ASSERT_EQ(0, ap_->SetEcStatus(true, kEcConference));
  EXPECT_TRUE(aec->is_enabled());
  EXPECT_EQ(EchoCancellation::kHighSuppression, aec->suppression_level());
  EXPECT_FALSE(aec->is_drift_compensation_enabled());
  ASSERT_EQ(0, ap_->SetEcStatus(true, kEcAec));
  EXPECT_EQ(EchoCancellation::kModerateSuppression, aec->suppression_level());
  bool enabled = false;
  EcModes mode = kEcUnchanged;
  ASSERT_EQ(0, ap_->GetEcStatus(enabled, mode));
  EXPECT_TRUE(enabled);
  EXPECT_EQ(kEcAec, mode);

  // The mobile one while the full one runs: a warning, and the full one off.
  ASSERT_EQ(0, ap_->SetEcStatus(true, kEcAecm));
  // The call returned 0 and still left an error code: a warning records its code without failing
  // the call.
  EXPECT_EQ(VE_AUDIO_PROCESSING_ERROR, base_->LastError());
  const auto warnings = trace.Find("SetEcStatus() disable AEC before enabling AECM (error=8097)");
  ASSERT_EQ(1u, warnings.size());
  EXPECT_EQ(kTraceWarning, warnings[0].level);
  // The takeover switched the full canceller off by itself; the test made no call to disable it.
  EXPECT_FALSE(aec->is_enabled());
  EXPECT_TRUE(aecm->is_enabled());
  ASSERT_EQ(0, ap_->GetEcStatus(enabled, mode));
  EXPECT_TRUE(enabled);
  EXPECT_EQ(kEcAecm, mode);

  // Mode 5 is refused and changes nothing.
  EXPECT_EQ(-1, ap_->SetEcStatus(true, static_cast<EcModes>(5)));
  EXPECT_EQ(VE_BAD_ARGUMENT, base_->LastError());
  // The running canceller is checked too, because a mode must be refused before anything is
  // switched.
  EXPECT_TRUE(aecm->is_enabled());

  // Mode 0 follows the last choice; disabling leaves the other alone.
  ASSERT_EQ(0, ap_->SetEcStatus(false, kEcUnchanged));
  // Mode 0 with the mobile canceller chosen last disables that one. The full canceller was already
  // off since the takeover.
  EXPECT_FALSE(aecm->is_enabled());
  EXPECT_FALSE(aec->is_enabled());
  ASSERT_EQ(0, ap_->GetEcStatus(enabled, mode));
  EXPECT_FALSE(enabled);
  // The choice outlives the disable: the getter still names the mobile canceller while it reports
  // it as off.
  EXPECT_EQ(kEcAecm, mode);
}

TEST_F(VoEAudioProcessingTest, MetricsAndTypingNeedTheirComponents) {
  ASSERT_NE(nullptr, InitOnTestDevice());
  voe_test::TraceCapture trace;
  // The outputs start at 7, so a failing getter that wrote to them would be noticed.
  int erl = 7, erle = 7, rerl = 7, a_nlp = 7, median = 7, deviation = 7;
  // No echo canceller has been enabled yet, and Init leaves the full one off, so there are no
  // metrics to read.
  EXPECT_EQ(-1, ap_->GetEchoMetrics(erl, erle, rerl, a_nlp));
  EXPECT_EQ(VE_AUDIO_PROCESSING_ERROR, base_->LastError());
  EXPECT_EQ(kTraceWarning,
            trace.Find("GetEchoMetrics() AudioProcessingModule AEC is not enabled (error=8097)")
                .at(0)
                .level);
  EXPECT_EQ(-1, ap_->GetEcDelayMetrics(median, deviation));
  EXPECT_EQ(7, erl);
  EXPECT_EQ(7, median);

  // The metrics switch can be set while the canceller is still off; only reading the figures needs
  // it running.
  ASSERT_EQ(0, ap_->SetEcMetricsStatus(true));
  bool enabled = false;
  ASSERT_EQ(0, ap_->GetEcMetricsStatus(enabled));
  EXPECT_TRUE(enabled);
  // The two switches apart: the read refuses.
  apm().echo_cancellation()->enable_delay_logging(false);
  EXPECT_EQ(-1, ap_->GetEcMetricsStatus(enabled));
  EXPECT_EQ(VE_AUDIO_PROCESSING_ERROR, base_->LastError());
  // Sets both switches again after the delay logging was turned off by hand, so that the two reads
  // below can succeed.
  ASSERT_EQ(0, ap_->SetEcMetricsStatus(true));
  ASSERT_EQ(0, ap_->SetEcStatus(true, kEcAec));
  EXPECT_EQ(0, ap_->GetEchoMetrics(erl, erle, rerl, a_nlp));
  EXPECT_EQ(0, ap_->GetEcDelayMetrics(median, deviation));

  // A negative start value, so that the later check for zero or more proves the getter wrote an
  // answer.
  int seconds = -5;
  EXPECT_EQ(-1, ap_->TimeSinceLastTyping(seconds));
  EXPECT_EQ(VE_FUNCTION_NOT_SUPPORTED, base_->LastError());
  ASSERT_EQ(0, ap_->SetTypingDetectionStatus(true));
  // Typing detection depends on the module's voice detection, which Init leaves off, so enabling
  // the one has to enable the other.
  EXPECT_TRUE(apm().voice_detection()->is_enabled());
  EXPECT_EQ(VoiceDetection::kVeryLowLikelihood, apm().voice_detection()->likelihood());
  ASSERT_EQ(0, ap_->GetTypingDetectionStatus(enabled));
  EXPECT_TRUE(enabled);
  EXPECT_EQ(0, ap_->TimeSinceLastTyping(seconds));
  EXPECT_GE(seconds, 0);

  // Init switches the high-pass filter on, so reading false afterwards shows that this call did
  // it.
  EXPECT_EQ(0, ap_->EnableHighPassFilter(false));
  EXPECT_FALSE(ap_->IsHighPassFilterEnabled());
}

}  // namespace
}  // namespace morva
