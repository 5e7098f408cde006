/*
 * Checks how memory streams grow, position, copy and refuse, by comparing exact byte counts and
 * contents. One helper subclass logs each size passed to DoReserve before handing it on, so a case
 * can tell growth from a write into spare room. The other points the base class at a block of the
 * caller's, to show a stream that cannot grow. Steps within a case depend on their order, since
 * later counts build on the bytes and position left by earlier ones.
 */
#include "vesk/base/memorystream.h"

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vesk_base {
namespace {

// Records every size the stream asks to reserve.
class RecordingMemoryStream : public MemoryStream {
 public:
  // Goes through the override below, so sizes asked for directly are recorded too.
  StreamResult Reserve(size_t size, int* error) { return DoReserve(size, error); }
  size_t block_length() const { return buffer_length_; }
  std::vector<size_t> reserves;

 protected:
  StreamResult DoReserve(size_t size, int* error) override {
    // Recorded before the base runs, so a refused size is in the list as well.
    reserves.push_back(size);
    return MemoryStream::DoReserve(size, error);
  }
};

// The base over a fixed block of the caller's.
class FixedMemoryStream : public MemoryStreamBase {
 public:
  // The block is borrowed and must outlive the stream.
  FixedMemoryStream(char* block, size_t length) {
    buffer_ = block;
    buffer_length_ = length;
  }
};

bool Aligned(const char* p) {
  return reinterpret_cast<uintptr_t>(p) % 16 == 0;
}

TEST(MemoryStreamTest, GrowsByTheRoundingAndDoublingRule) {
  RecordingMemoryStream stream;
  std::string big(1000, 'x');
  size_t written = 0;

  ASSERT_EQ(SR_SUCCESS, stream.Write(big.data(), 10, &written, nullptr));
  EXPECT_EQ(10u, written);
  EXPECT_EQ(std::vector<size_t>({256}), stream.reserves);

  // Only what fits is written; no growth while there is room.
  ASSERT_EQ(SR_SUCCESS, stream.Write(big.data(), 300, &written, nullptr));
  // The block holds 256 and 10 are used, which leaves 246 of the 300 asked for.
  EXPECT_EQ(246u, written);
  EXPECT_EQ(1u, stream.reserves.size());

  // Full at 256: twice the block (512) beats 256 + 10 rounded up.
  ASSERT_EQ(SR_SUCCESS, stream.Write(big.data(), 10, &written, nullptr));
  EXPECT_EQ(10u, written);
  EXPECT_EQ(512u, stream.reserves.back());

  // Fill to 512, then a long write: the rounded end (1536) beats 1024.
  ASSERT_EQ(SR_SUCCESS, stream.WriteAll(big.data(), 246, nullptr, nullptr));
  // The position is 512 here, so the write ends at 1512, which rounds up to 6 * 256 = 1536.
  ASSERT_EQ(SR_SUCCESS, stream.Write(big.data(), 1000, &written, nullptr));
  EXPECT_EQ(1000u, written);
  EXPECT_EQ(1536u, stream.reserves.back());
  EXPECT_EQ(1536u, stream.block_length());
  EXPECT_TRUE(Aligned(stream.GetBuffer()));

  size_t size = 0;
  ASSERT_TRUE(stream.GetSize(&size));
  // 10 + 246 + 10 + 246 + 1000 bytes written; the size counts data, not the 1536 of the block.
  EXPECT_EQ(1512u, size);
}

TEST(MemoryStreamTest, PositionsReadsAndOverwrites) {
  MemoryStream stream;
  ASSERT_EQ(SR_SUCCESS, stream.WriteAll("hello world", 11, nullptr, nullptr));
  char buf[16];
  size_t read = 0;
  // Writing left the position at 11, the end of the data, so nothing can be read until it is moved
  // back.
  EXPECT_EQ(SR_EOS, stream.Read(buf, sizeof(buf), &read, nullptr));

  EXPECT_FALSE(stream.SetPosition(12));  // beyond the data
  ASSERT_TRUE(stream.SetPosition(11));   // at the end is allowed
  ASSERT_TRUE(stream.SetPosition(6));
  size_t available = 0, position = 0;
  ASSERT_TRUE(stream.GetAvailable(&available));
  EXPECT_EQ(5u, available);

  // An overwrite inside the data does not extend it.
  ASSERT_EQ(SR_SUCCESS, stream.WriteAll("W", 1, nullptr, nullptr));
  ASSERT_TRUE(stream.GetPosition(&position));
  EXPECT_EQ(7u, position);
  size_t size = 0;
  ASSERT_TRUE(stream.GetSize(&size));
  EXPECT_EQ(11u, size);

  ASSERT_TRUE(stream.SetPosition(0));
  ASSERT_EQ(SR_SUCCESS, stream.Read(buf, 5, &read, nullptr));
  EXPECT_EQ("hello", std::string(buf, read));
  // Asks for 16 with 6 left: a short read still succeeds, and the end is reported by the next
  // read.
  ASSERT_EQ(SR_SUCCESS, stream.Read(buf, sizeof(buf), &read, nullptr));
  EXPECT_EQ(" World", std::string(buf, read));
  EXPECT_EQ(SR_EOS, stream.Read(buf, sizeof(buf), &read, nullptr));

  // An overwrite that runs past the end extends the data.
  ASSERT_TRUE(stream.SetPosition(9));
  // From position 9, two bytes replace "ld" and the third takes the size from 11 to 12.
  ASSERT_EQ(SR_SUCCESS, stream.WriteAll("LD!", 3, nullptr, nullptr));
  EXPECT_EQ("hello WorLD!", std::string(stream.GetBuffer(), 12));
  stream.Close();  // does nothing
  EXPECT_EQ(SS_OPEN, stream.GetState());
}

TEST(MemoryStreamTest, SetDataMakesAnExactAlignedCopyAndRewinds) {
  std::string src = "0123456789";
  MemoryStream stream(src.data(), src.size());
  src[0] = 'X';  // the stream holds its own copy
  EXPECT_TRUE(Aligned(stream.GetBuffer()));
  char buf[32];
  size_t read = 0;
  ASSERT_EQ(SR_SUCCESS, stream.Read(buf, sizeof(buf), &read, nullptr));
  EXPECT_EQ("0123456789", std::string(buf, read));

  // Appending to the exact-sized copy grows it and keeps the data.
  ASSERT_EQ(SR_SUCCESS, stream.WriteAll("ab", 2, nullptr, nullptr));
  EXPECT_EQ("0123456789ab", std::string(stream.GetBuffer(), 12));

  stream.SetData("xyz", 3);
  // Starts at 1 so that the 0 expected below must come from GetPosition.
  size_t position = 1, size = 0;
  ASSERT_TRUE(stream.GetPosition(&position));
  ASSERT_TRUE(stream.GetSize(&size));
  EXPECT_EQ(0u, position);
  EXPECT_EQ(3u, size);
  EXPECT_TRUE(Aligned(stream.GetBuffer()));
  EXPECT_EQ("xyz", std::string(stream.GetBuffer(), 3));

  stream.SetData(nullptr, 0);
  EXPECT_EQ(SR_EOS, stream.Read(buf, sizeof(buf), &read, nullptr));
}

TEST(MemoryStreamTest, ReserveSizeAvoidsLaterGrowth) {
  RecordingMemoryStream stream;
  ASSERT_TRUE(stream.ReserveSize(4096));
  EXPECT_TRUE(Aligned(stream.GetBuffer()));
  std::string data(4096, 'q');
  ASSERT_EQ(SR_SUCCESS, stream.WriteAll(data.data(), data.size(), nullptr,
                                        nullptr));
  EXPECT_EQ(std::vector<size_t>({4096}), stream.reserves);
  EXPECT_TRUE(stream.ReserveSize(10));  // already large enough
}

TEST(MemoryStreamTest, ImpossibleSizesFailWithENOMEM) {
  RecordingMemoryStream stream;
  ASSERT_EQ(SR_SUCCESS, stream.WriteAll("keep", 4, nullptr, nullptr));
  const size_t max = std::numeric_limits<size_t>::max();
  // Adding 15 to round up to 16 would wrap for the first two sizes. max - 15 is already a multiple
  // of 16 and does not wrap, so it has to fail at the allocation itself.
  for (size_t size : {max, max - 8, max - 15}) {
    int error = 0;
    EXPECT_EQ(SR_ERROR, stream.Reserve(size, &error)) << size;
    EXPECT_EQ(ENOMEM, error);
    EXPECT_FALSE(stream.ReserveSize(size));
  }
  // The stream is untouched.
  EXPECT_EQ("keep", std::string(stream.GetBuffer(), 4));
  size_t size = 0;
  ASSERT_TRUE(stream.GetSize(&size));
  EXPECT_EQ(4u, size);
}

TEST(MemoryStreamTest, BaseStreamStopsAtTheEndOfItsBlock) {
  char block[4];
  FixedMemoryStream stream(block, sizeof(block));
  size_t written = 0;
  // Four of the six bytes fit, and a partial write counts as success; SR_EOS comes once no byte
  // fits.
  ASSERT_EQ(SR_SUCCESS, stream.Write("abcdef", 6, &written, nullptr));
  EXPECT_EQ(4u, written);
  EXPECT_EQ(SR_EOS, stream.Write("g", 1, &written, nullptr));
  EXPECT_FALSE(stream.ReserveSize(5));
  EXPECT_TRUE(stream.ReserveSize(4));
  EXPECT_EQ("abcd", std::string(block, 4));
}

}  // namespace
}  // namespace vesk_base
