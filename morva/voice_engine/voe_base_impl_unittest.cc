/*
 * Drives a voice engine through its base interface and checks return values, the last error, trace
 * text and the state of the modules behind it. The fixture builds a fresh engine per test and
 * reaches the same object as shared data, audio transport and device observer, so a test can play
 * the part of the audio device by calling the callbacks itself. Most tests call Init first; those
 * about state checks, the version and the observer also work on an engine that is not initialized.
 * The last test runs capture, sending, receiving and playout together on stepped virtual devices.
 */
#include "morva/voice_engine/voe_base_impl.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_device/audiodevicemodule.h"
#include "morva/audio_processing/audio_processing.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/output_mixer.h"
#include "morva/voice_engine/scoped_channel.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/testing/loop_transport.h"
#include "morva/voice_engine/testing/scripted_audio_processing.h"
#include "morva/voice_engine/testing/test_audio_device.h"
#include "morva/voice_engine/testing/test_file_objects.h"
#include "morva/voice_engine/testing/recording_observer.h"
#include "morva/voice_engine/testing/trace_capture.h"
#include "morva/voice_engine/testing/virtual_audio_devices.h"
#include "morva/voice_engine/transmit_mixer.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {
namespace {

using voe_test::RecordingObserver;
using voe_test::TraceCapture;

// One engine on the virtual devices of kVirtualCallFixture.
class VoEBaseTest : public testing::Test {
 protected:
  // GetInterface hands out a reference that the destructor gives back. Init is left to each test,
  // because several of them check what happens before it or prepare modules for it.
  VoEBaseTest() {
    engine_ = VoiceEngine::Create();
    impl_ = static_cast<VoiceEngineImpl*>(engine_);
    base_ = VoEBase::GetInterface(engine_);
  }
  // The interface reference is released before the engine is deleted. devices_ is a member, so it
  // is destroyed after this body and outlives the engine that uses it.
  ~VoEBaseTest() override {
    base_->Release();
    VoiceEngine::Delete(engine_);
  }

  // This accessor and the next two are views of the one engine object, so a change made through
  // one is seen through the others.
  voe::SharedData& shared() { return *impl_; }
  AudioTransport& transport() { return *impl_; }
  AudioDeviceObserver& device_observer() { return *impl_; }
  // The ScopedChannel ends on return, so the pointer is good only while the engine still has the
  // channel. Fetch it again by id instead of keeping it across a DeleteChannel.
  voe::Channel* channel(int id) {
    voe::ScopedChannel sc(shared().channel_manager(), id);
    return sc.GetChannel();
  }
  // A channel that sends over |loop|, which plays into |receiver| (or
  // nowhere).
  int LoopChannel(voe_test::LoopTransport& loop) {
    const int id = base_->CreateChannel();
    if (id >= 0) channel(id)->RegisterExternalTransport(loop);
    return id;
  }

