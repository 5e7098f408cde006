/*
 * Drives the H.264 SVC encoder plug-in through its operation table and through direct calls, and
 * checks the payloads, marks, log lines and settings that come out. The fixture builds a plug-in
 * whose owner is a recording harness; a frame goes in, the plug-in calls back with each payload,
 * and the test takes the recorded packets to look inside them. Frames go in either straight
 * through the encode step on the test thread, with the packets ready on return, or through table
 * slot 2 and the plug-in's own encode thread, where the test has to wait. A fake clock, moved only
 * by hand, decides frame ages, rates and the intra picture limit. A plug-in is configured before
 * its first frame.
 */
#include "dez/svc/dezh264svcencoderplugin.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dez/session/dezclientmediasession.h"
#include "dez/session/dezmediacodec.h"
#include "dez/session/deztestlog.h"
#include "dez/svc/dezh264svcpacketiser.h"
#include "dez/svc/dezsvctestsupport.h"
#include "gtest/gtest.h"
#include "platform/clock.h"
#include "platform/dez/dezh264rtp.h"
#include "platform/dez/dezh264syntax.h"
#include "platform/dez/dez.h"
#include "platform/dez/deztimer.h"
#include "pixan/fourcc.h"

namespace dez {
namespace {

// One payload handed to the owner.
struct SvcPluginTestPacket {
  std::vector<uint8_t> bytes;
  DezEncodedFrameInfo info;
  // Set by the plug-in for a payload after a reconfiguration; the resolution test expects it on
  // the first packet of the new picture and on no later one.
  bool restart;
  // NAL unit types in order (a STAP-A's units, else the one unit).
  std::vector<int> Types() const {
    std::vector<int> types;
    // The low five bits of a NAL header hold its type, so a payload that is not a STAP-A gives
    // exactly one type.
    if ((bytes[0] & 31) != platform::DEZ_H264_NAL_STAP_A) return {bytes[0] & 31};
    // After the one-byte STAP-A header each unit has a two-byte big-endian size before it. With a
    // first unit of 10 bytes, its size sits at 1, its header at 3, and the next size at 13. The
    // loop expects sizes that match the payload.
    for (size_t at = 1; at + 2 <= bytes.size();) {
      const size_t n = static_cast<size_t>(bytes[at]) << 8 | bytes[at + 1];
      types.push_back(bytes[at + 2] & 31);
      at += 2 + n;
    }
    return types;
  }
  // Walks the payload as Types does but copies each unit without its size field. A single NAL unit
  // comes back whole, so element 0 exists for either form.
  std::vector<std::vector<uint8_t>> Units() const {
    if ((bytes[0] & 31) != platform::DEZ_H264_NAL_STAP_A) return {bytes};
    std::vector<std::vector<uint8_t>> units;
    for (size_t at = 1; at + 2 <= bytes.size();) {
      const size_t n = static_cast<size_t>(bytes[at]) << 8 | bytes[at + 1];
      units.emplace_back(bytes.begin() + at + 2, bytes.begin() + at + 2 + n);
      at += 2 + n;
    }
    return units;
  }
};

// The owner harness: records every payload the plug-in sends.
struct SvcPluginTestOwner {
  // Has to stay the first member: the plug-in is given the address of this field, and the send
  // callback casts the owner pointer back to the whole harness.
  DezPlugInOwner base;
  // Guards packets, which the encode thread may extend while the test thread reads.
  std::mutex lock;
  std::vector<SvcPluginTestPacket> packets;
  // Empties the record by swapping under the lock, so each packet is returned once and the next
  // call sees only what was sent afterwards.
  std::vector<SvcPluginTestPacket> Take() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<SvcPluginTestPacket> out;
    out.swap(packets);
    return out;
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return packets.size();
  }
  // Whether the last packet sent so far ends a picture (the encode thread
  // may be adding packets meanwhile).
  bool EndsAPicture() {
    std::lock_guard<std::mutex> hold(lock);
    return !packets.empty() && packets.back().info.marker;
  }
};

// Copies the bytes and the frame information into the record, so that the tests can look at them
// after the call has returned. The copy is made before the lock is taken, and the whole length is
// reported as sent.
uint32_t SvcPluginTestSend(void* owner, const platform::DezDataBuffer* payload,
                           const void* frame_info, bool restart) {
  auto* o = static_cast<SvcPluginTestOwner*>(owner);
  SvcPluginTestPacket p;
  p.bytes.assign(payload->data, payload->data + payload->length);
  p.info = *static_cast<const DezEncodedFrameInfo*>(frame_info);
  p.restart = restart;
  std::lock_guard<std::mutex> hold(o->lock);
  o->packets.push_back(p);
  return static_cast<uint32_t>(payload->length);
}
uint32_t SvcPluginTestRate(void*) { return 30; }

DezPlugInOwnerOps SvcPluginTestOwnerOps() {
  // Value initialisation leaves every operation that is not set below null.
  DezPlugInOwnerOps ops{};
  ops.send_encoded_frame = SvcPluginTestSend;
  ops.input_frame_rate = SvcPluginTestRate;
  return ops;
}
const DezPlugInOwnerOps kSvcPluginTestOwnerOps = SvcPluginTestOwnerOps();

// Owns the harness and the plug-ins made with the default allocator. Plug-ins keep a pointer into
// owner_, so they are released in TearDown, while owner_ still exists.
class SvcPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test takes one module reference and TearDown gives none back, so the count grows over
    // the tests of one process. ModulesStartOnTheFirstReference relies on this and restores the
    // count it found.
    ASSERT_TRUE(DezH264SvcInitialize());
    owner_.base.ops = &kSvcPluginTestOwnerOps;
    platform::SetFakeClockMs(1000000);
  }
  void TearDown() override {
    // Stops each plug-in before the fake clock goes away, so no encode thread is left to call the
    // harness or read the time.
    for (DezH264SvcEncoderPlugIn* p : made_) {
      DezEncoderPlugInStopAndRelease(&p->common);
    }
    platform::ClearFakeClock();
  }

  // Builds a plug-in of the named codec through the given table; null when the codec record or the
  // plug-in cannot be constructed. The codec record lives only for the length of this call.
  DezH264SvcEncoderPlugIn* Make(const char* name, const platform::DezEncoderPlugInOps* ops,
                                const platform::DezAllocator* allocator = nullptr) {
    DezMediaCodec codec;
    if (DezMediaCodecConstruct(&codec, 100, name, platform::DezGetDefaultAllocator()) == nullptr) {
      return nullptr;
    }
    codec.clock_rate = 90000;
    void* made = ops->construct(nullptr, &codec, &owner_.base, nullptr,
                                allocator ? allocator : platform::DezGetDefaultAllocator());
    DezMediaCodecDestruct(&codec);
    auto* p = static_cast<DezH264SvcEncoderPlugIn*>(made);
    // A plug-in from a caller's own allocator is not tracked, because that allocator may be gone
    // by TearDown. Its caller has to release it.
    if (p != nullptr && allocator == nullptr) made_.push_back(p);
    return p;
  }

  // Spatial layers at 640x480 with |slices| per layer on |threads|.
  static void Configure(DezH264SvcEncoderPlugIn* p, int layers, int temporal, int slices,
                        int threads, int width = 640, int height = 480) {
    EXPECT_TRUE(DezSvcTestConfigure(p, layers, temporal, slices, threads, width, height, 1000));
  }

  // A frame of the given size with capture time |capture| (ns), pushed now.
  static DezH264SvcQueuedFrame Frame(int width, int height, int64_t capture) {
    // The caller owns the image and has to free it. The push time is the current fake time, so the
    // frame has an age of zero unless the test changes it or moves the clock.
    DezH264SvcQueuedFrame f{};
    f.image = platform::DezImage420Construct(width, height);
    for (int y = 0; y < height; ++y) {
      // Rows are pitch_y bytes apart, which need not equal the width. The ramp wraps at 256: x =
      // 100, y = 20 gives 320, stored as 64.
      for (int x = 0; x < width; ++x) f.image->y[y * f.image->pitch_y + x] = (x * 3 + y) & 0xFF;
    }
    f.capture_time = capture;
    f.push_time = platform::DezTimeGetCurrentMonotonicTime();
    f.aspect_width = f.aspect_height = 1;
    return f;
  }
  // Runs the encode step on the calling thread, past the queue, so the packets are already in
  // owner_ when it returns. The image stays with this helper, which frees it.
  static void Encode(DezH264SvcEncoderPlugIn* p, int width, int height, int64_t capture) {
    DezH264SvcQueuedFrame f = Frame(width, height, capture);
    DezH264SvcEncoderPlugInEncodeSampleFromQueue(p, &f, platform::DezTimeGetCurrentMonotonicTime());
    platform::DezImage420Free(f.image);
  }

  SvcPluginTestOwner owner_;
  std::vector<DezH264SvcEncoderPlugIn*> made_;
};

