/*
 * Tests the ring buffer through its public functions and, where the lap flag or the exact position
 * matters, by reading the struct. The fixture owns one buffer of 16-bit elements, made by each
 * test in the size it needs and freed in TearDown. Rising ramps serve as data, so that lost,
 * repeated or reordered elements show up as a wrong value. The cases centre on the end of the
 * storage: wrapping, contiguous reads, rewinding and a read position left at the capacity.
 */
#include "morva/audio_processing/utility/ring_buffer.h"

#include <cstdint>
#include <numeric>
#include <vector>

#include "gtest/gtest.h"

namespace {

class RingBufferTest : public testing::Test {
 protected:
  void Make(size_t count) {
    ASSERT_EQ(0, Morva_CreateBuffer(&buffer_, count, sizeof(int16_t)));
    ASSERT_EQ(0, Morva_InitBuffer(buffer_));
  }
  void TearDown() override {
    // Still null when a test did not get as far as creating its buffer.
    if (buffer_ != nullptr) {
      EXPECT_EQ(0, Morva_FreeBuffer(buffer_));
    }
  }
  // Writes the values first, first + 1, ...
  size_t WriteRamp(int16_t first, size_t count) {
    std::vector<int16_t> values(count);
    std::iota(values.begin(), values.end(), first);
    return Morva_WriteBuffer(buffer_, values.data(), count);
  }

