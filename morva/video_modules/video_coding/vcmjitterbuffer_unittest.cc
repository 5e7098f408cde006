#include "morva/video_modules/video_coding/vcmjitterbuffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "morva/system/tracetestsupport.h"
#include "morva/video_modules/video_coding/test/vcmtestclock.h"
#include "morva/video_modules/video_coding/test/vcmtestpackets.h"

namespace morva {
namespace {

using vcmtest::PacketMaker;
using vcmtest::PacketSpec;
using vcmtest::PayloadByte;

using JbFrame = vcmtest::FrameSpec;

class VCMJitterBufferTest : public ::testing::Test {
 protected:
  VCMJitterBufferTest() { jb_.Start(); }

  // GetFrame and InsertPacket as the receiver does them: the insert's result,
  // or GetFrame's when it gave no frame.
  int32_t Insert(const VCMPacket& packet) {
    VCMEncodedFrame* frame = nullptr;
    const int32_t got = jb_.GetFrame(packet, frame);
    if (got != kVcmOk) return got;
    return jb_.InsertPacket(frame, packet);
  }
  int32_t InsertSpec(const PacketSpec& spec) {
    return Insert(maker_.Make(spec));
  }

  // Packets |from| to |to| (exclusive, all by default) of a frame.
  void InsertFrame(const JbFrame& f, int from = 0, int to = -1) {
    if (to < 0) to = f.packets;
    for (int i = from; i < to; ++i) {
      const int32_t r = InsertSpec(f.Packet(i));
      ASSERT_GT(r, 0) << f.timestamp << " packet " << i;
    }
  }

  // Takes a complete frame at once and releases it; its time stamp or -1.
  int64_t DecodeComplete() {
    VCMEncodedFrame* frame = jb_.GetCompleteFrameForDecoding(0);
    if (frame == nullptr) return -1;
    const uint32_t ts = frame->TimeStamp();
    jb_.ReleaseFrame(frame);
    return ts;
  }

  std::vector<uint16_t> NackList() {
    uint16_t size = 0;
    uint16_t* list = jb_.GetNackList(size);
    if (list == nullptr) return {};
    return std::vector<uint16_t>(list, list + size);
  }