  // Declared first and built before the constructor body runs, so the virtual devices are in place
  // when the engine is created.
  voe_test::VirtualAudioDevices devices_;
  VoiceEngine* engine_ = nullptr;
  VoiceEngineImpl* impl_ = nullptr;
  VoEBase* base_ = nullptr;
};

TEST_F(VoEBaseTest, InitMakesItsOwnDeviceModuleOnceAndSetsUpTheProcessing) {
  ASSERT_TRUE(devices_.ok()) << devices_.error();
  ASSERT_EQ(0, base_->Init());
  AudioDeviceModule* adm = shared().audio_device();
  AudioProcessing* apm = shared().audio_processing();
  ASSERT_NE(nullptr, adm);
  ASSERT_NE(nullptr, apm);
  // Starts at a layer other than the expected one, so a query that succeeds without writing its
  // answer is caught below.
  AudioLayer layer = kDummyAudio;
  EXPECT_EQ(0, adm->GetAudioLayer(&layer));
  EXPECT_EQ(kWindowsCoreAudio, layer);
  // A second Init does nothing.
  ASSERT_EQ(0, base_->Init());
  // Equal pointers show that the second Init kept both modules instead of building new ones.
  EXPECT_EQ(adm, shared().audio_device());
  EXPECT_EQ(apm, shared().audio_processing());

  // The echo canceller is told the device rate of 48000 Hz while the processing module itself
  // starts at 8000 Hz; the two settings are independent.
  EXPECT_EQ(48000, apm->echo_cancellation()->device_sample_rate_hz());
  EXPECT_EQ(8000, apm->sample_rate_hz());
  EXPECT_EQ(1, apm->num_input_channels());
  EXPECT_EQ(1, apm->num_output_channels());
  EXPECT_EQ(1, apm->num_reverse_channels());
  EXPECT_TRUE(apm->high_pass_filter()->is_enabled());
  EXPECT_FALSE(apm->echo_cancellation()->is_drift_compensation_enabled());
  EXPECT_FALSE(apm->echo_cancellation()->is_enabled());
  EXPECT_EQ(NoiseSuppression::kModerate, apm->noise_suppression()->level());
  EXPECT_FALSE(apm->noise_suppression()->is_enabled());
  // The limits 0 to 255 are the scale on which microphone volumes are handed to the gain control;
  // the capture callback test relies on the same range.
  EXPECT_EQ(0, apm->gain_control()->analog_level_minimum());
  EXPECT_EQ(255, apm->gain_control()->analog_level_maximum());
  EXPECT_EQ(GainControl::kAdaptiveAnalog, apm->gain_control()->mode());
  EXPECT_TRUE(apm->gain_control()->is_enabled());
  EXPECT_FALSE(apm->voice_detection()->is_enabled());
  // The device's own gain control follows, and both mixers have the module.
  EXPECT_TRUE(adm->AGC());
  EXPECT_EQ(apm, shared().transmit_mixer()->audio_processing_module());
  EXPECT_EQ(0, base_->LastError());

  // Terminate drops both modules and also clears the transmit mixer's pointer, which would
  // otherwise refer to a module the engine has given up. adm and apm must not be dereferenced from
  // here on.
  ASSERT_EQ(0, base_->Terminate());
  EXPECT_EQ(nullptr, shared().audio_device());
  EXPECT_EQ(nullptr, shared().audio_processing());
  EXPECT_EQ(nullptr, shared().transmit_mixer()->audio_processing_module());
}

TEST_F(VoEBaseTest, AFailedInitStepKeepsTheProcessThreadSoInitFailsUntilTerminate) {
  TraceCapture trace;
  // No backend serves this layer.
  shared().set_audio_device_layer(kLinuxAlsaAudio);
  // The process thread is already set up when creating the device module fails, and this failure
  // does not undo it.
  EXPECT_EQ(-1, base_->Init());
  EXPECT_EQ(VE_CREATION_FAILED, base_->LastError());
  const auto created = trace.Find("Init() failed to create the ADM (error=10024)");
  ASSERT_EQ(1u, created.size());
  EXPECT_EQ(kTraceCritical, created[0].level);
  // A retry stops at the process thread step and never gets back to device creation, hence the
  // different error. The third call shows that failing there does not clear the state either.
  EXPECT_EQ(-1, base_->Init());
  EXPECT_EQ(VE_PROCESS_THREAD_ERROR, base_->LastError());
  EXPECT_EQ(-1, base_->Init());
  EXPECT_EQ(VE_PROCESS_THREAD_ERROR, base_->LastError());
  // Terminate succeeds after a failed Init and clears the leftover thread. The next Init then gets
  // as far as device creation again and fails as the first one did, since the chosen layer is
  // still in force.
  EXPECT_EQ(0, base_->Terminate());
  EXPECT_EQ(-1, base_->Init());
  EXPECT_EQ(VE_CREATION_FAILED, base_->LastError());
  EXPECT_EQ(-1, base_->CreateChannel());
  EXPECT_EQ(VE_NOT_INITIALIZED, base_->LastError());
}

TEST_F(VoEBaseTest, EveryChannelRowNeedsInitAndAChannel) {
  int port = 0, rtcp = 0, source = 0;
  bool enabled = false;
  OnHoldModes hold = kHoldSendAndPlay;
  JitBufModes jb = kJitBufDefault;
  JitBufBgnModes bgn = kJitBufBgnOn;
  char ip[64];
  // Each row pairs a method name with a call that takes just the channel id. The other arguments
  // are valid, so the id or the engine state is the only reason to fail, and the name doubles as
  // the start of the expected trace text.
  const std::vector<std::pair<const char*, std::function<int(int)>>> rows = {
      {"DeleteChannel", [&](int c) { return base_->DeleteChannel(c); }},
      {"SetLocalReceiver", [&](int c) { return base_->SetLocalReceiver(c, 5000); }},
      {"GetLocalReceiver", [&](int c) { return base_->GetLocalReceiver(c, port, rtcp, ip); }},
      {"SetSendDestination",
       [&](int c) { return base_->SetSendDestination(c, 5000, "127.0.0.1"); }},
      {"GetSendDestination",
       [&](int c) { return base_->GetSendDestination(c, port, ip, source, rtcp); }},
      {"StartReceive", [&](int c) { return base_->StartReceive(c); }},
      {"StopListen", [&](int c) { return base_->StopListen(c); }},
      {"StartPlayout", [&](int c) { return base_->StartPlayout(c); }},
      {"StopPlayout", [&](int c) { return base_->StopPlayout(c); }},
      {"StartSend", [&](int c) { return base_->StartSend(c); }},
      {"StopSend", [&](int c) { return base_->StopSend(c); }},
      {"SetOnHoldStatus", [&](int c) { return base_->SetOnHoldStatus(c, true); }},
      {"GetOnHoldStatus", [&](int c) { return base_->GetOnHoldStatus(c, enabled, hold); }},
      {"SetJitBufPlayoutMode", [&](int c) { return base_->SetJitBufPlayoutMode(c, jb); }},
      {"GetJitBufPlayoutMode", [&](int c) { return base_->GetJitBufPlayoutMode(c, jb); }},
      {"SetJitBufBGNMode", [&](int c) { return base_->SetJitBufBGNMode(c, bgn); }},
      {"GetJitBufBGNMode", [&](int c) { return base_->GetJitBufBGNMode(c, bgn); }},
  };
  TraceCapture trace;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.first);
    // Before Init the state check comes ahead of the channel lookup, so id 0 gives the state error
    // and not the lookup error.
    EXPECT_EQ(-1, row.second(0));
    EXPECT_EQ(VE_NOT_INITIALIZED, base_->LastError());
  }
  // The state check records the bare code.
  EXPECT_EQ(rows.size(), trace.Find("error code is set to 8026").size());
  EXPECT_EQ(-1, base_->CreateChannel());
  EXPECT_EQ(VE_NOT_INITIALIZED, base_->LastError());

  ASSERT_EQ(0, base_->Init());
  const int made = base_->CreateChannel();
  // The first channel gets id 0. Deleting it at once leaves an id that was valid a moment ago,
  // which the rows must reject like one never handed out.
  ASSERT_EQ(0, made);
  ASSERT_EQ(0, base_->DeleteChannel(made));
  // Ids never made, outside the range and just deleted.
  for (int id : {made, 5, 32, -5}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.first) + " " + std::to_string(id));
      // Clearing for each call ties the message found below to this row and id; otherwise the text
      // left by the previous id would satisfy the check.
      trace.Clear();
      EXPECT_EQ(-1, row.second(id));
      EXPECT_EQ(VE_CHANNEL_NOT_FOUND, base_->LastError());
      EXPECT_TRUE(trace.Has(std::string(row.first) + "() failed to locate channel (error=8002)"));
    }
  }
}

