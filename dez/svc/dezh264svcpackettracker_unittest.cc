/*
 * Feeds hand-made packets to the packet tracker and compares what its two callbacks report with
 * what the loss pattern should give. The fixture builds a tracker of 1024 entries whose owner
 * pointer is a log, so each callback lands in vectors that the tests read back. Gop makes ten
 * packets with consecutive sequence numbers; a test leaves some out, repeats one or changes a
 * field, and then looks at the answers of Add and at the log. The TEST_P cases run once for each
 * of the two PACSI forms.
 */
#include "dez/svc/dezh264svcpackettracker.h"

#include <map>
#include <vector>

#include "gtest/gtest.h"

namespace dez {
namespace {

struct TrackerTestLog {
  std::vector<uint16_t> needed;
  std::vector<std::pair<uint16_t, int>> not_needed;
};

// Reaches the log through the tracker's owner pointer, so the owner given at construction must be
// a TrackerTestLog.
void TrackerTestNeeded(DezH264SvcPacketTracker* t, uint16_t seq) {
  static_cast<TrackerTestLog*>(t->owner)->needed.push_back(seq);
}
void TrackerTestNotNeeded(DezH264SvcPacketTracker* t, uint16_t seq, int reason) {
  static_cast<TrackerTestLog*>(t->owner)->not_needed.emplace_back(seq, reason);
}

// Two spatial layers of three temporal layers each.
platform::DezH264ScalabilityInfo TrackerTestSsei() {
  platform::DezH264ScalabilityInfo info;
  for (uint8_t d = 0; d < 2; ++d) {
    for (uint8_t t = 0; t < 3; ++t) {
      // The empty braces zero the fields not set below, so quality_id is 0 for all six layers. The
      // layer ids run from 0 to 5: d = 1 and t = 2 give 1 * 3 + 2 = 5.
      platform::DezH264ScalabilityLayer l{};
      l.layer_id = d * 3u + t;
      l.dependency_id = d;
      l.temporal_id = t;
      info.layers.push_back(l);
    }
  }
  return info;
}

// A packet: its PACSI fields.
struct TrackerTestPacket {
  uint16_t seq;
  uint8_t tl0;
  bool s, e;
  uint8_t t, d;
  bool intra;
  uint16_t idr;
};

class TrackerTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, DezH264SvcPacketTrackerConstruct(&tracker_, GetParam(), 1024,
                                                        TrackerTestNeeded, TrackerTestNotNeeded,
                                                        &log_, platform::DezGetDefaultAllocator()));
  }
  void TearDown() override {
    // A test may destruct the tracker itself; the null ring then keeps this from destructing it a
    // second time.
    if (tracker_.ring != nullptr) DezH264SvcPacketTrackerDestruct(&tracker_);
  }
  bool Add(const TrackerTestPacket& p, bool with_ssei = false, bool* retransmission = nullptr) {
    const DezH264SvcTrackerPacsi pacsi{p.tl0, p.s, p.e, p.t, p.d, 0, p.intra, p.idr};
    const platform::DezH264ScalabilityInfo ssei = TrackerTestSsei();
    bool retx = false;
    const bool ok = DezH264SvcPacketTrackerAddPacket(
        &tracker_, p.seq, &pacsi, with_ssei ? &ssei : nullptr, nullptr, 0, &retx);
    if (retransmission != nullptr) *retransmission = retx;
    return ok;
  }
  // An IDR picture of two layers (two packets each) from |seq| with TL0
  // index |tl0|, then the t 2, 1, 2 pictures of one packet a layer.
  std::vector<TrackerTestPacket> Gop(uint16_t seq, uint8_t tl0, bool idr_picture, uint16_t idr) {
    std::vector<TrackerTestPacket> p = {
        {seq, tl0, true, false, 0, 0, idr_picture, idr},
        {static_cast<uint16_t>(seq + 1), tl0, false, true, 0, 0, idr_picture, idr},
        {static_cast<uint16_t>(seq + 2), tl0, true, false, 0, 1, idr_picture, idr},
        {static_cast<uint16_t>(seq + 3), tl0, false, true, 0, 1, idr_picture, idr}};
    const uint8_t ts[] = {2, 1, 2};
    for (int k = 0; k < 3; ++k) {
      // Each temporal picture takes two numbers, one a spatial layer: from 100, k = 0 gives 104
      // and 105, k = 1 gives 106 and 107, k = 2 gives 108 and 109.
      const uint16_t s = static_cast<uint16_t>(seq + 4 + 2 * k);
      p.push_back({s, tl0, true, true, ts[k], 0, false, idr});
      p.push_back({static_cast<uint16_t>(s + 1), tl0, true, true, ts[k], 1, false, idr});
    }
    return p;
  }
  int Reported(uint16_t seq, int reason) const {
    int n = 0;
    // The comparison adds 0 or 1, so a reason reported twice for one number shows up as 2 and
    // fails the tests that expect exactly 1.
    for (const auto& r : log_.not_needed) n += r.first == seq && r.second == reason;
    return n;
  }

  DezH264SvcPacketTracker tracker_{};
  TrackerTestLog log_;
};