  VCMTestClock clock_;
  PacketMaker maker_;
  VCMJitterBuffer jb_{&clock_, 1, 1, true};
};

TEST_F(VCMJitterBufferTest, NotRunningRefusesEverything) {
  jb_.Stop();
  VCMEncodedFrame* frame = nullptr;
  EXPECT_EQ(kVcmUninitialized,
            jb_.GetFrame(maker_.FramePacket(1, 0, 1, 3000), frame));
  EXPECT_EQ(nullptr, frame);
  EXPECT_EQ(nullptr, jb_.GetCompleteFrameForDecoding(10));
  EXPECT_EQ(nullptr, jb_.GetFrameForDecoding());
  FrameType type;
  int64_t render;
  EXPECT_EQ(-1, jb_.NextTimestamp(0, type, render));
}

TEST_F(VCMJitterBufferTest, FramesComeOutCompleteAndInOrder) {
  InsertFrame(
      {.firstSeq = 1, .timestamp = 3000, .packets = 3, .type = kVideoFrameKey});
  // The second frame's packets arrive reordered.
  JbFrame second{.firstSeq = 4, .timestamp = 6000, .packets = 3};
  InsertFrame(second, 2, 3);
  InsertFrame(second, 0, 1);
  FrameType type = kFrameEmpty;
  int64_t render = 0;
  EXPECT_EQ(3000, jb_.NextTimestamp(0, type, render));
  EXPECT_EQ(kVideoFrameKey, type);

  VCMEncodedFrame* frame = jb_.GetCompleteFrameForDecoding(0);
  ASSERT_NE(nullptr, frame);
  EXPECT_EQ(3000u, frame->TimeStamp());
  EXPECT_EQ(kKeyFrame, frame->FrameType());
  EXPECT_TRUE(frame->Complete());
  EXPECT_EQ(300u, frame->Length());
  jb_.ReleaseFrame(frame);
  EXPECT_EQ(-1, DecodeComplete());  // the second lacks its middle
  InsertFrame(second, 1, 2);
  frame = jb_.GetCompleteFrameForDecoding(0);
  ASSERT_NE(nullptr, frame);
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(PayloadByte(static_cast<uint16_t>(4 + p), 9),
              frame->Buffer()[p * 100 + 9]);
  }
  jb_.ReleaseFrame(frame);
  EXPECT_EQ(3000u * 2, jb_.LastDecodedTimestamp());
  uint32_t delta = 0, key = 0;
  jb_.FrameStatistics(delta, key);
  EXPECT_EQ(1u, delta);
  EXPECT_EQ(1u, key);
}

TEST_F(VCMJitterBufferTest, PacketOfTheLastDecodedFrameIsDiscarded) {
  InsertFrame(
      {.firstSeq = 1, .timestamp = 3000, .packets = 2, .type = kVideoFrameKey});
  ASSERT_EQ(3000, DecodeComplete());
  // A late packet with data and one without: both old, only the first
  // counts, and both move the decoded sequence on.
  PacketSpec late{.seqNum = 3, .timestamp = 3000};
  EXPECT_EQ(kVcmOldPacketError, InsertSpec(late));
  late.seqNum = 4;
  late.frameType = kFrameEmpty;
  EXPECT_EQ(kVcmOldPacketError, InsertSpec(late));
  EXPECT_EQ(1u, jb_.DiscardedPackets());
  // So the frame from 5 on continues it.
  jb_.SetNackMode(kNackInfinite, -1, -1);
  InsertFrame({.firstSeq = 5, .timestamp = 6000});
  EXPECT_EQ(6000, DecodeComplete());
}

// A frame of empty packets that continues the decoded sequence is dropped
// by the cleanup, and the decoded sequence moves past its packets: the frame
// after it continues (otherwise retransmission mode would wait for packets
// that never come).
TEST_F(VCMJitterBufferTest, DroppedEmptyFrameMovesTheSequenceOn) {
  jb_.SetNackMode(kNackInfinite, -1, -1);
  InsertFrame(
      {.firstSeq = 1, .timestamp = 3000, .packets = 2, .type = kVideoFrameKey});
  ASSERT_EQ(3000, DecodeComplete());
  for (uint16_t seq : {3, 4}) {
    InsertSpec(
        {.seqNum = seq, .timestamp = 6000, .frameType = kFrameEmpty, .size = 0});
  }
  InsertFrame({.firstSeq = 5, .timestamp = 9000, .packets = 2});
  EXPECT_EQ(9000, DecodeComplete());
}

TEST_F(VCMJitterBufferTest, The301stOldPacketWithDataFlushes) {
  InsertFrame({.firstSeq = 1, .timestamp = 3000, .type = kVideoFrameKey});
  ASSERT_EQ(3000, DecodeComplete());
  InsertFrame({.firstSeq = 10, .timestamp = 9000, .packets = 2});
  PacketSpec old{.seqNum = 2, .timestamp = 1000};
  PacketSpec oldEmpty = old;
  oldEmpty.frameType = kFrameEmpty;
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(kVcmOldPacketError, InsertSpec(old)) << i;
    ASSERT_EQ(kVcmOldPacketError, InsertSpec(oldEmpty)) << i;  // not counted
  }
  EXPECT_EQ(kVcmFlushIndicator, InsertSpec(old));
  FrameType type;
  int64_t render;
  EXPECT_EQ(-1, jb_.NextTimestamp(0, type, render));  // emptied
  // A packet that is not old clears the count.
  InsertFrame({.firstSeq = 20, .timestamp = 30000, .type = kVideoFrameKey});
  ASSERT_EQ(30000, DecodeComplete());
  for (int i = 0; i < 200; ++i) InsertSpec(old);
  InsertFrame({.firstSeq = 21, .timestamp = 33000});
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(kVcmOldPacketError, InsertSpec(old));
  }
}

TEST_F(VCMJitterBufferTest, The61stOldFrameFlushes) {
  TraceLines traces;
  InsertFrame({.firstSeq = 1000, .timestamp = 900000, .type = kVideoFrameKey});
  // Frames taken for packets that turn old before they are inserted.
  std::vector<std::pair<VCMEncodedFrame*, VCMPacket>> pending;
  for (int i = 0; i < 61; ++i) {
    VCMPacket packet =
        maker_.FramePacket(static_cast<uint16_t>(i), 0, 1, 3000u * (i + 1));
    VCMEncodedFrame* frame = nullptr;
    ASSERT_EQ(kVcmOk, jb_.GetFrame(packet, frame));
    pending.emplace_back(frame, packet);
  }
  ASSERT_EQ(900000, DecodeComplete());
  for (int i = 0; i < 60; ++i) {
    ASSERT_EQ(kFirstPacket,
              jb_.InsertPacket(pending[i].first, pending[i].second))
        << i;
  }
  EXPECT_EQ(kVcmMemory,
            jb_.InsertPacket(pending[60].first, pending[60].second));
  const std::vector<std::string> lines = traces.Drain();
  EXPECT_EQ(
      61, TraceLines::Count(lines, "Dropping old frame in Jitter buffer"));
  EXPECT_EQ(1, TraceLines::Count(
                   lines, "Jitter buffer drop count: 1, consecutive drops: 0"));
  EXPECT_EQ(1, TraceLines::Count(lines, "Jitter buffer: flush"));
  // Flushed: the next key frame starts again.
  InsertFrame({.firstSeq = 2000, .timestamp = 1800000, .type = kVideoFrameKey});
  EXPECT_EQ(1800000, DecodeComplete());
}

