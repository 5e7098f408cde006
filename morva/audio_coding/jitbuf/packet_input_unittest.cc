/*
 * Feeds hand-built packets through MorvaJitBuf_RecInInternal and checks what the call leaves in
 * the controller: buffered slots, the restart flag, reception counts, the estimator, the event
 * buffer and the scaled clock. The fixture registers the payload types, In() wraps one payload as
 * a packet and Buffered() turns the occupied slots into comparable rows. Tests drive one
 * controller through several calls, so each step rests on the stream, decoder and clock set by the
 * steps before it. Flags such as restart are put back to 0 by hand between steps, so that a later
 * 1 must come from the step under test.
 */
#include "morva/audio_coding/jitbuf/packet_input.h"

#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"
#include "morva/audio_coding/jitbuf/testing/jbcontroller.h"
#include "morva/audio_coding/jitbuf/testing/jbtestcodecs.h"

namespace {

using jitbuf_testing::JbCngDef;
using jitbuf_testing::JbController;

// The arguments of one bandwidth update. The payload is copied, because the pointer handed over
// leads into the caller's vector, which may be gone when the test compares.
struct InputTestBandwidthCall {
  std::vector<uint8_t> payload;
  uint16_t sequence;
  uint32_t timestamp;
  uint32_t arrival;
};
// Global because the callback is a plain function with no link to the fixture. It therefore
// outlives each test, and SetUp has to empty it.
std::vector<InputTestBandwidthCall> input_test_bandwidth_calls;

int16_t InputTestBandwidthUpdate(void*, const uint8_t* payload, int32_t length, uint16_t sequence,
                                 uint32_t send, uint32_t arrival) {
  // With redundancy the pointer may start in the middle of the received payload, so the copy is
  // bounded by length and not by the vector that In() was given.
  input_test_bandwidth_calls.push_back(
      {std::vector<uint8_t>(payload, payload + length), sequence, send, arrival});
  return 0;
}

MorvaJitBuf_CodecDef InputTestDef(int type, int payload_type, int rate) {
  MorvaJitBuf_CodecDef def;
  def.decoder_type = type;
  def.payload_type = static_cast<int16_t>(payload_type);
  def.sample_rate = static_cast<uint16_t>(rate);
  def.decode = jitbuf_testing::JbCountOneBytePerSample;
  return def;
}

// Fixture with an 8000 Hz controller. Comfort noise is registered at two rates, 13 at 8000 and 98
// at 16000, since the insert path treats a rate above the controller's differently.
class JitBufPacketInputTest : public ::testing::Test {
 protected:
  JitBufPacketInputTest()
      : controller_({kJitBufDecoderPcmu, kJitBufDecoderIlbc, kJitBufDecoderL16At16k, kJitBufDecoderG722,
                     kJitBufDecoderRed, kJitBufDecoderAvt, kJitBufDecoderCng},
                    8000) {}

  void SetUp() override {
    input_test_bandwidth_calls.clear();
    MorvaJitBuf_CodecDef pcmu = InputTestDef(kJitBufDecoderPcmu, 0, 8000);
    // Set before pcmu is copied into defs below; set later, the database would be given a
    // definition without it. The other definitions get no callback here.
    pcmu.bandwidth_update = InputTestBandwidthUpdate;
    const MorvaJitBuf_CodecDef defs[] = {pcmu,
                                         InputTestDef(kJitBufDecoderIlbc, 102, 8000),
                                         InputTestDef(kJitBufDecoderL16At16k, 96, 16000),
                                         InputTestDef(kJitBufDecoderG722, 9, 16000),
                                         InputTestDef(kJitBufDecoderRed, 127, 8000),
                                         InputTestDef(kJitBufDecoderAvt, 106, 8000),
                                         JbCngDef(13, 8000),
                                         JbCngDef(98, 16000)};
    for (const auto& def : defs) ASSERT_EQ(0, MorvaJitBuf_DbAdd(&mcu()->codec_db, &def));
    // With this at 0 an event is dropped with return value 0 before its payload is looked at, so
    // the tests of event errors and event times need it on.
    mcu()->avt_playout = 1;
  }