TEST_F(VoEBaseTest, PortsAreCheckedInTheOrderOfEachRow) {
  ASSERT_EQ(0, base_->Init());
  const int ch = base_->CreateChannel();
  ASSERT_GE(ch, 0);
  // RTP ports fail from -1 downwards, but the RTCP and source ports accept -1 as the default, so
  // their first bad negative value is -2. At the top, 65535 is the last port and 65536 the first
  // bad one. The two cases with channel 9 are wrong in both port and channel, and the error shows
  // which check comes first.
  struct PortCase {
    const char* what;
    // The call is stored and not made here, so that it runs inside the loop after the trace has
    // been cleared.
    std::function<int()> call;
    int32_t error;
    const char* message;
  } cases[] = {
      {"RTP 65536", [&] { return base_->SetLocalReceiver(ch, 65536); }, VE_INVALID_PORT,
       "SetLocalReceiver() invalid RTP port"},
      {"RTP -1", [&] { return base_->SetLocalReceiver(ch, -1); }, VE_INVALID_PORT,
       "SetLocalReceiver() invalid RTP port"},
      {"RTCP -2", [&] { return base_->SetLocalReceiver(ch, 5000, -2); }, VE_INVALID_PORT,
       "SetLocalReceiver() invalid RTCP port"},
      {"RTCP 65536", [&] { return base_->SetLocalReceiver(ch, 5000, 65536); }, VE_INVALID_PORT,
       "SetLocalReceiver() invalid RTCP port"},
      // The ports before the channel here ...
      {"unknown channel", [&] { return base_->SetLocalReceiver(9, 65536); }, VE_INVALID_PORT,
       "SetLocalReceiver() invalid RTP port"},
      {"send RTP 65536", [&] { return base_->SetSendDestination(ch, 65536, "127.0.0.1"); },
       VE_INVALID_PORT, "SetSendDestination() invalid RTP port"},
      {"send RTCP -2", [&] { return base_->SetSendDestination(ch, 5000, "127.0.0.1", -1, -2); },
       VE_INVALID_PORT, "SetSendDestination() invalid RTCP port"},
      {"source -2", [&] { return base_->SetSendDestination(ch, 5000, "127.0.0.1", -2); },
       VE_INVALID_PORT, "SetSendDestination() invalid source port"},
      // ... and the channel first there.
      {"send unknown channel", [&] { return base_->SetSendDestination(9, 65536, "127.0.0.1"); },
       VE_CHANNEL_NOT_FOUND, "SetSendDestination() failed to locate channel"},
  };
  TraceCapture trace;
  for (const PortCase& c : cases) {
    SCOPED_TRACE(c.what);
    trace.Clear();
    EXPECT_EQ(-1, c.call());
    EXPECT_EQ(c.error, base_->LastError());
    // The trace carries the same number that LastError returns, so the expected text is built from
    // the case's own error code.
    EXPECT_TRUE(trace.Has(std::string(c.message) + " (error=" + std::to_string(c.error) + ")"));
  }
  // The default RTCP port reaches the channel as 0, its own default: the
  // RTP port + 1.
  ASSERT_EQ(0, base_->SetLocalReceiver(ch, 23456, kVoEDefault, "127.0.0.1"));
  int port = 0, rtcp = 0;
  char ip[64] = {};
  ASSERT_EQ(0, base_->GetLocalReceiver(ch, port, rtcp, ip));
  EXPECT_EQ(23456, port);
  EXPECT_EQ(23457, rtcp);
  EXPECT_STREQ("127.0.0.1", ip);
  EXPECT_TRUE(trace.Has("SetLocalReceiver(channel=0, port=23456, RTCPport=-1, ipAddr=127.0.0.1)"));
  EXPECT_TRUE(trace.Has("GetLocalReceiver() => port=23456, RTCPport=23457, ipAddr=127.0.0.1"));
}