TEST_F(VCMJitterBufferTest, RefusedPacketsLoseOnlyTheirFrame) {
  InsertFrame(
      {.firstSeq = 1, .timestamp = 3000, .packets = 2, .type = kVideoFrameKey});
  InsertFrame({.firstSeq = 3, .timestamp = 6000, .packets = 3}, 0, 2);
  // A size without data empties its frame.
  VCMPacket noData = maker_.FramePacket(3, 2, 3, 6000);
  noData.dataPtr = nullptr;
  EXPECT_EQ(kSizeError, Insert(noData));
  // The 801st packet of a frame, likewise.
  JbFrame big{.firstSeq = 100, .timestamp = 9000, .packets = 802, .size = 10};
  InsertFrame(big, 0, 800);
  EXPECT_EQ(kSizeError, InsertSpec(big.Packet(800)));
  // A frame past 4,000,000 bytes.
  JbFrame huge{
      .firstSeq = 1000, .timestamp = 12000, .packets = 2, .size = 2000000};
  InsertFrame(huge, 0, 2);
  EXPECT_EQ(kSizeError, InsertSpec(PacketSpec{
                            .seqNum = 1002, .timestamp = 12000, .size = 1}));
  // The frames before them are whole.
  EXPECT_EQ(3000, DecodeComplete());
  FrameType type;
  int64_t render;
  EXPECT_EQ(-1, jb_.NextTimestamp(0, type, render));
  // A frame taken for another time stamp, and one already freed.
  VCMEncodedFrame* frame = nullptr;
  VCMPacket packet = maker_.FramePacket(20, 0, 2, 15000);
  ASSERT_EQ(kVcmOk, jb_.GetFrame(packet, frame));
  ASSERT_EQ(kFirstPacket, jb_.InsertPacket(frame, packet));
  EXPECT_EQ(kTimeStampError,
            jb_.InsertPacket(frame, maker_.FramePacket(21, 1, 2, 18000)));
  VCMEncodedFrame* taken = nullptr;
  ASSERT_EQ(kVcmOk, jb_.GetFrame(maker_.FramePacket(30, 0, 1, 21000), taken));
  jb_.Flush();
  EXPECT_EQ(kStateError,
            jb_.InsertPacket(taken, maker_.FramePacket(30, 0, 1, 21000)));
  // Every frame came back: the pool serves 100 new frames again.
  for (int i = 0; i < 100; ++i) {
    VCMEncodedFrame* f = nullptr;
    ASSERT_EQ(kVcmOk, jb_.GetFrame(maker_.FramePacket(0, 0, 1, 30000u + i), f))
        << i;
  }
}

TEST_F(VCMJitterBufferTest, PoolGrowsToAHundredThenRecyclesToAKeyFrame) {
  TraceLines traces;
  for (int i = 0; i < 100; ++i) {
    const bool key = i == 60;
    InsertFrame({.firstSeq = static_cast<uint16_t>(10 * i),
                 .timestamp = 3000u * (i + 1),
                 .packets = 2,
                 .type = key ? kVideoFrameKey : kVideoFrameDelta},
                0, 1);
  }
  std::vector<std::string> lines = traces.Drain();
  EXPECT_EQ(94, TraceLines::Count(lines, "Jitter buffer increased to:"));
  EXPECT_EQ(
      1, TraceLines::Count(lines, "Jitter buffer increased to:100 frames"));
  // The 101st frame recycles up to the key frame.
  InsertFrame({.firstSeq = 1000, .timestamp = 3000u * 101, .packets = 2}, 0, 1);
  lines = traces.Drain();
  EXPECT_EQ(60, TraceLines::Count(lines, "RecycleFrame, size:"));
  EXPECT_EQ(1, TraceLines::Count(
                   lines, "Jitter buffer drop count:60, lowSeq 590"));
  FrameType type;
  int64_t render;
  EXPECT_EQ(3000 * 61, jb_.NextTimestamp(0, type, render));
  EXPECT_EQ(kVideoFrameKey, type);
  // The key frame continues the state it restarted from.
  InsertFrame({.firstSeq = 600,
               .timestamp = 3000u * 61,
               .packets = 2,
               .type = kVideoFrameKey},
              1, 2);
  jb_.SetNackMode(kNackInfinite, -1, -1);
  EXPECT_EQ(3000 * 61, DecodeComplete());
}

TEST_F(VCMJitterBufferTest, NoFrameLeftGivesAnError) {
  // Frames the decoder holds cannot be recycled.
  std::vector<VCMEncodedFrame*> held;
  for (int i = 0; i < 100; ++i) {
    InsertFrame(
        {.firstSeq = static_cast<uint16_t>(i), .timestamp = 3000u * (i + 1)});
    VCMEncodedFrame* frame = jb_.GetFrameForDecoding();
    ASSERT_NE(nullptr, frame) << i;
    held.push_back(frame);
  }
  VCMEncodedFrame* frame = nullptr;
  EXPECT_EQ(kVcmJitterBufferError,
            jb_.GetFrame(maker_.FramePacket(100, 0, 1, 3000 * 101), frame));
  jb_.ReleaseFrame(held[0]);
  EXPECT_EQ(kVcmOk,
            jb_.GetFrame(maker_.FramePacket(100, 0, 1, 3000 * 101), frame));
  for (size_t i = 1; i < held.size(); ++i) jb_.ReleaseFrame(held[i]);
}

