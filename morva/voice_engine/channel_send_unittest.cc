/*
 * Checks the channel's send path from both ends: frames go in through the harness and are read
 * back from a fake coding module, and payloads delivered by that fake are read back as RTP packets
 * from a loop transport. The fixture supplies one channel, and a test that wants packets first
 * connects the transport and starts sending. Settings are judged by the return value, the last
 * error and what reached the fake. Several tests read the packets byte by byte, by the fixed
 * positions of the RTP header.
 */
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/testing/engine_harness.h"
#include "morva/voice_engine/testing/fake_audio_coding_module.h"
#include "morva/voice_engine/testing/loop_transport.h"
#include "morva/voice_engine/testing/one_channel_test.h"
#include "morva/voice_engine/testing/test_signals.h"
#include "morva/voice_engine/testing/trace_capture.h"

namespace morva {
namespace voe {
namespace {

using voe_test::FakeAudioCodingModule;

class ChannelSendTest : public voe_test::OneChannelTest {
 protected:
  void SetUp() override {
    OneChannelTest::SetUp();
    // A fatal failure here keeps the test body from running, so the tests can use channel_ without
    // checking it again.
    ASSERT_NE(nullptr, channel_);
    channel_->GetRtpRtcp(rtp_);
  }
  // transport_ belongs to this class and is destroyed before the members of the base class, the
  // harness included. The channel therefore has to stop sending and let go of the transport here,
  // while it still exists.
  void TearDown() override {
    channel_->StopSend();
    channel_->DeRegisterExternalTransport();
  }
  // The asserts leave just this helper, not the test that calls it; a failure is reported and the
  // test body goes on.
  void SendExternally() {
    ASSERT_EQ(0, channel_->RegisterExternalTransport(transport_));
    ASSERT_EQ(0, channel_->StartSend());
  }
  // Builds a mono codec; pacsize is in samples and rate in bits per second. The name is copied
  // without a length check, so it must fit plname with its terminator.
  static CodecInst Codec(int pltype, const char* name, int freq, int pacsize, int rate) {
    CodecInst codec;
    codec.pltype = pltype;
    std::strcpy(codec.plname, name);
    codec.plfreq = freq;
    codec.pacsize = pacsize;
    codec.channels = 1;
    codec.rate = rate;
    return codec;
  }

