/*
 * Runs the SVC receive path end to end: an encoder plug-in makes payloads, a harness feeds them to
 * a decoder plug-in, and the checks read log lines, delivered frames and decoder fields. Decodes
 * may run on other threads, so the tests wait for the decoder to go idle before they judge results
 * and read callback counters under the harness lock. The cases differ mainly in which packets
 * arrive, in what order, and with which sequence numbers, time stamps and clock readings. Some
 * tests set decoder state or call decoder functions directly, to reach conditions that an ordinary
 * stream does not produce.
 */
#include "dez/svc/dezsvcdecoder.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "dez/session/deztestlog.h"
#include "dez/svc/dezsvctestsupport.h"
#include "gtest/gtest.h"
#include "platform/clock.h"
#include "platform/dez/dezh264rtp.h"

namespace dez {
namespace {

// Every payload of a picture, but the ones |skip| names.
void SvcDecoderTestFeed(DezSvcTestReceiver* r, const std::vector<DezSvcTestPayload>& ps,
                        const std::vector<size_t>& skip = {}) {
  // A packet at a time: on a loaded machine a higher temporal layer's packet
  // queued behind a whole picture's decodes can pass its age limit.
  for (size_t i = 0; i < ps.size(); ++i) {
    // |skip| holds indices into |ps|, not sequence numbers. A skipped packet keeps its number, so
    // the receiver sees a gap that a later Feed can fill.
    if (std::find(skip.begin(), skip.end(), i) == skip.end()) {
      r->Feed(ps[i]);
      r->Idle();
    }
  }
  // With an empty or fully skipped list the loop never waits, and this call still drains what
  // earlier feeds queued.
  r->Idle();
}

TEST(SvcDecoderTest, CacheWindowAndTimestampJumps) {
  DezTestLog log;
  DezSvcTestStream stream("H264", 1, 1, 1, 320, 240);
  DezSvcTestReceiver r("H264");
  ASSERT_NE(nullptr, r.plugin());
  SvcDecoderTestFeed(&r, stream.Encode(1));
  ASSERT_EQ(1u, r.Frames().size());
  const std::vector<DezSvcTestPayload> next = stream.Encode(1);
  // The cache window is 1024 numbers ending at the latest one. Once |latest| is in, latest - 1024
  // lies just outside and is refused, while latest - 1023 is the oldest number still taken. The
  // casts keep the arithmetic in 16 bits, so it holds across a wrap.
  const uint16_t latest = static_cast<uint16_t>(next[0].sequence + 3000);
  r.Feed(latest, next[0].timestamp, next[0].bytes);
  r.Feed(static_cast<uint16_t>(latest - 1024), next[0].timestamp, next[0].bytes);
  r.Feed(static_cast<uint16_t>(latest - 1023), next[0].timestamp, next[0].bytes);
  r.Idle();
  EXPECT_TRUE(log.Has("sequence number is too old for receive cache (latest seq=" +
                      std::to_string(latest) + ", cache size=1024)"));
  // Slots are picked by sequence number modulo the slot count, so different numbers can share one.
  // The stored number has to be compared as well as the valid flag.
  const DezSvcCacheEntry& kept =
      r.plugin()->decoder.cache[static_cast<uint16_t>(latest - 1023) % kDezSvcCacheSlots];
  EXPECT_TRUE(kept.valid);
  EXPECT_EQ(static_cast<uint16_t>(latest - 1023), kept.sequence);
  // A time stamp 60 s and one tick ahead resets; a non-intra packet also
  // asks for an intra picture.
  log.Clear();
  r.Feed(static_cast<uint16_t>(latest + 1), next[0].timestamp + 5400001, next[0].bytes);
  r.Idle();
  EXPECT_TRUE(log.Has("Resetting decoder and requesting Intra."));
  EXPECT_TRUE(log.Has("Reset decoder for source 77."));
  // The reset also forgets that anything was decoded, which puts the decoder back to waiting for
  // an intra base-layer packet.
  EXPECT_FALSE(r.plugin()->decoder.first_decoded);
  const int firs = r.With([](DezSvcTestReceiver& x) { return x.firs; });
  EXPECT_GE(firs, 1);
  const std::vector<DezSvcTestPayload> intra = stream.Encode(1, true);
  log.Clear();
  // The previous packet stood 5400001 ticks past next[0] and this one stands 10800004 past it, a
  // step of 5400003, again over 60 s. As the payload opens an intra picture, the reset has no need
  // to ask for one.
  r.Feed(static_cast<uint16_t>(latest + 2), next[0].timestamp + 2 * 5400002, intra[0].bytes);
  r.Idle();
  // The full stop matters: "Resetting decoder." is not a substring of the longer line, so these
  // two checks tell the two kinds of reset apart.
  EXPECT_TRUE(log.Has("Resetting decoder."));
  EXPECT_FALSE(log.Has("Resetting decoder and requesting Intra."));
}

// A shown frame has the layer's coded size less its crop offsets and the
// quality tier of its quantiser; a payload the cache cannot hold a
// reference on is dropped.
TEST(SvcDecoderTest, ShownFramesAndPayloadsOnNoBlock) {
  DezTestLog log;
  // 180 is not a multiple of 16, so H.264 codes 12 macroblock rows, or 192 lines, and crops 12.
  // Ignoring the crop offsets would show up below as a height of 192.
  DezSvcTestStream stream("H264", 1, 1, 1, 320, 180);
  DezSvcTestReceiver r("H264");
  ASSERT_NE(nullptr, r.plugin());
  SvcDecoderTestFeed(&r, stream.Encode(2));
  const std::vector<DezSvcTestFrame> frames = r.Frames();
  ASSERT_EQ(2u, frames.size());
  for (const DezSvcTestFrame& f : frames) {
    EXPECT_EQ(320, f.width);
    EXPECT_EQ(180, f.height);
    EXPECT_GE(f.tier, 1);
    EXPECT_LE(f.tier, 4);
  }
  // Every displayed frame of a stream without an aspect ratio says so.
  int displayed = 0, square = 0;
  // Both kinds of line are counted over the whole log, so the aspect ratio message has to come
  // once per displayed frame, not once per stream.
  for (const std::string& line : log.Lines()) {
    if (line.find("Unable to find pixel aspect ratio in Vui, setting to 1x1") != std::string::npos)
      ++square;
    if (line.find("Displaying level") == std::string::npos) continue;
    ++displayed;
    EXPECT_EQ(std::string::npos, line.find("tier")) << line;
    EXPECT_EQ('.', line.back()) << line;
  }
  EXPECT_EQ(2, displayed);
  EXPECT_EQ(displayed, square);

  const std::vector<DezSvcTestPayload> next = stream.Encode(1);
  ASSERT_FALSE(next.empty());
  platform::DezRtpPacket packet;
  platform::DezRtpPacketConstruct(&packet, platform::DezGetDefaultAllocator());
  packet.sequence = next[0].sequence;
  packet.timestamp = next[0].timestamp;
  packet.payload_type = 100;
  DezMediaPayload payload;
  DezMediaPayloadConstruct(&payload, platform::DezGetDefaultAllocator());
  // A bare view into the vector's memory, with no counted block behind it. |next| must outlive the
  // payload, and the const_cast is there because the buffer's data pointer is not const.
  platform::DezDataBuffer loose;
  platform::DezDataBufferInit(&loose);
  loose.data = const_cast<uint8_t*>(next[0].bytes.data());
  loose.length = next[0].bytes.size();
  DezMediaPayloadItem item;
  DezMediaPayloadItemConstructFromView(&item, 0, &loose);
  DezUint32MapInsert(&payload, kDezTagPacket, &item);
  DezMediaPayloadItemDestruct(&item);
  log.Clear();
  // Processing reports true although the payload is not kept. The drop can be seen just in the log
  // and in the cache slot.
  EXPECT_TRUE(DezSvcDecoderProcessPacket(&r.plugin()->decoder, &packet, &payload));
  r.Idle();
  EXPECT_TRUE(log.Has("Data buffer assign failed"));
  const DezSvcCacheEntry& slot = r.plugin()->decoder.cache[next[0].sequence % kDezSvcCacheSlots];
  // An older packet with the same remainder may still occupy the slot, so the check is that this
  // sequence number is absent, not that the slot is empty.
  EXPECT_FALSE(slot.valid && slot.sequence == next[0].sequence);
  DezMediaPayloadDestruct(&payload);
  platform::DezRtpPacketDestruct(&packet);
}

TEST(SvcDecoderTest, OnlyAnIntraBaseLayerPacketBeforeTheFirstDecode) {
  DezTestLog log;
  DezSvcTestStream stream("H264-SVC", 2, 3, 1, 320, 240);
  DezSvcTestReceiver r("H264-SVC");
  const std::vector<DezSvcTestPayload> idr = stream.Encode(1);
  std::vector<size_t> base;
  // dependency_id 0 marks the base spatial layer. The collected indices serve first as the skip
  // list and then as the list of packets to deliver late.
  for (size_t i = 0; i < idr.size(); ++i) {
    platform::DezH264LayerInfo info;
    ASSERT_TRUE(platform::DezH264SvcRtpPacketGetLayerInfo(idr[i].bytes.data(), idr[i].bytes.size(),
                                                          platform::DEZ_H264_PACSI_CURRENT, &info));
    if (info.dependency_id == 0) base.push_back(i);
  }
  SvcDecoderTestFeed(&r, idr, base);  // the enhancement layer alone
  EXPECT_TRUE(log.Has("not LI when nothing decoded."));
  EXPECT_FALSE(r.plugin()->decoder.first_decoded);
  // The enhancement packets are not sent again, so a first picture with both layers depends on the
  // cache having kept them while nothing could be decoded.
  for (size_t i : base) r.Feed(idr[i]);
  r.Idle();
  EXPECT_TRUE(r.plugin()->decoder.first_decoded);
  SvcDecoderTestFeed(&r, stream.Encode(1));
  EXPECT_EQ(2u, r.Frames().size());  // the IDR picture with both layers, and the next
}

TEST(SvcDecoderTest, TemporalLayersAgeOut) {
  DezTestLog log;
  // The clock is fixed before any packet is fed, so packets age by exactly what the test advances,
  // however slow the machine is.
  platform::SetFakeClockMs(500000);
  DezSvcTestStream stream("H264-SVC", 2, 4, 1, 640, 480, 3000);
  DezSvcTestReceiver r("H264-SVC");
  std::vector<DezSvcTestPayload> idr = stream.Encode(1);
  const std::vector<DezSvcTestPayload> gop = stream.Encode(4);  // t 3, 2, 3, 1
  // The IDR picture's last base-layer packet comes last: what follows waits.
  size_t last_base = 0;
  for (size_t i = 0; i < idr.size(); ++i) {
    platform::DezH264LayerInfo info;
    platform::DezH264SvcRtpPacketGetLayerInfo(idr[i].bytes.data(), idr[i].bytes.size(),
                                              platform::DEZ_H264_PACSI_CURRENT, &info);
    if (info.dependency_id == 0) last_base = i;
  }
  ASSERT_GT(last_base, 0u);
  // Without this packet the base layer of the IDR picture stays incomplete, so the four pictures
  // after it wait in the cache while the clock moves on.
  SvcDecoderTestFeed(&r, idr, {last_base});
  SvcDecoderTestFeed(&r, gop);
  platform::AdvanceFakeClockMs(70);
  r.Feed(idr[last_base]);
  // The decoder has to be idle before the fake clock is cleared, or the remaining packets could be
  // aged against the real clock.
  r.Idle();
  platform::ClearFakeClock();
  EXPECT_TRUE(log.Has("L3 packet seq " + std::to_string(gop[0].sequence)));
  EXPECT_TRUE(log.Has("too long since received (70 ms)."));
  int dropped[4] = {0, 0, 0, 0};
  for (const std::string& line : log.Lines()) {
    if (line.find("too long since received") == std::string::npos) continue;
    // "Not decoding " is 13 characters long, so at + 13 is the L and at + 14 the temporal level's
    // digit. A line with "Not decoding L3 packet" adds one to dropped[3].
    const size_t at = line.find("Not decoding ");
    dropped[line[at + 14] - '0']++;
  }
  EXPECT_EQ(0, dropped[1]);  // t 1 may wait 70 ms
  EXPECT_GT(dropped[2], 0);
  EXPECT_GT(dropped[3], 0);
}

TEST(SvcDecoderTest, OldFramesAndFastClocksAreNotDisplayed) {
  DezTestLog log;
  DezSvcTestStream stream("H264", 1, 1, 1, 320, 240);
  DezSvcTestReceiver r("H264");
  std::vector<DezSvcTestPayload> first = stream.Encode(1);
  ASSERT_GE(first.size(), 3u);  // SPS, PPS, slices
  const std::vector<DezSvcTestPayload> second = stream.Encode(1);
  // A packet 0.36 s of RTP clock newer arrives before the first frame ends.
  SvcDecoderTestFeed(&r, first, {first.size() - 1});
  // The number directly follows the packet held back, and 32400 / 90000 gives the 0.36 s.
  r.Feed(static_cast<uint16_t>(first.back().sequence + 1), first.back().timestamp + 32400,
         second[0].bytes);
  // This completes the first frame after a newer time stamp has been received, so the frame is
  // counted as hidden and not delivered.
  r.Feed(first.back());
  r.Idle();
  EXPECT_TRUE(log.Has("samples older than latest received"));
  EXPECT_EQ(1, r.With([](DezSvcTestReceiver& x) { return x.hidden; }));
  EXPECT_EQ(1u, r.Frames().size());  // the newer one
  // Frames 3000 ticks apart every 10 ms: a clock of 300 kHz.
  DezSvcTestStream fast("H264", 1, 1, 1, 320, 240);
  DezSvcTestReceiver f("H264");
  platform::SetFakeClockMs(600000);
  // 3000 ticks in 10 ms are 300 per millisecond, or 300000 a second, above the limit of 180000,
  // which is twice the 90 kHz clock. The limit must be passed for 3 frames, and eight leave room
  // for the measurement to start.
  for (int n = 0; n < 8; ++n) {
    SvcDecoderTestFeed(&f, fast.Encode(1));
    platform::AdvanceFakeClockMs(10);
  }
  platform::ClearFakeClock();
  EXPECT_TRUE(
      log.Has("measured clock rate (currently 300000) has been more than 180000 for 3 frames"));
  EXPECT_GT(f.With([](DezSvcTestReceiver& x) { return x.hidden; }), 0);
}

// |payload| (one NAL unit) as FU-A fragments of at most |size| bytes.
std::vector<std::vector<uint8_t>> SvcDecoderTestFragments(const std::vector<uint8_t>& nal,
                                                          size_t size) {
  std::vector<std::vector<uint8_t>> out;
  // Starts at 1 because the NAL header byte is not sent as data; its bits are spread over the two
  // FU bytes. A unit of at most |size| + 1 bytes would give a single fragment with both start and
  // end set, which the decoder rejects, so callers need a longer one.
  for (size_t at = 1; at < nal.size(); at += size) {
    const size_t n = std::min(size, nal.size() - at);
    // For an IDR slice with header 0x65 the first byte is 0x60 | 28 = 0x7C. The second is 0x85 on
    // the first fragment, 0x05 in the middle and 0x45 on the last.
    std::vector<uint8_t> fu{
        static_cast<uint8_t>((nal[0] & 0xE0) | 28),
        static_cast<uint8_t>((at == 1 ? 0x80 : 0) | (at + n == nal.size() ? 0x40 : 0) |
                             (nal[0] & 31))};
    fu.insert(fu.end(), nal.begin() + static_cast<long>(at),
              nal.begin() + static_cast<long>(at + n));
    out.push_back(fu);
  }
  return out;
}

TEST(SvcDecoderTest, FragmentedUnitsDecodeWithTheirEndAndHolesAskForIntra) {
  DezTestLog log;
  DezSvcTestStream stream("H264", 1, 1, 1, 320, 240, 600, 2000);
  DezSvcTestReceiver r("H264");
  const std::vector<DezSvcTestPayload> idr = stream.Encode(1);
  // SPS, PPS and the IDR slices, the first slice in three fragments.
  size_t slice = 0;
  while ((idr[slice].bytes[0] & 31) != 5) ++slice;
  const std::vector<std::vector<uint8_t>> parts = SvcDecoderTestFragments(idr[slice].bytes, 300);
  ASSERT_GE(parts.size(), 3u);
  // The test numbers packets itself, since splitting a slice yields more packets than the stream
  // numbered.
  uint16_t seq = 100;
  const uint32_t ts = idr[0].timestamp;
  for (size_t i = 0; i < slice; ++i) r.Feed(seq++, ts, idr[i].bytes);
  for (size_t i = 0; i + 1 < parts.size(); ++i) r.Feed(seq++, ts, parts[i]);
  // Reserves the end fragment's number and leaves a hole there. With the slice at index 2 and
  // three fragments, 102 and 103 are sent, 104 is held back and the next slice gets 105.
  const uint16_t end = seq++;
  for (size_t i = slice + 1; i < idr.size(); ++i) r.Feed(seq++, ts, idr[i].bytes);
  r.Idle();
  EXPECT_TRUE(r.Frames().empty());
  r.Feed(end, ts, parts.back());  // the end fragment
  r.Idle();
  EXPECT_TRUE(log.Has("Decoding fragmented LI NAL unit in RTP packets"));
  EXPECT_EQ(1u, r.Frames().size());
  // Five packets of the next frames lost: an AVC stream asks for intra.
  const int before = r.With([](DezSvcTestReceiver& x) { return x.firs; });
  // |seq| is the next unused number, so seq to seq + 4 are the five that never arrive.
  uint16_t next = static_cast<uint16_t>(seq + 5);
  for (int n = 0; n < 4; ++n) {
    for (const DezSvcTestPayload& p : stream.Encode(1)) r.Feed(next++, p.timestamp, p.bytes);
  }
  r.Idle();
  EXPECT_TRUE(log.Has("failed/missing, more than 4 from latest seq"));
  EXPECT_GT(r.With([](DezSvcTestReceiver& x) { return x.firs; }), before);
}

TEST(SvcDecoderTest, Tl0IndexChecksRowByRow) {
  DezSvcTestReceiver r("H264-SVC");
  DezSvcDecoder* d = &r.plugin()->decoder;
  // The test changes decoder fields and calls the check directly, so it holds the decoder's lock
  // throughout. Being declared after |r|, the guard lets go before the receiver releases the
  // plug-in.
  std::lock_guard<std::mutex> hold(d->lock);
  d->map.valid = true;
  d->map.layers[0] = {DezSvcLayer{0, 0, 320, 240, 0}, DezSvcLayer{1, 0, 640, 480, 0}};
  d->has_tl0_index[0] = true;
  // Base state for the table: current TL0 index 10, IDR picture id 3 and a TL0 frame at 90000. No
  // row restores it, and 11 must still count as next after a row with 11 has passed, so the check
  // must not advance the index itself.
  d->latest_tl0[0] = 10;
  d->latest_idr[0] = 3;
  d->has_tl0_frame = true;
  d->tl0_timestamp = 90000;
  struct Row {
    const char* what;
    // Compared with tl0_completed: 2 of 2 means the TL0 frame is complete and 1 of 2 that just its
    // base layer is. The latter is enough for a base-layer packet with t > 0, but not for the next
    // index.
    int target;
    int tl0_completed;
    uint8_t tl0;
    uint16_t idr;
    uint8_t t;
    uint32_t ts;
    bool pass;
    int firs;
  };
  // At 90 kHz, 5 s are 450000 ticks, so the row with 450001 lies one tick past the limit, and
  // there an incomplete previous frame no longer blocks.
  const Row rows[] = {
      {"no target layers", 0, 0, 99, 7, 0, 1, true, 0},
      {"another IDR picture id", 2, 2, 10, 4, 1, 93000, false, 0},
      {"t > 0 of a TL0 frame with its base", 2, 1, 10, 3, 1, 93000, true, 0},
      {"t > 0 of a TL0 frame without its base", 2, 0, 10, 3, 2, 93000, false, 0},
      {"t 0 of the current index, other time stamp", 2, 2, 10, 3, 0, 96000, false, 1},
      {"t 0 of the current TL0 frame", 2, 1, 10, 3, 0, 90000, true, 0},
      {"next index, previous frame complete", 2, 2, 11, 3, 0, 102000, true, 0},
      {"next index, previous frame incomplete", 2, 1, 11, 3, 0, 102000, false, 0},
      {"next index more than 5 s later", 2, 1, 11, 3, 0, 90000 + 450001, true, 0},
      {"next index on t > 0", 2, 2, 11, 3, 1, 102000, false, 0},
      {"an index two ahead", 2, 2, 12, 3, 0, 102000, false, 0},
  };
  for (const Row& row : rows) {
    d->target = row.target;
    d->tl0_completed = row.tl0_completed;
    // Cleared for each row, so that row.firs is the number of requests from that one check.
    d->fir_requests = 0;
    DezSvcCacheEntry e{};
    e.has_tl0 = true;
    e.has_layer = true;
    e.tl0_pic_idx = row.tl0;
    e.idr_pic_id = row.idr;
    e.temporal_id = row.t;
    e.timestamp = row.ts;
    EXPECT_EQ(row.pass, DezSvcDecoderCheckTl0Index(d, e)) << row.what;
    EXPECT_EQ(row.firs, d->fir_requests) << row.what;
  }
  // Intra packets, those without an index and those of another layer pass.
  DezSvcCacheEntry intra{};
  // Index 50 is far from the current 10, and |target| is still 2 from the last row, so these
  // passes come neither from a matching index nor from having no target layers.
  intra.intra = intra.has_tl0 = true;
  intra.tl0_pic_idx = 50;
  EXPECT_TRUE(DezSvcDecoderCheckTl0Index(d, intra));
  DezSvcCacheEntry upper{};
  upper.has_tl0 = true;
  upper.dependency_id = 1;
  upper.tl0_pic_idx = 50;
  EXPECT_TRUE(DezSvcDecoderCheckTl0Index(d, upper));
}

TEST(SvcDecoderTest, BadPayloadsAreDiscardedWithTheirLines) {
  DezTestLog log;
  DezSvcTestReceiver r("H264-SVC");
  const std::vector<uint8_t> pacsi = {0x7E, 0xC0, 0x80, 0x07, 0xD6, 0, 0, 1};
  const std::vector<uint8_t> slice = {0x65, 0x88, 0x80, 0x40};
  // Builds a STAP-A packet: header 0x78, whose low five bits are type 24, then each unit behind a
  // 16-bit big-endian size. The four-byte slice is preceded by 0, 4.
  auto stap = [](std::vector<std::vector<uint8_t>> units) {
    std::vector<uint8_t> p{0x78};
    for (const auto& u : units) {
      p.push_back(static_cast<uint8_t>(u.size() >> 8));
      p.push_back(static_cast<uint8_t>(u.size()));
      p.insert(p.end(), u.begin(), u.end());
    }
    return p;
  };
  struct Case {
    std::vector<uint8_t> payload;
    const char* line;
  };
  // The low five bits of the first byte are the packet type, so 0x79 gives the 25 in its line and
  // 0x7A the 26. The entry with 0, 9 announces nine bytes where two remain.
  const Case cases[] = {
      {{}, "packet has zero-length payload."},
      {{0x79, 0, 1, 0x65}, "unsupported SVC packet type STAP-B (25)"},
      {{0x7A, 0, 1, 0x65}, "unsupported SVC packet type MTAP16 (26)"},
      {{0x7D, 0x85, 0x88}, "unsupported SVC packet type FU-B (29)"},
      {stap({slice, pacsi}), "NAL 1 is unsupported SVC packet type 30"},
      {{0x78, 0, 9, 0x65, 0x88}, "did not parse."},
      {{0x7C, 0xC5, 0x88}, "had both start and end set."},
      {{0x7C, 0x98, 0x88}, "fragmentation of unsupported SVC packet type 24"},
      {stap({{0x7E, 0xC0, 0x80, 0x07, 0xD6}, slice}), "PACSI in NAL 0 did not parse."},
      {{0x74, 0xC0, 0x90, 0x27, 0x88}, "Intra packet temporal level 1 != 0"},
  };
  uint16_t seq = 10;
  for (const Case& c : cases) {
    // Clearing per case ties the expected line to its own payload and not to an earlier one.
    log.Clear();
    r.Feed(seq++, 1, c.payload);
    r.Idle();
    EXPECT_TRUE(log.Has(c.line)) << c.line;
  }
  EXPECT_GE(r.With([](DezSvcTestReceiver& x) { return x.firs; }), 1);
  // A packet without payload.
  platform::DezRtpPacket packet;
  platform::DezRtpPacketConstruct(&packet, platform::DezGetDefaultAllocator());
  DezMediaPayload empty;
  DezMediaPayloadConstruct(&empty, platform::DezGetDefaultAllocator());
  log.Clear();
  EXPECT_FALSE(DezH264SvcDecoderPlugInDecode(r.plugin(), &packet, &empty));
  EXPECT_TRUE(log.Has("Media payload missing packet payload"));
  DezMediaPayloadDestruct(&empty);
  platform::DezRtpPacketDestruct(&packet);
  // Clock rates other than 90 kHz.
  DezSvcTestReceiver other("H264-SVC", 48000);
  EXPECT_EQ(nullptr, other.plugin());
  EXPECT_TRUE(log.Has("Unsupported clock rate 48000 for H.264 decoder, should be 90000"));
}

TEST(SvcDecoderTest, DecodesOnASharedPoolAndSynchronouslyWhenItRefuses) {
  DezTestLog log;
  DezSvcTestStream stream("H264-SVC", 2, 3, 1, 320, 240);
  stream.set_real_time(true);  // every picture is shown
  DezSvcTestReceiver r("H264-SVC");
  platform::DezThreadPool pool;
  ASSERT_NE(nullptr, platform::DezThreadPoolConstruct(&pool, "svc test", 0, 2, 2,
                                                      platform::DezGetDefaultAllocator()));
  DezSvcDecoderSetSharedPoolForTesting(&r.plugin()->decoder, &pool);
  for (int n = 0; n < 12; ++n) SvcDecoderTestFeed(&r, stream.Encode(1));
  EXPECT_GE(r.Frames().size(), 11u);
  // Both pool threads held and the queue full: decodes run on the caller.
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> held{0};
  auto wait = [](void* user) {
    auto* s =
        static_cast<std::tuple<std::mutex*, std::condition_variable*, bool*, std::atomic<int>*>*>(
            user);
    // Counted before the mutex is taken, so the test can see that a pool thread has picked the job
    // up. The counter is atomic because it is read without |m|.
    ++*std::get<3>(*s);
    std::unique_lock<std::mutex> hold(*std::get<0>(*s));
    std::get<1>(*s)->wait(hold, [s] { return *std::get<2>(*s); });
  };
  std::tuple<std::mutex*, std::condition_variable*, bool*, std::atomic<int>*> latch{&m, &cv, &open,
                                                                                    &held};
  for (int k = 0; k < 2; ++k) ASSERT_TRUE(platform::DezThreadPoolAddWork(&pool, wait, &latch));
  while (held < 2) std::this_thread::yield();
  // Added after both threads are known to be held, so these two stay in the queue and fill it.
  // Queued earlier, they could have been refused while the first two still sat there.
  for (int k = 0; k < 2; ++k) ASSERT_TRUE(platform::DezThreadPoolAddWork(&pool, wait, &latch));
  // The feed waits for idle while no pool thread can run, so it returns because the decodes ran on
  // the calling thread.
  SvcDecoderTestFeed(&r, stream.Encode(1));
  EXPECT_TRUE(log.Has("to decoder thread pool -- executing synchronously."));
  {
    std::lock_guard<std::mutex> hold(m);
    // Set under the mutex, so a waiter cannot test the flag, miss the notification and then sleep
    // for good. The two queued jobs find it already true.
    open = true;
  }
  cv.notify_all();
  r.Idle();
  // The receiver is destroyed at the end of the test, after the pool is gone, so the decoder has
  // to be idle and detached from the pool first.
  DezSvcDecoderSetSharedPoolForTesting(&r.plugin()->decoder, nullptr);
  platform::DezThreadPoolDestruct(&pool);
}

}  // namespace
}  // namespace dez