// Slots count from 1 while the array counts from 0, so slot 12 reads entries[11]. The cast checks
// nothing: F must be the exact signature of the slot.
template <typename F>
F SvcPluginTestEntry(const platform::DezEncoderPlugInOps* ops, int slot) {
  return reinterpret_cast<F>(ops->entries[slot - 1]);
}

TEST_F(SvcPluginTest, TablesAndChannelSettings) {
  const platform::DezEncoderPlugInOps* ops = DezH264SvcEncoderPlugInGetOps();
  const platform::DezEncoderPlugInOps* draft = DezH264SvcDraft02EncoderPlugInGetOps();
  // Slots 2 to 22 are shared by both tables. Slots 23 and 25 answer differently, as the checks
  // below show.
  for (int slot = 2; slot <= 22; ++slot) EXPECT_EQ(ops->entries[slot - 1], draft->entries[slot - 1]);
  EXPECT_EQ(nullptr, Make("H264", draft));
  EXPECT_EQ(nullptr, Make("h264", draft));
  DezH264SvcEncoderPlugIn* d = Make("H264-SVC-draft-02", draft);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(platform::DEZ_H264_PACSI_DRAFT02, d->pacsi_form);
  DezMediaCodec avc, svc;
  ASSERT_NE(nullptr, DezMediaCodecConstruct(&avc, 97, "H264", platform::DezGetDefaultAllocator()));
  ASSERT_NE(nullptr, DezMediaCodecConstruct(&svc, 98, "H264-SVC", platform::DezGetDefaultAllocator()));
  auto scalable = SvcPluginTestEntry<bool (*)(const DezMediaCodec*)>(ops, 23);
  EXPECT_FALSE(scalable(&avc));
  EXPECT_TRUE(scalable(&svc));
  // The draft-02 table says no even for the codec that the other table calls scalable.
  EXPECT_FALSE(SvcPluginTestEntry<bool (*)(const DezMediaCodec*)>(draft, 23)(&svc));
  EXPECT_EQ(0u, SvcPluginTestEntry<uint32_t (*)(DezEncoderPlugIn*)>(draft, 25)(&d->common));
  DezMediaCodecDestruct(&avc);
  DezMediaCodecDestruct(&svc);

  DezH264SvcEncoderPlugIn* p = Make("H264-SVC", ops);
  ASSERT_NE(nullptr, p);
  auto figure = [&](int slot) {
    return SvcPluginTestEntry<uint32_t (*)(DezEncoderPlugIn*)>(ops, slot)(&p->common);
  };
  // Slot 12 gives 1024 for an SVC plug-in and 0 for an AVC one, in line with the cacheable mark on
  // their packets.
  EXPECT_EQ(1024u, figure(12));
  EXPECT_EQ(50000u, figure(9));
  EXPECT_EQ(0u, figure(8));  // no input frame yet
  EXPECT_EQ(4u, figure(25));
  uint32_t lower = 0, upper = 0;
  SvcPluginTestEntry<void (*)(DezEncoderPlugIn*, uint32_t*, uint32_t*)>(ops, 11)(&p->common, &lower,
                                                                               &upper);
  EXPECT_EQ(50000u, lower);
  EXPECT_EQ(100000000u, upper);
  // The values on either side of the accepted range of 1 to 32.
  for (int threads : {0, 33}) EXPECT_FALSE(DezH264SvcEncoderPlugInSetNumThreads(p, threads));
  EXPECT_TRUE(DezH264SvcEncoderPlugInSetNumThreads(p, 2));
  EXPECT_EQ(2, p->num_threads);
  EXPECT_FALSE(DezH264SvcEncoderPlugInSetOperatingMode(p, -1));
  EXPECT_TRUE(DezH264SvcEncoderPlugInSetOperatingMode(p, 2));
  EXPECT_TRUE(DezH264SvcEncoderPlugInSetOperatingMode(p, 4));  // left as it is
  // Mode 4 reports success without being stored, so the 2 set before it remains.
  EXPECT_EQ(2, p->operating_mode);
  EXPECT_TRUE(DezH264SvcEncoderPlugInSetOperatingMode(p, 7));
  EXPECT_EQ(1, p->operating_mode);
  platform::DezH264OperatingMode mode;
  platform::DezH264EncoderGetOperatingMode(&p->coder, &mode);
  EXPECT_EQ(1, mode.spatial);
  // The encoder takes the mode with the stream kind: one it does not know
  // makes the change fail and leaves the mode.
  p->coding_mode = 1;
  EXPECT_FALSE(DezH264SvcEncoderPlugInSetOperatingMode(p, 2));
  platform::DezH264EncoderGetOperatingMode(&p->coder, &mode);
  EXPECT_EQ(1, mode.spatial);
  EXPECT_EQ(1, p->operating_mode);
  // Back to a known stream kind, since this plug-in is configured again further down.
  p->coding_mode = DEZ_H264_CODING_SVC;

  // Records the channel configures before any encoder runs.
  DezH264SvcEncoderPlugIn plain;
  // Sets the record up without a table, so no encoder runs behind it. That is why it takes layer
  // counts below that the running plug-in refuses.
  DezH264SvcEncoderPlugInInit(&plain, "H264", 5);
  platform::DezH264EncCfg cfg;
  platform::DezH264EncSLyrCfg layers[4];
  ASSERT_TRUE(platform::DezH264EncCfgConstructDefault(&cfg, platform::DezGetDefaultAllocator()));
  for (auto& l : layers) {
    ASSERT_TRUE(platform::DezH264EncSLyrCfgConstructDefault(&l, platform::DezGetDefaultAllocator()));
  }
  // One quality layer in layer 0 and two in layer 1 make the three counted below.
  layers[1].num_quality_layers = 2;
  // The slots not named here are null, and the first null slot ends the list.
  platform::DezH264EncSLyrCfg* two[platform::kDezH264MaxSpatialLayers] = {&layers[0], &layers[1]};
  ASSERT_TRUE(DezH264SvcEncoderPlugInSetParams(&plain, &cfg, two));
  EXPECT_EQ(2, plain.num_spatial_layers);
  EXPECT_EQ(3, plain.num_spatial_quality_layers);
  // Up to eight layer records; the running encoder refuses more than it
  // codes and keeps its configuration.
  platform::DezH264EncSLyrCfg* eight[platform::kDezH264MaxSpatialLayers];
  // The four records are used twice over, so slot 4 points at layers[0] again. With no null slot,
  // the count ends at the array's bound of eight.
  for (int i = 0; i < platform::kDezH264MaxSpatialLayers; ++i) eight[i] = &layers[i % 4];
  ASSERT_TRUE(DezH264SvcEncoderPlugInSetParams(&plain, &cfg, eight));
  EXPECT_EQ(8, plain.num_spatial_layers);
  platform::DezH264EncSLyrCfg* four[platform::kDezH264MaxSpatialLayers] = {&layers[0], &layers[1],
                                                                           &layers[2], &layers[3]};
  ASSERT_TRUE(DezH264SvcEncoderPlugInSetParams(&plain, &cfg, four));
  // The count is worked out afresh on each call: it falls from eight to four.
  EXPECT_EQ(4, plain.num_spatial_layers);
  {
    DezTestLog log;
    EXPECT_FALSE(DezH264SvcEncoderPlugInSetParams(p, &cfg, four));
    EXPECT_TRUE(log.Has("Error setting encoder configuration: "));
  }
  cfg.width = 33;  // refused by the encoder: the old configuration stays
  EXPECT_FALSE(DezH264SvcEncoderPlugInSetParams(p, &cfg, two));
  platform::DezH264EncCfgDestruct(&cfg);
  for (auto& l : layers) platform::DezH264EncSLyrCfgDestruct(&l);
}

