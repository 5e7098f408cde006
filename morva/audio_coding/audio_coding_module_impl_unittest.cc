/*
 * Drives the module through its public interface and checks what comes out at either end. The
 * fixture registers a recording sink as transport and as VAD callback, so send tests register a
 * codec, add 10 ms frames, call Process and then read the recorded packets. Receive tests register
 * decoders, hand in packets with headers they build, and inspect the played frames or the reported
 * codec; one test loops the encoder's packets back into the receiver. The refusal tests also
 * collect error traces, so they depend on the order of the refused calls.
 */
#include "morva/audio_coding/audio_coding_module_impl.h"

#include <cstring>
#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "morva/system/tracetestsupport.h"

namespace morva {
namespace {

// Starts from the codec table's own settings, so that a test can spoil one field of an otherwise
// valid codec and know which one caused a refusal.
CodecInst AcmModTestCodec(const char* name, int freq, int channels) {
  CodecInst codec;
  EXPECT_EQ(0, AudioCodingModule::CodecByName(name, codec, freq, channels)) << name;
  return codec;
}

// The payload is copied, so it can still be examined after SendData has returned. The
// fragmentation holds values from the module when fragmented is true, otherwise just its defaults.
struct AcmModTestPacket {
  FrameType frame_type;
  uint8_t payload_type;
  uint32_t timestamp;
  std::vector<uint8_t> payload;
  bool fragmented;
  RTPFragmentationHeader fragmentation;
};

class AcmModTestSink : public PacketizationCallback, public VADCallback {
 public:
  int32_t SendData(FrameType frame_type, uint8_t payload_type, uint32_t timestamp, const uint8_t* data,
                   uint16_t size, const RTPFragmentationHeader* fragmentation) override {
    AcmModTestPacket packet{frame_type, payload_type, timestamp, {}, fragmentation != nullptr, {}};
    if (fragmentation != nullptr) {
      packet.fragmentation = *fragmentation;
      // Fragments are joined in index order, so the recorded payload is packed even if the offsets
      // left gaps. The offsets themselves have to be checked through the copied header.
      for (size_t i = 0; i < fragmentation->Size(); ++i) {
        packet.payload.insert(packet.payload.end(), data + fragmentation->offset[i],
                              data + fragmentation->offset[i] + fragmentation->length[i]);
      }
    } else {
      packet.payload.assign(data, data + size);
    }
    packets.push_back(packet);
    return 0;
  }
  // Frame types are kept apart from packets, so a test can tell that neither callback was made
  // while the codec was still collecting samples.
  int32_t InFrameType(int16_t frame_type) override {
    types.push_back(frame_type);
    return 0;
  }
  std::vector<AcmModTestPacket> packets;
  std::vector<int16_t> types;
};

// Builds 10 ms of a square wave: two samples up, two down. In interleaved stereo this makes each
// channel change sign at every sample, with |value| as the left peak and |right| as the right one.
// At 16000 Hz stereo that is 160 samples per channel, 320 in all.
AudioFrame AcmModTestFrame(int rate, uint32_t timestamp, int channels = 1, int16_t value = 1000,
                           int16_t right = 1000) {
  AudioFrame frame;
  std::vector<int16_t> samples(static_cast<size_t>(rate / 100 * channels));
  for (size_t i = 0; i < samples.size(); ++i) {
    // Odd indexes are the right channel of interleaved stereo.
    const int16_t v = channels == 2 && i % 2 == 1 ? right : value;
    samples[i] = static_cast<int16_t>(i % 4 < 2 ? v : -v);
  }
  frame.UpdateFrame(-1, timestamp, samples.data(), rate / 100, rate, AudioFrame::kNormalSpeech,
                    AudioFrame::kVadUnknown, channels);
  return frame;
}

class AcmModTest : public ::testing::Test {
 protected:
  // The id 3 is found again in the played frames of a later test.
  AcmModTest() : acm(AudioCodingModule::Create(3)) {
    acm->RegisterTransportCallback(&sink);
    acm->RegisterVADCallback(&sink);
  }
  // Timestamps advance by the samples per channel of a block, so at 8000 Hz block 2 carries first
  // + 160. The result counts the Process calls that returned a positive value, not the blocks
  // added.
  int Feed(int rate, int blocks, uint32_t first = 0, int channels = 1) {
    int sent = 0;
    for (int i = 0; i < blocks; ++i) {
      const AudioFrame frame = AcmModTestFrame(rate, first + static_cast<uint32_t>(i * rate / 100), channels);
      EXPECT_LE(0, acm->Add10MsData(frame));
      if (acm->Process() > 0) ++sent;
    }
    return sent;
  }
  // Declared before the module and therefore destroyed after it, so the callback pointers the
  // module was given stay valid for its whole life.
  AcmModTestSink sink;
  std::unique_ptr<AudioCodingModule> acm;
};

// Each case spoils one setting: channel count, name, stereo for a mono codec, a codec that cannot
// send, payload type, rate and sampling frequency. The queries at the end show that no send codec
// resulted.
TEST_F(AcmModTest, RefusedSendCodecsChangeNothing) {
  TraceLines lines(kTraceError);
  CodecInst codec = AcmModTestCodec("PCMU", 8000, 1);
  codec.channels = 3;
  EXPECT_EQ(-1, acm->RegisterSendCodec(codec));
  codec.channels = 2;
  codec.plname[0] = 'x';
  EXPECT_EQ(-1, acm->RegisterSendCodec(codec));
  CodecInst ilbc = AcmModTestCodec("ILBC", 8000, 1);
  ilbc.channels = 2;
  EXPECT_EQ(-1, acm->RegisterSendCodec(ilbc));
  EXPECT_EQ(-1, acm->RegisterSendCodec(AcmModTestCodec("telephone-event", 8000, 1)));
  CodecInst red = AcmModTestCodec("red", 8000, 1);
  red.pltype = 128;
  EXPECT_EQ(-1, acm->RegisterSendCodec(red));
  CodecInst pcmu = AcmModTestCodec("PCMU", 8000, 1);
  pcmu.rate = 56000;
  EXPECT_EQ(-1, acm->RegisterSendCodec(pcmu));
  CodecInst cn = AcmModTestCodec("CN", 8000, 1);
  cn.plfreq = 44100;
  EXPECT_EQ(-1, acm->RegisterSendCodec(cn));
  const std::vector<std::string> traced = lines.Drain();
  // Seven refusals must give exactly seven error lines, one for each call, which is what lets the
  // indexes below follow the order of the calls.
  ASSERT_EQ(7u, traced.size());
  EXPECT_NE(std::string::npos, traced[0].find("wrong number of channels, 3"));
  EXPECT_NE(std::string::npos, traced[2].find("Codec not found"));
  EXPECT_NE(std::string::npos, traced[3].find("telephone-event cannot be registered as send codec"));
  EXPECT_NE(std::string::npos, traced[4].find("payload number 128 is out of range"));
  EXPECT_NE(std::string::npos, traced[6].find("Codec not found"));
  CodecInst current;
  EXPECT_EQ(-1, acm->SendCodec(current));
  EXPECT_EQ(-1, acm->SendFrequency());
  EXPECT_EQ(-1, acm->Process());
  EXPECT_EQ(-1, acm->TimeUntilNextProcess());

  // Comfort noise without a send codec only changes its payload type.
  cn = AcmModTestCodec("CN", 8000, 1);
  cn.pltype = 100;
  EXPECT_EQ(0, acm->RegisterSendCodec(cn));
  EXPECT_EQ(-1, acm->SendFrequency());
}

// Changes the packet size while the encoder holds half a frame, and expects the next packet to
// have the new size.
TEST_F(AcmModTest, APacketSizeChangeReinitialisesInPlace) {
  CodecInst pcmu = AcmModTestCodec("PCMU", 8000, 1);
  ASSERT_EQ(0, acm->RegisterSendCodec(pcmu));
  EXPECT_EQ(0, Feed(8000, 1));  // short of a frame: nothing, no callback
  EXPECT_TRUE(sink.packets.empty());
  EXPECT_TRUE(sink.types.empty());
  // One block has supplied 80 of the 160 samples in a 20 ms packet, so 10 ms are still wanted.
  EXPECT_EQ(10, acm->TimeUntilNextProcess());
  pcmu.pacsize = 320;
  ASSERT_EQ(0, acm->RegisterSendCodec(pcmu));
  CodecInst current;
  ASSERT_EQ(0, acm->SendCodec(current));
  EXPECT_EQ(320, current.pacsize);
  // Four blocks of 80 samples fill the new 320-sample frame, and PCMU spends one byte per sample,
  // hence 320 bytes.
  EXPECT_EQ(1, Feed(8000, 4, 80));
  ASSERT_EQ(1u, sink.packets.size());
  EXPECT_EQ(320u, sink.packets[0].payload.size());
  EXPECT_EQ(kAudioFrameSpeech, sink.packets[0].frame_type);
}

TEST_F(AcmModTest, IsacMovesTo32kHzInTheSameObject) {
  CodecInst isac = AcmModTestCodec("ISAC", 16000, 1);
  ASSERT_EQ(0, acm->RegisterSendCodec(isac));
  ASSERT_EQ(0, acm->RegisterSendCodec(AcmModTestCodec("ISAC", 32000, 1)));
  EXPECT_EQ(32000, acm->SendFrequency());
  CodecInst current;
  ASSERT_EQ(0, acm->SendCodec(current));
  EXPECT_EQ(32000, current.plfreq);
  EXPECT_EQ(104, current.pltype);
  // This copy still says 16000 Hz, so the call also moves the codec back from 32000 Hz. With a
  // rate of -1 the module must report a real bit rate afterwards, not echo the -1.
  isac.rate = -1;
  ASSERT_EQ(0, acm->RegisterSendCodec(isac));
  EXPECT_GE(acm->SendBitrate(), 10000);
}

// The encoder runs at 16000 Hz while the input comes at 48000 Hz, so the packet size proves the
// conversion: 160 samples of two bytes are 320 bytes.
TEST_F(AcmModTest, FramesAreConvertedAndCheckedBeforeEncoding) {
  ASSERT_EQ(0, acm->RegisterSendCodec(AcmModTestCodec("L16", 16000, 1)));
  EXPECT_EQ(1, Feed(48000, 1));  // 480 samples at 48 kHz become 160
  ASSERT_EQ(1u, sink.packets.size());
  EXPECT_EQ(320u, sink.packets[0].payload.size());

  AudioFrame bad = AcmModTestFrame(48000, 0);
  // 48000 Hz needs 480 samples in 10 ms, so rate and length contradict each other.
  bad.samples_per_channel_ = 441;
  EXPECT_EQ(-1, acm->Add10MsData(bad));
  AudioFrame odd = AcmModTestFrame(32000, 0);
  // Here 441 samples do match 10 ms at 44100 Hz, so it is the rate itself that is refused.
  odd.sample_rate_hz_ = 44100;
  odd.samples_per_channel_ = 441;
  EXPECT_EQ(-1, acm->Add10MsData(odd));
  AudioFrame empty = AcmModTestFrame(16000, 0);
  empty.samples_per_channel_ = 0;
  EXPECT_EQ(-1, acm->Add10MsData(empty));
}

TEST_F(AcmModTest, TimeStampsFollowTheInputAcrossRatesAndWraps) {
  ASSERT_EQ(0, acm->RegisterSendCodec(AcmModTestCodec("L16", 16000, 1)));
  // The stamps count at 32000 Hz, where 10 ms are 320 ticks, and must come out as 160 ticks at the
  // codec's 16000 Hz. The last pair crosses the 32-bit wrap: 0x40 - 0xFFFFFF00 is 0x140, again
  // 320. The jump before that pair is deliberately left unchecked.
  const uint32_t stamps[] = {1000, 1320, 1640, 0xFFFFFF00u, 0x00000040u};
  for (uint32_t stamp : stamps) {
    ASSERT_EQ(0, acm->Add10MsData(AcmModTestFrame(32000, stamp)));
    ASSERT_LT(0, acm->Process());
  }
  ASSERT_EQ(5u, sink.packets.size());
  EXPECT_EQ(160u, sink.packets[1].timestamp - sink.packets[0].timestamp);
  EXPECT_EQ(160u, sink.packets[2].timestamp - sink.packets[1].timestamp);
  EXPECT_EQ(160u, sink.packets[4].timestamp - sink.packets[3].timestamp);
}

TEST_F(AcmModTest, RedHoldsTheFirstFrameThenSendsItBehindTheNext) {
  ASSERT_EQ(0, acm->RegisterSendCodec(AcmModTestCodec("PCMU", 8000, 1)));
  ASSERT_EQ(0, acm->SetFECStatus(true));
  EXPECT_TRUE(acm->FECStatus());
  // Two blocks complete one 160-sample frame. It has no predecessor to travel with, so it is held
  // and neither callback is made.
  Feed(8000, 2, 0);
  EXPECT_TRUE(sink.packets.empty());
  EXPECT_TRUE(sink.types.empty());
  Feed(8000, 2, 160);
  ASSERT_EQ(1u, sink.packets.size());
  const AcmModTestPacket& packet = sink.packets[0];
  // The packet as a whole carries the RED type, while the types of the two blocks, checked below,
  // remain PCMU's 0.
  EXPECT_EQ(127, packet.payload_type);
  ASSERT_TRUE(packet.fragmented);
  EXPECT_EQ(0u, packet.fragmentation.offset[0]);
  // The redundant block follows the primary within the payload's length.
  EXPECT_EQ(160u, packet.fragmentation.offset[1]);
  EXPECT_EQ(320u, packet.payload.size());
  EXPECT_EQ(160u, packet.fragmentation.length[0]);
  EXPECT_EQ(160u, packet.fragmentation.length[1]);
  // The redundant block is one frame older than the primary, which is 160 ticks at 8000 Hz.
  EXPECT_EQ(160, packet.fragmentation.timeDiff[1]);
  EXPECT_EQ(0, packet.fragmentation.payloadType[0]);
  EXPECT_EQ(0, packet.fragmentation.payloadType[1]);
}

TEST_F(AcmModTest, DtxSendsComfortNoiseOfTheCodecsRateAndVadSettings) {
  ASSERT_EQ(0, acm->RegisterSendCodec(AcmModTestCodec("PCMU", 8000, 1)));
  EXPECT_EQ(-1, acm->SetVAD(true, true, static_cast<ACMVADMode>(4)));
  // Asks for DTX with VAD off. DTX needs the VAD's decision, so the query below must report both
  // as on.
  ASSERT_EQ(0, acm->SetVAD(true, false, kVadAggressive));
  bool dtx = false, vad = false;
  ACMVADMode mode = kVadNormal;
  acm->VAD(dtx, vad, mode);
  EXPECT_TRUE(dtx);
  EXPECT_TRUE(vad);  // switched on for DTX
  EXPECT_EQ(kVadAggressive, mode);
  // Feeds 400 ms of digital silence. Process results are not checked, because with DTX many blocks
  // give no packet.
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(0, acm->Add10MsData(AcmModTestFrame(8000, 80u * i, 1, 0)));
    acm->Process();
  }
  bool cn = false;
  for (const AcmModTestPacket& packet : sink.packets) {
    EXPECT_NE(kAudioFrameSpeech, packet.frame_type);
    if (packet.frame_type == kAudioFrameCN) {
      cn = true;
      // 13 is the payload type of 8000 Hz comfort noise, matching PCMU's rate; the wider rates
      // have types of their own.
      EXPECT_EQ(13, packet.payload_type);
    }
  }
  EXPECT_TRUE(cn);
  EXPECT_EQ(-1, acm->ReplaceInternalDTXWithMorva(true));
  // Starts as true so that the false seen below must have been written by the query.
  bool replaced = true;
  EXPECT_EQ(0, acm->IsInternalDTXReplacedWithMorva(replaced));
  EXPECT_FALSE(replaced);
}

// ---------------------------------------------------------------------------
// The receive side.

RtpHeaderInfo AcmModTestHeader(uint8_t payload_type, uint16_t sequence, uint32_t timestamp) {
  RtpHeaderInfo header;
  header.payloadType = payload_type;
  header.sequenceNumber = sequence;
  header.timestamp = timestamp;
  header.ssrc = 5;
  return header;
}

// Before any packet the last received type is 255, which no decoder carries, so ReceiveCodec
// fails. Comfort noise at three rates and RED are there already, and registering CN again with the
// same type succeeds without doing anything.
TEST_F(AcmModTest, AfterConstructionComfortNoiseAndRedAreRegistered) {
  CodecInst received;
  EXPECT_EQ(-1, acm->ReceiveCodec(received));
  EXPECT_EQ(-1, received.pltype);
  EXPECT_EQ(0, acm->RegisterReceiveCodec(AcmModTestCodec("CN", 8000, 1)));
  MorvaACMCodecParams params;
  // DecoderParamByPlType belongs to the implementation and not to the interface, hence the cast.
  auto* impl = static_cast<AudioCodingModuleImpl*>(acm.get());
  for (uint8_t type : {13, 98, 99, 127}) EXPECT_EQ(0, impl->DecoderParamByPlType(type, params)) << int{type};
  EXPECT_EQ(-1, impl->DecoderParamByPlType(0, params));
  EXPECT_EQ(-1, params.codecInstant.pltype);
}

TEST_F(AcmModTest, RefusedReceiveSettingsChangeNothing) {
  TraceLines lines(kTraceError);
  CodecInst codec = AcmModTestCodec("PCMU", 8000, 1);
  codec.channels = 3;
  EXPECT_EQ(-1, acm->RegisterReceiveCodec(codec));
  codec = AcmModTestCodec("PCMU", 8000, 1);
  codec.pltype = 128;
  EXPECT_EQ(-1, acm->RegisterReceiveCodec(codec));
  // One past the upper limit of 1000 ms.
  EXPECT_EQ(-1, acm->SetMinimumPlayoutDelay(1001));
  EXPECT_EQ(-1, acm->SetBackgroundNoiseMode(static_cast<ACMBackgroundNoiseMode>(3)));
  EXPECT_EQ(-1, acm->SetPlayoutMode(static_cast<AudioPlayoutMode>(3)));
  EXPECT_EQ(kPlayoutVoice, acm->PlayoutMode());
  const uint8_t payload[4] = {1, 2, 3, 4};
  EXPECT_EQ(-1, acm->IncomingPacket(payload, -1, AcmModTestHeader(0, 1, 0)));
  EXPECT_EQ(-1, acm->IncomingPayload(payload, -1, 0, 0));
  EXPECT_EQ(-1, acm->IncomingPayload(payload, 4, 77, 0));  // not registered
  EXPECT_EQ(-1, acm->RegisterIncomingMessagesCallback(nullptr, 0));
  // Error lines stand in the order of the calls above, so index 2 belongs to the delay and index 4
  // to the playout mode.
  const std::vector<std::string> traced = lines.Drain();
  EXPECT_NE(std::string::npos, traced[0].find("More than 2 audio channel is not supported."));
  EXPECT_NE(std::string::npos, traced[2].find("Delay must be in the range of 0-1000 milliseconds."));
  EXPECT_NE(std::string::npos, traced[3].find("The specified background noise is out of range."));
  EXPECT_NE(std::string::npos, traced[4].find("Invalid playout mode."));
}

TEST_F(AcmModTest, PlayoutComesAtTheWantedRate) {
  AudioFrame frame;
  // A wanted rate of -1 takes the frame at the jitter buffer's own rate, without resampling.
  ASSERT_EQ(0, acm->PlayoutData10Ms(-1, frame));
  EXPECT_EQ(acm->PlayoutFrequency(), frame.sample_rate_hz_);
  EXPECT_EQ(frame.sample_rate_hz_ / 100, frame.samples_per_channel_);
  ASSERT_EQ(0, acm->RegisterReceiveCodec(AcmModTestCodec("L16", 16000, 1)));
  // 320 bytes are 160 samples of 16 bits, or 10 ms at 16000 Hz, so the six packets hold 60 ms.
  std::vector<uint8_t> payload(320, 0);
  for (uint16_t i = 0; i < 6; ++i) {
    ASSERT_EQ(0, acm->IncomingPacket(payload.data(), 320, AcmModTestHeader(107, i, 160u * i)));
  }
  ASSERT_EQ(0, acm->PlayoutData10Ms(16000, frame));
  // A 16000 Hz stream asked for at 48000 Hz goes through the output resampler, turning 160 samples
  // into 480.
  ASSERT_EQ(0, acm->PlayoutData10Ms(48000, frame));
  EXPECT_EQ(480, frame.samples_per_channel_);
  EXPECT_EQ(48000, frame.sample_rate_hz_);
  EXPECT_EQ(3, frame.id_);
  EXPECT_EQ(16000, acm->ReceiveFrequency());
  CodecInst received;
  ASSERT_EQ(0, acm->ReceiveCodec(received));
  EXPECT_EQ(107, received.pltype);
}

TEST_F(AcmModTest, RedPacketsCountAsTheirFirstBlocksCodec) {
  ASSERT_EQ(0, acm->RegisterReceiveCodec(AcmModTestCodec("PCMU", 8000, 1)));
  // Registering RED explicitly also records its type in receive_red_pltype_, which is what makes
  // IncomingPacket look at the first block.
  ASSERT_EQ(0, acm->RegisterReceiveCodec(AcmModTestCodec("red", 8000, 1)));
  std::vector<uint8_t> red(1 + 160, 0xFF);
  // With the top bit clear this byte is the last block header, so the 160 PCMU bytes follow it
  // directly.
  red[0] = 0;  // one block: PCMU
  ASSERT_EQ(0, acm->IncomingPacket(red.data(), static_cast<int32_t>(red.size()), AcmModTestHeader(127, 1, 0)));
  CodecInst received;
  ASSERT_EQ(0, acm->ReceiveCodec(received));
  EXPECT_EQ(0, received.pltype);
  // An empty RED payload is not looked into.
  EXPECT_EQ(-1, acm->IncomingPacket(red.data(), 0, AcmModTestHeader(127, 2, 160)));
}

// Both calls pass timestamp 0, which leaves sequence number and timestamp to the module. Four
// blocks of 10 ms play exactly the two 160-sample payloads.
TEST_F(AcmModTest, IncomingPayloadMakesUpItsHeaders) {
  ASSERT_EQ(0, acm->RegisterReceiveCodec(AcmModTestCodec("PCMU", 8000, 1)));
  std::vector<uint8_t> payload(160, 0xFF);
  ASSERT_EQ(0, acm->IncomingPayload(payload.data(), 160, 0, 0));
  ASSERT_EQ(0, acm->IncomingPayload(payload.data(), 160, 0, 0));
  AudioFrame frame;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(0, acm->PlayoutData10Ms(8000, frame));
  ACMNetworkStatistics stats;
  ASSERT_EQ(0, acm->NetworkStatistics(stats));
  EXPECT_EQ(0, stats.packet_loss_rate);  // the second followed the first
}

// Loops encoded stereo back into the receiver with a different level in each channel, so swapped
// or mixed channels would show in the peaks.
TEST_F(AcmModTest, StereoReceptionSplitsTheChannels) {
  const CodecInst stereo = AcmModTestCodec("L16", 16000, 2);
  ASSERT_EQ(0, acm->RegisterReceiveCodec(stereo));
  ASSERT_EQ(0, acm->RegisterSendCodec(stereo));
  AudioFrame out;
  // Twenty rounds let playout settle; just the last frame is measured.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(0, acm->Add10MsData(AcmModTestFrame(16000, 160u * i, 2, 1000, 3000)));
    ASSERT_LT(0, acm->Process());
    const AcmModTestPacket& packet = sink.packets.back();
    RtpHeaderInfo header = AcmModTestHeader(packet.payload_type, static_cast<uint16_t>(i), packet.timestamp);
    ASSERT_EQ(0, acm->IncomingPacket(packet.payload.data(), static_cast<int32_t>(packet.payload.size()), header));
    ASSERT_EQ(0, acm->PlayoutData10Ms(16000, out));
  }
  ASSERT_EQ(2, out.num_channels_);
  int left = 0, right = 0;
  for (int i = 0; i < out.samples_per_channel_; ++i) {
    left = std::max(left, std::abs(int{out.data_[2 * i]}));
    right = std::max(right, std::abs(int{out.data_[2 * i + 1]}));
  }
  // L16 is uncompressed and nothing is resampled here, so the peaks can be compared exactly.
  EXPECT_EQ(1000, left);
  EXPECT_EQ(3000, right);