TEST_F(VCMJitterBufferTest, NackWindows) {
  jb_.SetNackMode(kNackInfinite, -1, -1);
  struct Case {
    const char* name;
    uint16_t decodedLast;  // the decoded frame ends here
    uint16_t next;         // a lone packet of the next frame
    size_t listSize;
  } cases[] = {
      {"high just below low", 100, 99, 0},
      // 56 numbers after 65500 up to 20; the frame holds 20.
      {"across the wrap", 65500, 20, 55},
      {"next in line", 100, 101, 0},
  };
  for (const Case& c : cases) {
    jb_.Flush();
    InsertFrame(
        {.firstSeq = c.decodedLast, .timestamp = 3000, .type = kVideoFrameKey});
    ASSERT_EQ(3000, DecodeComplete()) << c.name;
    PacketSpec spec{.seqNum = c.next, .timestamp = 6000};
    ASSERT_GT(InsertSpec(spec), 0);
    uint16_t size = 0xAAAA;
    const uint16_t* list = jb_.GetNackList(size);
    ASSERT_NE(nullptr, list) << c.name;
    EXPECT_EQ(c.listSize, size) << c.name;
    if (size > 0) {
      EXPECT_EQ(65501, list[0]) << c.name;
      EXPECT_EQ(19, list[size - 1]) << c.name;
    }
    // Nothing was recycled.
    FrameType type;
    int64_t render;
    EXPECT_EQ(6000, jb_.NextTimestamp(0, type, render)) << c.name;
  }
}

TEST_F(VCMJitterBufferTest, NackListOfLostPacketsAndRetransmissions) {
  jb_.SetNackMode(kNackInfinite, -1, -1);
  uint16_t size = 1;
  // Nothing decoded yet but packets buffered: a key frame is needed.
  InsertFrame({.firstSeq = 5, .timestamp = 3000, .packets = 3}, 0, 1);
  EXPECT_EQ(nullptr, jb_.GetNackList(size));
  EXPECT_EQ(0xFFFF, size);
  jb_.Flush();
  InsertFrame({.firstSeq = 1, .timestamp = 3000, .type = kVideoFrameKey});
  ASSERT_EQ(3000, DecodeComplete());
  // 2..4 of one frame with 3 lost; 5 and 7 of the next with 6 lost. A
  // straddling packet below the window marks nothing.
  JbFrame a{.firstSeq = 2, .timestamp = 6000, .packets = 3};
  InsertFrame(a, 0, 1);
  InsertFrame(a, 2, 3);
  JbFrame b{.firstSeq = 5, .timestamp = 9000, .packets = 3};
  InsertFrame(b, 0, 1);
  InsertFrame(b, 2, 3);
  EXPECT_EQ((std::vector<uint16_t>{3, 6}), NackList());
  // The resent packet counts as a retransmission: its frame does not feed
  // the estimator and the frame after it completes.
  InsertFrame(a, 1, 2);
  EXPECT_EQ(6000, DecodeComplete());
  EXPECT_EQ((std::vector<uint16_t>{6}), NackList());
  InsertFrame(b, 1, 2);
  EXPECT_EQ(9000, DecodeComplete());
  EXPECT_TRUE(NackList().empty());
}

// Before anything was decoded, the packets lost from the first key frame
// whose start came (and after it) are asked for: that frame can complete.
TEST_F(VCMJitterBufferTest, FirstKeyFrameWithALossIsRecovered) {
  jb_.SetNackMode(kNackInfinite, -1, -1);
  // A delta frame and a key frame missing its first packet come first:
  // neither is a start.
  InsertFrame({.firstSeq = 3, .timestamp = 3000, .packets = 2}, 0, 1);
  InsertFrame({.firstSeq = 10, .timestamp = 6000, .packets = 3,
               .type = kVideoFrameKey},
              1, 3);
  uint16_t size = 0;
  EXPECT_EQ(nullptr, jb_.GetNackList(size));
  EXPECT_EQ(0xFFFF, size);
  // The key frame after them starts, then loses its third packet.
  const JbFrame key{.firstSeq = 20, .timestamp = 9000, .packets = 4,
                    .type = kVideoFrameKey};
  InsertFrame(key, 0, 2);
  InsertFrame(key, 3, 4);
  InsertFrame({.firstSeq = 24, .timestamp = 12000, .packets = 2}, 1, 2);
  EXPECT_EQ((std::vector<uint16_t>{22, 24}), NackList());
  // Complete now: it is taken past the frames before it.
  InsertFrame(key, 2, 3);
  VCMEncodedFrame* frame = jb_.GetFrameForDecoding();
  ASSERT_NE(nullptr, frame);
  EXPECT_EQ(9000u, frame->TimeStamp());
  EXPECT_TRUE(frame->Complete());
  jb_.ReleaseFrame(frame);
  EXPECT_EQ((std::vector<uint16_t>{24}), NackList());
}