TEST_F(SvcPluginTest, SvcIntraPictureStartsWithPacsiParameterSetsAndSei) {
  DezH264SvcEncoderPlugIn* p = Make("H264-SVC", DezH264SvcEncoderPlugInGetOps());
  ASSERT_NE(nullptr, p);
  Configure(p, 2, 3, 4, 1);
  Encode(p, 640, 480, 0);
  std::vector<SvcPluginTestPacket> sent = owner_.Take();
  ASSERT_GE(sent.size(), 2u);
  const SvcPluginTestPacket& first = sent[0];
  // PACSI (30), sequence parameter set (7), picture parameter set (8), subset sequence parameter
  // set (15), another picture parameter set, SEI (6), prefix unit (14) and the first IDR slice
  // (5). All that a decoder needs to start is in one packet.
  EXPECT_EQ((std::vector<int>{30, 7, 8, 15, 8, 6, 14, 5}), first.Types());
  EXPECT_EQ(0, first.info.shaper_value);
  EXPECT_EQ(1, first.info.intra_start);
  EXPECT_EQ(1, first.info.intra);
  EXPECT_EQ(1, first.info.cacheable);
  // There is no earlier frame to measure from, so the RTP clock moves by the smallest step, 1.
  EXPECT_EQ(1u, first.info.timestamp_increment);
  const std::vector<uint8_t> pacsi = first.Units()[0];
  ASSERT_EQ(platform::kDezH264PacsiLength, pacsi.size());
  // Byte 4 follows the four-byte NAL header and holds the flags X Y T A P C S E from the top bit
  // down. The sum is 0xD6, so T, P and E are clear; E marks a layer's end, and more slices follow.
  EXPECT_EQ(0xC0 | 0x10 | 0x04 | 0x02, pacsi[4]);  // X Y A C S
  size_t markers = 0;
  for (size_t i = 0; i < sent.size(); ++i) {
    const SvcPluginTestPacket& s = sent[i];
    EXPECT_EQ(30, s.Types()[0]) << i;
    EXPECT_LE(s.bytes.size(), kDezH264SvcMaxPayload + 11) << i;
    EXPECT_EQ(1, s.info.cacheable) << i;
    if (i > 0) {
      // Packets of one picture share a time stamp, so only the first moves the RTP clock. A step
      // on a later packet would split the picture for a receiver.
      EXPECT_EQ(0u, s.info.timestamp_increment) << i;
    }
    markers += s.info.marker;
  }
  // One marker in the whole picture, and the next check places it on the last packet.
  EXPECT_EQ(1u, markers);
  EXPECT_EQ(1, sent.back().info.marker);
  // The next picture is no intra picture and carries neither sets nor SEI.
  platform::AdvanceFakeClockMs(33);
  Encode(p, 640, 480, 33333333);
  sent = owner_.Take();
  ASSERT_FALSE(sent.empty());
  // 33333333 ns at 90000 Hz is 2999.99997 ticks. The result is 3000, so the value is rounded and
  // not cut off.
  EXPECT_EQ(3000u, sent[0].info.timestamp_increment);
  const std::vector<int> types = sent[0].Types();
  ASSERT_GE(types.size(), 3u);
  // Only the first three units are compared, because the number of slices that fit after them
  // depends on the coded sizes.
  EXPECT_EQ((std::vector<int>{30, 14, 1}), std::vector<int>(types.begin(), types.begin() + 3));
  for (const SvcPluginTestPacket& s : sent) {
    // No unit in any packet of the second picture is a parameter set or an SEI.
    for (int type : s.Types()) EXPECT_TRUE(type != 7 && type != 8 && type != 15 && type != 6);
  }
}