  // A stereo payload too long for the split is refused.
  std::vector<uint8_t> big(2562, 0);
  EXPECT_EQ(-1, acm->IncomingPacket(big.data(), 2562, AcmModTestHeader(111, 30, 160u * 30)));
  // Unregistering the stereo codec keeps comfort noise playing.
  EXPECT_EQ(0, acm->UnregisterReceiveCodec(111));
  // The type is no longer found in any row, and that counts as success.
  EXPECT_EQ(0, acm->UnregisterReceiveCodec(111));
  EXPECT_EQ(0, acm->PlayoutData10Ms(16000, out));
}

// A packet of unknown type is refused, but must not flush what is already queued.
TEST_F(AcmModTest, AnUnregisteredPayloadTypeLeavesTheBufferedAudio) {
  ASSERT_EQ(0, acm->RegisterReceiveCodec(AcmModTestCodec("PCMU", 8000, 1)));
  std::vector<uint8_t> payload(160, 0x20);  // a loud µ-law level
  for (uint16_t i = 0; i < 4; ++i) ASSERT_EQ(0, acm->IncomingPacket(payload.data(), 160, AcmModTestHeader(0, i, 160u * i)));
  EXPECT_EQ(-1, acm->IncomingPacket(payload.data(), 160, AcmModTestHeader(77, 4, 640)));
  AudioFrame out;
  int loud = 0;
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(0, acm->PlayoutData10Ms(8000, out));
    // Samples one position in each block. The payload is constant, so any position would show the
    // level; one quiet block out of six is tolerated.
    loud += std::abs(int{out.data_[40]}) > 1000;
  }
  EXPECT_GE(loud, 5);
}

