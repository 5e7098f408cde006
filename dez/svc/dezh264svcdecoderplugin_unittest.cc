#include "dez/svc/dezh264svcdecoderplugin.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "dez/session/deztestlog.h"
#include "dez/svc/dezsvctestsupport.h"
#include "gtest/gtest.h"
#include "platform/dez/dezh264rtp.h"

namespace dez {
namespace {

// The temporal id of a payload, from its layer information.
int SvcPlugInTestTemporal(const DezSvcTestPayload& p, int form) {
  platform::DezH264LayerInfo info{};
  platform::DezH264SvcRtpPacketGetLayerInfo(p.bytes.data(), p.bytes.size(), form, &info);
  return info.temporal_id;
}

class SvcDecoderPlugInTest : public ::testing::TestWithParam<const char*> {
 protected:
  // The PACSI form of the plug-in under test.
  int Form() const {
    return std::string(GetParam()) == "H264-SVC-draft-02" ? platform::DEZ_H264_PACSI_DRAFT02
                                                          : platform::DEZ_H264_PACSI_CURRENT;
  }
};

TEST_P(SvcDecoderPlugInTest, CleanStreamShowsEveryFrame) {
  DezSvcTestStream stream(GetParam(), 2, 3, 2, 640, 480);
  stream.set_real_time(true);  // every picture is shown
  DezSvcTestReceiver receiver(GetParam());
  ASSERT_NE(nullptr, receiver.plugin());
  for (int n = 0; n < 30; ++n) {
    receiver.Feed(stream.Encode(1));
    receiver.Idle();
  }
  const std::vector<DezSvcTestFrame> frames = receiver.Frames();
  EXPECT_GE(frames.size(), 29u);  // the last one waits for the next frame
  for (const DezSvcTestFrame& f : frames) {
    EXPECT_EQ(640, f.width);
    EXPECT_EQ(480, f.height);
    EXPECT_FALSE(f.interpolated) << f.timestamp;  // the top layer's own picture
  }
  EXPECT_TRUE(receiver.nacks.empty());
  EXPECT_EQ(0, receiver.firs);
  // Shown frames are counted by their delivery alone; only frames that are
  // not shown are counted apart.
  EXPECT_EQ(0, receiver.counted);
  EXPECT_GT(receiver.counters[0], 0u);
  EXPECT_GT(receiver.counters[1], receiver.counters[0]);
}

// A sender whose shaper drops the enhancement layer's packets first: the
// frames of the upper temporal levels that arrive with their base layer
// alone are shown once each, at the top layer's size, as the others are:
// those scaled up, the others at their own top layer, which refers to
// temporal base pictures alone.
TEST_P(SvcDecoderPlugInTest, FramesWithoutTheirUpperLayerShowAtTheTopLayersSize) {
  const int form = Form();
  DezSvcTestStream stream(GetParam(), 2, 3, 2, 640, 480);
  stream.set_real_time(true);  // every picture is shown
  DezSvcTestReceiver receiver(GetParam());
  ASSERT_NE(nullptr, receiver.plugin());
  std::set<uint32_t> sent, without;
  int partial = 0;
  for (int n = 0; n < 20; ++n) {
    bool dropped = false;
    for (const DezSvcTestPayload& p : stream.Encode(1)) {
      sent.insert(p.timestamp);
      platform::DezH264LayerInfo info{};
      if (platform::DezH264SvcRtpPacketGetLayerInfo(p.bytes.data(), p.bytes.size(), form,
                                                    &info) &&
          info.dependency_id > 0 && info.temporal_id > 0) {
        dropped = true;
        without.insert(p.timestamp);
        continue;
      }
      receiver.Feed(p);
      receiver.Idle();
    }
    partial += dropped ? 1 : 0;
  }
  ASSERT_GE(partial, 10);
  const std::vector<DezSvcTestFrame> frames = receiver.Frames();
  EXPECT_GE(frames.size(), 19u);  // the last one waits for the next frame
  std::set<uint32_t> shown;
  for (const DezSvcTestFrame& f : frames) {
    EXPECT_EQ(640, f.width) << f.timestamp;
    EXPECT_EQ(480, f.height) << f.timestamp;
    EXPECT_EQ(without.count(f.timestamp) > 0, f.interpolated) << f.timestamp;
    EXPECT_TRUE(sent.count(f.timestamp)) << f.timestamp;
    EXPECT_TRUE(shown.insert(f.timestamp).second) << "shown twice: " << f.timestamp;
  }
}

TEST_P(SvcDecoderPlugInTest, LostBaseTemporalPacketsAreAskedForAndOthersAreNot) {
  const int form = Form();
  DezSvcTestStream stream(GetParam(), 2, 3, 2, 640, 480);
  DezSvcTestReceiver receiver(GetParam());
  std::vector<DezSvcTestPayload> sent;
  std::set<uint16_t> lost_base, lost_upper;
  for (int n = 0; n < 24; ++n) {
    for (const DezSvcTestPayload& p : stream.Encode(1)) {
      sent.push_back(p);
      // Every fifth packet after the first picture, but never a picture's
      // last (its marker) so that the next one shows the loss.
      if (n > 0 && p.sequence % 5 == 0 && !p.info.marker) {
        (SvcPlugInTestTemporal(p, form) == 0 ? lost_base : lost_upper).insert(p.sequence);
        continue;
      }
      // A packet at a time (see UntrackedPacketsAreStillDecoded).
      receiver.Feed(p);
      receiver.Idle();
    }
    // The sender answers the NACKs from what it sent.
    std::vector<uint16_t> asked;
    receiver.With([&](DezSvcTestReceiver& r) {
      asked.swap(r.nacks);
      return 0;
    });
    for (uint16_t seq : asked) {
      EXPECT_TRUE(lost_base.count(seq)) << seq;
      for (const DezSvcTestPayload& p : sent) {
        if (p.sequence == seq) receiver.Feed(p);
      }
    }
    receiver.Idle();
  }
  ASSERT_FALSE(lost_base.empty());
  ASSERT_FALSE(lost_upper.empty());
  // Half the pictures at least: without the answers to the NACKs six show.
  // A loaded machine shows fewer than a quiet one, as packets of the higher
  // layers that wait for a lost one pass their age limit.
  EXPECT_GE(receiver.Frames().size(), 12u);
}

// A temporal base picture whose upper layer lost a packet for good: that
// layer's pictures are shown as the base scaled up from it on, an intra
// picture is asked for, and from the intra picture on the upper layer is
// shown again.
TEST_P(SvcDecoderPlugInTest, AnUpperLayerThatLostAPacketShowsTheBaseUntilAnIntraPicture) {
  const int form = Form();
  DezSvcTestStream stream(GetParam(), 2, 3, 2, 640, 480);
  stream.set_real_time(true);
  DezSvcTestReceiver receiver(GetParam());
  ASSERT_NE(nullptr, receiver.plugin());
  uint32_t lost = 0, intra = 0;
  for (int n = 0; n < 16; ++n) {
    const bool again = lost != 0 && intra == 0 && n >= 10;
    for (const DezSvcTestPayload& p : stream.Encode(1, again)) {
      if (again && intra == 0) intra = p.timestamp;
      platform::DezH264LayerInfo info{};
      ASSERT_TRUE(platform::DezH264SvcRtpPacketGetLayerInfo(p.bytes.data(), p.bytes.size(), form,
                                                            &info));
      if (lost == 0 && n >= 3 && info.dependency_id > 0 && info.temporal_id == 0 &&
          !p.info.marker) {
        lost = p.timestamp;
        continue;
      }
      receiver.Feed(p);
      receiver.Idle();
    }
  }
  ASSERT_NE(0u, lost);
  ASSERT_NE(0u, intra);
  const std::vector<DezSvcTestFrame> frames = receiver.Frames();
  EXPECT_GE(frames.size(), 14u);
  for (const DezSvcTestFrame& f : frames) {
    EXPECT_EQ(640, f.width);
    const bool broken = f.timestamp >= lost && f.timestamp < intra;
    EXPECT_EQ(broken, f.interpolated) << f.timestamp;
  }
  EXPECT_GE(receiver.firs, 1);
}

INSTANTIATE_TEST_SUITE_P(Forms, SvcDecoderPlugInTest,
                         ::testing::Values("H264-SVC", "H264-SVC-draft-02"));

TEST(SvcDecoderPlugInEntriesTest, NackWindowsAndKind) {
  for (const char* name : {"H264", "H264-SVC", "H264-SVC-draft-02"}) {
    DezSvcTestReceiver r(name);
    ASSERT_NE(nullptr, r.plugin()) << name;
    EXPECT_EQ(std::string(name) == "H264" ? 0u : 1024u,
              DezDecoderPlugInGetNackWindow(&r.plugin()->decoder.common))
        << name;
    auto kind = reinterpret_cast<DezDecoderFigureFn>(r.factory()->entries[DEZ_DECODER_KIND - 1]);
    EXPECT_EQ(2u, kind(&r.plugin()->decoder.common));
    EXPECT_EQ(nullptr, r.factory()->entries[3 - 1]);
  }
}

TEST(SvcDecoderPlugInEntriesTest, UntrackedPacketsAreStillDecoded) {
  DezTestLog log;
  DezSvcTestStream stream("H264", 1, 1, 1, 320, 240);
  DezSvcTestReceiver r("H264");
  for (int n = 0; n < 3; ++n) {
    r.Feed(stream.Encode(1));
    r.Idle();
  }
  EXPECT_TRUE(log.Has("received for source 77: not a STAP-A."));
  EXPECT_EQ(3u, r.Frames().size());
  // A current-form PACSI without its Y bit: not tracked, decoded.
  DezSvcTestStream svc("H264-SVC", 2, 3, 1, 320, 240);
  DezSvcTestReceiver s("H264-SVC");
  for (DezSvcTestPayload p : svc.Encode(2)) {
    // The PACSI's flags without Y, and without the fields Y announces.
    std::vector<uint8_t> bytes{p.bytes[0], 0, 5};
    bytes.insert(bytes.end(), p.bytes.begin() + 3, p.bytes.begin() + 8);
    bytes[3 + 4] &= static_cast<uint8_t>(~0x40);
    const size_t first = static_cast<size_t>(p.bytes[1]) << 8 | p.bytes[2];
    bytes.insert(bytes.end(), p.bytes.begin() + 3 + static_cast<long>(first), p.bytes.end());
    p.bytes = bytes;
    // One at a time: a higher temporal layer's packet left waiting behind
    // the intra picture's decodes past its age limit is not decoded, and a
    // loaded machine can take that long.
    s.Feed(p);
    s.Idle();
  }
  EXPECT_TRUE(log.Has("no PACSI (or PACSI without Y bit)."));
  EXPECT_EQ(2u, s.Frames().size());
}

TEST(SvcDecoderPlugInEntriesTest, SecondCopiesAndPurgedPackets) {
  DezTestLog log;
  DezSvcTestStream stream("H264-SVC", 2, 3, 2, 640, 480);
  DezSvcTestReceiver r("H264-SVC");
  const std::vector<DezSvcTestPayload> idr = stream.Encode(1);
  r.Feed(idr);
  r.Idle();
  const uint64_t once = r.counters[0] + r.counters[1];
  r.Feed(idr[0]);  // a second copy
  r.Idle();
  EXPECT_EQ(once + idr[0].bytes.size(), r.counters[0] + r.counters[1]);
  EXPECT_TRUE(log.Has("RTP packet seq=" + std::to_string(idr[0].sequence) +
                      " (timestamp 1) is a retransmission for source 77: ignoring."));
  // A lost base-temporal packet is asked for; when the stream jumps past the
  // window without it, its NACK goes and an intra picture is asked for.
  std::vector<DezSvcTestPayload> next = stream.Encode(4);
  size_t lost = 0;
  while (SvcPlugInTestTemporal(next[lost], platform::DEZ_H264_PACSI_CURRENT) != 0 ||
         next[lost].info.marker) {
    ++lost;
  }
  for (size_t i = 0; i < next.size(); ++i) {
    if (i != lost) r.Feed(next[i]);
  }
  r.Idle();
  ASSERT_EQ(std::vector<uint16_t>{next[lost].sequence}, r.nacks);
  for (DezSvcTestPayload p : stream.Encode(1)) {
    p.sequence = static_cast<uint16_t>(p.sequence + 1024);
    r.Feed(p);
  }
  r.Idle();
  EXPECT_TRUE(log.Has("not needed for source 77: purged.  Requesting Intra."));
  EXPECT_EQ(1, std::count(r.cleared.begin(), r.cleared.end(), next[lost].sequence));
  EXPECT_GE(r.firs, 1);
}

TEST(SvcDecoderPlugInEntriesTest, Draft02PacsiWithBadContainedUnits) {
  DezTestLog log;
  DezSvcTestReceiver r("H264-SVC-draft-02");
  const std::vector<uint8_t> slice = {0x65, 0x88, 0x80, 0x40};
  for (const std::vector<uint8_t>& tail :
       {std::vector<uint8_t>{0, 0}, std::vector<uint8_t>{0, 9, 1}}) {
    std::vector<uint8_t> pacsi = {0x7E, 0xC0, 0x80, 0x07, 0xD8, 0};
    pacsi.insert(pacsi.end(), tail.begin(), tail.end());
    std::vector<uint8_t> p{0x78, 0, static_cast<uint8_t>(pacsi.size())};
    p.insert(p.end(), pacsi.begin(), pacsi.end());
    p.push_back(0);
    p.push_back(static_cast<uint8_t>(slice.size()));
    p.insert(p.end(), slice.begin(), slice.end());
    log.Clear();
    r.Feed(10, 1, p);
    r.Idle();
    EXPECT_TRUE(log.Has("received for source 77: no PACSI."));
    EXPECT_TRUE(log.Has("PACSI in NAL 0 did not parse."));
  }
}

}  // namespace
}  // namespace dez