TEST_F(SvcPluginTest, AvcSendsNoScalableUnitsAndCachesNothing) {
  const platform::DezEncoderPlugInOps* ops = DezH264SvcEncoderPlugInGetOps();
  DezH264SvcEncoderPlugIn* p = Make("H264", ops);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(DEZ_H264_CODING_AVC, p->coding_mode);
  EXPECT_EQ(0u, SvcPluginTestEntry<uint32_t (*)(DezEncoderPlugIn*)>(ops, 12)(&p->common));
  Configure(p, 1, 1, 2, 1, 320, 240);
  for (int i = 0; i < 2; ++i) Encode(p, 320, 240, i * 33333333);
  const std::vector<SvcPluginTestPacket> sent = owner_.Take();
  ASSERT_GE(sent.size(), 4u);
  std::vector<int> types;
  for (const SvcPluginTestPacket& s : sent) {
    EXPECT_EQ(0, s.info.cacheable);
    for (int type : s.Types()) types.push_back(type);
  }
  // Single NAL units: the sets go out alone before the IDR slices of the
  // first picture, the second picture's slices are not intra.
  ASSERT_EQ(7, types[0]);
  ASSERT_EQ(8, types[1]);
  // Counts the IDR slices after the two parameter sets, since a layer may leave in more slices
  // than asked for. The result is the place of the second picture's first slice.
  size_t first_p = 2;
  while (first_p < types.size() && types[first_p] == 5) ++first_p;
  ASSERT_GT(first_p, 2u);
  ASSERT_LT(first_p, types.size());
  for (size_t i = first_p; i < types.size(); ++i) EXPECT_EQ(1, types[i]) << i;
  EXPECT_EQ(1, sent[0].info.intra_start);
  // intra_start is set on the first packet of an intra picture only, while intra is set on all the
  // packets checked before first_p.
  EXPECT_EQ(0, sent[1].info.intra_start);
  EXPECT_EQ(1, sent[1].info.intra);
  EXPECT_EQ(1, sent[2].info.intra);
  // first_p was found in types but is used on sent. The two agree because each packet here holds a
  // single NAL unit.
  EXPECT_EQ(0, sent[first_p].info.intra);
  size_t markers = 0;
  for (const SvcPluginTestPacket& s : sent) markers += s.info.marker;
  EXPECT_EQ(2u, markers);
  // The first picture's marker is on its last IDR slice, directly before the second picture.
  EXPECT_EQ(1, sent[first_p - 1].info.marker);
}

// Feeds the packetiser hand-made enhancement-layer slices of |length| bytes.
void SvcPluginTestFeed(DezH264SvcEncoderPlugIn* p, int layer, size_t length, int count) {
  for (int i = 0; i < count; ++i) {
    platform::DezDataBuffer nal;
    ASSERT_NE(nullptr, platform::DezDataBufferConstruct(&nal, length, platform::DezGetDefaultAllocator()));
    std::memset(nal.data, 0x55, length);
    // Reference value 3 with type 20, the coded slice extension that carries enhancement layers.
    nal.data[0] = 0x60 | 20;
    // The top bit is the flag that marks the three extension bytes as the SVC kind.
    nal.data[1] = 0x80;
    // The dependency id lies in bits 4 to 6, so layer 1 gives 0x10 with quality id 0.
    nal.data[2] = static_cast<uint8_t>(layer << 4);
    // Temporal id 0, the output flag set and the two reserved bits at 1.
    nal.data[3] = 0x07;
    // Tells the encoder about the unit before the packetiser sees it, with the same layer as in
    // the header.
    platform::DezH264EncoderSetNalForTesting(&p->coder, 0, layer, true);
    DezH264SvcPacketiserProcessEncodedBuffer(p, 0, &nal);
  }
}

TEST_F(SvcPluginTest, StapAHoldsSlicesUpToThePayloadLimit) {
  DezH264SvcEncoderPlugIn* p = Make("H264-SVC", DezH264SvcEncoderPlugInGetOps());
  ASSERT_NE(nullptr, p);
  Configure(p, 2, 3, 4, 1);
  Encode(p, 640, 480, 0);  // sets the picture state up
  owner_.Take();
  struct Case {
    size_t length;
    std::vector<size_t> units;  // per packet, PACSI included
  };
  // A unit takes its length plus a two-byte size. Four of 250 make 1008 and fit under 1200, giving
  // one packet of PACSI and four slices. Four of 300 make 1208, so three leave together and the
  // fourth follows with a PACSI of its own.
  for (const Case& c : {Case{250, {5}}, Case{300, {4, 2}}}) {
    {
      std::lock_guard<std::mutex> hold(p->lock);
      DezH264SvcPacketiserStartPicture(p);
      // Only layer 1 is fed, so the first-packet state of the base layer is set by hand.
      p->first_sent[0] = 1;
    }
    // Four slices match the four per layer configured above, so the fourth closes the top layer
    // and with it the picture.
    SvcPluginTestFeed(p, 1, c.length, 4);
    const std::vector<SvcPluginTestPacket> sent = owner_.Take();
    ASSERT_EQ(c.units.size(), sent.size()) << c.length;
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(c.units[i], sent[i].Types().size()) << c.length;
      EXPECT_EQ(30, sent[i].Types()[0]);
      EXPECT_LE(sent[i].bytes.size(), kDezH264SvcMaxPayload + 11);
    }
    EXPECT_EQ(1, sent.back().info.marker);  // the top layer's last slice
    EXPECT_EQ(1, sent.back().info.fec_values[0] == 0);  // layer 1: no FEC
  }
}

