/*
 * Runs a voice channel on the shared test engine and checks it from three sides: what the channel
 * returns, what the engine reports through its codec, RTP, file and volume interfaces, and what
 * was logged. The fixture makes a channel bound to a test network before every test. Tests that
 * need audio advance the test devices with Step, then take the packets from the network or deliver
 * them to another channel. Sending needs a codec list, a send stream and a send flag, which
 * StartSending supplies together.
 */
#include "vesk/session/phone/morvavoicemediachannel.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/rtp_rtcp/codecinst.h"
#include "morva/voice_engine/voe_codec.h"
#include "morva/voice_engine/voe_file.h"
#include "morva/voice_engine/voe_rtp_rtcp.h"
#include "morva/voice_engine/voe_volume_control.h"
#include "vesk/session/phone/morvavoice_testutil.h"

namespace phone {
namespace {

// Holds the channel under test and the network it writes to. The helpers ask the engine for its
// state rather than the channel, so a setting that the channel remembers but never passes on is
// noticed.
class MorvaVoiceChannelTest : public MorvaVoiceTest {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so the tests can use channel_ without
  // a null check.
  void SetUp() override {
    channel_ = InitAndCreateChannel(&network_);
    ASSERT_NE(nullptr, channel_);
  }
  morva::CodecInst SendCodec() {
    morva::CodecInst inst;
    engine_->voe()->codec()->GetSendCodec(channel_->voe_channel(), inst);
    return inst;
  }
  // The engine call also fills in a mode and a DTX flag; only the enabled flag matters to the
  // table below.
  bool Vad() {
    bool enabled = false, dtx = false;
    morva::VadModes mode;
    engine_->voe()->codec()->GetVADStatus(channel_->voe_channel(), enabled, mode, dtx);
    return enabled;
  }
  // Folds two engine outputs into one number: the RED payload type while FEC is on, and -1 while
  // it is off, whatever type the engine reported.
  int RedPayloadType() {
    bool enabled = false;
    int pt = -1;
    engine_->voe()->rtp()->GetFECStatus(channel_->voe_channel(), enabled, pt);
    return enabled ? pt : -1;
  }
  // A sending channel (SSRC 1111, PCMU and telephone events).
  void StartSending() {
    // PCMU comes first and becomes the send codec; the telephone-event entry is what later lets
    // PressDTMF succeed. A failed ASSERT returns from this helper only, so the calling test goes
    // on but is marked as failed.
    ASSERT_TRUE(channel_->SetSendCodecs({AudioCodec(0, "PCMU", 8000, 0, 1, 0),
                                         AudioCodec(126, "telephone-event", 8000, 0, 1, 0)}));
    ASSERT_TRUE(channel_->AddSendStream(StreamParams::CreateLegacy(1111)));
    ASSERT_TRUE(channel_->SetSend(SEND_MICROPHONE));
  }