// Raw pictures carry no start flag the receiver can trust: a packet right
// after the end of another frame begins its frame, whichever came first.
TEST_F(VCMJitterBufferTest, RawPicturesLearnTheirStartFromTheFrameBefore) {
  auto raw = [](uint16_t seq, uint32_t ts, bool marker, bool first = false) {
    return PacketSpec{.seqNum = seq, .timestamp = ts, .first = first,
                      .marker = marker, .frameType = kVideoFrameKey,
                      .codec = kRtpCodecI420};
  };
  // Frame 3000 (1..3) starts as sent; 6000 (4..6) and 9000 (7, 8) come
  // without start flags, the later frame's packets first.
  for (const PacketSpec& spec :
       {raw(8, 9000, true), raw(5, 6000, false), raw(1, 3000, false, true),
        raw(7, 9000, false), raw(6, 6000, true), raw(2, 3000, false)}) {
    ASSERT_GT(InsertSpec(spec), 0) << spec.seqNum;
  }
  EXPECT_EQ(-1, DecodeComplete());
  // The end of the first frame starts the second; the second's start
  // came already, and with its fourth packet the third has one too.
  ASSERT_GT(InsertSpec(raw(3, 3000, true)), 0);
  EXPECT_EQ(3000, DecodeComplete());
  EXPECT_EQ(-1, DecodeComplete());
  ASSERT_GT(InsertSpec(raw(4, 6000, false)), 0);
  EXPECT_EQ(6000, DecodeComplete());
  EXPECT_EQ(9000, DecodeComplete());
  // After a decoded frame, what follows its last packet is a start.
  ASSERT_GT(InsertSpec(raw(10, 12000, true)), 0);
  ASSERT_GT(InsertSpec(raw(9, 12000, false)), 0);
  EXPECT_EQ(12000, DecodeComplete());
}

TEST_F(VCMJitterBufferTest, NumbersAtOrBeforeTheDecodedOnesInANewerFrame) {
  jb_.SetNackMode(kNackInfinite, -1, -1);
  InsertFrame({.firstSeq = 99,
               .timestamp = 3000,
               .packets = 2,
               .type = kVideoFrameKey});
  ASSERT_EQ(3000, DecodeComplete());
  // A newer frame whose first numbers are those decoded already: they are
  // taken, and the frame marks only what lies in the window after 100.
  for (uint16_t seq : {98, 99, 100, 102}) {
    PacketSpec spec{.seqNum = seq, .timestamp = 6000, .first = seq == 98};
    ASSERT_GT(InsertSpec(spec), 0) << seq;
  }
  EXPECT_EQ((std::vector<uint16_t>{101}), NackList());
}

TEST_F(VCMJitterBufferTest, TooLargeNackListRestartsAtAKeyFrame) {
  TraceLines traces;
  jb_.SetNackMode(kNackInfinite, -1, -1);
  InsertFrame({.firstSeq = 1, .timestamp = 3000, .type = kVideoFrameKey});
  ASSERT_EQ(3000, DecodeComplete());
  // 500 numbers lost; a key frame behind them.
  InsertFrame({.firstSeq = 502, .timestamp = 6000, .packets = 2}, 1, 2);
  InsertFrame({.firstSeq = 600,
               .timestamp = 9000,
               .packets = 2,
               .type = kVideoFrameKey});
  InsertFrame({.firstSeq = 602, .timestamp = 12000, .packets = 2}, 1, 2);
  uint16_t size = 7;
  EXPECT_EQ(nullptr, jb_.GetNackList(size));
  EXPECT_EQ(0, size);
  std::vector<std::string> lines = traces.Drain();
  EXPECT_EQ(1, TraceLines::Count(
                   lines,
                   "Nack list too large, try to find a key frame "
                   "and restart from seq: 603. Lowest seq in jb 1"));
  EXPECT_EQ(1, TraceLines::Count(
                   lines, "Key frame found. _lastDecodedSeqNum[0] 599"));
  EXPECT_EQ((std::vector<uint16_t>{602}), NackList());
  EXPECT_EQ(9000, DecodeComplete());

  // Without a key frame: the whole buffer goes and a key frame is needed.
  InsertFrame({.firstSeq = 1500, .timestamp = 15000, .packets = 2}, 1, 2);
  EXPECT_EQ(nullptr, jb_.GetNackList(size));
  EXPECT_EQ(0xFFFF, size);
  lines = traces.Drain();
  EXPECT_EQ(1,
            TraceLines::Count(lines, "No key frame found, request one."));
  FrameType type;
  int64_t render;
  EXPECT_EQ(-1, jb_.NextTimestamp(0, type, render));
}