TEST_F(VoEBaseTest, DeviceSidesRunWhileAChannelNeedsThem) {
  ASSERT_EQ(0, base_->Init());
  AudioDeviceModule* adm = shared().audio_device();
  const int a = base_->CreateChannel();
  const int b = base_->CreateChannel();
  ASSERT_GE(b, 0);
  // No send destination and no external transport: nothing starts.
  EXPECT_EQ(-1, base_->StartSend(a));
  EXPECT_EQ(VE_SEND_DESTINATION_NOT_SET, base_->LastError());
  EXPECT_FALSE(adm->Recording());

  // Playout is counted over the channels: the device starts with the first one and stops only when
  // the last one stops, so stopping a leaves it playing for b.
  ASSERT_EQ(0, base_->StartPlayout(a));
  ASSERT_EQ(0, base_->StartPlayout(b));
  EXPECT_TRUE(adm->Playing());
  ASSERT_EQ(0, base_->StopPlayout(a));
  EXPECT_TRUE(adm->Playing());
  ASSERT_EQ(0, base_->StopPlayout(b));
  EXPECT_FALSE(adm->Playing());

  voe_test::LoopTransport loop;
  // An external transport takes the place of a send destination, so the StartSend that failed
  // above now succeeds.
  ASSERT_EQ(0, channel(a)->RegisterExternalTransport(loop));
  ASSERT_EQ(0, base_->StartSend(a));
  EXPECT_TRUE(adm->Recording());
  // The microphone recorded to a file keeps the recording side going.
  voe_test::ScopedTestFileFactory files;
  ASSERT_EQ(0, shared().transmit_mixer()->StartRecordingMicrophone("mic.wav", nullptr));
  // The channel stops sending, but the device keeps recording because the microphone file still
  // needs the samples.
  ASSERT_EQ(0, base_->StopSend(a));
  EXPECT_TRUE(adm->Recording());
  ASSERT_EQ(0, shared().transmit_mixer()->StopRecordingMicrophone());
  // Channel a is no longer sending, yet StopSend succeeds and looks again at whether anyone needs
  // the recording side. With the file closed nothing does, so the device is stopped by now.
  ASSERT_EQ(0, base_->StopSend(a));
  EXPECT_FALSE(adm->Recording());

  // A deleted channel no longer keeps a side going.
  ASSERT_EQ(0, base_->StartPlayout(b));
  // b is deleted while still playing, without a StopPlayout. The deletion itself has to stop the
  // device, as no later call would do so for this channel.
  ASSERT_EQ(0, base_->DeleteChannel(b));
  EXPECT_FALSE(adm->Playing());
}