  voe_test::LoopTransport transport_;
  RtpRtcp* rtp_ = nullptr;
};

TEST_F(ChannelSendTest, TheTimeStampAdvancesByEachFrameTheEncoderTakes) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(0, harness_.SendFrame(channel_id_, voe_test::ConstantFrame(16000, 100)));
  }
  // The fake still records the frame it refuses, so the list below has six entries for five
  // accepted frames.
  acm_module_->add_10ms_result = -1;
  EXPECT_EQ(-1, harness_.SendFrame(channel_id_, voe_test::ConstantFrame(16000, 100)));
  acm_module_->add_10ms_result = 0;
  EXPECT_EQ(0, harness_.SendFrame(channel_id_, voe_test::ConstantFrame(16000, 100)));
  std::vector<uint32_t> stamps;
  for (const AudioFrame& f : acm_module_->added_frames) {
    stamps.push_back(f.timestamp_);
    EXPECT_EQ(channel_id_, f.id_);
  }
  // The refused fifth frame and its successor both carry 640: the stamp moves on after a success,
  // not at the attempt.
  EXPECT_EQ((std::vector<uint32_t>{0, 160, 320, 480, 640, 640}), stamps);
}

// Frames sent on hold do not reach the encoder but still count as time. Frame one has stamp 0, the
// two held ones stand for 160 and 320, and the frame after the hold gets 480.
TEST_F(ChannelSendTest, HoldKeepsTheTimeStampsContinuous) {
  harness_.SendFrame(channel_id_, voe_test::ConstantFrame(16000, 100));
  channel_->SetOnHoldStatus(true, kHoldSendOnly);
  harness_.SendFrame(channel_id_, voe_test::ConstantFrame(16000, 100));
  harness_.SendFrame(channel_id_, voe_test::ConstantFrame(16000, 100));
  channel_->SetOnHoldStatus(false, kHoldSendOnly);
  harness_.SendFrame(channel_id_, voe_test::ConstantFrame(16000, 100));
  ASSERT_EQ(2u, acm_module_->added_frames.size());
  EXPECT_EQ(480u, acm_module_->added_frames[1].timestamp_);
}

// Both steps are called directly, without regard to the first one's failure, to show that
// EncodeAndSend() refuses an empty frame by itself.
TEST_F(ChannelSendTest, FramesWithoutSamplesAreRefused) {
  voe_test::TraceCapture trace;
  AudioFrame empty;
  EXPECT_EQ(0, channel_->Demultiplex(empty));
  EXPECT_EQ(-1, channel_->PrepareEncodeAndSend(16000));
  EXPECT_EQ(-1, channel_->EncodeAndSend());
  EXPECT_TRUE(acm_module_->added_frames.empty());
  const auto prepare = trace.Find("Channel::PrepareEncodeAndSend() invalid audio frame");
  const auto encode = trace.Find("Channel::EncodeAndSend() invalid audio frame");
  ASSERT_EQ(1u, prepare.size());
  ASSERT_EQ(1u, encode.size());
  EXPECT_EQ(kTraceWarning, prepare[0].level);
  EXPECT_EQ(kTraceWarning, encode[0].level);
}

TEST_F(ChannelSendTest, MuteSilencesTheFrameButAQueuedToneIsSent) {
  channel_->SetMute(true);
  EXPECT_TRUE(channel_->Mute());
  harness_.SendFrame(channel_id_, voe_test::ConstantFrame(16000, 5000));
  // Queued after the first frame, so that frame shows mute alone and the second shows mute with a
  // tone.
  ASSERT_EQ(0, channel_->SendTelephoneEventInband(5, 100, 10, false));
  harness_.SendFrame(channel_id_, voe_test::ConstantFrame(16000, 5000));
  ASSERT_EQ(2u, acm_module_->added_frames.size());
  const AudioFrame& muted = acm_module_->added_frames[0];
  const AudioFrame& tone = acm_module_->added_frames[1];
  bool silent = true, tone_heard = false, microphone_heard = false;
  for (int i = 0; i < 160; ++i) {
    silent &= muted.data_[i] == 0;
    tone_heard |= tone.data_[i] != 0;
    // 5000 is the constant level of the input, so finding it would mean that captured sound got
    // past the mute.
    microphone_heard |= tone.data_[i] == 5000;
  }
  EXPECT_TRUE(silent);
  EXPECT_TRUE(tone_heard);
  EXPECT_FALSE(microphone_heard);
}

// Tries the values at and just beyond the limits, for both iSAC rates. A case with error 0 must
// return 0 and leave the last error untouched; the others must return -1.
TEST_F(ChannelSendTest, IsacSettingsKeepToTheirRanges) {
  struct IsacCase {
    int freq;
    const char* what;  // "max rate", "payload", "target"
    int value;
    int32_t error;  // 0: accepted
  };
  const IsacCase cases[] = {
      {16000, "max rate", 53400, 0},   {16000, "max rate", 53401, VE_BAD_ARGUMENT},
      {16000, "max rate", 31999, VE_BAD_ARGUMENT}, {32000, "max rate", 32000, 0},
      {32000, "max rate", 31999, VE_BAD_ARGUMENT}, {32000, "max rate", 107000, 0},
      {32000, "max rate", 107001, VE_BAD_ARGUMENT}, {16000, "payload", 120, 0},
      {16000, "payload", 400, 0},      {16000, "payload", 401, VE_BAD_ARGUMENT},
      {32000, "payload", 600, 0},      {32000, "payload", 601, VE_BAD_ARGUMENT},
      {16000, "target", 0, 0},         {16000, "target", 32000, 0},
      {16000, "target", 32001, VE_BAD_ARGUMENT}, {32000, "target", 56000, 0},
      {32000, "target", 9999, VE_BAD_ARGUMENT},
  };
  for (const IsacCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.freq) + " " + std::to_string(c.value));
    // The codec is set anew for each case because the setters choose their range by the sampling
    // rate of the current send codec.
    ASSERT_EQ(0, channel_->SetSendCodec(c.freq == 16000 ? Codec(103, "ISAC", 16000, 480, 32000)
                                                        : Codec(104, "ISAC", 32000, 960, 56000)));
    // Cleared so that an error left by the previous case cannot pass for one of this case.
    statistics().SetLastError(0);
    int32_t result;
    if (std::string(c.what) == "max rate") {
      result = channel_->SetISACMaxRate(c.value);
    } else if (std::string(c.what) == "payload") {
      result = channel_->SetISACMaxPayloadSize(c.value);
    } else {
      result = channel_->SetISACInitTargetRate(c.value, false);
    }
    EXPECT_EQ(c.error == 0 ? 0 : -1, result);
    EXPECT_EQ(c.error, statistics().LastError());
  }
  // The estimator gets the frame size of the packet (480 samples: 30 ms)
  // and a rate of 0 as it is.
  ASSERT_FALSE(acm_module_->bwe_configs.empty());
  // The first target case is the one with rate 0 at 16000 Hz, so it is the first entry here: 480 /
  // 16 = 30.
  EXPECT_EQ(30, acm_module_->bwe_configs[0].frame_size_ms);
  EXPECT_EQ(0, acm_module_->bwe_configs[0].rate);
}