TEST_F(VCMJitterBufferTest, HigherLayerFramesMayBeSkipped) {
  jb_.SetNackMode(kNackInfinite, -1, -1);
  InsertFrame({.firstSeq = 1,
               .timestamp = 3000,
               .type = kVideoFrameKey,
               .temporalIdx = 0,
               .tl0PicIdx = 0});
  ASSERT_EQ(3000, DecodeComplete());
  // An incomplete layer-2 frame, then the next base-layer frame.
  InsertFrame({.firstSeq = 2,
               .timestamp = 6000,
               .packets = 2,
               .temporalIdx = 2,
               .tl0PicIdx = 0},
              0, 1);
  InsertFrame(
      {.firstSeq = 4, .timestamp = 9000, .temporalIdx = 0, .tl0PicIdx = 1});
  EXPECT_EQ(9000, DecodeComplete());
  // An incomplete base-layer frame is not skipped.
  InsertFrame({.firstSeq = 5,
               .timestamp = 12000,
               .packets = 2,
               .temporalIdx = 0,
               .tl0PicIdx = 2},
              0, 1);
  InsertFrame(
      {.firstSeq = 7, .timestamp = 15000, .temporalIdx = 0, .tl0PicIdx = 3});
  EXPECT_EQ(-1, DecodeComplete());
}

TEST_F(VCMJitterBufferTest, WithoutNackTheOldestFrameIsMadeDecodable) {
  InsertFrame({.firstSeq = 1, .timestamp = 3000, .type = kVideoFrameKey});
  ASSERT_EQ(3000, DecodeComplete());
  // A frame that lost its first packet, and one behind it.
  InsertFrame({.firstSeq = 2, .timestamp = 6000, .packets = 3}, 1, 3);
  // A lone incomplete frame may still grow.
  EXPECT_EQ(nullptr, jb_.GetFrameForDecoding());
  InsertFrame({.firstSeq = 5, .timestamp = 9000});
  VCMEncodedFrame* frame = jb_.GetFrameForDecoding();
  ASSERT_NE(nullptr, frame);
  EXPECT_EQ(6000u, frame->TimeStamp());
  EXPECT_FALSE(frame->Complete());
  EXPECT_TRUE(frame->MissingFrame());
  EXPECT_EQ(0u, frame->Length());  // nothing a decoder could start from
  jb_.ReleaseFrame(frame);
  frame = jb_.GetFrameForDecoding();
  ASSERT_NE(nullptr, frame);
  EXPECT_EQ(9000u, frame->TimeStamp());
  EXPECT_TRUE(frame->Complete());
  EXPECT_FALSE(frame->MissingFrame());
  jb_.ReleaseFrame(frame);
}

TEST_F(VCMJitterBufferTest, WithNackAnIncompleteFrameWaitsForAKeyFrame) {
  jb_.SetNackMode(kNackInfinite, -1, -1);
  // Nothing decoded yet: a delta frame is not taken, the key frame behind it
  // is.
  InsertFrame({.firstSeq = 1, .timestamp = 3000, .packets = 2});
  InsertFrame(
      {.firstSeq = 3, .timestamp = 6000, .packets = 2, .type = kVideoFrameKey});
  VCMEncodedFrame* frame = jb_.GetFrameForDecoding();
  ASSERT_NE(nullptr, frame);
  EXPECT_EQ(6000u, frame->TimeStamp());
  EXPECT_EQ(kKeyFrame, frame->FrameType());
  jb_.ReleaseFrame(frame);
  // The older frame went with it.
  FrameType type;
  int64_t render;
  EXPECT_EQ(-1, jb_.NextTimestamp(0, type, render));
}

TEST_F(VCMJitterBufferTest, StreamsStartingAtAnyTimestamp) {
  // Before anything was decoded no time stamp is old, not even 0 or one
  // just before the wrap.
  for (uint32_t first : {0u, 0xFFFFFFF0u, 0xFFFF0001u}) {
    jb_.Flush();
    InsertFrame({.firstSeq = 1, .timestamp = first, .type = kVideoFrameKey});
    InsertFrame({.firstSeq = 2, .timestamp = first + 3000});
    EXPECT_EQ(first, DecodeComplete());
    EXPECT_EQ(first + 3000, DecodeComplete());
  }
}

TEST_F(VCMJitterBufferTest, FrameHandedOutStaysIntactUntilReleased) {
  InsertFrame(
      {.firstSeq = 1, .timestamp = 3000, .packets = 2, .type = kVideoFrameKey});
  VCMEncodedFrame* frame = jb_.GetCompleteFrameForDecoding(0);
  ASSERT_NE(nullptr, frame);
  jb_.Flush();
  jb_.Stop();
  jb_.Start();
  // New frames do not take its place.
  for (int i = 0; i < 10; ++i) {
    InsertFrame({.firstSeq = static_cast<uint16_t>(10 + i),
                 .timestamp = 6000u + 3000 * i,
                 .size = 700});
  }
  EXPECT_EQ(200u, frame->Length());
  EXPECT_EQ(PayloadByte(2, 99), frame->Buffer()[199]);
  jb_.ReleaseFrame(frame);
}

// Takes a complete frame on another thread, waiting up to a minute.
std::future<int64_t> JbWaitForFrame(VCMJitterBuffer& jb) {
  return std::async(std::launch::async, [&jb]() -> int64_t {
    VCMEncodedFrame* frame = jb.GetCompleteFrameForDecoding(60000);
    if (frame == nullptr) return -1;
    const int64_t ts = frame->TimeStamp();
    jb.ReleaseFrame(frame);
    return ts;
  });
}

