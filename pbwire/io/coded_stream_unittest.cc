/*
 * Drives the coded streams over small arrays cut into blocks of chosen size, so that the same
 * bytes pass through the in-buffer decoders and the paths that cross blocks. Limits are placed
 * inside a block as well as on a block edge, because the reader detects the two differently. The
 * log tests capture stderr around the reads and count the messages.
 */
#include "pbwire/io/coded_stream.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pbwire/io/zero_copy_stream_impl_lite.h"

namespace pbwire {
namespace {

int CountOf(const std::string& haystack, const std::string& needle) {
  int count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

TEST(CodedOutputStreamTest, VarintSize32) {
  struct Case {
    uint32_t value;
    int size;
  } cases[] = {{0, 1},           {127, 1},         {128, 2},         {(1u << 14) - 1, 2},
               {1u << 14, 3},    {(1u << 28) - 1, 4}, {1u << 28, 5}, {0xFFFFFFFFu, 5}};
  // The values sit on either side of size steps, and each computed size is checked against the
  // bytes really written.
  for (const Case& c : cases) {
    EXPECT_EQ(c.size, CodedOutputStream::VarintSize32(c.value)) << c.value;
    uint8_t buffer[5];
    EXPECT_EQ(c.size, CodedOutputStream::WriteVarint32ToArray(c.value, buffer) - buffer);
  }
}

TEST(CodedOutputStreamTest, WritesAcrossBlocksAndDropsWhatDoesNotFit) {
  uint8_t buffer[7] = {0};
  ArrayOutputStream sink(buffer, 7, 3);
  {
    // The inner scope destroys the writer, which gives unused bytes back to the sink, before
    // ByteCount is read.
    CodedOutputStream out(&sink);
    out.WriteVarint32(300);                // AC 02, through the scratch area
    // One free byte is left in the first block: a goes there and bcd fills the second exactly.
    out.WriteRaw("abcd", 4);               // crosses a block
    EXPECT_FALSE(out.HadError());
    // The last block has a single byte, which takes FF; the next Refresh fails and the other nine
    // bytes are dropped.
    out.WriteVarint64(0xFFFFFFFFFFFFFFFFull);  // 10 bytes, one fits
    EXPECT_TRUE(out.HadError());
  }
  const uint8_t expected[] = {0xAC, 0x02, 'a', 'b', 'c', 'd', 0xFF};
  EXPECT_EQ(0, memcmp(expected, buffer, 7));
  EXPECT_EQ(7, sink.ByteCount());
}

TEST(ArrayOutputStreamTest, BlocksAndBackUp) {
  uint8_t buffer[10];
  ArrayOutputStream stream(buffer, 10, 4);
  void* data;
  int size;
  ASSERT_TRUE(stream.Next(&data, &size));
  EXPECT_EQ(4, size);
  ASSERT_TRUE(stream.Next(&data, &size));
  EXPECT_EQ(4, size);
  ASSERT_TRUE(stream.Next(&data, &size));
  EXPECT_EQ(2, size);
  EXPECT_EQ(buffer + 8, data);
  EXPECT_FALSE(stream.Next(&data, &size));
}

TEST(ArrayOutputStreamDeathTest, BackUpMisuseIsFatal) {
  uint8_t buffer[10];
  ArrayOutputStream stream(buffer, 10, 4);
  void* data;
  int size;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(stream.Next(&data, &size));
  // Returns the whole third block, so the count falls from 10 to 8; a second BackUp without a Next
  // in between is fatal.
  stream.BackUp(2);
  EXPECT_EQ(8, stream.ByteCount());
  EXPECT_DEATH(stream.BackUp(1),
               "libpbwire FATAL pbwire/io/zero_copy_stream_impl_lite.cc:[0-9]+\\] CHECK "
               "failed: \\(last_returned_size_\\) > \\(0\\): BackUp\\(\\) can only be "
               "called after a successful Next\\(\\).");
  // Death tests run in a child process, so the stream is unchanged here and hands out the last 2
  // bytes again; 3 is therefore too many.
  ASSERT_TRUE(stream.Next(&data, &size));
  EXPECT_DEATH(stream.BackUp(3), "CHECK failed: \\(count\\) <= \\(last_returned_size_\\): ");
  EXPECT_DEATH(stream.BackUp(-1), "CHECK failed: \\(count\\) >= \\(0\\): ");
}

TEST(CodedInputStreamTest, LongVarint32KeepsTheLow32Bits) {
  // -1 as ten bytes reads back as 2^32 - 1.
  std::vector<uint8_t> minus_one(9, 0xFF);
  minus_one.push_back(0x01);
  for (int block : {-1, 1, 3}) {  // array decoder and slow path
    // Each input is length - 1 bytes of FF and a final 01. The first five bytes already fill all
    // 32 bits, and the position check shows that the rest is consumed too.
    for (int length = 6; length <= 10; ++length) {
      std::vector<uint8_t> bytes(minus_one.begin(), minus_one.begin() + length - 1);
      bytes.push_back(0x01);
      ArrayInputStream source(bytes.data(), length, block);
      CodedInputStream in(&source);
      uint32_t value = 0;
      ASSERT_TRUE(in.ReadVarint32(&value)) << length << " bytes, blocks of " << block;
      EXPECT_EQ(0xFFFFFFFFu, value);
      EXPECT_EQ(length, in.CurrentPosition());
    }
  }
}

TEST(CodedInputStreamTest, MalformedVarintsFail) {
  const std::vector<std::vector<uint8_t>> inputs = {
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},  // 11 bytes
      {0xFF, 0xFF},  // cut off
      {0x80},
  };
  // The 11-byte input fails at its tenth byte. The other two end on a continuation bit in fewer
  // than ten bytes, so even in one block they take the slow path and fail when no more input
  // comes.
  for (const auto& bytes : inputs) {
    for (int block : {-1, 1}) {
      ArrayInputStream source(bytes.data(), static_cast<int>(bytes.size()), block);
      CodedInputStream in(&source);
      uint32_t v32;
      EXPECT_FALSE(in.ReadVarint32(&v32));
      ArrayInputStream source64(bytes.data(), static_cast<int>(bytes.size()), block);
      CodedInputStream in64(&source64);
      uint64_t v64;
      EXPECT_FALSE(in64.ReadVarint64(&v64));
    }
  }
}

TEST(CodedInputStreamTest, ReadTagAtLimitsAndEnd) {
  const uint8_t bytes[] = {0x08, 0x01, 0x10, 0x02};
  CodedInputStream in(bytes, 4);
  int limit = in.PushLimit(2);
  EXPECT_EQ(0x08u, in.ReadTag());
  uint32_t value;
  ASSERT_TRUE(in.ReadVarint32(&value));
  EXPECT_EQ(0u, in.ReadTag());  // exactly at the pushed limit
  EXPECT_TRUE(in.ConsumedEntireMessage());
  EXPECT_TRUE(in.ExpectAtEnd());
  in.PopLimit(limit);
  EXPECT_FALSE(in.ConsumedEntireMessage());
  EXPECT_EQ(0x10u, in.ReadTag());
  ASSERT_TRUE(in.ReadVarint32(&value));
  // An array has no further block, and position 4 is below the default total limit, so this end is
  // legitimate.
  EXPECT_EQ(0u, in.ReadTag());  // end of input
  EXPECT_TRUE(in.ConsumedEntireMessage());
}

TEST(CodedInputStreamTest, TotalBytesLimitLogsTheErrorOnce) {
  std::vector<uint8_t> bytes(8, 0x08);
  ArrayInputStream source(bytes.data(), 8, 2);
  CodedInputStream in(&source);
  in.SetTotalBytesLimit(4, -1);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(0x08u, in.ReadTag());
  // The limit falls on a block edge with nothing hidden, so the first Refresh loads the third
  // block and hides both its bytes; the second finds them hidden, logs the error and fails.
  EXPECT_EQ(0u, in.ReadTag());
  EXPECT_FALSE(in.ConsumedEntireMessage());
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(1, CountOf(log, "libpbwire ERROR pbwire/io/coded_stream.cc:")) << log;
  EXPECT_NE(std::string::npos,
            log.find("A protocol message was rejected because it was too big (more than 4 "
                     "bytes).  To increase the limit (or to disable these warnings), see "
                     "CodedInputStream::SetTotalBytesLimit() in orvane/pbwire/io/coded_stream."));

  // With the current limit on the total bytes limit the end is legitimate
  // and nothing is logged.
  ArrayInputStream source2(bytes.data(), 8, 2);
  CodedInputStream in2(&source2);
  in2.SetTotalBytesLimit(4, -1);
  // Position 4 is now a pushed limit as well, so Refresh stops before loading another block.
  in2.PushLimit(4);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(0x08u, in2.ReadTag());
  EXPECT_EQ(0u, in2.ReadTag());
  EXPECT_TRUE(in2.ConsumedEntireMessage());
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

TEST(CodedInputStreamTest, WarningThresholdLogsOnce) {
  std::vector<uint8_t> bytes(12, 0x08);
  ArrayInputStream source(bytes.data(), 12, 2);
  CodedInputStream in(&source);
  in.SetTotalBytesLimit(100, 4);
  testing::internal::CaptureStderr();
  // The total reaches 4 with the second block, so loading the third logs the warning and turns the
  // threshold off; later blocks are silent.
  for (int i = 0; i < 12; ++i) ASSERT_EQ(0x08u, in.ReadTag());
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(1, CountOf(log, "libpbwire WARNING pbwire/io/coded_stream.cc:")) << log;
  EXPECT_NE(std::string::npos,
            log.find("Reading dangerously large protocol message.  If the message turns out "
                     "to be larger than 100 bytes, parsing will be halted for security "
                     "reasons."));
}

TEST(CodedInputStreamTest, PushLimitNeverWidensTheOuterLimit) {
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
  CodedInputStream in(bytes, 6);
  int outer = in.PushLimit(3);
  // -1 sets no limit of its own, and the 100 below is too wide; both are cut back to the outer
  // limit at 3.
  int inner = in.PushLimit(-1);
  EXPECT_EQ(3, in.BytesUntilLimit());
  in.PopLimit(inner);
  inner = in.PushLimit(100);
  EXPECT_EQ(3, in.BytesUntilLimit());
  uint8_t out[4];
  EXPECT_FALSE(in.ReadRaw(out, 4));
  in.PopLimit(inner);
  in.PopLimit(outer);
}

TEST(CodedInputStreamTest, SkipPastALimitStopsAtIt) {
  std::vector<uint8_t> bytes(10, 0x08);
  for (int block : {-1, 3}) {
    ArrayInputStream source(bytes.data(), 10, block);
    CodedInputStream in(&source);
    in.PushLimit(5);
    EXPECT_TRUE(in.Skip(2));
    // In one block, the limit cuts the buffer and its 3 visible bytes are used up. With blocks of
    // 3, the buffer gives 1 byte and the source skips 2 more. Both end at 5.
    EXPECT_FALSE(in.Skip(4)) << block;
    EXPECT_EQ(5, in.CurrentPosition()) << block;
    EXPECT_FALSE(in.Skip(-1));
  }
  CodedInputStream array(bytes.data(), 10);
  EXPECT_FALSE(array.Skip(11));
}

TEST(CodedInputStreamTest, ReadStringOfAHugeLengthOnAShortInput) {
  const uint8_t bytes[] = {'a', 'b', 'c'};
  for (int block : {-1, 1}) {
    ArrayInputStream source(bytes, 3, block);
    CodedInputStream in(&source);
    std::string s;
    EXPECT_FALSE(in.ReadString(&s, 0x7FFFFFFF));
    EXPECT_LE(s.capacity(), 64u);  // nothing of that size reserved
    EXPECT_EQ("abc", s);
  }
  CodedInputStream in(bytes, 3);
  std::string s = "xyz";
  // Rejected before the string is touched; the next read shrinks it from three characters to two.
  EXPECT_FALSE(in.ReadString(&s, -1));
  EXPECT_TRUE(in.ReadString(&s, 2));
  EXPECT_EQ("ab", s);
}

TEST(CodedInputStreamTest, LittleEndianAcrossBlocks) {
  const uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12, 1, 0, 0, 0, 0, 0, 0, 0x80};
  ArrayInputStream source(bytes, 12, 3);
  // Blocks of 3 make each four-byte read cross an edge: the reads start at 0, 4 and 8 with 3, 2
  // and 1 bytes left in the block.
  CodedInputStream in(&source);
  uint32_t v32;
  uint64_t v64;
  ASSERT_TRUE(in.ReadLittleEndian32(&v32));
  EXPECT_EQ(0x12345678u, v32);
  ASSERT_TRUE(in.ReadLittleEndian64(&v64));
  EXPECT_EQ(0x8000000000000001ull, v64);
  EXPECT_FALSE(in.ReadLittleEndian32(&v32));
}

}  // namespace
}  // namespace pbwire