TEST_F(ChannelSendTest, IsacLimitsWaitUntilSendingStopsAndNeedIsac) {
  ASSERT_EQ(0, channel_->SetSendCodec(Codec(103, "ISAC", 16000, 480, 32000)));
  ASSERT_EQ(0, channel_->StartSend());
  // 40000 and the 200 below lie within their ranges, so it must be the sending state that refuses
  // them.
  EXPECT_EQ(-1, channel_->SetISACMaxRate(40000));
  EXPECT_EQ(VE_NOT_ALLOWED_WHILE_SENDING, statistics().LastError());
  EXPECT_EQ(-1, channel_->SetISACMaxPayloadSize(200));
  EXPECT_EQ(VE_NOT_ALLOWED_WHILE_SENDING, statistics().LastError());
  EXPECT_EQ(-1, channel_->SetISACMaxRate(60000));  // the range comes first
  EXPECT_EQ(VE_BAD_ARGUMENT, statistics().LastError());
  EXPECT_EQ(0, channel_->SetISACInitTargetRate(20000, true));  // allowed while sending
  channel_->StopSend();
  ASSERT_EQ(0, channel_->SetSendCodec(Codec(0, "PCMU", 8000, 160, 64000)));
  // The last error still holds a value from the refusals above; clearing it makes sure the next
  // one is set by the codec check.
  statistics().SetLastError(0);
  EXPECT_EQ(-1, channel_->SetISACMaxRate(40000));
  EXPECT_EQ(VE_WRONG_SEND_CODEC, statistics().LastError());
  // None of the refused calls may have got as far as the coding module.
  EXPECT_TRUE(acm_module_->isac_max_rates.empty());
}

TEST_F(ChannelSendTest, ComfortNoiseRowsByFrequency) {
  struct {
    // 8000 and 44100 are both looked up without a rate and find the 8000 Hz entry; the two wide
    // bands find their own.
    int frequency;
    int expected_freq;
  } const cases[] = {{8000, 8000}, {16000, 16000}, {32000, 32000}, {44100, 8000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frequency);
    // Emptied so that entry 0 below is the one registered by this case.
    acm_module_->registered_send_codecs.clear();
    ASSERT_EQ(0, channel_->SetSendCNPayloadType(100, c.frequency));
    ASSERT_EQ(1u, acm_module_->registered_send_codecs.size());
    const CodecInst& cn = acm_module_->registered_send_codecs[0];
    EXPECT_STREQ("CN", cn.plname);
    EXPECT_EQ(c.expected_freq, cn.plfreq);
    EXPECT_EQ(100, cn.pltype);
  }
}