  MorvaJitBuf_McuInst* mcu() { return controller_.mcu(); }
  MorvaJitBuf_PacketBuf* buffer() { return &mcu()->packet_buffer; }

  // The packet borrows the bytes of payload, which must last until the call returns. The default
  // ssrc keeps calls in one stream, and the constant arrival makes the gap between packets 0, so
  // no outage or hold-up is detected.
  int In(int payload_type, uint16_t sequence, uint32_t timestamp, const std::vector<uint8_t>& payload,
         uint32_t ssrc = 7, uint32_t arrival = 0) {
    MorvaJitBuf_Packet packet;
    packet.payload_type = static_cast<int16_t>(payload_type);
    packet.sequence = sequence;
    packet.timestamp = timestamp;
    packet.ssrc = ssrc;
    packet.payload = payload.data();
    packet.length = static_cast<int16_t>(payload.size());
    return MorvaJitBuf_RecInInternal(mcu(), &packet, arrival);
  }

  // The buffered packets as (time stamp, length, payload type, redundancy).
  std::vector<std::vector<int64_t>> Buffered() {
    std::vector<std::vector<int64_t>> out;
    for (int slot = 0; slot < buffer()->slots; ++slot) {
      // Length 0 marks a free slot. Rows come out in slot order, not time order, so expectations
      // list a primary before the older copy filed after it.
      if (buffer()->payload_length[slot] == 0) continue;
      out.push_back({buffer()->timestamp[slot], buffer()->payload_length[slot], buffer()->payload_type[slot],
                     buffer()->redundancy[slot]});
    }
    return out;
  }

  JbController controller_;
};

TEST_F(JitBufPacketInputTest, NewStreamFlushesAndRestarts) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, In(0, static_cast<uint16_t>(10 + i), 160u * i, std::vector<uint8_t>(160)));
  EXPECT_EQ(3, buffer()->packets);
  EXPECT_EQ(1, mcu()->restart);
  // RecInInternal sets restart but does not clear it. Without this line the check after the next
  // packet would pass on the 1 left by the first.
  mcu()->restart = 0;
  ASSERT_EQ(0, In(0, 500, 99999, std::vector<uint8_t>(160), 8));
  EXPECT_EQ(1, buffer()->packets);
  EXPECT_EQ(1, mcu()->restart);
  EXPECT_EQ(8u, mcu()->ssrc);
  // The statistics are initialised again for the new source before its packet is counted, hence 1
  // and not 4.
  EXPECT_EQ(1u, mcu()->rtcp.received);
  EXPECT_EQ(500, mcu()->rtcp.max_sequence);
}

TEST_F(JitBufPacketInputTest, DecoderChangesFlush) {
  ASSERT_EQ(0, In(0, 1, 0, std::vector<uint8_t>(160)));
  ASSERT_EQ(0, In(0, 2, 160, std::vector<uint8_t>(160)));
  mcu()->restart = 0;
  // Another decoder than the current one flushes the buffer before the insert, so the two PCMU
  // packets go and one iLBC frame remains.
  ASSERT_EQ(0, In(102, 3, 320, std::vector<uint8_t>(38)));
  EXPECT_EQ(kJitBufDecoderIlbc, mcu()->current_codec);
  EXPECT_EQ(1, buffer()->packets);
  EXPECT_EQ(1, mcu()->restart);
  ASSERT_EQ(0, In(102, 4, 480, std::vector<uint8_t>(76)));  // two frames
  // The 76 bytes are cut into two frames of 38, each in a slot of its own: 1 + 2 = 3. The decoder
  // is unchanged, so nothing is flushed.
  EXPECT_EQ(3, buffer()->packets);
  mcu()->restart = 0;
  ASSERT_EQ(0, In(0, 5, 800, std::vector<uint8_t>(160)));
  EXPECT_EQ(kJitBufDecoderPcmu, mcu()->current_codec);
  EXPECT_EQ(0, mcu()->current_payload);
  EXPECT_EQ(1, buffer()->packets);
  EXPECT_EQ(1, mcu()->restart);
}

