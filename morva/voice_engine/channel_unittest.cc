/*
 * Exercises the life of a voice channel apart from its transport: construction and Init with their
 * failures, the defaults of a new channel, starting and stopping, hold modes and observer
 * registration. Most tests get an initialized channel from the harness, which owns it. Two Init
 * tests create the channel directly and own it themselves, so that they can leave out
 * SetEngineInformation or supply a process thread that refuses modules. Failures are read from the
 * return value, the last error in the shared statistics and the captured trace. A trace capture or
 * replacement codec factory has to exist before the channel is made, since Init runs during
 * creation.
 */
#include "morva/voice_engine/channel.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/system/processthread.h"
#include "morva/voice_engine/output_mixer.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/testing/engine_harness.h"
#include "morva/voice_engine/testing/fake_audio_coding_module.h"
#include "morva/voice_engine/testing/loop_transport.h"
#include "morva/voice_engine/testing/trace_capture.h"
#include "morva/voice_engine/voe_encryption.h"
#include "morva/voice_engine/voe_network.h"
#include "morva/voice_engine/voe_rtp_rtcp.h"

namespace morva {
namespace voe {
namespace {

using voe_test::FakeAudioCodingModule;
using voe_test::TraceCapture;

// Uses a fake audio coding module for the channels it makes. acm_ is declared before harness_, so
// the factory is set up before the engine and outlives it.
class ChannelTest : public testing::Test {
 protected:
  // Returns a pointer that the harness keeps owning, and stores the id for tests that compare it
  // with trace lines.
  Channel* MakeChannel() {
    channel_id_ = harness_.CreateChannel();
    return harness_.channel(channel_id_);
  }
  Statistics& statistics() { return harness_.shared().statistics(); }

  voe_test::ScopedAudioCodingFactory acm_{voe_test::FakeAudioCodingFactory()};
  voe_test::EngineHarness harness_{false};
  int channel_id_ = -1;
};

// Refuses the module registration numbered |refuse_at| (0 first).
class ChannelTestProcessThread : public ProcessThread {
 public:
  explicit ChannelTestProcessThread(int refuse_at) : refuse_at_(refuse_at) {}
  int32_t Start() override { return 0; }
  int32_t Stop() override { return 0; }
  int32_t RegisterModule(Module* module) override {
    // The counter goes up on refused attempts too, so exactly one registration fails. With
    // refuse_at 1, the first module is stored, the second refused and a third would be stored
    // again.
    if (registrations_++ == refuse_at_) return -1;
    modules_.push_back(module);
    return 0;
  }
  // Answers -1 for a module it does not hold, which is the case for the one it refused.
  int32_t DeRegisterModule(const Module* module) override {
    for (auto it = modules_.begin(); it != modules_.end(); ++it) {
      if (*it == module) {
        modules_.erase(it);
        return 0;
      }
    }
    return -1;
  }
  // Modules still held; 0 after a channel is gone means that it took back whatever it had
  // registered.
  size_t registered() const { return modules_.size(); }