TEST_F(ChannelSendTest, FecRegistersRedEitherWay) {
  // With -1 the type stays that of the codec table, which is the 127 expected below.
  ASSERT_EQ(0, channel_->SetFECStatus(true, -1));
  EXPECT_TRUE(acm_module_->fec);
  ASSERT_FALSE(acm_module_->registered_send_codecs.empty());
  EXPECT_EQ(127, acm_module_->registered_send_codecs.back().pltype);
  bool enabled = false;
  int red = 0;
  EXPECT_EQ(0, channel_->GetFECStatus(enabled, red));
  EXPECT_TRUE(enabled);
  EXPECT_EQ(127, red);
  // Switching off with a new type still registers RED, now as 96.
  ASSERT_EQ(0, channel_->SetFECStatus(false, 96));
  EXPECT_EQ(96, acm_module_->registered_send_codecs.back().pltype);
  // A value no payload type can have, so that a write would show.
  red = -5;
  EXPECT_EQ(0, channel_->GetFECStatus(enabled, red));
  EXPECT_FALSE(enabled);
  EXPECT_EQ(-5, red);  // not written while off
}

TEST(ChannelSendWithoutRedTest, FecWithoutARedRowFailsWith8085) {
  // Replaces the codec table by one without RED. It is set up before the harness, so that the
  // channel is created with this table in place, and it is destroyed after the harness.
  voe_test::ScopedAudioCodingFactory acm(voe_test::FakeAudioCodingFactory(false));
  voe_test::EngineHarness harness(false);
  Channel* channel = harness.channel(harness.CreateChannel());
  ASSERT_NE(nullptr, channel);
  EXPECT_EQ(-1, channel->SetFECStatus(true, -1));
  EXPECT_EQ(VE_WRONG_SEND_CODEC, harness.shared().statistics().LastError());
}

// The first part sets VAD and DTX and reads them back, the second follows the frame type from the
// coding module to the activity indicator.
TEST_F(ChannelSendTest, VadAndActivity) {
  struct {
    bool vad;
    bool disable_dtx;
    // The DTX state expected in the module: on just when VAD is on and DTX is not disabled. The
    // last case has it off although disable_dtx is false.
    bool dtx;
  } const cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
  for (const auto& c : cases) {
    ASSERT_EQ(0, channel_->SetVADStatus(c.vad, kVadAggressive, c.disable_dtx));
    EXPECT_EQ(c.dtx, acm_module_->dtx);
    EXPECT_EQ(c.vad, acm_module_->vad);
    bool vad = false, disabled_dtx = false;
    ACMVADMode mode = kVadNormal;
    ASSERT_EQ(0, channel_->GetVADStatus(vad, mode, disabled_dtx));
    EXPECT_EQ(c.vad, vad);
    EXPECT_EQ(kVadAggressive, mode);
    EXPECT_EQ(!c.dtx, disabled_dtx);
  }
  SendExternally();
  int activity = -1;
  // Starts and ends with 1, so the indicator is seen to go up, fall for the other types and rise
  // again.
  for (int16_t type : {1, 2, 3, 0, 1}) {
    acm_module_->Deliver(kAudioFrameSpeech, 0, 0, std::vector<uint8_t>(160, 0xFF), type);
    channel_->VoiceActivityIndicator(activity);
    EXPECT_EQ(type == 1 ? 1 : 0, activity);
  }
}