TEST_F(JitBufPacketInputTest, ComfortNoiseAboveTheDecoderRateFlushes) {
  ASSERT_EQ(0, In(0, 1, 0, std::vector<uint8_t>(160)));
  mcu()->restart = 0;
  ASSERT_EQ(0, In(13, 2, 160, std::vector<uint8_t>(9)));  // 8 kHz: kept beside
  EXPECT_EQ(2, buffer()->packets);
  EXPECT_EQ(0, mcu()->restart);
  EXPECT_EQ(kJitBufDecoderPcmu, mcu()->current_codec);
  EXPECT_EQ(1, mcu()->playout.estimator.last_was_cng_or_event);
  ASSERT_EQ(0, In(98, 3, 320, std::vector<uint8_t>(9)));  // 16 kHz under 8 kHz
  EXPECT_EQ(1, buffer()->packets);
  EXPECT_EQ(1, mcu()->restart);
  // With no current codec, the next speech packet of whatever type takes the decoder-change path,
  // which sets up the split again.
  EXPECT_EQ(-1, mcu()->current_codec);
}

TEST_F(JitBufPacketInputTest, FirstSpeechAfterComfortNoiseGivesNoSample) {
  for (uint16_t i = 1; i <= 3; ++i) ASSERT_EQ(0, In(0, i, 160u * i, std::vector<uint8_t>(160)));
  // While restart is set the estimator takes no samples, which would hide the difference this test
  // looks for.
  mcu()->restart = 0;
  buffer()->packet_size = 160;
  ASSERT_EQ(0, In(13, 4, 640, std::vector<uint8_t>(9)));
  MorvaJitBuf_DelayEstimator& estimator = mcu()->playout.estimator;
  // A large count, so that a sample wrongly taken from the next packet would have a long arrival
  // gap to enter in the histogram.
  estimator.iat_counter = 8000;
  const std::vector<int32_t> before(estimator.histogram, estimator.histogram + kJitBufIatBins);
  // The insert turns last_was_cng_or_event from 1 to -1; the end of the same call sees -1, sets
  // the reference point and returns it to 0.
  ASSERT_EQ(0, In(0, 30, 30u * 160, std::vector<uint8_t>(160)));
  EXPECT_EQ(before, std::vector<int32_t>(estimator.histogram, estimator.histogram + kJitBufIatBins));
  EXPECT_EQ(0u, estimator.iat_counter);
  EXPECT_EQ(0, estimator.last_was_cng_or_event);
  EXPECT_EQ(30, estimator.last_sequence);  // the next one measures from here
  // The next speech packet is a sample.
  estimator.iat_counter = 160;
  // Now the flag is 0, restart is 0 and the time stamp is ahead of the stream's first, so the
  // statistics are updated.
  ASSERT_EQ(0, In(0, 31, 31u * 160, std::vector<uint8_t>(160)));
  EXPECT_NE(before, std::vector<int32_t>(estimator.histogram, estimator.histogram + kJitBufIatBins));
  EXPECT_EQ(160, estimator.packet_length);
}