  RingBuffer* buffer_ = nullptr;
};

TEST(RingBufferArgs, NullAndBadArguments) {
  // A non-null start value, so that the check below proves that a refused creation sets the handle
  // to null.
  RingBuffer* buffer = reinterpret_cast<RingBuffer*>(1);
  EXPECT_EQ(-1, Morva_CreateBuffer(nullptr, 8, 2));
  EXPECT_EQ(-1, Morva_CreateBuffer(&buffer, 0, 2));
  EXPECT_EQ(nullptr, buffer);
  EXPECT_EQ(-1, Morva_InitBuffer(nullptr));
  EXPECT_EQ(-1, Morva_FreeBuffer(nullptr));
  EXPECT_EQ(0u, Morva_available_read(nullptr));
  EXPECT_EQ(0u, Morva_available_write(nullptr));
  int16_t data[4] = {};
  void* ptr = nullptr;
  EXPECT_EQ(0u, Morva_WriteBuffer(nullptr, data, 4));
  EXPECT_EQ(0u, Morva_ReadBuffer(nullptr, &ptr, data, 4));
  EXPECT_EQ(0, Morva_MoveReadPosition(nullptr, 1));

  ASSERT_EQ(0, Morva_CreateBuffer(&buffer, 8, 2));
  ASSERT_EQ(0, Morva_InitBuffer(buffer));
  EXPECT_EQ(0u, Morva_WriteBuffer(buffer, nullptr, 4));
  EXPECT_EQ(4u, Morva_WriteBuffer(buffer, data, 4));
  EXPECT_EQ(0u, Morva_ReadBuffer(buffer, nullptr, data, 4));
  EXPECT_EQ(0u, Morva_ReadBuffer(buffer, &ptr, nullptr, 4));
  // The two refused reads must not consume anything: all four elements are still there.
  EXPECT_EQ(4u, Morva_available_read(buffer));
  EXPECT_EQ(0, Morva_FreeBuffer(buffer));
}

TEST_F(RingBufferTest, PartialWriteAndReadKeepOrderAcrossTheEnd) {
  Make(8);
  EXPECT_EQ(6u, WriteRamp(1, 6));
  EXPECT_EQ(2u, WriteRamp(7, 5));  // only two places left
  EXPECT_EQ(0u, Morva_available_write(buffer_));
  EXPECT_EQ(0u, WriteRamp(100, 1));  // never overwrites unread data

  int16_t out[8] = {};
  void* ptr = nullptr;
  EXPECT_EQ(5u, Morva_ReadBuffer(buffer_, &ptr, out, 5));
  // The writer stands at 8, the end, and the reader at 5, so the five values go to places 0 to 4
  // and both positions meet at 5 with the buffer full.
  EXPECT_EQ(5u, WriteRamp(9, 5));  // the end is full: all from the start
  EXPECT_EQ(DIFF_WRAP, buffer_->rw_wrap);
  EXPECT_EQ(8u, Morva_available_read(buffer_));
  EXPECT_EQ(8u, Morva_ReadBuffer(buffer_, &ptr, out, 20));  // never more
  EXPECT_EQ(static_cast<void*>(out), ptr);  // ran past the end: copied
  // Three elements come from places 5 to 7 and five from the start, giving 6 to 13 in order.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(6 + i, out[i]) << i;
  EXPECT_EQ(0u, Morva_ReadBuffer(buffer_, &ptr, out, 1));
}

TEST_F(RingBufferTest, ContiguousReadHandsOutAPointerIntoTheStorage) {
  Make(256);
  ASSERT_EQ(200u, WriteRamp(0, 200));
  int16_t out[256] = {};
  void* ptr = nullptr;
  EXPECT_EQ(128u, Morva_ReadBuffer(buffer_, &ptr, out, 128));
  EXPECT_EQ(static_cast<void*>(buffer_->data), ptr);
  // The value 5 lies in the storage at this index, while out still holds its initial zero.
  EXPECT_EQ(0, out[5]);  // not copied
  // 56 elements fill the storage to its end and the other 72 go to the start.
  ASSERT_EQ(128u, WriteRamp(200, 128));  // wraps
  // 128 elements up to the end are still contiguous; one more is not.
  EXPECT_EQ(129u, Morva_ReadBuffer(buffer_, &ptr, out, 129));
  EXPECT_EQ(static_cast<void*>(out), ptr);
  for (int i = 0; i < 129; ++i) ASSERT_EQ(128 + i, out[i]) << i;
}

TEST_F(RingBufferTest, MovingBackOverNeverWrittenStorageReadsZeros) {
  Make(16);
  ASSERT_EQ(4u, WriteRamp(1, 4));
  // Back by 20 is limited to the 12 writable places; the position wraps to
  // the never-written end of the storage.
  EXPECT_EQ(-12, Morva_MoveReadPosition(buffer_, -20));
  EXPECT_EQ(DIFF_WRAP, buffer_->rw_wrap);
  EXPECT_EQ(16u, Morva_available_read(buffer_));
  int16_t out[16] = {};
  void* ptr = nullptr;
  // The read starts at place 4 and runs over the end: 12 cleared places, then the ramp 1 to 4 from
  // the start of the storage.
  ASSERT_EQ(16u, Morva_ReadBuffer(buffer_, &ptr, out, 16));
  const int16_t* read = static_cast<const int16_t*>(ptr);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(0, read[i]) << i;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(1 + i, read[12 + i]) << i;
  // Forward is limited to the readable count.
  EXPECT_EQ(0, Morva_MoveReadPosition(buffer_, 3));
  ASSERT_EQ(2u, WriteRamp(5, 2));
  // Two elements are readable, so a move by 3 stops after 2.
  EXPECT_EQ(2, Morva_MoveReadPosition(buffer_, 3));
}

TEST_F(RingBufferTest, ReadPositionAtTheEndWithDiffWrapReadsFromTheStart) {
  Make(8);
  ASSERT_EQ(8u, WriteRamp(1, 8));
  int16_t out[8] = {};
  void* ptr = nullptr;
  ASSERT_EQ(8u, Morva_ReadBuffer(buffer_, &ptr, out, 8));
  // A position equal to the capacity is not reduced.
  EXPECT_EQ(8u, buffer_->read_pos);
  ASSERT_EQ(3u, WriteRamp(9, 3));
  EXPECT_EQ(DIFF_WRAP, buffer_->rw_wrap);
  EXPECT_EQ(3u, Morva_available_read(buffer_));
  // The read starts at place 0 instead of 8. The position goes from 8 to 11, past the capacity,
  // and is stored as 3, which brings both positions back to the same lap.
  ASSERT_EQ(3u, Morva_ReadBuffer(buffer_, &ptr, out, 3));
  const int16_t* read = static_cast<const int16_t*>(ptr);
  EXPECT_EQ(9, read[0]);
  EXPECT_EQ(11, read[2]);
  EXPECT_EQ(SAME_WRAP, buffer_->rw_wrap);
  EXPECT_EQ(3u, buffer_->read_pos);
  EXPECT_EQ(0u, Morva_available_read(buffer_));
  EXPECT_EQ(8u, Morva_available_write(buffer_));
}

}  // namespace