TEST_F(AcmModTest, CeltStereoPayloadsOverHalfTheSplitBufferAreRefused) {
  ASSERT_EQ(0, acm->RegisterReceiveCodec(AcmModTestCodec("CELT", 32000, 2)));
  // CELT decodes both channels in one object and its split doubles the payload, so the limit is
  // half the buffer. 160 bytes pass and 1281 do not.
  std::vector<uint8_t> payload(1281, 0x11);
  EXPECT_EQ(0, acm->IncomingPacket(payload.data(), 160, AcmModTestHeader(114, 0, 0)));
  EXPECT_EQ(-1, acm->IncomingPacket(payload.data(), 1281, AcmModTestHeader(114, 1, 640)));
  AudioFrame out;
  EXPECT_EQ(0, acm->PlayoutData10Ms(32000, out));
  EXPECT_EQ(2, out.num_channels_);
}

// Both iSAC rows share one codec object, and removing the row that does not own it must leave the
// decoder alive for type 103.
TEST_F(AcmModTest, UnregisteringIsac32kHzKeepsThe16kHzDecoder) {
  ASSERT_EQ(0, acm->RegisterReceiveCodec(AcmModTestCodec("ISAC", 16000, 1)));
  ASSERT_EQ(0, acm->RegisterReceiveCodec(AcmModTestCodec("ISAC", 32000, 1)));
  ASSERT_EQ(0, acm->UnregisterReceiveCodec(104));
  MorvaACMCodecParams params;
  auto* impl = static_cast<AudioCodingModuleImpl*>(acm.get());
  EXPECT_EQ(0, impl->DecoderParamByPlType(103, params));
}

}  // namespace
}  // namespace morva