TEST_F(JitBufPacketInputTest, RedundancySplitsIntoPrimaryAndCopy) {
  // A 20-byte PCMU block 320 samples back and a 160-byte PCMU primary.
  std::vector<uint8_t> red = {0x80, 320 >> 6, static_cast<uint8_t>((320 & 0x3F) << 2), 20, 0};
  // The header codes the offset in 14 bits: 320 >> 6 = 5 and the low six bits are 0, read back as
  // (5 << 6) | 0 = 320. Headers take 5 bytes, so the copy starts at byte 5 and the primary at 25.
  red.insert(red.end(), 20, 0x11);
  red.insert(red.end(), 160, 0x22);
  ASSERT_EQ(0, In(127, 9, 5000, red));
  EXPECT_EQ((std::vector<std::vector<int64_t>>{{5000, 160, 0, 0}, {5000 - 320, 20, 0, 1}}), Buffered());
  const uint8_t* primary = reinterpret_cast<const uint8_t*>(buffer()->payload_start + buffer()->location[0]);
  const uint8_t* copy = reinterpret_cast<const uint8_t*>(buffer()->payload_start + buffer()->location[1]);
  EXPECT_EQ(0x22, primary[0]);
  EXPECT_EQ(0x22, primary[159]);
  EXPECT_EQ(0x11, copy[0]);
  EXPECT_EQ(0x11, copy[19]);
  // The estimator hears of one packet's worth of audio, not two.
  buffer()->packet_size = 160;
  std::vector<uint8_t> next = red;
  // The copy, at 5160 - 320 = 4840, matches no buffered time stamp and is filed too. Counting both
  // slots would give 320 samples; counting up to the primary gives 160.
  ASSERT_EQ(0, In(127, 10, 5160, next));
  EXPECT_EQ(160, mcu()->playout.estimator.packet_length);

  // An iLBC block under a PCMU primary: the primary alone.
  MorvaJitBuf_PacketBufferFlush(buffer());
  // The block is left out but its 38 bytes still count in finding the primary, at 5 + 38 = 43.
  // Filed after the primary, it would pass for a decoder change and flush the primary.
  std::vector<uint8_t> mixed = {0x80 | 102, 320 >> 6, 0, 38, 0};
  mixed.insert(mixed.end(), 38, 0x33);
  mixed.insert(mixed.end(), 160, 0x44);
  ASSERT_EQ(0, In(127, 11, 5320, mixed));
  EXPECT_EQ((std::vector<std::vector<int64_t>>{{5320, 160, 0, 0}}), Buffered());

  // Without a redundant block: the primary after the one header byte.
  MorvaJitBuf_PacketBufferFlush(buffer());
  std::vector<uint8_t> plain = {0};
  plain.insert(plain.end(), 160, 0x55);
  ASSERT_EQ(0, In(127, 12, 5480, plain));
  EXPECT_EQ((std::vector<std::vector<int64_t>>{{5480, 160, 0, 0}}), Buffered());

  // Two redundant blocks: the primary after both, the latest block kept.
  MorvaJitBuf_PacketBufferFlush(buffer());
  // Two 4-byte headers and the primary's byte make 9. The blocks follow in header order, so the
  // kept one starts at 9 + 10 = 19 and the primary at 9 + 22 = 31.
  std::vector<uint8_t> two = {0x80, 640 >> 6, 0, 10, 0x80, 320 >> 6, 0, 12, 0};
  two.insert(two.end(), 10, 0x66);
  two.insert(two.end(), 12, 0x77);
  two.insert(two.end(), 160, 0x88);
  ASSERT_EQ(0, In(127, 13, 6000, two));
  EXPECT_EQ((std::vector<std::vector<int64_t>>{{6000, 160, 0, 0}, {6000 - 320, 12, 0, 1}}), Buffered());
  const uint8_t* latest = reinterpret_cast<const uint8_t*>(buffer()->payload_start + buffer()->location[1]);
  EXPECT_EQ(0x77, latest[0]);
}

TEST_F(JitBufPacketInputTest, RedundantCopyOfABufferedPacketIsNotFiled) {
  // Packet 20 arrives on its own, then packet 21 carrying a copy of 20:
  // the copy is not filed (the buffer's fill counts 20 once). A copy of 22,
  // lost, in packet 23 is filed, and so are both halves of a payload whose
  // copy is of another time stamp than any buffered.
  std::vector<uint8_t> alone = {0};
  alone.insert(alone.end(), 160, 0x20);
  ASSERT_EQ(0, In(127, 20, 3200, alone));
  // Builds a payload whose copy lies 160 samples back: bytes 2 and 128 read back as (2 << 6) |
  // (128 >> 2) = 160.
  auto red = [](uint8_t copy, uint8_t primary) {
    std::vector<uint8_t> payload = {0x80, 160 >> 6, static_cast<uint8_t>((160 & 0x3F) << 2), 160, 0};
    payload.insert(payload.end(), 160, copy);
    payload.insert(payload.end(), 160, primary);
    return payload;
  };
  ASSERT_EQ(0, In(127, 21, 3360, red(0x20, 0x21)));
  EXPECT_EQ((std::vector<std::vector<int64_t>>{{3200, 160, 0, 0}, {3360, 160, 0, 0}}), Buffered());
  buffer()->packet_size = 160;
  // Two slots of 160 samples. A filed copy of 3200 would have made it 480.
  EXPECT_EQ(320, MorvaJitBuf_PacketBufferGetSize(buffer()));
  ASSERT_EQ(0, In(127, 23, 3680, red(0x22, 0x23)));
  EXPECT_EQ((std::vector<std::vector<int64_t>>{{3200, 160, 0, 0}, {3360, 160, 0, 0}, {3680, 160, 0, 0},
                                               {3520, 160, 0, 1}}),
            Buffered());
}