TEST_F(SvcPluginTest, BaseLayerSlicesLeaveInThreadOrder) {
  DezH264SvcEncoderPlugIn* p = Make("H264-SVC", DezH264SvcEncoderPlugInGetOps());
  ASSERT_NE(nullptr, p);
  Configure(p, 2, 1, 2, 2);
  // Thread 1 hands over its region first in both layers.
  const int order[] = {1, 0, 1, 0};
  platform::DezH264EncoderSetDeliveryOrderForTesting(&p->coder, order, 4);
  Encode(p, 640, 480, 0);
  std::vector<int> base, enhancement;
  for (const SvcPluginTestPacket& s : owner_.Take()) {
    for (const std::vector<uint8_t>& u : s.Units()) {
      const int type = u[0] & 31;
      // Base layer slices are plain types 5 and 1, enhancement slices type 20. Each is recorded by
      // the number of its first macroblock, which tells its region.
      if (type == 5 || type == 1) base.push_back(platform::DezH264SliceFirstMb(u.data(), u.size()));
      if (type == 20) enhancement.push_back(platform::DezH264SliceFirstMb(u.data(), u.size()));
    }
  }
  // 320x240 and 640x480: regions of 150 and 600 macroblocks. The base layer
  // leaves in picture order; the enhancement layer's region 1 leaves first,
  // as it came (only its tail waits to be aggregated).
  ASSERT_GE(base.size(), 2u);
  // A frame of 320x240 has 20 by 15 = 300 macroblocks, halved between two threads. Thread 1
  // delivers from 150 up first, and its slices have to wait for thread 0 to keep this order.
  EXPECT_TRUE(std::is_sorted(base.begin(), base.end())) << ::testing::PrintToString(base);
  EXPECT_EQ(0, base.front());
  EXPECT_GE(base.back(), 150);
  ASSERT_GE(enhancement.size(), 2u);
  EXPECT_GE(enhancement.front(), 600) << ::testing::PrintToString(enhancement);
  EXPECT_LT(enhancement.back(), 600);
}

TEST_F(SvcPluginTest, PriorityDropClassAndFecMarks) {
  DezH264SvcEncoderPlugIn* p = Make("H264-SVC", DezH264SvcEncoderPlugInGetOps());
  ASSERT_NE(nullptr, p);
  // Rows are spatial layers and columns temporal levels; the drop table below is laid out the same
  // way.
  const uint8_t priority[2][4] = {{1, 2, 3, 5}, {1, 3, 4, 6}};
  const uint32_t drop[2][4] = {{2, 1, 1, 0}, {2, 1, 0, 0}};
  for (int layer = 0; layer < 3; ++layer) {
    for (int t = 0; t < 5; ++t) {
      const DezH264SvcPacketMarks m = DezH264SvcPacketiserMarks(p, layer, t, false);
      // Outside the tables only the temporal level counts. Layer 2 at level 0 gets priority 1 and
      // class 2, while layer 1 at level 4 gets 7 and 0.
      if (layer < 2 && t < 4) {
        EXPECT_EQ(priority[layer][t], m.priority) << layer << " " << t;
        EXPECT_EQ(drop[layer][t], m.drop_class) << layer << " " << t;
      } else {
        EXPECT_EQ(t == 0 ? 1 : 7, m.priority) << layer << " " << t;
        EXPECT_EQ(t == 0 ? 2u : 0u, m.drop_class) << layer << " " << t;
      }
      // Only the two lowest temporal levels of the base layer are marked for FEC.
      EXPECT_EQ(layer == 0 && t < 2, m.fec) << layer << " " << t;
      // With the last argument true the priority is 0 for every layer and level tried.
      EXPECT_EQ(0, DezH264SvcPacketiserMarks(p, layer, t, true).priority);
    }
  }
  // Pairs on both sides of each step: the tier drops from 17 to 18, from 22 to 23 and from 32 to
  // 33.
  const std::pair<uint32_t, int> tiers[] = {{0, 4}, {17, 4}, {18, 3}, {22, 3},
                                            {23, 2}, {32, 2}, {33, 1}, {51, 1}};
  for (const auto& [value, tier] : tiers) EXPECT_EQ(tier, platform::DezH264ValueToTier(value));
}