TEST_P(TrackerTest, CleanStreamAsksNothing) {
  std::vector<TrackerTestPacket> all = Gop(100, 0, true, 1);
  const std::vector<TrackerTestPacket> next = Gop(110, 1, false, 1);
  all.insert(all.end(), next.begin(), next.end());
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_TRUE(Add(all[i], i == 0)) << i;
  }
  EXPECT_TRUE(log_.needed.empty());
  EXPECT_TRUE(log_.not_needed.empty());
  // A duplicate, and a packet older than the window.
  bool retransmission = false;
  EXPECT_TRUE(Add(all[5], false, &retransmission));
  EXPECT_TRUE(retransmission);
  TrackerTestPacket old = all[0];
  // The newest packet is 119, so a window of 1024 numbers ends at 119 - 1023. This is one older
  // and wraps to 64631.
  old.seq = static_cast<uint16_t>(119 - 1024);
  EXPECT_TRUE(Add(old, false, &retransmission));
  EXPECT_TRUE(retransmission);
  EXPECT_TRUE(log_.needed.empty());
}

TEST_P(TrackerTest, BaseTemporalLossIsAskedOnceAndTemporalLossNever) {
  const std::vector<TrackerTestPacket> gop = Gop(100, 0, true, 1);
  const std::vector<TrackerTestPacket> next = Gop(110, 1, false, 1);
  for (size_t i = 0; i < gop.size(); ++i) {
    if (i == 1) continue;  // the second packet of the base layer's IDR slices
    if (i == 6) continue;  // 106: between t 2 (104, 105) and t 1 (107) of one TL0 index
    EXPECT_TRUE(Add(gop[i], i == 0)) << i;
  }
  for (const TrackerTestPacket& p : next) EXPECT_TRUE(Add(p));
  // Only the loss in the base temporal level is asked for, and just once although ten more packets
  // follow it.
  EXPECT_EQ(std::vector<uint16_t>{101}, log_.needed);
  EXPECT_TRUE(log_.not_needed.empty());  // 106 was never asked for
  // 101 comes back: reported as received.
  EXPECT_TRUE(Add(gop[1]));
  EXPECT_EQ(1, Reported(101, DEZ_H264_REASON_RECEIVED));
}