TEST_F(VoEBaseTest, OnHoldModeThreeChangesNothing) {
  ASSERT_EQ(0, base_->Init());
  const int ch = base_->CreateChannel();
  ASSERT_EQ(0, base_->SetOnHoldStatus(ch, true, kHoldPlayOnly));
  // The call reports success although the mode is none of the known ones, and it asks for hold to
  // be switched off. The state from the line before must survive it.
  ASSERT_EQ(0, base_->SetOnHoldStatus(ch, false, static_cast<OnHoldModes>(3)));
  // Both variables start at values other than the expected ones, so the getter has to write them
  // for the checks to pass.
  bool enabled = false;
  OnHoldModes mode = kHoldSendAndPlay;
  ASSERT_EQ(0, base_->GetOnHoldStatus(ch, enabled, mode));
  EXPECT_TRUE(enabled);
  EXPECT_EQ(kHoldPlayOnly, mode);
}

TEST_F(VoEBaseTest, VersionAndChannelLimit) {
  TraceCapture trace;
  // No Init is made in this test: the version and the channel limit can be asked for at once, and
  // a null buffer is reported as a bad argument and not as a state error.
  EXPECT_EQ(-1, base_->GetVersion(nullptr));
  EXPECT_EQ(VE_BAD_ARGUMENT, base_->LastError());
  char version[1024];
  // The buffer is filled with a visible character so that the comparison depends on GetVersion
  // writing its own terminator; in a zeroed buffer a missing one would go unnoticed.
  std::memset(version, 'x', sizeof(version));
  ASSERT_EQ(0, base_->GetVersion(version));
  const std::string text(version);
  EXPECT_EQ(
      "VoiceEngine 4.1.0\nBuild: svn:n/a Jul  9 2012 07:16:20 r\n"
      "External recording and playout build\n",
      text);
  EXPECT_TRUE(trace.Has("GetVersion() =>"));
  // The trace is matched without the newline that ends the returned text.
  EXPECT_TRUE(
      trace.Has("VoiceEngine 4.1.0\nBuild: svn:n/a Jul  9 2012 07:16:20 r\n"
                "External recording and playout build"));
  EXPECT_EQ(32, base_->MaxNumOfChannels());
  EXPECT_TRUE(trace.Has("MaxNumOfChannels() => 32"));
}