TEST_F(JitBufPacketInputTest, BadRedundancyInsertsNothing) {
  // Starts the stream and leaves one packet, so the loop can tell an untouched buffer from one
  // that was flushed or added to.
  ASSERT_EQ(0, In(0, 1, 0, std::vector<uint8_t>(160)));
  // The last case is one byte short: 9 header bytes and two blocks of 3 need 15, and the payload
  // has 14.
  const std::vector<std::vector<uint8_t>> bad = {
      {},                                  // empty
      {0x80, 0, 0, 0},                     // a block header and no primary header
      {0x80, 0, 0, 20, 0, 1, 2, 3},        // a block longer than what follows
      {0x80, 0, 0, 1, 0x80, 0, 0},         // a second header cut short
      {0x80, 0, 0, 3, 0x80, 0, 0, 3, 0, 1, 2, 3, 4, 5},  // blocks past the end
  };
  for (const auto& payload : bad) {
    // The sizes all differ, so the printed size names the failing case.
    EXPECT_EQ(-kJitBufRedSplitError2, In(127, 2, 160, payload)) << payload.size();
    EXPECT_EQ(1, buffer()->packets) << payload.size();
  }
}

TEST_F(JitBufPacketInputTest, G722TimeStampsOnTheDoubledClock) {
  for (uint16_t i = 0; i < 4; ++i) {
    // Starting 256 below the 32-bit wrap, the RTP clock passes it at the third packet and the
    // doubled clock already at the second, so both must step modulo 2^32.
    ASSERT_EQ(0, In(9, i, 0xFFFFFF00u + 160u * i, std::vector<uint8_t>(160)));
  }
  const auto packets = Buffered();
  ASSERT_EQ(4u, packets.size());
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(static_cast<uint32_t>(0xFFFFFF00u + 320 * i), packets[i][0]) << i;
  // The fourth packet left the pair at 480 RTP samples and 960 decoder samples past the start, and
  // the conversion works from that pair.
  EXPECT_EQ(0xFFFFFF00u + 480u, MorvaJitBuf_ScaleTimestampInternalToExternal(mcu(), 0xFFFFFF00u + 960u));
  // An event on that clock lasts twice its RTP duration too.
  ASSERT_EQ(0, In(106, 4, 0xFFFFFF00u + 640u, {5, 0x8A, 0x01, 0x40}));
  // Events keep the stream's scaling mode, so the RTP step of 160 from the last audio packet
  // becomes 320: 960 + 320 = 1280. The duration 0x0140 is 320 and doubles to 640.
  EXPECT_EQ(static_cast<uint32_t>(0xFFFFFF00u + 1280u), mcu()->dtmf.start_timestamp[0]);
  EXPECT_EQ(static_cast<uint32_t>(0xFFFFFF00u + 1280u + 640u), mcu()->dtmf.end_timestamp[0]);
}