TEST_F(VCMJitterBufferTest, FrameEventForEveryCompleteFrameWithoutNack) {
  InsertFrame({.firstSeq = 1, .timestamp = 3000, .type = kVideoFrameKey});
  ASSERT_EQ(3000, DecodeComplete());
  std::future<int64_t> waiter = JbWaitForFrame(jb_);
  // Each time the wait's end passes, a frame that does not continue the
  // sequence wakes the waiter, which then gives up (it may start waiting
  // only after the first of them).
  for (int i = 0; i < 100; ++i) {
    clock_.AdvanceTimeMs(70000);
    InsertFrame({.firstSeq = static_cast<uint16_t>(3 + 2 * i),
                 .timestamp = 9000u + 3000 * i});
    if (waiter.wait_for(std::chrono::milliseconds(50)) ==
        std::future_status::ready) {
      break;
    }
  }
  ASSERT_EQ(std::future_status::ready,
            waiter.wait_for(std::chrono::seconds(0)));
  EXPECT_EQ(-1, waiter.get());
}

TEST_F(VCMJitterBufferTest, FrameEventOnlyForTheNextFrameWithNack) {
  jb_.SetNackMode(kNackInfinite, -1, -1);
  InsertFrame({.firstSeq = 1, .timestamp = 3000, .type = kVideoFrameKey});
  ASSERT_EQ(3000, DecodeComplete());
  std::future<int64_t> waiter = JbWaitForFrame(jb_);
  for (int i = 0; i < 3; ++i) {
    clock_.AdvanceTimeMs(70000);
    InsertFrame({.firstSeq = static_cast<uint16_t>(3 + 2 * i),
                 .timestamp = 9000u + 3000 * i});
    EXPECT_EQ(std::future_status::timeout,
              waiter.wait_for(std::chrono::milliseconds(20)));
  }
  // The frame that continues the sequence wakes it.
  InsertFrame({.firstSeq = 2, .timestamp = 6000});
  ASSERT_EQ(std::future_status::ready,
            waiter.wait_for(std::chrono::seconds(20)));
  EXPECT_EQ(6000, waiter.get());
}

TEST_F(VCMJitterBufferTest, SteadyFramesGiveElevenMilliseconds) {
  EXPECT_EQ(11u, jb_.EstimatedJitterMs());
  uint32_t ts = 3000;
  for (int i = 0; i < 50; ++i, ts += 3000) {
    InsertFrame({.firstSeq = static_cast<uint16_t>(i),
                 .timestamp = ts,
                 .type = i == 0 ? kVideoFrameKey : kVideoFrameDelta,
                 .size = 500});
    ASSERT_EQ(ts, DecodeComplete());
    EXPECT_EQ(11u, jb_.EstimatedJitterMs()) << i;
    clock_.AdvanceTimeMs(33);
  }
}

TEST_F(VCMJitterBufferTest, RoundTripEntersUnlessParityCoversIt) {
  jb_.SetNackMode(kNackInfinite, -1, -1);
  jb_.UpdateRtt(100);
  InsertFrame({.firstSeq = 0, .timestamp = 3000, .type = kVideoFrameKey});
  ASSERT_EQ(3000, DecodeComplete());
  // Three frames whose first packet was resent.
  for (int i = 1; i <= 3; ++i) {
    JbFrame f{.firstSeq = static_cast<uint16_t>(2 * i - 1),
              .timestamp = 3000u * (i + 1),
              .packets = 2};
    InsertFrame(f, 1, 2);
    ASSERT_FALSE(NackList().empty());
    InsertFrame(f, 0, 1);
    ASSERT_EQ(3000 * (i + 1), DecodeComplete());
  }
  EXPECT_EQ(111u, jb_.EstimatedJitterMs());
  jb_.SetNackMode(kNackHybrid, 20, -1);  // parity covers 100 ms
  EXPECT_EQ(11u, jb_.EstimatedJitterMs());
  jb_.SetNackMode(kNackHybrid, 200, -1);
  EXPECT_EQ(111u, jb_.EstimatedJitterMs());
  // Above the high threshold NACK no longer applies.
  jb_.SetNackMode(kNackHybrid, 20, 50);
  uint16_t size = 3;
  EXPECT_EQ(nullptr, jb_.GetNackList(size));
  EXPECT_EQ(0, size);
  // Mode none forgets the retransmitted frames.
  jb_.SetNackMode(kNoNack, -1, -1);
  EXPECT_EQ(11u, jb_.EstimatedJitterMs());
}

