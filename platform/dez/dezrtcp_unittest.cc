/*
 * Checks the RTCP writers, the compound parser and the reception statistics against each other and
 * against a reference script. Most cases write packets into a stack buffer through a cursor, parse
 * the bytes back and compare fields; others feed hand-made bytes or too little room and look at
 * the error text and the cursor. The statistics are driven by a simulated arrival log, which the
 * script replays to give the expected report blocks. Parsed compounds own memory, so each is
 * destructed at the end of its scope, by a small wrapper or by hand where the allocator is under
 * test.
 */
#include "platform/dez/dezrtcp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "gtest/gtest.h"
#include "platform/dez/dezrtcpfeedback.h"
#include "platform/testing/missing.h"

namespace platform {
namespace {

// Ties construct and destruct to the scope, so a failing ASSERT, which returns from the test at
// once, still releases the vectors.
struct DezRtcpTestCompound {
  DezRtcpCompound compound;
  DezRtcpTestCompound() { DezRtcpCompoundConstruct(&compound, DezGetDefaultAllocator()); }
  ~DezRtcpTestCompound() { DezRtcpCompoundDestruct(&compound); }
};

TEST(DezRtcpTest, SdesChunksOfEveryPaddingReadBack) {
  // Item lengths that end a chunk at each of the four byte positions.
  const struct {
    uint32_t ssrc;
    std::string cname;
    std::string name;
  } rows[] = {
      {1, "", ""},         {2, "a", ""},  {3, "ab", "N"},
      {4, "abc", "Na"},    {5, "abcd", "Nam"},
      {6, std::string(255, 'c'), std::string(255, 'n')},
  };
  // The length fields stay zero here, since the writer measures the texts itself.
  DezRtcpSdesChunk chunks[6];
  for (size_t i = 0; i < 6; ++i) {
    // Zeroing comes first because the copies below bring no terminator: the longest text fills 255
    // of the 256 bytes and the last zero ends it.
    chunks[i] = DezRtcpSdesChunk{};
    chunks[i].ssrc = rows[i].ssrc;
    std::memcpy(chunks[i].cname, rows[i].cname.data(), rows[i].cname.size());
    std::memcpy(chunks[i].name, rows[i].name.data(), rows[i].name.size());
  }
  uint8_t buffer[1500];
  uint8_t* pos = buffer;
  ASSERT_TRUE(DezRtcpWriteSdesChunks(chunks, 6, &pos, buffer + sizeof buffer));
  EXPECT_EQ(0u, static_cast<size_t>(pos - buffer) % 4);
  // The top two bits hold version 2 and the low five the chunk count, so six chunks give 0x86.
  EXPECT_EQ(0x80 | 6, buffer[0]);
  DezRtcpTestCompound t;
  ASSERT_TRUE(DezRtcpCompoundParse(&t.compound, buffer, static_cast<size_t>(pos - buffer)))
      << t.compound.error;
  ASSERT_EQ(6u, DezVectorSize(&t.compound.sdes));
  for (size_t i = 0; i < 6; ++i) {
    const DezRtcpSdesChunk* c = DezVectorAt(&t.compound.sdes, i);
    EXPECT_EQ(rows[i].ssrc, c->ssrc) << i;
    // The parsed text is compared as a C string, so this also checks that the parser terminates
    // it, even at 255 characters.
    EXPECT_EQ(rows[i].cname, c->cname) << i;
    EXPECT_EQ(rows[i].name, c->name) << i;
  }
  // No room, no count, or too many chunks: nothing written.
  uint8_t small[16];
  // The three refused calls share this cursor, so the one comparison at the end shows that none of
  // them moved it.
  pos = small;
  EXPECT_FALSE(DezRtcpWriteSdesChunks(chunks, 6, &pos, small + sizeof small));
  EXPECT_FALSE(DezRtcpWriteSdesChunks(chunks, 0, &pos, small + sizeof small));
  // The count field has five bits, so 31 chunks is the most one packet can announce.
  DezRtcpSdesChunk many[32] = {};
  EXPECT_FALSE(DezRtcpWriteSdesChunks(many, 32, &pos, small + sizeof small));
  EXPECT_EQ(small, pos);
}

TEST(DezRtcpTest, CompoundOfEveryKindReadsBack) {
  uint8_t buffer[1500];
  uint8_t* pos = buffer;
  const uint8_t* end = buffer + sizeof buffer;
  DezRtcpReport sr{};
  sr.sender = true;
  sr.ssrc = 0x11223344;
  sr.ntp_seconds = 0xE0000001;
  sr.ntp_fraction = 0x80000000;
  sr.rtp_timestamp = 90000;
  sr.packet_count = 7;
  sr.octet_count = 7000;
  sr.block_count = 2;
  // A loss of -3, as duplicates can cause, must survive the 24-bit field with its sign; the second
  // block takes the largest positive value, 0x7FFFFF.
  sr.blocks[0] = {0xAABBCCDD, 12, -3, 0x00010005, 40, 0x12345678, 65536};
  sr.blocks[1] = {0x01020304, 255, 0x7FFFFF, 70000, 0, 0, 0};
  ASSERT_TRUE(DezRtcpWriteReport(&sr, &pos, end));
  ASSERT_TRUE(DezRtcpWriteSdes(sr.ssrc, "7", "Camera", &pos, end));
  DezRtcpPacket nacks[2];
  DezRtcpNackConstruct(&nacks[0], 1, 0xAABBCCDD);
  DezRtcpNackSetPid(&nacks[0], 105);
  DezRtcpNackConstruct(&nacks[1], 1, 0xAABBCCDD);
  DezRtcpNackSetPid(&nacks[1], 300);
  // Bits 1 and 15 are set; bit n stands for the packet n + 1 after the PID, so this entry asks for
  // 300, 302 and 316.
  DezRtcpNackSetBlp(&nacks[1], 0x8002);
  ASSERT_TRUE(DezRtcpWriteNacks(nacks, 2, &pos, end));
  ASSERT_TRUE(DezRtcpWriteFir(1, 0xAABBCCDD, 9, &pos, end));
  DezRtcpPacket albr;
  DezRtcpAlbrConstruct(&albr, 1, 512000);
  // This writer returns a byte count instead of moving the cursor. A failure would add 0 and show
  // up below as a missing feedback record.
  pos += DezRtcpFeedbackWrite(&albr, pos, static_cast<size_t>(end - pos));
  // An application packet the kit does not read, then the goodbye.
  const uint8_t app[12] = {0x80, 204, 0, 2, 0, 0, 0, 1, 'n', 'a', 'm', 'e'};
  // The length field of 2 means three words, the 12 bytes copied here; the parser has to step over
  // exactly these to find the goodbye.
  std::memcpy(pos, app, sizeof app);
  pos += sizeof app;
  ASSERT_TRUE(DezRtcpWriteBye(sr.ssrc, "Session closed", &pos, end));

  DezRtcpTestCompound t;
  ASSERT_TRUE(DezRtcpCompoundParse(&t.compound, buffer, static_cast<size_t>(pos - buffer)))
      << t.compound.error;
  ASSERT_EQ(1u, DezVectorSize(&t.compound.reports));
  const DezRtcpReport* r = DezVectorAt(&t.compound.reports, 0);
  EXPECT_TRUE(r->sender);
  EXPECT_EQ(0xE0000001u, r->ntp_seconds);
  EXPECT_EQ(7000u, r->octet_count);
  ASSERT_EQ(2, r->block_count);
  EXPECT_EQ(-3, r->blocks[0].cumulative_lost);
  EXPECT_EQ(12, r->blocks[0].fraction_lost);
  EXPECT_EQ(0x12345678u, r->blocks[0].lsr);
  EXPECT_EQ(0x7FFFFF, r->blocks[1].cumulative_lost);
  ASSERT_EQ(1u, DezVectorSize(&t.compound.sdes));
  EXPECT_STREQ("7", DezVectorAt(&t.compound.sdes, 0)->cname);
  EXPECT_STREQ("Camera", DezVectorAt(&t.compound.sdes, 0)->name);
  ASSERT_EQ(1u, DezVectorSize(&t.compound.byes));
  EXPECT_STREQ("Session closed", DezVectorAt(&t.compound.byes, 0)->reason);
  EXPECT_EQ(0x11223344u, DezVectorAt(&t.compound.byes, 0)->ssrcs[0]);
  // Two NACK entries, one FIR entry and one bandwidth record, in wire order, although the NACKs
  // shared a packet.
  ASSERT_EQ(4u, DezVectorSize(&t.compound.feedback));
  const DezRtcpPacket* fb = t.compound.feedback.begin;
  EXPECT_EQ(105, fb[0].pid);
  EXPECT_EQ(0x8002, fb[1].blp);
  EXPECT_EQ(kDezRtcpFormatFir, fb[2].format);
  // For a FIR this comes from the entry after the two header SSRCs, not from the header's media
  // SSRC.
  EXPECT_EQ(0xAABBCCDDu, fb[2].media_ssrc);
  EXPECT_EQ(9, fb[2].fir_sequence);
  EXPECT_EQ(kDezRtcpSubTypeAlbr, fb[3].sub_type);
  EXPECT_EQ(512000u, fb[3].bandwidth);
  EXPECT_EQ(1, t.compound.skipped);
}

TEST(DezRtcpTest, BadCompoundsStopWithAReasonAndKeepWhatCameBefore) {
  // A good receiver report without blocks comes first in every case.
  const std::vector<uint8_t> rr = {0x80, 201, 0, 1, 0, 0, 0, 5};
  // Each packet breaks one rule. For example, 0x81 with a length of 1 promises a report block in a
  // packet of 8 bytes, 0xA0 sets the padding bit while the last byte claims 9 bytes of padding,
  // and the short FIR has 4 bytes left where an entry takes 8.
  struct Case {
    const char* name;
    std::vector<uint8_t> packet;
    const char* error;
  } cases[] = {
      {"version 1", {0x40, 201, 0, 1, 0, 0, 0, 5}, "RTCP version is not 2"},
      {"length past", {0x80, 201, 0, 9, 0, 0, 0, 5}, "RTCP length past the datagram"},
      {"zero length report", {0x80, 201, 0, 0}, "Report shorter than its header"},
      {"count past", {0x81, 201, 0, 1, 0, 0, 0, 5}, "Report count past the packet"},
      {"sr too short", {0x80, 200, 0, 2, 0, 0, 0, 5, 0, 0, 0, 0}, "Report shorter than its header"},
      {"padding", {0xA0, 201, 0, 1, 0, 0, 0, 9}, "RTCP padding longer than the packet"},
      {"sdes no end", {0x81, 202, 0, 2, 0, 0, 0, 5, 1, 2, 'a', 'b'}, "SDES chunk without its end"},
      {"sdes item past", {0x81, 202, 0, 2, 0, 0, 0, 5, 1, 9, 'a', 'b'}, "SDES item past the packet"},
      {"bye count", {0x82, 203, 0, 1, 0, 0, 0, 5}, "BYE count past the packet"},
      {"bye reason", {0x81, 203, 0, 2, 0, 0, 0, 5, 9, 'a', 'b', 'c'}, "BYE reason past the packet"},
      {"nack no entry", {0x81, 205, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2}, "NACK without a whole entry"},
      {"fir short", {0x84, 206, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2},
       "FIR without a whole entry"},
      {"abafb short",
       {0x8F, 206, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0x56, 0x79, 0, 1},
       "Malformed bandwidth feedback"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> datagram = rr;
    datagram.insert(datagram.end(), c.packet.begin(), c.packet.end());
    // The good report after the bad packet is bait: a parser that carried on past the fault would
    // end with two reports instead of one.
    datagram.insert(datagram.end(), rr.begin(), rr.end());
    DezRtcpTestCompound t;
    EXPECT_FALSE(DezRtcpCompoundParse(&t.compound, datagram.data(), datagram.size())) << c.name;
    EXPECT_STREQ(c.error, t.compound.error) << c.name;
    EXPECT_EQ(1u, DezVectorSize(&t.compound.reports)) << c.name;
  }
  {
    std::vector<uint8_t> datagram = rr;
    // One stray byte cannot hold the four-byte header.
    datagram.push_back(0x80);
    DezRtcpTestCompound t;
    EXPECT_FALSE(DezRtcpCompoundParse(&t.compound, datagram.data(), datagram.size()));
    EXPECT_STREQ("RTCP header past the datagram", t.compound.error);
  }
  // Unknown types are skipped, also with a zero length field.
  std::vector<uint8_t> datagram = {0x80, 199, 0, 0};
  datagram.insert(datagram.end(), rr.begin(), rr.end());
  DezRtcpTestCompound t;
  EXPECT_TRUE(DezRtcpCompoundParse(&t.compound, datagram.data(), datagram.size()));
  EXPECT_EQ(1, t.compound.skipped);
  EXPECT_EQ(1u, DezVectorSize(&t.compound.reports));
}

TEST(DezRtcpTest, ParseWithoutMemoryFailsCleanly) {
  uint8_t buffer[64];
  uint8_t* pos = buffer;
  DezRtcpReport rr{};
  rr.ssrc = 5;
  ASSERT_TRUE(DezRtcpWriteReport(&rr, &pos, buffer + sizeof buffer));
  ASSERT_TRUE(DezRtcpWriteBye(5, "x", &pos, buffer + sizeof buffer));
  // The report and the goodbye go into different vectors, so memory is refused once at the first
  // request and once at the second, after something may already be held.
  for (int fail = 1; fail <= 2; ++fail) {
    DezTestAllocator test;
    DezTestAllocatorInit(&test, 0);
    DezTestAllocatorFailAt(&test, fail);
    DezRtcpCompound compound;
    // Built by hand because the wrapper uses the default allocator, which cannot be told to fail.
    DezRtcpCompoundConstruct(&compound, &test.allocator);
    EXPECT_FALSE(DezRtcpCompoundParse(&compound, buffer, static_cast<size_t>(pos - buffer)));
    EXPECT_STREQ("Out of memory", compound.error);
    // Must run before the block count is read, as the compound still owns what it got before the
    // failure.
    DezRtcpCompoundDestruct(&compound);
    EXPECT_EQ(0, test.live_blocks.load());
  }
}

TEST(DezRtcpTest, WritersRefuseWhatDoesNotFit) {
  // Room for a full packet; the small cases end after the first 16 bytes.
  uint8_t buffer[1500] = {};
  uint8_t* pos = buffer;
  DezRtcpReport sr{};
  sr.sender = true;
  // A sender report without blocks takes 28 bytes, more than the 16 offered.
  EXPECT_FALSE(DezRtcpWriteReport(&sr, &pos, buffer + 16));
  sr.block_count = 32;
  // 32 blocks would need 28 + 32 * 24 = 796 bytes, which fit, so the refusal here comes from the
  // count.
  EXPECT_FALSE(DezRtcpWriteReport(&sr, &pos, buffer + 1500));
  EXPECT_FALSE(DezRtcpWriteFir(1, 2, 3, &pos, buffer + 16));
  EXPECT_FALSE(DezRtcpWriteNacks(nullptr, 0, &pos, buffer + 16));
  // One character more than the single length byte of a goodbye reason can express.
  const std::string long_text(256, 'a');
  EXPECT_FALSE(DezRtcpWriteBye(1, long_text.c_str(), &pos, buffer + 1500));
  EXPECT_EQ(buffer, pos);
}

// A sender at 90 kHz, 30 packets a second with seeded loss, reordering,
// duplicates, a wrap of the sequence number and a restart; the blocks are
// checked against an independent computation over the same arrival log.
TEST(DezRtcpTest, ReportBlocksMatchTheReferenceOverAnArrivalLog) {
  const char* source = std::getenv("VESK_SOURCE_DIR");
  if (source == nullptr) VESK_TEST_MISSING() << "VESK_SOURCE_DIR is not set";
  // A fixed seed and the raw engine output, without a distribution, give the same log with every
  // standard library.
  std::mt19937 rng(7);
  std::string log;
  DezRtpReceptionStats stats;
  DezRtpReceptionStatsInit(&stats);
  std::vector<DezRtcpReportBlock> blocks;
  // Near the top of 16 bits, so the number wraps to 0 after 536 steps, early in the run.
  uint16_t seq = 65000;
  uint32_t ts = 123456;
  int64_t now = 5000000000;
  // Feeds the statistics and the log together, so the script sees the same arrivals in the same
  // order.
  auto receive = [&](uint16_t s, uint32_t t, int64_t at) {
    DezRtpReceptionStatsUpdate(&stats, s, t, at, 90000);
    log += "p " + std::to_string(s) + " " + std::to_string(t) + " " + std::to_string(at) +
           " 90000\n";
  };
  for (int i = 0; i < 3000; ++i) {
    // One frame at 30 per second: 33.3 ms of arrival time and 90000 / 30 = 3000 clock ticks.
    now += 33333333;
    ts += 3000;
    ++seq;
    if (i == 2000) seq = static_cast<uint16_t>(seq + 20000);  // the sender restarted
    // Up to 20 ms of random delay makes jitter yet stays below the frame interval, so packets
    // change order only where the test swaps them.
    const int64_t arrival = now + static_cast<int64_t>(rng() % 20000000);
    const uint32_t roll = rng() % 100;
    if (roll < 5) continue;  // lost
    if (roll < 7) {          // reordered behind the next one
      // This turn uses up two packets, the later one arriving 1 ms before the earlier, so number,
      // time stamp and clock advance once more.
      receive(static_cast<uint16_t>(seq + 1), ts + 3000, arrival);
      receive(seq, ts, arrival + 1000000);
      ++seq;
      ts += 3000;
      now += 33333333;
      continue;
    }
    receive(seq, ts, arrival);
    if (roll == 99) receive(seq, ts, arrival + 500000);  // duplicate
    // At most 20 blocks come out of 3000 turns, because a turn with a lost or swapped packet
    // leaves the loop body before this point.
    if (i % 150 == 149) {
      DezRtcpReportBlock block;
      DezRtpReceptionStatsFillBlock(&stats, 1, now, &block);
      blocks.push_back(block);
      // Filling a block starts a new interval, so the script needs the mark at the same place
      // among the packets.
      log += "r\n";
    }
  }
  // A writable array, since mkstemp puts the real name over the X characters.
  char path[] = "/tmp/dezrtcp_logXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* f = fdopen(fd, "w");
  fputs(log.c_str(), f);
  // Closes the descriptor too and flushes the log, which the script must find complete.
  fclose(f);
  const std::string cmd =
      std::string("/usr/bin/python3 ") + source + "/platform/dez/dezrtcp_oracle.py " + path;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(nullptr, p);
  size_t n = 0;
  long long extended, lost, fraction, jitter;
  int lost_intervals = 0;
  while (fscanf(p, "%lld %lld %lld %lld", &extended, &lost, &fraction, &jitter) == 4) {
    // Stops before the index below runs past the blocks if the script prints too many lines.
    ASSERT_LT(n, blocks.size());
    const DezRtcpReportBlock& b = blocks[n];
    EXPECT_EQ(extended, b.extended_highest) << n;
    EXPECT_EQ(lost, b.cumulative_lost) << n;
    EXPECT_EQ(fraction, b.fraction_lost) << n;
    // One clock unit of difference is allowed, as the jitter is kept in integers scaled by 16.
    EXPECT_NEAR(jitter, b.jitter, 1) << n;
    if (b.fraction_lost > 0) ++lost_intervals;
    ++n;
  }
  // Waits for the script and gives its exit status, so the log may be removed only after this.
  EXPECT_EQ(0, pclose(p));
  unlink(path);
  EXPECT_EQ(blocks.size(), n);
  // Shows that the log had real loss in many intervals, so the fractions compared were not all
  // zero.
  EXPECT_GT(lost_intervals, 10);
}

TEST(DezRtcpTest, LastSenderReportAndDelaySinceIt) {
  DezRtpReceptionStats stats;
  DezRtpReceptionStatsInit(&stats);
  DezRtcpReportBlock block;
  // With no packet and no sender report yet, the block must come out as zeros.
  DezRtpReceptionStatsFillBlock(&stats, 3, 1000, &block);
  EXPECT_EQ(0u, block.lsr);
  EXPECT_EQ(0u, block.dlsr);
  EXPECT_EQ(0u, block.extended_highest);
  DezRtpReceptionStatsSenderReport(&stats, 0x00012345, 0x6789ABCD, 2000000000);
  DezRtpReceptionStatsFillBlock(&stats, 3, 3500000000, &block);
  // The low half of the seconds, 0x2345, is joined to the high half of the fraction, 0x6789.
  EXPECT_EQ(0x23456789u, block.lsr);
  // 3.5 s less 2 s, in units of 1/65536 s: 1.5 * 65536 = 98304.
  EXPECT_EQ(98304u, block.dlsr);  // 1.5 s
}

}  // namespace
}  // namespace platform