 private:
  int refuse_at_;
  int registrations_ = 0;
  std::vector<Module*> modules_;
};

// Pins down the state Init leaves behind. Output variables mostly start with values other than the
// expected ones, so that a getter that writes nothing is noticed.
TEST_F(ChannelTest, ANewChannelSendsMonoPcmuWithTheDefaults) {
  Channel* channel = MakeChannel();
  ASSERT_NE(nullptr, channel);
  FakeAudioCodingModule* acm = FakeAudioCodingModule::LastMade();
  ASSERT_NE(nullptr, acm);
  CodecInst send;
  ASSERT_EQ(0, channel->GetSendCodec(send));
  EXPECT_STREQ("PCMU", send.plname);
  EXPECT_EQ(1, send.channels);
  EXPECT_EQ(0, send.pltype);
  EXPECT_TRUE(acm->dtmf_playout);
  // Comfort noise goes to both sides; telephone events and RED are received.
  std::vector<std::string> received;
  for (const CodecInst& c : acm->registered_receive_codecs) received.push_back(c.plname);
  // The order matters in this comparison: it is the order in which Init registers the receive
  // codecs.
  EXPECT_EQ((std::vector<std::string>{"CN", "CN", "CN", "telephone-event", "red"}), received);

  RtpRtcp* rtp = nullptr;
  channel->GetRtpRtcp(rtp);
  EXPECT_EQ(kRtcpCompound, rtp->RTCP());
  // The telephone-event payload (106) is registered for sending.
  EXPECT_EQ(0, rtp->SendTelephoneEventOutband(1, 100, 10));

  int delay = 0;
  channel->GetDelayEstimate(delay);
  EXPECT_EQ(20, delay);
  float gain = 0, left = 0, right = 0;
  channel->GetChannelOutputVolumeScaling(gain);
  channel->GetOutputVolumePan(left, right);
  EXPECT_EQ(1.0f, gain);
  EXPECT_EQ(1.0f, left);
  EXPECT_EQ(1.0f, right);
  EXPECT_FALSE(channel->Playing() || channel->Receiving() || channel->Sending() ||
               channel->Mute() || channel->ExternalTransport());
  bool enabled = true;
  OnHoldModes mode = kHoldPlayOnly;
  channel->GetOnHoldStatus(enabled, mode);
  EXPECT_FALSE(enabled);
  // With nothing on hold there is no mode to report, so the getter leaves the argument as it was.
  EXPECT_EQ(kHoldPlayOnly, mode);  // untouched
  AgcModes agc = kAgcUnchanged;
  channel->GetRxAgcStatus(enabled, agc);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(kAgcAdaptiveDigital, agc);
  NsModes ns = kNsUnchanged;
  channel->GetRxNsStatus(enabled, ns);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(kNsModerateSuppression, ns);
}

// The statistics object arrives through SetEngineInformation, so before that call Init can report
// its failure by return value and trace but not as a last error.
TEST_F(ChannelTest, InitBeforeTheEngineInformationFailsWithoutACode) {
  TraceCapture trace;
  Channel* channel = nullptr;
  ASSERT_EQ(0, Channel::CreateChannel(channel, 0, harness_.shared().instance_id()));
  // Created without the channel manager, so the test has to delete the channel itself.
  std::unique_ptr<Channel> owned(channel);
  statistics().SetLastError(0);
  EXPECT_EQ(-1, channel->Init());
  EXPECT_EQ(0, statistics().LastError());
  const auto lines = trace.Find("Channel::Init() must call SetEngineInformation() first");
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(kTraceError, lines[0].level);
}

// Refusing the first and then the second registration covers an Init that fails with nothing
// registered and one that fails with a module already held.
TEST_F(ChannelTest, InitFailsWhenAModuleCannotBeRegistered) {
  for (int refuse_at : {0, 1}) {
    SCOPED_TRACE(refuse_at);
    // Declared before the owner of the channel, because the channel's destructor still calls
    // DeRegisterModule on this thread.
    ChannelTestProcessThread thread(refuse_at);
    Channel* channel = nullptr;
    ASSERT_EQ(0, Channel::CreateChannel(channel, 0, harness_.shared().instance_id()));
    std::unique_ptr<Channel> owned(channel);
    channel->SetEngineInformation(statistics(), *harness_.shared().output_mixer(), nullptr, thread,
                                  nullptr, nullptr, harness_.observer_lock());
    EXPECT_EQ(-1, channel->Init());
    EXPECT_EQ(VE_MODULE_REGISTRATION_FAILED, statistics().LastError());
    // Destroyed early, while the thread can still be asked what it holds.
    owned.reset();
    EXPECT_EQ(0u, thread.registered());  // the destructor takes them back
  }
}

// When the audio coding module rejects comfort noise for sending, Init logs it and carries on; the
// receive side and the RTP sender still get the payloads.
TEST_F(ChannelTest, ComfortNoiseIsReceivedAndSentEvenWhenItCannotBeEncoded) {
  static const AudioCodingFactory kNoEncoders = {
      [](int32_t id) -> AudioCodingModule* {
        auto* module = new FakeAudioCodingModule(id);
        // Set before the module is handed out, so that the very first send registration during
        // Init already fails.
        module->register_send_result = -1;
        return module;
      },
      voe_test::FakeAudioCodingFactory().number_of_codecs, voe_test::FakeAudioCodingFactory().codec,
      voe_test::FakeAudioCodingFactory().codec_by_name};
  // Replaces the factory of the fixture for this test and must precede MakeChannel, which asks the
  // factory for a module.
  voe_test::ScopedAudioCodingFactory no_encoders(kNoEncoders);
  TraceCapture trace;
  Channel* channel = MakeChannel();
  ASSERT_NE(nullptr, channel);
  FakeAudioCodingModule* acm = FakeAudioCodingModule::LastMade();
  std::vector<std::string> received;
  for (const CodecInst& c : acm->registered_receive_codecs) received.push_back(c.plname);
  EXPECT_EQ((std::vector<std::string>{"CN", "CN", "CN", "telephone-event", "red"}), received);
  // One line for each of the three CN entries, and none of them made the creation fail.
  EXPECT_EQ(3u, trace.Find("Channel::Init() failed to register CN (", true).size());
  // The comfort-noise payloads went to the RTP/RTCP sender all the same.
  RtpRtcp* rtp = nullptr;
  channel->GetRtpRtcp(rtp);
  for (const CodecInst& c : acm->registered_receive_codecs) {
    if (std::string(c.plname) != "CN") continue;
    SCOPED_TRACE(c.plfreq);
    // Deregistering succeeds for a payload that was registered, which makes it a way to see what
    // Init gave to the sender.
    EXPECT_EQ(0, rtp->DeRegisterSendPayload(static_cast<int8_t>(c.pltype)));
  }
}

// The factory returns null here. Init notices, CreateChannel reports -1, and the half-made channel
// does not stay in the channel manager.
TEST_F(ChannelTest, InitFindsAModuleThatCouldNotBeMade) {
  static const AudioCodingFactory kNoModule = {
      [](int32_t) -> AudioCodingModule* { return nullptr; },
      voe_test::FakeAudioCodingFactory().number_of_codecs, voe_test::FakeAudioCodingFactory().codec,
      voe_test::FakeAudioCodingFactory().codec_by_name};
  voe_test::ScopedAudioCodingFactory none(kNoModule);
  TraceCapture trace;
  EXPECT_EQ(-1, harness_.CreateChannel());
  EXPECT_EQ(VE_CREATION_FAILED, statistics().LastError());
  const auto lines =
      trace.Find("Channel::Init() failed to create the audio coding module (error=10024)");
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(kTraceCritical, lines[0].level);
  EXPECT_EQ(0, harness_.shared().channel_manager().NumOfChannels());
}

// Repeated starts and stops return 0 without doing the work twice. Mixer membership, the receive
// state and the engine's count of sending channels are checked as side effects.
TEST_F(ChannelTest, StartAndStopOfPlayoutReceivingAndSending) {
  Channel* channel = MakeChannel();
  OutputMixer* mixer = harness_.shared().output_mixer();
  EXPECT_EQ(0, channel->StopPlayout());
  EXPECT_EQ(0, channel->StartPlayout());
  EXPECT_EQ(0, channel->StartPlayout());
  EXPECT_TRUE(channel->Playing());
  // Used as a probe: adding a channel that is already in the mixer fails, which shows that
  // StartPlayout put it there.
  EXPECT_EQ(-1, mixer->SetMixabilityStatus(*channel, true));  // added once, already there
  EXPECT_EQ(0, channel->StopPlayout());
  EXPECT_FALSE(channel->Playing());
  // Succeeds because StopPlayout took the channel out, but it also adds it again, so the next line
  // has to undo the probe.
  EXPECT_EQ(0, mixer->SetMixabilityStatus(*channel, true));  // removed again
  mixer->SetMixabilityStatus(*channel, false);

  EXPECT_EQ(0, channel->StopReceiving());
  // Receiving needs a source, either a local socket or an external transport. The failed start
  // must not leave the channel marked as receiving.
  EXPECT_EQ(-1, channel->StartReceiving());
  EXPECT_EQ(VE_LOCAL_RECEIVER_NOT_SET, statistics().LastError());
  EXPECT_FALSE(channel->Receiving());
  voe_test::LoopTransport transport;
  ASSERT_EQ(0, channel->RegisterExternalTransport(transport));
  EXPECT_EQ(0, channel->StartReceiving());
  EXPECT_TRUE(channel->Receiving());
  EXPECT_EQ(0, channel->StopReceiving());
  EXPECT_FALSE(channel->Receiving());
  // transport is a local variable while the channel lives on in the harness, so it has to be
  // deregistered before the test ends.
  channel->DeRegisterExternalTransport();

  EXPECT_EQ(0, channel->StopSend());
  EXPECT_EQ(0, channel->StartSend());
  EXPECT_EQ(0, channel->StartSend());
  EXPECT_TRUE(channel->Sending());
  // Two starts count as one sending channel, so a single StopSend brings the count back to 0.
  EXPECT_EQ(1, harness_.shared().NumOfSendingChannels());
  EXPECT_EQ(0, channel->StopSend());
  EXPECT_FALSE(channel->Sending());
  EXPECT_EQ(0, harness_.shared().NumOfSendingChannels());
}

// Input and output are held separately, and a call changes just the sides its mode names. Holding
// send and then play leaves both held; releasing send afterwards leaves the output held.
TEST_F(ChannelTest, HoldModes) {
  Channel* channel = MakeChannel();
  struct {
    bool enable;
    int mode;
    bool input, output;
  } const steps[] = {
      {true, kHoldSendOnly, true, false}, {true, kHoldPlayOnly, true, true},
      {false, kHoldSendOnly, false, true}, {true, 7, false, true},
      {false, kHoldSendAndPlay, false, false}, {true, kHoldSendAndPlay, true, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.mode);
    EXPECT_EQ(0, channel->SetOnHoldStatus(step.enable, static_cast<OnHoldModes>(step.mode)));
    EXPECT_EQ(step.input, channel->InputIsOnHold());
    EXPECT_EQ(step.output, channel->OutputIsOnHold());
  }
  bool enabled = false;
  OnHoldModes mode = kHoldSendOnly;
  // The mode is worked out from the two sides: both held reads as kHoldSendAndPlay, output alone
  // as kHoldPlayOnly and input alone as kHoldSendOnly.
  channel->GetOnHoldStatus(enabled, mode);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(kHoldSendAndPlay, mode);
  channel->SetOnHoldStatus(false, kHoldSendOnly);
  channel->GetOnHoldStatus(enabled, mode);
  EXPECT_EQ(kHoldPlayOnly, mode);
  channel->SetOnHoldStatus(false, kHoldPlayOnly);
  channel->SetOnHoldStatus(true, kHoldSendOnly);
  channel->GetOnHoldStatus(enabled, mode);
  EXPECT_EQ(kHoldSendOnly, mode);
}

// One object fits every registration slot in the test below. The bodies are empty because
// registration is tested and no callback is expected to do anything.
class ChannelTestObservers : public VoiceEngineObserver,
                             public RTPObserver,
                             public RTCPObserver,
                             public ConnectionObserver,
                             public RxVadObserver,
                             public ExternalEncryption {
 public:
  void CallbackOnError(int, int) override {}
  void OnIncomingCSRCChanged(int, unsigned int, bool) override {}
  void OnIncomingSSRCChanged(int, unsigned int) override {}
  void OnApplicationDataReceived(int, unsigned char, unsigned int, const unsigned char*,
                                 unsigned short) override {}
  void OnPeriodicDeadOrAlive(int, bool) override {}
  void OnRxVad(int, int) override {}
  void Encrypt(int, unsigned char*, unsigned char*, int, int*) override {}
  void Decrypt(int, unsigned char*, unsigned char*, int, int*) override {}
  void EncryptRtcp(int, unsigned char*, unsigned char*, int, int*) override {}
  void DecryptRtcp(int, unsigned char*, unsigned char*, int, int*) override {}
};

// Each slot takes one observer. A second is refused and does not displace the first; a second
// deregistration returns 0 but leaves VE_WRONG_STATE behind.
TEST_F(ChannelTest, ObserversRegisterOnceAndDeregisterQuietly) {
  Channel* channel = MakeChannel();
  ChannelTestObservers a, b;
  // Wraps the differently named pairs of calls so that one loop can put them through the same
  // steps.
  struct ObserverCase {
    const char* name;
    std::function<int32_t(ChannelTestObservers&)> do_register;
    std::function<int32_t()> deregister;
  };
  const ObserverCase cases[] = {
      {"RTP", [&](ChannelTestObservers& o) { return channel->RegisterRTPObserver(o); },
       [&] { return channel->DeRegisterRTPObserver(); }},
      {"RTCP", [&](ChannelTestObservers& o) { return channel->RegisterRTCPObserver(o); },
       [&] { return channel->DeRegisterRTCPObserver(); }},
      {"dead or alive",
       [&](ChannelTestObservers& o) { return channel->RegisterDeadOrAliveObserver(o); },
       [&] { return channel->DeRegisterDeadOrAliveObserver(); }},
      {"receive VAD", [&](ChannelTestObservers& o) { return channel->RegisterRxVadObserver(o); },
       [&] { return channel->DeRegisterRxVadObserver(); }},
      {"encryption", [&](ChannelTestObservers& o) { return channel->RegisterExternalEncryption(o); },
       [&] { return channel->DeRegisterExternalEncryption(); }},
      {"engine", [&](ChannelTestObservers& o) { return channel->RegisterVoiceEngineObserver(o); },
       [&] { return channel->DeRegisterVoiceEngineObserver(); }},
  };
  for (const ObserverCase& c : cases) {
    SCOPED_TRACE(c.name);
    statistics().SetLastError(0);
    EXPECT_EQ(0, c.do_register(a));
    EXPECT_EQ(-1, c.do_register(b));
    EXPECT_EQ(VE_WRONG_STATE, statistics().LastError());
    statistics().SetLastError(0);
    EXPECT_EQ(0, c.deregister());
    EXPECT_EQ(0, statistics().LastError());
    EXPECT_EQ(0, c.deregister());
    EXPECT_EQ(VE_WRONG_STATE, statistics().LastError());
    // Shows that the refused b was not stored earlier and that deregistering a really emptied the
    // slot.
    EXPECT_EQ(0, c.do_register(b));  // free again
    EXPECT_EQ(0, c.deregister());
  }
}

// A trace line must name both the engine instance and the channel, since several channels can
// write to the same trace.
TEST_F(ChannelTest, ChannelLinesCarryTheChannelsId) {
  TraceCapture trace;
  Channel* channel = MakeChannel();
  channel->StartPlayout();
  const auto lines = trace.Find("Channel::StartPlayout()");
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(harness_.shared().instance_id(), lines[0].instance);
  EXPECT_EQ(channel_id_, lines[0].channel);
  EXPECT_EQ(kTraceDebugInfo, lines[0].level);
}

}  // namespace
}  // namespace voe
}  // namespace morva