TEST_F(VoEBaseTest, TheObserverComesAndGoesWithTheChannelsAndTheTransmitMixer) {
  // Deregistering with no observer is not a failure by its return value, 0, but it still leaves
  // the wrong-state error behind.
  EXPECT_EQ(0, base_->DeRegisterVoiceEngineObserver());
  EXPECT_EQ(VE_WRONG_STATE, base_->LastError());
  // Held by pointer so that the test can destroy it right after deregistering; a late report would
  // then touch freed memory.
  auto first = std::make_unique<RecordingObserver>();
  ASSERT_EQ(0, base_->RegisterVoiceEngineObserver(*first));
  RecordingObserver other;
  // There is room for one observer, and a second one is refused instead of replacing the first.
  EXPECT_EQ(-1, base_->RegisterVoiceEngineObserver(other));
  EXPECT_EQ(VE_WRONG_STATE, base_->LastError());

  // A saturation warning is pending when the observer goes away: the
  // process thread's next report must not reach it.
  auto apm = std::make_unique<voe_test::ScriptedAudioProcessing>();
  apm->saturated = true;
  shared().transmit_mixer()->SetAudioProcessingModule(apm.get());
  // 480 samples are 10 ms of mono at 48 kHz.
  const std::vector<int16_t> block(480, 1000);
  uint32_t new_level = 0;
  // The capture callback only notes the saturation. The warning is delivered by OnPeriodicProcess,
  // which is why each step below needs the two calls in this order.
  transport().RecordedDataIsAvailable(block.data(), 480, 2, 1, 48000, 20, 0, 0, new_level);
  shared().transmit_mixer()->OnPeriodicProcess();
  EXPECT_EQ((std::vector<std::pair<int, int>>{{-1, VE_SATURATION_WARNING}}), first->Calls());
  // Makes a second warning pending. It is still undelivered when the observer is deregistered and
  // destroyed, so the next periodic run has to drop it.
  transport().RecordedDataIsAvailable(block.data(), 480, 2, 1, 48000, 20, 0, 0, new_level);
  ASSERT_EQ(0, base_->DeRegisterVoiceEngineObserver());
  first.reset();
  shared().transmit_mixer()->OnPeriodicProcess();
  // The test owns this module, so the mixer has to let go of it before it is destroyed and before
  // Init installs the engine's own.
  shared().transmit_mixer()->SetAudioProcessingModule(nullptr);

  // Registration works again, for channels made before and after.
  ASSERT_EQ(0, base_->Init());
  const int before = base_->CreateChannel();
  ASSERT_EQ(0, base_->RegisterVoiceEngineObserver(other));
  const int after = base_->CreateChannel();
  // A channel also takes a single observer, so a refusal here proves that it already has one. The
  // channel made before registration was reached by the registration, and the later one got it on
  // creation.
  EXPECT_EQ(-1, channel(before)->RegisterVoiceEngineObserver(other));
  EXPECT_EQ(-1, channel(after)->RegisterVoiceEngineObserver(other));
  ASSERT_EQ(0, base_->DeRegisterVoiceEngineObserver());
  // The channel accepts an observer again, which shows that deregistering on the engine also
  // cleared it on the channel.
  EXPECT_EQ(0, channel(before)->RegisterVoiceEngineObserver(other));
}

TEST_F(VoEBaseTest, DeviceErrorsAndWarningsReachTheObserver) {
  TraceCapture trace;
  // Without an observer nothing happens.
  device_observer().OnErrorIsReported(kPlayoutError);
  RecordingObserver observer;
  ASSERT_EQ(0, base_->RegisterVoiceEngineObserver(observer));
  device_observer().OnErrorIsReported(kRecordingError);
  device_observer().OnErrorIsReported(kPlayoutError);
  device_observer().OnWarningIsReported(kRecordingWarning);
  device_observer().OnWarningIsReported(kPlayoutWarning);
  // Cleared here so that the check below covers just the two unknown values and not the known ones
  // reported above.
  trace.Clear();
  // A value outside the known ones still reaches the observer, with code 0, but without the trace
  // line that names the error.
  device_observer().OnErrorIsReported(static_cast<AudioDeviceError>(7));
  device_observer().OnWarningIsReported(static_cast<AudioDeviceWarning>(-1));
  EXPECT_FALSE(trace.Has("VoEBaseImpl::OnErrorIsReported() =>", true));
  EXPECT_EQ((std::vector<std::pair<int, int>>{{-1, VE_RUNTIME_REC_ERROR},
                                              {-1, VE_RUNTIME_PLAY_ERROR},
                                              {-1, VE_RUNTIME_REC_WARNING},
                                              {-1, VE_RUNTIME_PLAY_WARNING},
                                              {-1, 0},
                                              {-1, 0}}),
            observer.Calls());
  // The observer is a local and ends before the fixture deletes the engine, so it has to be
  // deregistered first.
  base_->DeRegisterVoiceEngineObserver();
}