TEST_P(TrackerTest, JumpBeyondTheWindowPurgesAndDestructionReports) {
  const std::vector<TrackerTestPacket> gop = Gop(100, 0, true, 1);
  for (size_t i = 0; i < gop.size(); ++i) {
    if (i != 1 && i != 3) {
      EXPECT_TRUE(Add(gop[i], i == 0)) << i;
    }
  }
  ASSERT_EQ((std::vector<uint16_t>{101, 103}), log_.needed);
  // 1024 ahead: the window starts again, the outstanding NACKs purged.
  TrackerTestPacket far = gop[0];
  // 109 + 1024 = 1133, a full window ahead of the last packet, so no earlier entry can stay.
  far.seq = static_cast<uint16_t>(gop.back().seq + 1024);
  far.intra = true;
  EXPECT_TRUE(Add(far, true));
  EXPECT_EQ(1, Reported(101, DEZ_H264_REASON_PURGED));
  EXPECT_EQ(1, Reported(103, DEZ_H264_REASON_PURGED));
  // Two outstanding NACKs at destruction.
  log_ = TrackerTestLog();
  const std::vector<TrackerTestPacket> again = Gop(static_cast<uint16_t>(far.seq + 1), 1, false, 1);
  EXPECT_TRUE(Add(again[0]));
  // The picture starts at 1134; again[3] is 1137, which leaves 1135 and 1136 missing.
  EXPECT_TRUE(Add(again[3]));  // 1 and 2 lost
  ASSERT_EQ(2u, log_.needed.size());
  DezH264SvcPacketTrackerDestruct(&tracker_);
  for (uint16_t seq : log_.needed) EXPECT_EQ(1, Reported(seq, DEZ_H264_REASON_DESTRUCTED));
}

TEST_P(TrackerTest, InconsistenciesAreReported) {
  const std::vector<TrackerTestPacket> gop = Gop(100, 0, true, 1);
  EXPECT_TRUE(Add(gop[0], true));
  TrackerTestPacket p = gop[1];
  p.intra = false;
  EXPECT_FALSE(Add(p, true));  // SSEI on a non-intra packet
  // Until an intra picture starts again, the packet without bounds keeps
  // the stream inconsistent.
  EXPECT_FALSE(Add(gop[2]));
  const std::vector<TrackerTestPacket> restart = Gop(110, 1, true, 2);
  EXPECT_TRUE(Add(restart[0], true));
  for (size_t i = 1; i < restart.size(); ++i) EXPECT_TRUE(Add(restart[i])) << i;
  // A TL0 index that jumps by two with nothing missing.
  std::vector<TrackerTestPacket> next = Gop(120, 3, false, 2);
  EXPECT_FALSE(Add(next[0]));
}

TEST_P(TrackerTest, IdrPictureIdsCountInTheCurrentFormOnly) {
  const std::vector<TrackerTestPacket> gop = Gop(100, 0, true, 1);
  for (size_t i = 0; i < gop.size(); ++i) EXPECT_TRUE(Add(gop[i], i == 0)) << i;
  // Another IDR picture id on a non-intra packet, nothing missing.
  const std::vector<TrackerTestPacket> next = Gop(110, 1, false, 9);
  // Only the current form compares IDR picture ids: 9 after 1 must be refused there, while
  // draft-02 has to accept the packet.
  EXPECT_EQ(GetParam() == DEZ_H264_TRACKER_DRAFT02, Add(next[0]));
}

INSTANTIATE_TEST_SUITE_P(BothForms, TrackerTest,
                         ::testing::Values(DEZ_H264_TRACKER_CURRENT, DEZ_H264_TRACKER_DRAFT02));

TEST(TrackerLimitsTest, ConstructionAndNames) {
  DezH264SvcPacketTracker t{};
  // 32768 is one more than the largest window allowed; the call below tries the other end, no
  // entries.
  EXPECT_EQ(nullptr, DezH264SvcPacketTrackerConstruct(&t, 0, 32768, nullptr, nullptr, nullptr,
                                                      platform::DezGetDefaultAllocator()));
  EXPECT_EQ(nullptr, DezH264SvcPacketTrackerConstruct(&t, 0, 0, nullptr, nullptr, nullptr,
                                                      platform::DezGetDefaultAllocator()));
  EXPECT_STREQ("tracker destructed", DezH264SvcTrackerReasonName(7));
  EXPECT_STREQ("unknown reason", DezH264SvcTrackerReasonName(8));
}

}  // namespace
}  // namespace dez