TEST_F(JitBufPacketInputTest, BadInputChangesNothing) {
  for (uint16_t i = 0; i < 3; ++i) ASSERT_EQ(0, In(0, i, 160u * i, std::vector<uint8_t>(160)));
  mcu()->restart = 0;
  const auto before = Buffered();
  // Unknown payload type: counted as received, nothing filed.
  EXPECT_EQ(-kJitBufCodecDbNotExist3, In(55, 3, 480, std::vector<uint8_t>(160)));
  EXPECT_EQ(4u, mcu()->rtcp.received);
  // iLBC of no frame size.
  EXPECT_EQ(-kJitBufAmbiguousIlbcFrameSize, In(102, 3, 480, std::vector<uint8_t>(40)));
  // An event payload of other than 4 bytes.
  EXPECT_EQ(-kJitBufDtmfInsertError, In(106, 3, 480, {5, 10, 0}));
  // The iLBC length is checked before the decoder change is acted on, so the rejected packet did
  // not flush the PCMU packets.
  EXPECT_EQ(before, Buffered());
  EXPECT_EQ(0, mcu()->restart);
  EXPECT_EQ(7u, mcu()->ssrc);
  EXPECT_EQ(0, mcu()->dtmf.events);
  // Event 16 and volume 37 are ignored; with event playout off events are
  // dropped.
  EXPECT_EQ(0, In(106, 3, 480, {16, 10, 0, 160}));
  EXPECT_EQ(0, In(106, 3, 480, {5, 37, 0, 160}));
  EXPECT_EQ(0, mcu()->dtmf.events);
  mcu()->avt_playout = 0;
  EXPECT_EQ(0, In(106, 3, 480, {5, 10, 0, 160}));
  EXPECT_EQ(0, mcu()->dtmf.events);
  mcu()->avt_playout = 1;
  // The payload dropped just before is now stored, which shows that the switch and not its content
  // decided.
  EXPECT_EQ(0, In(106, 3, 480, {5, 10, 0, 160}));
  EXPECT_EQ(1, mcu()->dtmf.events);
  // Events go to their own buffer, so even the accepted one takes no packet slot.
  EXPECT_EQ(before, Buffered());
}

TEST_F(JitBufPacketInputTest, UnknownPayloadTypeOfANewSourceStartsTheStream) {
  for (uint16_t i = 0; i < 3; ++i) ASSERT_EQ(0, In(0, i, 160u * i, std::vector<uint8_t>(160)));
  mcu()->restart = 0;
  // The new source is taken before the payload type is looked up.
  EXPECT_EQ(-kJitBufCodecDbNotExist3, In(55, 700, 480, std::vector<uint8_t>(160), 99));
  EXPECT_EQ(99u, mcu()->ssrc);
  // The flush belongs to the new-stream step, so the old source's packets are gone although the
  // call failed.
  EXPECT_EQ(0, buffer()->packets);
  EXPECT_EQ(1, mcu()->restart);
  EXPECT_EQ(1u, mcu()->rtcp.received);
  EXPECT_EQ(700, mcu()->rtcp.max_sequence);
  // A RED primary of an unknown type: the same code.
  EXPECT_EQ(-kJitBufCodecDbNotExist3, In(127, 701, 640, {55, 1, 2, 3}, 99));
  EXPECT_EQ(0, buffer()->packets);
}

TEST_F(JitBufPacketInputTest, BandwidthUpdateSeesEachPayload) {
  // Copy of 2 bytes, 160 samples back, then a primary of 3 bytes starting at 5 + 2 = 7.
  std::vector<uint8_t> red = {0x80, 160 >> 6, static_cast<uint8_t>((160 & 0x3F) << 2), 2, 0, 0xAA, 0xBB, 1, 2, 3};
  ASSERT_EQ(0, In(127, 40, 1000, red, 7, 12345));
  ASSERT_EQ(0, In(0, 41, 1160, {4, 5}, 7, 12346));
  // The update runs once per received packet, after the filing loop and with the primary, so the
  // copy adds no third call.
  ASSERT_EQ(2u, input_test_bandwidth_calls.size());
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), input_test_bandwidth_calls[0].payload);  // the primary
  EXPECT_EQ(40, input_test_bandwidth_calls[0].sequence);
  // PCMU runs in scaling mode 0 and no earlier packet switched scaling on, so the time stamp
  // arrives as sent.
  EXPECT_EQ(1000u, input_test_bandwidth_calls[0].timestamp);
  EXPECT_EQ(12345u, input_test_bandwidth_calls[0].arrival);
  EXPECT_EQ((std::vector<uint8_t>{4, 5}), input_test_bandwidth_calls[1].payload);
}

}  // namespace