// 10 ms of 48 kHz mono at the microphone's volume scale.
TEST_F(VoEBaseTest, TheCaptureCallbackMapsTheMicrophoneVolumeForTheGainControl) {
  voe_test::TestAudioDevice* adm = voe_test::TestAudioDevice::Create(1);
  ASSERT_NE(nullptr, adm);
  // The module is the engine's before Init: Init leaves it as it is.
  auto* apm = new voe_test::ScriptedAudioProcessing();
  // The engine and the transmit mixer keep separate pointers, so both are set by hand. The test
  // does not delete the module after handing it over.
  shared().SetAudioProcessing(apm);
  shared().transmit_mixer()->SetAudioProcessingModule(apm);
  apm->gain_control()->set_analog_level_limits(0, 255);
  apm->gain_control()->set_mode(GainControl::kAdaptiveAnalog);
  apm->gain_control()->Enable(true);
  ASSERT_EQ(0, base_->Init(adm));
  const std::vector<int16_t> block(480, 0);
  auto deliver = [&](uint32_t volume) {
    // The odd start value tells a written 0, meaning no change of volume, from an answer that was
    // never written.
    uint32_t new_volume = 0xDEAD;
    transport().RecordedDataIsAvailable(block.data(), 480, 2, 1, 48000, 0, 0, volume, new_volume);
    return new_volume;
  };
  // Volumes are scaled to 0..255 with rounding: 32768 of 65535 gives 127.5, so 128, and 32000
  // gives 124.5, so 125. An answer that differs from the level handed over is scaled back: 129 *
  // 65535 / 255 = 33153. A volume above the maximum becomes the maximum itself, so 300 maps to 255
  // and an answer of 200 to 200 * 300 / 255 = 235.
  struct LevelCase {
    const char* what;
    int64_t maximum;  // -1: the query fails
    uint32_t volume;
    int answer;  // the gain control's chosen level
    int level;   // handed to the gain control
    uint32_t new_volume;
  } cases[] = {
      {"half of 65535", 65535, 32768, 128, 128, 0},
      {"the same volume keeps the chosen level", 65535, 32768, 129, 128, 33153},
      {"an answer of 129", 65535, 32000, 129, 125, 33153},
      {"unchanged again: the chosen 129", 65535, 32000, 129, 129, 0},
      {"above the maximum", 255, 300, 200, 255, 235},
      {"a failing maximum", -1, 100, 50, 0, 0},
  };
  // The cases depend on their order. While the device volume stays the same, the last chosen level
  // is handed over instead of a newly scaled one: 32000 gives 125 the first time, then 129.
  // Scaling it anew would lose what the gain control chose between two coarse device steps.
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.what);
    adm->max_microphone_volume = c.maximum;
    apm->analog_level = c.answer;
    EXPECT_EQ(c.new_volume, deliver(c.volume));
    EXPECT_EQ(c.level, apm->stream_analog_level_set.load());
  }
  // Outside the analog mode the device's answer is left alone.
  apm->gain_control()->set_mode(GainControl::kFixedDigital);
  uint32_t untouched = 77;
  transport().RecordedDataIsAvailable(block.data(), 480, 2, 1, 48000, 0, 0, 1000, untouched);
  EXPECT_EQ(77u, untouched);
  // Init switched the device's own gain control to the module's state.
  EXPECT_TRUE(adm->agc);
}

TEST_F(VoEBaseTest, AFailedStereoPlayoutQueryStillSetsThePlayoutMode) {
  voe_test::TestAudioDevice* adm = voe_test::TestAudioDevice::Create(1);
  ASSERT_NE(nullptr, adm);
  // Set before Init, since the query is made there.
  adm->stereo_playout_query_fails = true;
  TraceCapture trace;
  ASSERT_EQ(0, base_->Init(adm));
  // A failed query is only a warning: Init returns 0 and goes on.
  const auto query = trace.Find("Init() failed to query stereo playout mode (error=8090)");
  ASSERT_EQ(1u, query.size());
  EXPECT_EQ(kTraceWarning, query[0].level);
  // The next step still runs, with the answer left at mono.
  EXPECT_EQ(1, adm->set_stereo_playout_calls.load());
  EXPECT_TRUE(trace.Find("Init() failed to set mono/stereo playout mode (error=8090)").empty());
}