  // Bound when the fixture is constructed, hence already valid when SetUp passes its address on.
  MorvaTestNetwork& network_ = *NewNetwork();
  MorvaVoiceMediaChannel* channel_ = nullptr;
};

TEST_F(MorvaVoiceChannelTest, SendCodecChoice) {
  // The RED entries share payload type 127 and differ only in their parameter, which lists the
  // payload types RED is to carry.
  AudioCodec red(127, "red", 8000, 0, 1, 0);
  AudioCodec red_103 = red;
  red_103.params[""] = "103/103";
  AudioCodec red_104 = red;
  red_104.params[""] = "103/104";
  AudioCodec red_aa = red;
  red_aa.params[""] = "a/a";
  AudioCodec red_one = red;
  red_one.params[""] = "103";
  AudioCodec red_200 = red;
  red_200.params[""] = "200/200";
  const AudioCodec pcmu(0, "PCMU", 8000, 0, 1, 0);
  const AudioCodec cn8(13, "CN", 8000, 0, 1, 0);
  const AudioCodec te(126, "telephone-event", 8000, 0, 1, 0);
  const AudioCodec isac(103, "ISAC", 16000, 0, 1, 0);
  const AudioCodec unknown(120, "opus", 48000, 0, 2, 0);
  // Each row gives a codec list and the engine state it must lead to; red_pt is -1 where FEC has
  // to stay off.
  struct Case {
    const char* what;
    std::vector<AudioCodec> codecs;
    const char* name;
    int pltype;
    bool vad;
    bool dtmf;
    int red_pt;
    const char* log;
    // The engine refuses comfort noise as its send codec.
    bool ok = true;
  };
  // For "red 103/103", both ids are equal and match the listed ISAC, so ISAC sends as 103 and FEC
  // runs under RED's own type 127. With 103/104 the ids differ, so RED is dropped, PCMU sends, and
  // the call still succeeds. In the first row CN has PCMU's 8000 Hz clock rate and turns VAD on,
  // while telephone-event allows DTMF.
  const Case kCases[] = {
      {"pcmu cn te", {pcmu, cn8, te}, "PCMU", 0, true, true, -1, "Enabling VAD"},
      {"cn first", {cn8, pcmu}, "PCMU", 0, false, false, -1, "Selected voice codec CN", false},
      {"empty", {}, "PCMU", 0, false, false, -1, "Received empty list of codecs; using PCMU/8000"},
      {"red 103/103", {red_103, isac}, "ISAC", 103, false, false, 127, "Enabling FEC"},
      {"red 103/104", {red_104, pcmu}, "PCMU", 0, false, false, -1,
       "RED params 103/104 not supported."},
      {"red a/a", {red_aa, pcmu}, "PCMU", 0, false, false, -1, "RED params a/a not supported."},
      {"red 103", {red_one, pcmu}, "PCMU", 0, false, false, -1, "RED params 103 not supported."},
      {"red of an id not listed", {red_200, pcmu}, "PCMU", 0, false, false, -1,
       "RED params 200/200 are invalid."},
      {"red defaults", {red, pcmu}, "PCMU", 0, false, false, 127,
       "RED params not present, using defaults"},
      {"unknown skipped", {unknown, pcmu}, "PCMU", 0, false, false, -1,
       "Unknown codec opus/48000/2 (120)"},
      {"cn at a rate the engine lacks", {AudioCodec(13, "CN", 12000, 0, 1, 0), pcmu}, "PCMU", 0,
       false, false, -1, "Unknown codec CN/12000/1 (13)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MorvaLog logs;
    // Puts every row on the same footing. "cn first" depends on it: the engine refuses CN, the
    // call fails, and the PCMU expected afterwards is the one set here. Rows after one that
    // enabled VAD or FEC also need a plain list to switch these off again.
    ASSERT_TRUE(channel_->SetSendCodecs({pcmu}));
    ASSERT_EQ(c.ok, channel_->SetSendCodecs(c.codecs));
    const morva::CodecInst inst = SendCodec();
    EXPECT_STREQ(c.name, inst.plname);
    EXPECT_EQ(c.pltype, inst.pltype);
    EXPECT_EQ(c.vad, Vad());
    EXPECT_EQ(c.dtmf, channel_->dtmf_allowed());
    EXPECT_EQ(c.red_pt, RedPayloadType());
    EXPECT_TRUE(logs.Has(c.log));
  }
}

TEST_F(MorvaVoiceChannelTest, ReceiveCodecs) {
  EXPECT_TRUE(channel_->SetRecvCodecs({AudioCodec(0, "PCMU", 8000, 0, 1, 0),
                                       AudioCodec(105, "CN", 16000, 0, 1, 0)}));
  morva::CodecInst inst;
  ASSERT_TRUE(engine_->FindMorvaCodec(AudioCodec(105, "CN", 16000, 0, 1, 0), &inst));
  // Wiped so that the 105 read back can only come from the engine and not from the lookup that
  // filled in inst.
  inst.pltype = -1;
  ASSERT_EQ(0, engine_->voe()->codec()->GetRecPayloadType(channel_->voe_channel(), inst));
  EXPECT_EQ(105, inst.pltype);
  MorvaLog logs;
  // An unknown codec makes the receive call fail, whereas the send table above skips the same
  // entry and reports success.
  EXPECT_FALSE(channel_->SetRecvCodecs({AudioCodec(120, "opus", 48000, 0, 2, 0)}));
  EXPECT_TRUE(logs.Has("Unknown codec opus/48000/2 (120)"));
}

TEST_F(MorvaVoiceChannelTest, OneSendStreamAndSendingWaitsForIt) {
  ASSERT_TRUE(channel_->SetSendCodecs({AudioCodec(0, "PCMU", 8000, 0, 1, 0)}));
  // Succeeds although nothing can be sent yet: the channel remembers the wish, and AddSendStream
  // below carries it out without a second SetSend.
  ASSERT_TRUE(channel_->SetSend(SEND_MICROPHONE));
  EXPECT_EQ(SEND_NOTHING, channel_->send());  // no stream yet
  ASSERT_TRUE(channel_->AddSendStream(StreamParams::CreateLegacy(1111)));
  EXPECT_EQ(SEND_MICROPHONE, channel_->send());
  MorvaLog logs;
  EXPECT_FALSE(channel_->AddSendStream(StreamParams::CreateLegacy(2222)));
  EXPECT_TRUE(logs.Has("MorvaVoiceMediaChannel supports one sending channel."));
  // 2222 was refused above, so it is not the send stream and cannot be removed; 1111 is left in
  // place.
  EXPECT_FALSE(channel_->RemoveSendStream(2222));
  // Removing the stream also stops sending and sets the local SSRC back to 0.
  EXPECT_TRUE(channel_->RemoveSendStream(1111));
  EXPECT_EQ(SEND_NOTHING, channel_->send());
  EXPECT_EQ(0u, channel_->local_ssrc());
}

TEST_F(MorvaVoiceChannelTest, SequenceNumbersGoOnAfterARestart) {
  MorvaLog logs;
  StartSending();
  devices_.Step(10);
  std::vector<std::vector<char>> sent = network_.TakeRtp();
  ASSERT_FALSE(sent.empty());
  EXPECT_TRUE(logs.Has("MorvaVoiceMediaChannel sends first packet seqnum=" +
                       std::to_string(MorvaTestSeq(sent.front()))));
  int last = MorvaTestSeq(sent.back());
  ASSERT_TRUE(channel_->SetSend(SEND_NOTHING));
  // Packets can still come out around the stop. These steps flush them, so that last is the final
  // number sent before the restart.
  devices_.Step(2);
  sent = network_.TakeRtp();
  if (!sent.empty()) last = MorvaTestSeq(sent.back());
  ASSERT_TRUE(channel_->SetSend(SEND_MICROPHONE));
  devices_.Step(10);
  sent = network_.TakeRtp();
  ASSERT_FALSE(sent.empty());
  // RTP sequence numbers have 16 bits, hence the mask: after 41 comes 42, and after 65535 comes 0.
  // Starting anywhere else would look like loss or reordering to the receiver.
  EXPECT_EQ((last + 1) & 0xFFFF, MorvaTestSeq(sent.front()));
  EXPECT_TRUE(logs.Has("MorvaVoiceMediaChannel restores seqnum=" + std::to_string(last + 1)));
}

TEST_F(MorvaVoiceChannelTest, ShortPacketsAreRefusedOrGoToTheDefaultChannel) {
  // One byte short of the 12-byte fixed RTP header.
  const char rtp[11] = {};
  EXPECT_EQ(-1, channel_->SendPacket(channel_->voe_channel(), rtp, sizeof(rtp)));
  EXPECT_TRUE(network_.TakeRtp().empty());
  vesk_base::Buffer short_rtp(rtp, sizeof(rtp));
  // The receive calls return nothing, so for these two short buffers the test asks only that the
  // channel gets through them.
  channel_->OnPacketReceived(&short_rtp);
  vesk_base::Buffer short_rtcp(rtp, 7);
  channel_->OnRtcpReceived(&short_rtcp);
  // From here on the channel has no network, so even packets of full length are refused. This has
  // to stay at the end of the test.
  channel_->SetInterface(nullptr);
  // A minimal RTP header: 0x80 is version 2, and the fourth byte makes the sequence number 1.
  const char full[12] = {char(0x80), 0, 0, 1};
  EXPECT_EQ(-1, channel_->SendPacket(channel_->voe_channel(), full, sizeof(full)));
  EXPECT_EQ(-1, channel_->SendRTCPPacket(channel_->voe_channel(), full, 8));
}

TEST_F(MorvaVoiceChannelTest, ConferenceStreamsTakeOverPlayout) {
  AudioOptions options;
  options.conference_mode.Set(true);
  ASSERT_TRUE(channel_->SetOptions(options));
  // Playout has to be on before the first stream is added, or there would be no default playback
  // to disable.
  ASSERT_TRUE(channel_->SetPlayout(true));
  MorvaLog logs;
  ASSERT_TRUE(channel_->AddRecvStream(StreamParams::CreateLegacy(2222)));
  EXPECT_TRUE(logs.Has("Disabling playback on the default voice channel"));
  const int recv = channel_->GetReceiveChannelNum(2222);
  EXPECT_NE(-1, recv);
  EXPECT_NE(channel_->voe_channel(), recv);
  // A second stream with the same SSRC is refused, and so is one stream with two SSRCs. The latter
  // leaves nothing behind, as 3333 can be added on its own right after.
  EXPECT_FALSE(channel_->AddRecvStream(StreamParams::CreateLegacy(2222)));
  StreamParams two = StreamParams::CreateLegacy(3333);
  two.ssrcs.push_back(4444);
  EXPECT_FALSE(channel_->AddRecvStream(two));
  ASSERT_TRUE(channel_->AddRecvStream(StreamParams::CreateLegacy(3333)));
  uint32_t ssrc = 0;
  EXPECT_TRUE(channel_->FindSsrc(recv, &ssrc));
  EXPECT_EQ(2222u, ssrc);
  // The default channel gets playback back only when the last conference stream goes. Here 3333 is
  // still present, so the log must not show it yet.
  EXPECT_TRUE(channel_->RemoveRecvStream(2222));
  EXPECT_FALSE(logs.Has("Enabling playback on the default voice channel"));
  EXPECT_TRUE(channel_->RemoveRecvStream(3333));
  EXPECT_TRUE(logs.Has("Enabling playback on the default voice channel"));
  // Removing a stream that was never added counts as success, unlike RemoveSendStream with an
  // unknown SSRC.
  EXPECT_TRUE(channel_->RemoveRecvStream(5555));
  EXPECT_EQ(-1, channel_->GetReceiveChannelNum(2222));
}

TEST_F(MorvaVoiceChannelTest, OutsideConferenceModeTheDefaultChannelPlaysEveryStream) {
  MorvaLog logs;
  EXPECT_TRUE(channel_->AddRecvStream(StreamParams::CreateLegacy(2222)));
  EXPECT_TRUE(logs.Has("Recv stream 2222 reuse default channel"));
  EXPECT_EQ(-1, channel_->GetReceiveChannelNum(2222));
}

TEST_F(MorvaVoiceChannelTest, OutputScaling) {
  // SSRC 0 addresses the default channel. The engine's pan holds each side divided by the larger
  // one: 2.0/2.0 = 1.0 and 1.0/2.0 = 0.5. Reading back 2.0 and 1.0 therefore needs the overall
  // volume scale as well as the pan.
  ASSERT_TRUE(channel_->SetOutputScaling(0, 2.0, 1.0));
  double left = 0, right = 0;
  ASSERT_TRUE(channel_->GetOutputScaling(0, &left, &right));
  EXPECT_NEAR(2.0, left, 1e-6);
  EXPECT_NEAR(1.0, right, 1e-6);
  float pan_left = 0, pan_right = 0;
  ASSERT_EQ(0, engine_->voe()->volume()->GetOutputVolumePan(channel_->voe_channel(), pan_left,
                                                             pan_right));
  EXPECT_NEAR(1.0, pan_left, 1e-6);
  EXPECT_NEAR(0.5, pan_right, 1e-6);
  MorvaLog logs;
  EXPECT_FALSE(channel_->SetOutputScaling(9999, 1.0, 1.0));
  EXPECT_TRUE(logs.Has("Cannot find channel for ssrc:9999"));
  EXPECT_FALSE(channel_->GetOutputScaling(9999, &left, &right));
  EXPECT_FALSE(channel_->GetOutputScaling(0, nullptr, &right));
}

// The typing monitor's parameters go to the engine; a terminated engine
// refuses them.
TEST_F(MorvaVoiceChannelTest, TypingDetectionParametersReportTheEngineResult) {
  EXPECT_TRUE(channel_->SetTypingDetectionParameters(10, 100, 300, 1));
  // The arguments stay the same, so only the engine's state can account for the different result.
  engine_->Terminate();
  EXPECT_FALSE(channel_->SetTypingDetectionParameters(10, 100, 300, 1));
}

TEST_F(MorvaVoiceChannelTest, AudioLevelExtensionIds) {
  const char kUri[] = "urn:ietf:params:rtp-hdrext:ssrc-audio-level";
  // The adapter refuses ids outside 1 to 255 itself; the engine refuses
  // those above 14.
  enum Outcome { kOk, kAdapterRefuses, kEngineRefuses };
  // The two kinds of refusal look the same in the return value; the loop tells them apart by the
  // log line each one writes.
  struct Case {
    std::vector<RtpHeaderExtension> extensions;
    Outcome outcome;
  };
  // An extension with another URI is passed over before its id is checked, so "urn:other" with id
  // 0 succeeds. It also counts as having no audio level extension, so this last row leaves the
  // indication off for the check after the loop.
  const Case kCases[] = {
      {{}, kOk},  // switched off with a valid id
      {{RtpHeaderExtension(kUri, 1)}, kOk},
      {{RtpHeaderExtension(kUri, 14)}, kOk},
      {{RtpHeaderExtension(kUri, 0)}, kAdapterRefuses},
      {{RtpHeaderExtension(kUri, 15)}, kEngineRefuses},
      {{RtpHeaderExtension(kUri, 255)}, kEngineRefuses},
      {{RtpHeaderExtension(kUri, 256)}, kAdapterRefuses},
      {{RtpHeaderExtension("urn:other", 0)}, kOk},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.extensions.empty() ? 0 : c.extensions[0].id);
    MorvaLog logs;
    EXPECT_EQ(c.outcome == kOk, channel_->SetSendRtpHeaderExtensions(c.extensions));
    EXPECT_EQ(c.outcome == kAdapterRefuses, logs.Has("Invalid RTP header extension id "));
    EXPECT_EQ(c.outcome == kEngineRefuses,
              logs.Has("SetRTPAudioLevelIndicationStatus(" +
                       std::to_string(channel_->voe_channel()) + ", 1, ") &&
                  logs.Has(") failed, err="));
  }
  // Starts as true so that the false expected below must have been written by the engine.
  bool enabled = true;
  unsigned char id = 0;
  ASSERT_EQ(0, engine_->voe()->rtp()->GetRTPAudioLevelIndicationStatus(channel_->voe_channel(),
                                                                       enabled, id));
  EXPECT_FALSE(enabled);
  // The receive side accepts the id 0 that the send side refuses.
  EXPECT_TRUE(channel_->SetRecvRtpHeaderExtensions({RtpHeaderExtension(kUri, 0)}));
  EXPECT_FALSE(channel_->SetSendBandwidth(true, 64000));
}

TEST_F(MorvaVoiceChannelTest, DtmfNeedsTelephoneEvents) {
  // Without telephone-event in the list DTMF is not allowed; StartSending then replaces the list
  // with one that has it.
  ASSERT_TRUE(channel_->SetSendCodecs({AudioCodec(0, "PCMU", 8000, 0, 1, 0)}));
  EXPECT_FALSE(channel_->PressDTMF(5, false));
  StartSending();
  EXPECT_TRUE(channel_->PressDTMF(5, false));
  EXPECT_TRUE(channel_->Mute(true));
  EXPECT_TRUE(channel_->Mute(false));
}

TEST_F(MorvaVoiceChannelTest, RingbackToneStopsAtIncomingMedia) {
  EXPECT_FALSE(channel_->PlayRingbackTone(0, true, true));  // no tone yet
  std::vector<char> tone(3200, 0);
  for (size_t i = 0; i < tone.size(); i += 2) tone[i] = static_cast<char>(i);
  {
    // The source buffer is freed before the tone is played, so a channel that kept only the
    // pointer would read freed memory.
    auto copy = std::make_unique<std::vector<char>>(tone);
    ASSERT_TRUE(channel_->SetRingbackTone(copy->data(), static_cast<int>(copy->size())));
  }  // the channel keeps its own copy
  // A tone now exists, so this refusal is due to the unknown SSRC; 0 names the default channel.
  EXPECT_FALSE(channel_->PlayRingbackTone(9999, true, true));
  ASSERT_TRUE(channel_->SetPlayout(true));
  ASSERT_TRUE(channel_->PlayRingbackTone(0, true, true));
  devices_.Step(3);
  EXPECT_EQ(1, engine_->voe()->file()->IsPlayingFileLocally(channel_->voe_channel()));

  // A second channel sends to this one.
  MorvaTestNetwork& other_network = *NewNetwork();
  MorvaVoiceMediaChannel* other = CreateChannel(&other_network);
  ASSERT_NE(nullptr, other);
  ASSERT_TRUE(other->SetSendCodecs({AudioCodec(0, "PCMU", 8000, 0, 1, 0)}));
  ASSERT_TRUE(other->AddSendStream(StreamParams::CreateLegacy(4321)));
  ASSERT_TRUE(other->SetSend(SEND_MICROPHONE));
  devices_.Step(5);
  MorvaLog logs;
  // At least one packet must arrive, since incoming media is what stops the tone.
  ASSERT_GT(Deliver(&other_network, channel_), 0);
  EXPECT_TRUE(logs.Has("Stopped ringback on channel " + std::to_string(channel_->voe_channel()) +
                       " due to incoming media"));
  EXPECT_EQ(0, engine_->voe()->file()->IsPlayingFileLocally(channel_->voe_channel()));
  // Stopping a tone that the incoming media has already ended still succeeds.
  EXPECT_TRUE(channel_->PlayRingbackTone(0, false, false));
}

TEST_F(MorvaVoiceChannelTest, RingbackToneInPlaceOfTheMicrophone) {
  ASSERT_TRUE(channel_->SetSendCodecs({AudioCodec(0, "PCMU", 8000, 0, 1, 0)}));
  ASSERT_TRUE(channel_->AddSendStream(StreamParams::CreateLegacy(1111)));
  // Codec and stream are in place, so only the missing tone can make this fail. The same call
  // succeeds once a tone is set.
  EXPECT_FALSE(channel_->SetSend(SEND_RINGBACKTONE));  // no tone
  std::vector<char> tone(3200, 1);
  ASSERT_TRUE(channel_->SetRingbackTone(tone.data(), static_cast<int>(tone.size())));
  ASSERT_TRUE(channel_->SetSend(SEND_RINGBACKTONE));
  EXPECT_EQ(1, engine_->voe()->file()->IsPlayingFileAsMicrophone(channel_->voe_channel()));
  // Going back to the microphone must also end the file that was standing in for it.
  ASSERT_TRUE(channel_->SetSend(SEND_MICROPHONE));
  EXPECT_EQ(0, engine_->voe()->file()->IsPlayingFileAsMicrophone(channel_->voe_channel()));
}

TEST_F(MorvaVoiceChannelTest, StatisticsOfACall) {
  ASSERT_TRUE(engine_->SetAudioOptions(0));  // no echo metrics
  MorvaTestNetwork& b_network = *NewNetwork();
  MorvaVoiceMediaChannel* b = CreateChannel(&b_network);
  ASSERT_NE(nullptr, b);
  ASSERT_TRUE(b->SetRecvCodecs({AudioCodec(0, "PCMU", 8000, 0, 1, 0)}));
  ASSERT_TRUE(b->SetPlayout(true));
  StartSending();

  VoiceMediaInfo info;
  // Taken before the devices are stepped. The sender is listed as soon as its stream exists, and
  // values without a measurement keep their markers: -1, or -100 for the echo figures in dB.
  ASSERT_TRUE(channel_->GetStats(&info));
  ASSERT_EQ(1u, info.senders.size());
  EXPECT_EQ(1111u, info.senders[0].ssrc);
  EXPECT_EQ("PCMU", info.senders[0].codec_name);
  EXPECT_EQ(-1, info.senders[0].rtt_ms);  // nothing measured yet
  EXPECT_EQ(-1, info.senders[0].fraction_lost);
  EXPECT_EQ(-1, info.senders[0].jitter_ms);
  EXPECT_EQ(-1, info.senders[0].packets_lost);
  EXPECT_EQ(-1, info.senders[0].ext_seqnum);
  EXPECT_EQ(-100, info.senders[0].echo_return_loss);
  EXPECT_EQ(-100, info.senders[0].echo_return_loss_enhancement);
  EXPECT_EQ(-1, info.senders[0].echo_delay_median_ms);
  EXPECT_EQ(-1, info.senders[0].echo_delay_std_ms);

  // Delivers after every 10 steps, so that packets reach b spread over the call and not in one
  // burst. b has no send stream, so it returns no audio of its own to channel_.
  for (int i = 0; i < 30; ++i) {
    devices_.Step(10);
    Deliver(&network_, b);
    Deliver(&b_network, channel_);
  }
  VoiceMediaInfo a_info, b_info;
  ASSERT_TRUE(channel_->GetStats(&a_info));
  EXPECT_GT(a_info.senders[0].packets_sent, 100);
  // 160 bytes is 20 ms of PCMU: 8000 samples a second, one byte each. The bound is thus the
  // payload of 100 such packets, 16000 bytes.
  EXPECT_GT(a_info.senders[0].bytes_sent, 100 * 160);
  ASSERT_TRUE(b->GetStats(&b_info));
  // b never had AddRecvStream called; its default channel reports the SSRC it found in the
  // arriving packets.
  ASSERT_EQ(1u, b_info.receivers.size());
  const VoiceReceiverInfo& r = b_info.receivers[0];
  EXPECT_EQ(1111u, r.ssrc);
  EXPECT_GT(r.packets_rcvd, 100);
  EXPECT_EQ(0, r.packets_lost);
  EXPECT_EQ(0.0f, r.fraction_lost);
  EXPECT_GE(r.jitter_ms, 0);
  EXPECT_GT(r.delay_estimate_ms, 0);
  EXPECT_GT(r.audio_level, 0);
  uint32_t ssrc = 0;
  VoiceMediaChannel::Error error;
  // The SSRC reported is that of the local send stream; the error value itself is not checked.
  channel_->GetLastMediaError(&ssrc, &error);
  EXPECT_EQ(1111u, ssrc);
}

}  // namespace
}  // namespace phone