TEST_F(SvcPluginTest, KeyFramesFrameRateAndTimestamps) {
  DezTestLog log;
  const platform::DezEncoderPlugInOps* ops = DezH264SvcEncoderPlugInGetOps();
  DezH264SvcEncoderPlugIn* p = Make("H264-SVC", ops);
  ASSERT_NE(nullptr, p);
  Configure(p, 2, 3, 1, 1);
  auto fir = SvcPluginTestEntry<void (*)(DezEncoderPlugIn*)>(ops, 14);
  auto resend = SvcPluginTestEntry<bool (*)(DezEncoderPlugIn*, uint16_t)>(ops, 13);
  auto intra_of = [](const std::vector<SvcPluginTestPacket>& sent) {
    return !sent.empty() && sent[0].info.intra_start == 1;
  };
  EXPECT_FALSE(resend(&p->common, 7));  // an intra picture is requested
  Encode(p, 640, 480, 0);
  EXPECT_TRUE(intra_of(owner_.Take()));
  EXPECT_TRUE(log.Has("Frame rate: 30 fps"));
  // The intra picture has met the request, so the same call now answers true.
  EXPECT_TRUE(resend(&p->common, 7));
  int64_t capture = 0;
  // Requests at 100, 200 and 300 ms after the intra picture all fall within the one second that
  // allows a single one, so each is refused. The capture time moves in step with the fake clock.
  for (int i = 0; i < 3; ++i) {
    platform::AdvanceFakeClockMs(100);
    fir(&p->common);
    capture += 100000000;
    Encode(p, 640, 480, capture);
    EXPECT_FALSE(intra_of(owner_.Take())) << i;
  }
  EXPECT_TRUE(log.Has("Ignoring FIR: current I frame rate 1 is >= max rate 1"));
  // Slot 8 was 0 before any frame and gives the starting 30 until a measurement has finished.
  EXPECT_EQ(30u, SvcPluginTestEntry<uint32_t (*)(DezEncoderPlugIn*)>(ops, 8)(&p->common));
  log.Clear();
  // A second after the intra picture: granted, and the measured rate
  // (4 frames in the last second, then this one) replaces 30.
  platform::AdvanceFakeClockMs(800);
  fir(&p->common);
  capture += 800000000;
  Encode(p, 640, 480, capture);
  EXPECT_TRUE(intra_of(owner_.Take()));
  EXPECT_FALSE(log.Has("Ignoring FIR"));
  EXPECT_TRUE(log.Has("Frame rate: 4 fps"));
  // A capture time that does not move on advances the RTP clock by 1.
  platform::AdvanceFakeClockMs(100);
  Encode(p, 640, 480, capture);
  const std::vector<SvcPluginTestPacket> same = owner_.Take();
  ASSERT_FALSE(same.empty());
  EXPECT_EQ(1u, same[0].info.timestamp_increment);
  EXPECT_TRUE(log.Has("<= previous sample time"));
  // Restart requests an intra picture and a new measurement.
  SvcPluginTestEntry<void (*)(DezEncoderPlugIn*)>(ops, 16)(&p->common);
  log.Clear();
  platform::AdvanceFakeClockMs(100);
  Encode(p, 640, 480, capture + 100000000);
  // The last intra picture is only 200 ms old on the fake clock, yet this one is granted: a
  // restart is not held to the limit that refused the earlier requests.
  EXPECT_TRUE(intra_of(owner_.Take()));
  EXPECT_TRUE(log.Has("Frame rate: 30 fps"));
  // Encoder errors drop the picture and ask for an intra picture.
  platform::DezH264EncoderFailNextEncodeForTesting(&p->coder, platform::DEZ_H264_ERR_ENCODE);
  Encode(p, 640, 480, capture + 200000000);
  EXPECT_TRUE(owner_.Take().empty());
  EXPECT_TRUE(log.Has("Error encoding: Encoding failed (Err #6)"));
  // False again, because the failed encode left an intra picture requested.
  EXPECT_FALSE(resend(&p->common, 7));
  Encode(p, 640, 480, capture + 300000000);
  const std::vector<SvcPluginTestPacket> after = owner_.Take();
  EXPECT_TRUE(intra_of(after));
  // 100 ms at 90000 Hz is 9000 ticks. The failed picture sent no packet to carry its step, so the
  // step is kept and added to this one; otherwise the RTP clock would fall behind the capture
  // time.
  EXPECT_EQ(9000u * 2, after[0].info.timestamp_increment);  // the dropped picture's too
}

TEST_F(SvcPluginTest, ResolutionChangeReconfiguresAndDropsTheQueuedFrame) {
  DezTestLog log;
  const platform::DezEncoderPlugInOps* ops = DezH264SvcEncoderPlugInGetOps();
  DezH264SvcEncoderPlugIn* p = Make("H264-SVC", ops);
  ASSERT_NE(nullptr, p);
  Configure(p, 2, 3, 2, 1);
  Encode(p, 640, 480, 0);
  owner_.Take();
  auto send = SvcPluginTestEntry<bool (*)(DezEncoderPlugIn*, const DezVideoFrame*)>(ops, 2);
  DezVideoFrame frames[2];
  platform::DezImage420* images[2];
  // Both frames are built before the lock is taken, 33 ms apart and at a quarter of the configured
  // area.
  for (int i = 0; i < 2; ++i) {
    DezH264SvcQueuedFrame f = Frame(320, 240, (i + 1) * 33333333);
    images[i] = f.image;
    ASSERT_NE(nullptr, DezVideoFrameConstructYuv420(&frames[i], images[i], 1, 1, f.capture_time, 0,
                                                    platform::DezGetDefaultAllocator()));
  }
  {
    // The encode thread takes the first frame and waits for the lock; the
    // second stays queued.
    std::unique_lock<std::mutex> hold(p->lock);
    ASSERT_TRUE(send(&p->common, &frames[0]));
    while (platform::DezQueueSize(&p->queue) != 0) std::this_thread::yield();
    ASSERT_TRUE(send(&p->common, &frames[1]));
    EXPECT_EQ(1u, platform::DezQueueSize(&p->queue));
  }
  while (!owner_.EndsAPicture()) std::this_thread::yield();
  // After the join no more packets can arrive, so the record is complete and the plug-in's fields
  // can be read without the lock.
  SvcPluginTestEntry<void (*)(DezEncoderPlugIn*)>(ops, 17)(&p->common);  // join the thread
  const std::vector<SvcPluginTestPacket> sent = owner_.Take();
  // The first packet alone carries the restart mark, together with the start of the intra picture
  // that the new size needs.
  EXPECT_TRUE(sent[0].restart);
  EXPECT_EQ(1, sent[0].info.intra_start);
  size_t markers = 0;
  for (size_t i = 0; i < sent.size(); ++i) {
    markers += sent[i].info.marker;
    if (i > 0) {
      EXPECT_FALSE(sent[i].restart);
    }
  }
  EXPECT_EQ(1u, markers);  // the queued frame was dropped
  EXPECT_EQ(0u, platform::DezQueueSize(&p->queue));
  EXPECT_TRUE(log.Has("Automagically changed resolution from 640 x 480 to 320 x 240"));
  EXPECT_TRUE(log.Has("Frame rate: 30 fps"));
  EXPECT_EQ(320, p->encoder.cfg.width);
  // Frames the encoder cannot take keep the old configuration.
  Encode(p, 322, 241, 200000000);
  EXPECT_TRUE(log.Has("Failed to automagically change resolution to 322 x 241"));
  EXPECT_EQ(320, p->encoder.cfg.width);
  // The frame records go before the images they were built from, which the test owns.
  for (auto& f : frames) DezVideoFrameDestruct(&f);
  for (auto* image : images) platform::DezImage420Free(image);
}