TEST_F(VoEBaseTest, ThePlayoutCallbackFillsExactlyWhatTheDeviceAsked) {
  ASSERT_EQ(0, base_->Init());
  struct PlayCase {
    uint32_t rate;
    uint8_t channels;
    uint32_t frames;   // asked for
    uint32_t written;  // answered
  } cases[] = {
      {48000, 2, 480, 480},
      {16000, 1, 160, 160},
      // A rate the mix cannot be converted to: silence, nothing past the
      // request.
      {11025, 2, 110, 110},
      // A layout the mix cannot take.
      {16000, 3, 160, 160},
  };
  for (const PlayCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.channels));
    // The fill pattern is neither silence nor a plausible block, so it shows both samples left
    // unwritten and samples written past the request. The buffer is far larger than the biggest
    // request, 480 * 2 = 960 samples.
    std::vector<int16_t> buffer(8000, 0x5A5A);
    uint32_t written = 0;
    ASSERT_EQ(0, transport().NeedMorePlayData(c.frames, 2 * c.channels, c.channels, c.rate,
                                              buffer.data(), written));
    EXPECT_EQ(c.written, written);
    // The request counts frames, the buffer counts samples: 160 frames of 3 channels must fill 480
    // samples and leave the rest as it was.
    const size_t filled = static_cast<size_t>(c.frames) * c.channels;
    // No channel is playing, so silence is expected even where the rate and layout are supported.
    for (size_t i = 0; i < filled; ++i) ASSERT_EQ(0, buffer[i]) << i;
    for (size_t i = filled; i < buffer.size(); ++i) ASSERT_EQ(0x5A5A, buffer[i]) << i;
  }
}

// The call on the virtual devices: channel 0 sends the microphone's 1 kHz
// tone straight into channel 1, which plays it on the speaker.
TEST_F(VoEBaseTest, ACallFromTheMicrophoneToTheSpeakerOnTheSteppedClock) {
  ASSERT_EQ(0, base_->Init());
  const int sender = base_->CreateChannel();
  const int receiver = base_->CreateChannel();
  voe_test::LoopTransport forward(channel(receiver)), back(channel(sender));
  forward.set_keep(false);
  back.set_keep(false);
  ASSERT_EQ(0, channel(sender)->RegisterExternalTransport(forward));
  ASSERT_EQ(0, channel(receiver)->RegisterExternalTransport(back));
  // The receiver is set to receive and play before the sender starts, so that it is ready for the
  // first packet.
  ASSERT_EQ(0, base_->StartReceive(receiver));
  ASSERT_EQ(0, base_->StartPlayout(receiver));
  ASSERT_EQ(0, base_->StartSend(sender));
  devices_.Step(60);
  EXPECT_GT(forward.rtp_count(), 20);
  const std::vector<int16_t> played = devices_.MemorySink("spk");
  // 960 samples are 10 ms of 48 kHz stereo, so at least half a second must have been played. This
  // also keeps the unsigned subtraction below from wrapping.
  ASSERT_GE(played.size(), 960u * 50);
  // The last 100 ms: a 1 kHz tone on both channels.
  const size_t frames = 4800;
  // played is interleaved, so half its size is the number of frames. Measuring only the end skips
  // the silence and settling at the start of the call.
  const size_t first = played.size() / 2 - frames;
  double at_1k_re = 0, at_1k_im = 0, energy = 0;
  for (size_t i = 0; i < frames; ++i) {
    const double left = played[2 * (first + i)];
    EXPECT_EQ(played[2 * (first + i)], played[2 * (first + i) + 1]);
    // The window of 4800 frames holds exactly 100 periods of 48 frames, so a steady 1 kHz tone is
    // measured without leakage. Using both cosine and sine makes the result independent of the
    // phase at which the window starts.
    const double phase = 2 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0;
    at_1k_re += left * std::cos(phase);
    at_1k_im += left * std::sin(phase);
    energy += left * left;
  }
  // Rules out pure silence, which would make the ratio below 0 / 0.
  ASSERT_GT(energy, 0);
  // Nearly all the energy lies at 1 kHz.
  const double tone = 2.0 * (at_1k_re * at_1k_re + at_1k_im * at_1k_im) / frames;
  EXPECT_GT(tone / energy, 0.8);
  ASSERT_EQ(0, base_->StopSend(sender));
  ASSERT_EQ(0, base_->StopPlayout(receiver));
}

}  // namespace
}  // namespace morva