// Each setting is first refused with the channel sending. After StopSend() the same calls succeed,
// and the packet sent after the restart shows the new values.
TEST_F(ChannelSendTest, SettingsThatWaitUntilSendingStops) {
  SendExternally();
  EXPECT_EQ(-1, channel_->SetLocalSSRC(1234));
  EXPECT_EQ(VE_ALREADY_SENDING, statistics().LastError());
  EXPECT_EQ(-1, channel_->SetInitTimestamp(1));
  EXPECT_EQ(VE_NOT_ALLOWED_WHILE_SENDING, statistics().LastError());
  EXPECT_EQ(-1, channel_->SetInitSequenceNumber(1));
  EXPECT_EQ(VE_NOT_ALLOWED_WHILE_SENDING, statistics().LastError());
  channel_->StopSend();
  EXPECT_EQ(0, channel_->SetLocalSSRC(1234));
  uint32_t ssrc = 0;
  channel_->GetLocalSSRC(ssrc);
  EXPECT_EQ(1234u, ssrc);
  EXPECT_EQ(0, channel_->SetInitSequenceNumber(500));
  EXPECT_EQ(0, channel_->SetInitTimestamp(90000));
  ASSERT_EQ(0, channel_->StartSend());
  acm_module_->Deliver(kAudioFrameSpeech, 0, 160, std::vector<uint8_t>(160, 0xFF), 1);
  const auto packets = transport_.rtp_packets();
  ASSERT_EQ(1u, packets.size());
  // The sequence number is in bytes 2 and 3 of the RTP header, high byte first, and the first
  // packet carries the initial number itself. The SSRC follows in bytes 8 to 11.
  EXPECT_EQ(500, (packets[0][2] << 8) | packets[0][3]);
  EXPECT_EQ(1234u, (uint32_t{packets[0][8]} << 24) | (packets[0][9] << 16) |
                       (packets[0][10] << 8) | packets[0][11]);
}

// Calls SendData() directly, in place of the coding module, with a payload type the RTP module
// does not know.
TEST_F(ChannelSendTest, APayloadTheModuleRefusesIsAWarning) {
  SendExternally();
  voe_test::TraceCapture trace;
  // No payload 77 is registered for sending.
  EXPECT_EQ(-1, channel_->SendData(kAudioFrameSpeech, 77, 0, std::vector<uint8_t>(10).data(), 10,
                                   nullptr));
  EXPECT_EQ(VE_RTP_RTCP_MODULE_ERROR, statistics().LastError());
  const auto lines =
      trace.Find("Channel::SendData() failed to send data to RTP/RTCP module (error=10026)");
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(kTraceWarning, lines[0].level);
}

TEST_F(ChannelSendTest, AudioLevelExtensionOnTheSentPackets) {
  ASSERT_EQ(0, channel_->SetRTPAudioLevelIndicationStatus(true, 1));
  bool enabled = false;
  uint8_t id = 0;
  channel_->GetRTPAudioLevelIndicationStatus(enabled, id);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(1, id);
  SendExternally();
  // The frame has to go through the channel first: preparing it is what gives the level estimator
  // something to measure before the payload is delivered.
  harness_.SendFrame(channel_id_, voe_test::ConstantFrame(8000, 3000));
  acm_module_->Deliver(kAudioFrameSpeech, 0, 0, std::vector<uint8_t>(160, 0xFF), 1);
  const auto packets = transport_.rtp_packets();
  ASSERT_EQ(1u, packets.size());
  const std::vector<uint8_t>& p = packets[0];
  ASSERT_TRUE(p[0] & 0x10);  // an extension follows the header
  // The extension begins right after the 12 bytes of the fixed header. 0xBE 0xDE marks the form
  // with one-byte element headers, two bytes of length follow, and byte 16 holds the first
  // element, with its id in the upper four bits.
  EXPECT_EQ(0xBE, p[12]);
  EXPECT_EQ(0xDE, p[13]);
  EXPECT_EQ(1, p[16] >> 4);  // element id 1
}