TEST_F(SvcPluginTest, DroppedFramesAndRefusedInput) {
  DezTestLog log;
  const platform::DezEncoderPlugInOps* ops = DezH264SvcEncoderPlugInGetOps();
  DezH264SvcEncoderPlugIn* p = Make("H264-SVC", ops);
  ASSERT_NE(nullptr, p);
  Configure(p, 2, 3, 1, 1);
  // Packetisation mode 0 is refused for SVC.
  DezH264SvcEncoderPlugInSetPacketizationMode(p, 0);
  Encode(p, 640, 480, 0);
  EXPECT_TRUE(owner_.Take().empty());
  EXPECT_TRUE(log.Has("Packetization mode 0 not supported for non-AVC streams"));
  // Back to the mode chosen by stream kind, so that the next drop can come only from the frame's
  // age.
  DezH264SvcEncoderPlugInSetPacketizationMode(p, -1);
  // Frames that waited 500 ms push the smoothed age past 40 ms.
  DezH264SvcQueuedFrame old = Frame(640, 480, 1);
  // Push times are in nanoseconds, so this makes the frame 500 ms old.
  old.push_time -= 500000000;
  DezH264SvcEncoderPlugInEncodeSampleFromQueue(p, &old, platform::DezTimeGetCurrentMonotonicTime());
  platform::DezImage420Free(old.image);
  // One wait of 500 ms lifts the smoothed age from 0 to 50, past the limit of 40. The age compared
  // is the smoothed one, not the 500 itself.
  EXPECT_EQ(50, p->smoothed_age_ms);
  EXPECT_TRUE(owner_.Take().empty());
  EXPECT_TRUE(log.Has("DezH264SvcEncoderPlugInFrameDrop: source 0. Sample not encoded due to "
                      "Age-based Encoding."));
  // Starts again from zero, so that the long wait does not count against the frames that follow.
  p->smoothed_age_ms = 0;
  // Graceful degradation: the channel's callback hears of it, the frame goes.
  platform::DezH264Degradation heard{};
  // Without a capture the lambda converts to the plain callback type, so the result travels
  // through the user pointer. The request is copied, to be compared after the encode step is over.
  p->degradation = [](void* user, uint32_t, const platform::DezH264Degradation* request) {
    *static_cast<platform::DezH264Degradation*>(user) = *request;
  };
  p->degradation_user = &heard;
  platform::DezH264Degradation record{platform::DEZ_H264_GD_DOWNSAMPLE, 320, 240,
                                      {{7, 8, 9}, {-1, -2, -3}}};
  platform::DezH264EncoderSetDegradationForTesting(&p->coder, true, &record);
  Encode(p, 640, 480, 2);
  EXPECT_TRUE(owner_.Take().empty());
  // Kind 1 is DEZ_RESOLUTION_LOWER, the value the channel acts on.
  EXPECT_EQ(1, heard.kind);
  EXPECT_EQ(320, heard.width);
  EXPECT_EQ(240, heard.height);
  EXPECT_EQ(0, std::memcmp(record.layer_values, heard.layer_values, sizeof(record.layer_values)));
  EXPECT_TRUE(log.Has("frame dropped in the encoder due to GD (Graceful Degradation)"));
  platform::DezH264EncoderSetDegradationForTesting(&p->coder, false, nullptr);
  // Refused frames: another kind, a sample of no format the colour library
  // knows, a sample too short for its format.
  auto send = SvcPluginTestEntry<bool (*)(DezEncoderPlugIn*, const DezVideoFrame*)>(ops, 2);
  DezH264SvcQueuedFrame f = Frame(64, 64, 0);
  DezVideoFrame frame;
  ASSERT_NE(nullptr, DezVideoFrameConstructYuv420(&frame, f.image, 1, 1, 0, 0,
                                                  platform::DezGetDefaultAllocator()));
  // Changed after a good construction, so the kind is the only thing wrong with this frame.
  frame.kind = 1;
  EXPECT_FALSE(send(&p->common, &frame));
  DezVideoFrameDestruct(&frame);
  platform::DezImage420Free(f.image);
  // 64x64 in 4:2:0 takes 6144 bytes. The first sample below is long enough and fails by its
  // format; the second names a known format but offers 100 bytes.
  const std::vector<uint8_t> sample(64 * 64 * 3 / 2, 0x80);
  ASSERT_NE(nullptr, DezVideoFrameConstructSample(&frame, 0x58585858, sample.data(), sample.size(),
                                                  64, 64, 1, 1, 0, 0, nullptr));  // "XXXX"
  EXPECT_FALSE(send(&p->common, &frame));
  ASSERT_NE(nullptr, DezVideoFrameConstructSample(&frame, 0x30323449, sample.data(), 100, 64, 64,
                                                  1, 1, 0, 0, nullptr));  // "I420", short
  EXPECT_FALSE(send(&p->common, &frame));
  DezVideoFrameDestruct(&frame);
}