TEST_F(VCMJitterBufferTest, RatesAreKeptForASecond) {
  uint32_t frameRate = 7, bitRate = 7;
  jb_.IncomingRateStatistics(frameRate, bitRate);
  EXPECT_EQ(0u, frameRate);
  EXPECT_EQ(0u, bitRate);
  for (int i = 0; i < 30; ++i) {
    InsertFrame({.firstSeq = static_cast<uint16_t>(i),
                 .timestamp = 3000u * (i + 1),
                 .size = 1000});
    clock_.AdvanceTimeMs(33);  // 990 ms in all
  }
  clock_.AdvanceTimeMs(10);
  jb_.IncomingRateStatistics(frameRate, bitRate);
  EXPECT_EQ(15u, frameRate);  // half of 30: nothing stored before
  EXPECT_EQ(240000u, bitRate);
  // Within the second: the stored figures.
  InsertFrame({.firstSeq = 40, .timestamp = 3000u * 40, .size = 1000});
  clock_.AdvanceTimeMs(500);
  jb_.IncomingRateStatistics(frameRate, bitRate);
  EXPECT_EQ(30u, frameRate);
  EXPECT_EQ(240000u, bitRate);
  clock_.AdvanceTimeMs(500);
  jb_.IncomingRateStatistics(frameRate, bitRate);
  EXPECT_EQ(15u, frameRate);  // (30 + 1) / 2
  EXPECT_EQ(8000u, bitRate);
}

TEST_F(VCMJitterBufferTest, CopyTakesFramesStateAndNackList) {
  jb_.SetNackMode(kNackInfinite, -1, -1);
  InsertFrame({.firstSeq = 1, .timestamp = 3000, .type = kVideoFrameKey});
  ASSERT_EQ(3000, DecodeComplete());
  JbFrame a{.firstSeq = 2, .timestamp = 6000, .packets = 3};
  InsertFrame(a, 0, 1);
  InsertFrame(a, 2, 3);
  InsertFrame({.firstSeq = 5, .timestamp = 9000});
  ASSERT_EQ((std::vector<uint16_t>{3}), NackList());
  // The dual buffer holds a frame its own decoder has: it stays intact.
  VCMJitterBuffer dual(&clock_, 1, 2, false);
  dual.Start();
  PacketSpec held{
      .seqNum = 900, .timestamp = 90, .first = true, .marker = true};
  VCMEncodedFrame* frame = nullptr;
  const VCMPacket heldPacket = maker_.Make(held);
  ASSERT_EQ(kVcmOk, dual.GetFrame(heldPacket, frame));
  dual.InsertPacket(frame, heldPacket);
  VCMEncodedFrame* heldFrame = dual.GetFrameForDecoding();
  ASSERT_NE(nullptr, heldFrame);

  dual.SetNackMode(kNackInfinite, -1, -1);
  dual.CopyFrom(jb_);
  EXPECT_EQ(PayloadByte(900, 5), heldFrame->Buffer()[5]);
  dual.ReleaseFrame(heldFrame);
  EXPECT_EQ(3000u, dual.LastDecodedTimestamp());
  uint16_t size = 0;
  const uint16_t* list = dual.GetNackList(size);
  ASSERT_EQ(1, size);
  EXPECT_EQ(3, list[0]);
  // Both go on alone from the same content.
  InsertFrame(a, 1, 2);
  EXPECT_EQ(6000, DecodeComplete());
  EXPECT_EQ(nullptr, dual.GetCompleteFrameForDecoding(0));
  const VCMPacket resent = maker_.Make(a.Packet(1));
  ASSERT_EQ(kVcmOk, dual.GetFrame(resent, frame));
  EXPECT_EQ(kCompleteSession, dual.InsertPacket(frame, resent));
  for (uint32_t ts : {6000u, 9000u}) {
    VCMEncodedFrame* copy = dual.GetCompleteFrameForDecoding(0);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(ts, copy->TimeStamp());
    EXPECT_TRUE(copy->Complete());
    if (ts == 6000u) {
      EXPECT_EQ(PayloadByte(3, 0), copy->Buffer()[100]);
    }
    dual.ReleaseFrame(copy);
  }
}

TEST_F(VCMJitterBufferTest, CompleteSequenceWithNextFrame) {
  EXPECT_TRUE(jb_.CompleteSequenceWithNextFrame());
  // A key frame first, complete or not.
  JbFrame key{
      .firstSeq = 1, .timestamp = 3000, .packets = 2, .type = kVideoFrameKey};
  InsertFrame(key, 0, 1);
  EXPECT_TRUE(jb_.CompleteSequenceWithNextFrame());  // a lone one may grow
  InsertFrame({.firstSeq = 3, .timestamp = 6000});
  EXPECT_FALSE(jb_.CompleteSequenceWithNextFrame());
  InsertFrame(key, 1, 2);
  EXPECT_TRUE(jb_.CompleteSequenceWithNextFrame());
  ASSERT_EQ(3000, DecodeComplete());
  EXPECT_TRUE(jb_.CompleteSequenceWithNextFrame());  // 3 follows
  ASSERT_EQ(6000, DecodeComplete());
  InsertFrame({.firstSeq = 5, .timestamp = 9000});  // 4 is missing
  EXPECT_FALSE(jb_.CompleteSequenceWithNextFrame());
}

}  // namespace
}  // namespace morva