// Each case breaks one condition and keeps the others, so the error names the check that refused
// the packet. The first three run with the channel sending, because otherwise they would break
// two.
TEST_F(ChannelSendTest, ExtraPacketsAreChecked) {
  const char payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct {
    uint8_t type;
    const char* data;
    int size;
    bool sending;
    int32_t error;
  } const cases[] = {
      {128, payload, 8, true, VE_INVALID_PAYLOAD_TYPE},
      {96, nullptr, 8, true, VE_BAD_ARGUMENT},
      {96, payload, rtp_->MaxDataPayloadLength() + 1, true, VE_BAD_ARGUMENT},
      {96, payload, 8, false, VE_NOT_SENDING},
  };
  ASSERT_EQ(0, channel_->RegisterExternalTransport(transport_));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    if (c.sending) {
      channel_->StartSend();
    } else {
      channel_->StopSend();
    }
    EXPECT_EQ(-1, channel_->InsertExtraRTPPacket(c.type, true, c.data,
                                                 static_cast<uint16_t>(c.size)));
    EXPECT_EQ(c.error, statistics().LastError());
  }
  // The transport stays connected throughout, so a packet that slipped past a check would be
  // counted.
  EXPECT_EQ(0, transport_.rtp_count());
}

TEST_F(ChannelSendTest, TheExtraPacketRewriteTouchesItsOwnPacketOnly) {
  SendExternally();
  const char payload[4] = {9, 9, 9, 9};
  // Needed before the extra packet: it sets the last payload type and time stamp, which
  // InsertExtraRTPPacket() reuses.
  acm_module_->Deliver(kAudioFrameSpeech, 0, 160, std::vector<uint8_t>(160, 0xFF), 1);
  ASSERT_EQ(0, channel_->InsertExtraRTPPacket(96, true, payload, 4));
  acm_module_->Deliver(kAudioFrameSpeech, 0, 320, std::vector<uint8_t>(160, 0xFF), 1);
  auto packets = transport_.rtp_packets();
  ASSERT_EQ(3u, packets.size());
  // The mask drops the marker bit, so just the payload type is compared.
  EXPECT_EQ(0, packets[0][1] & 0x7F);
  // 0xE0 is the marker bit 0x80 plus type 96, which is 0x60.
  EXPECT_EQ(0xE0, packets[1][1]);  // the caller's type and marker
  // 12 bytes of header and the 4 bytes of payload, with nothing added.
  EXPECT_EQ(16u, packets[1].size());
  EXPECT_EQ(0, std::memcmp(&packets[0][4], &packets[1][4], 4));  // the stream's time stamp
  EXPECT_EQ(0x00, packets[2][1]);

  // While a telephone event is being sent, the module sends the event in
  // place of the extra payload: its packets keep their header, and no later
  // packet takes the rewrite.
  ASSERT_EQ(0, rtp_->SendTelephoneEventOutband(5, 200, 10));
  // The packets up to here have been checked already, so the loop below starts behind them.
  const size_t before = packets.size();
  ASSERT_EQ(0, channel_->InsertExtraRTPPacket(96, true, payload, 4));
  // Thirty payloads of 160 samples give a rewrite left over from the extra packet many chances to
  // show up as type 96.
  for (int i = 0; i < 30; ++i) {
    acm_module_->Deliver(kAudioFrameSpeech, 0, 480 + 160 * i, std::vector<uint8_t>(160, 0xFF), 1);
  }
  packets = transport_.rtp_packets();
  ASSERT_GT(packets.size(), before);
  int events = 0;
  for (size_t i = before; i < packets.size(); ++i) {
    const int type = packets[i][1] & 0x7F;
    // Type 0 is the audio and 106 the telephone event; 96 must not appear among them.
    EXPECT_TRUE(type == 0 || type == 106) << type;
    events += type == 106;
  }
  // Without this, the loop above would also pass if the event had not been sent, and would then
  // prove nothing about it.
  EXPECT_GT(events, 0);
}

}  // namespace
}  // namespace voe
}  // namespace morva