// Samples of the 4:2:0 family and of packed formats become the kit's 4:2:0
// image, flipped for a negative height and mirrored for a negative width.
TEST_F(SvcPluginTest, FramesOfOtherFormatsAreConverted) {
  constexpr int kW = 4, kH = 2;
  const uint8_t luma[kH][kW] = {{10, 20, 30, 40}, {50, 60, 70, 80}};
  // A 4x2 picture has one chroma row of two samples.
  const uint8_t u[2] = {100, 110}, v[2] = {150, 160};
  std::vector<uint8_t> i420, yv12, nv12, nv21, yuy2;
  for (const auto& row : luma) {
    // All four layouts start with the same luma plane and differ only in the chroma added below.
    for (std::vector<uint8_t>* planar : {&i420, &yv12, &nv12, &nv21}) {
      planar->insert(planar->end(), row, row + kW);
    }
  }
  // I420 stores the U plane and then V, and YV12 the reverse. NV12 interleaves the samples as U V,
  // and NV21 as V U.
  i420.insert(i420.end(), {u[0], u[1], v[0], v[1]});
  yv12.insert(yv12.end(), {v[0], v[1], u[0], u[1]});
  nv12.insert(nv12.end(), {u[0], v[0], u[1], v[1]});
  nv21.insert(nv21.end(), {v[0], u[0], v[1], u[1]});
  for (const auto& row : luma) {
    // Four bytes hold two pixels: luma, U, luma, V. Both rows carry the same chroma, so bringing
    // them down to one 4:2:0 row leaves 100 and 150 whichever way the rows are combined.
    for (int x = 0; x < kW; x += 2) yuy2.insert(yuy2.end(), {row[x], u[x / 2], row[x + 1], v[x / 2]});
  }
  struct Case {
    uint32_t format;
    const std::vector<uint8_t>* sample;
    int width, height;
    uint8_t first_row[kW];
    uint8_t u0, v0;
  };
  // The expected first rows show the orientation. A negative height brings the second luma row to
  // the top but leaves the single chroma row alone. A negative width turns luma and chroma round,
  // so the first chroma pair is 110 and 160.
  const Case cases[] = {
      {pixan::FOURCC_I420, &i420, kW, kH, {10, 20, 30, 40}, 100, 150},
      {pixan::FOURCC_YV12, &yv12, kW, kH, {10, 20, 30, 40}, 100, 150},
      {pixan::FOURCC_NV12, &nv12, kW, kH, {10, 20, 30, 40}, 100, 150},
      {pixan::FOURCC_NV21, &nv21, kW, kH, {10, 20, 30, 40}, 100, 150},
      {pixan::FOURCC_I420, &i420, kW, -kH, {50, 60, 70, 80}, 100, 150},
      {pixan::FOURCC_I420, &i420, -kW, kH, {40, 30, 20, 10}, 110, 160},
      {pixan::FOURCC_YUY2, &yuy2, kW, kH, {10, 20, 30, 40}, 100, 150},
  };
  for (const Case& c : cases) {
    platform::DezImage420* image = DezYuv420ImageConvertFrom(
        c.format, c.sample->data(), c.sample->size(), c.width, c.height);
    ASSERT_TRUE(platform::DezImage420Valid(image)) << c.format << " " << c.width << "x" << c.height;
    // The image has positive dimensions even when the sample was described with negative ones.
    EXPECT_EQ(kW, image->width);
    EXPECT_EQ(kH, image->height);
    EXPECT_EQ(0, std::memcmp(c.first_row, image->y, kW)) << c.format << " " << c.width << "x" << c.height;
    EXPECT_EQ(c.u0, image->u[0]) << c.format;
    EXPECT_EQ(c.v0, image->v[0]) << c.format;
    platform::DezImage420Destruct(image);
  }
  EXPECT_EQ(nullptr, DezYuv420ImageConvertFrom(0x58585858, i420.data(), i420.size(), kW, kH));
  // I420 at 4x2 needs 12 bytes, and only 5 are offered.
  EXPECT_EQ(nullptr, DezYuv420ImageConvertFrom(pixan::FOURCC_I420, i420.data(), 5, kW, kH));

  // The plug-in offers the family and encodes a converted frame.
  const platform::DezEncoderPlugInOps* ops = DezH264SvcEncoderPlugInGetOps();
  DezH264SvcEncoderPlugIn* p = Make("H264-SVC", ops);
  ASSERT_NE(nullptr, p);
  platform::DezVector<uint32_t> formats;
  platform::DezVectorConstruct(&formats, platform::DezGetDefaultAllocator());
  EXPECT_TRUE(SvcPluginTestEntry<bool (*)(DezEncoderPlugIn*, platform::DezVector<uint32_t>*)>(ops, 4)(
      &p->common, &formats));
  const std::vector<uint32_t> offered(formats.begin, formats.end);
  // The kit's own format comes first, then the 4:2:0 family in a fixed order.
  EXPECT_EQ((std::vector<uint32_t>{kDezFormat420, pixan::FOURCC_I420, pixan::FOURCC_YV12,
                                   pixan::FOURCC_NV12, pixan::FOURCC_NV21, pixan::FOURCC_M420}),
            offered);
  platform::DezVectorDestruct(&formats);
  Configure(p, 2, 3, 1, 1, 320, 240);
  const std::vector<uint8_t> picture(320 * 240 * 3 / 2, 0x60);
  DezVideoFrame frame;
  ASSERT_NE(nullptr, DezVideoFrameConstructSample(&frame, pixan::FOURCC_NV12, picture.data(),
                                                  picture.size(), 320, 240, 1, 1, 0, 0, nullptr));
  // Goes through the queue and the encode thread, unlike the Encode helper, hence the wait below
  // before the packets are taken.
  ASSERT_TRUE(SvcPluginTestEntry<bool (*)(DezEncoderPlugIn*, const DezVideoFrame*)>(ops, 2)(
      &p->common, &frame));
  DezVideoFrameDestruct(&frame);
  while (!owner_.EndsAPicture()) std::this_thread::yield();
  EXPECT_EQ(1, owner_.Take()[0].info.intra_start);
}

// A module that fails to start leaves no reference behind; the next call
// starts them again.
TEST_F(SvcPluginTest, ModulesStartOnTheFirstReference) {
  // At least one, from SetUp, and more when other tests ran earlier in the same process.
  const int held = DezH264SvcModuleReferencesForTesting();
  for (int i = 0; i < held; ++i) DezH264SvcUninitialize();
  ASSERT_EQ(0, DezH264SvcModuleReferencesForTesting());
  platform::DezFailInitializeForTesting(true);
  EXPECT_FALSE(DezH264SvcInitialize());
  platform::DezFailInitializeForTesting(false);
  // The failed attempt gave back whatever it had taken, so the next call is a first start again.
  EXPECT_EQ(0, DezH264SvcModuleReferencesForTesting());
  EXPECT_TRUE(DezH264SvcInitialize());
  EXPECT_TRUE(DezH264SvcInitialize());  // no start-up again
  EXPECT_EQ(2, DezH264SvcModuleReferencesForTesting());
  DezH264SvcUninitialize();
  // One reference is left here, and the loop adds held - 1 more. With held = 3 it runs twice and
  // ends at 3, so later tests find the count as it was.
  for (int i = 1; i < held; ++i) EXPECT_TRUE(DezH264SvcInitialize());
  EXPECT_EQ(std::max(held, 1), DezH264SvcModuleReferencesForTesting());
}

// Fails the first allocation, then the second, and so on until a construction gets through. Each
// stage of the set-up is thereby interrupted once, and each has to give back all it took.
TEST_F(SvcPluginTest, EveryConstructionStepUnderAFailingAllocator) {
  for (const char* name : {"H264-SVC", "H264"}) {
    bool built = false;
    // The bound of 200 ends the loop even if no construction succeeds; the check on built then
    // reports it.
    for (int n = 1; n < 200 && !built; ++n) {
      // A new allocator for each round, so that blocks left by one failure cannot hide in the
      // count of the next.
      platform::DezTestAllocator test;
      platform::DezTestAllocatorInit(&test, 0);
      platform::DezTestAllocatorFailAt(&test, n);
      DezH264SvcEncoderPlugIn* p = Make(name, DezH264SvcEncoderPlugInGetOps(), &test.allocator);
      if (p != nullptr) {
        built = true;
        // Released here because Make does not track plug-ins from a caller's allocator, and before
        // the block count is checked.
        DezEncoderPlugInStopAndRelease(&p->common);
      }
      // Checked after failures and after the final success, so both the undo path and the normal
      // release have to free every block.
      EXPECT_EQ(0, test.live_blocks.load()) << name << " " << n;
    }
    EXPECT_TRUE(built) << name;
  }
}

}  // namespace
}  // namespace dez
