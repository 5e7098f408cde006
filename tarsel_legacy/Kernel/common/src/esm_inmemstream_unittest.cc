/*
 * Checks esm_InMemStream over small arrays: how the position moves on reading, stepping back and
 * seeking, how block reads are cut at the end, and how the stream behaves after a null block. Each
 * test carries one stream through its steps, so a check depends on the position left by the ones
 * before it.
 */
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"

#include <gtest/gtest.h>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

TEST(EsmInMemStreamTest, GetPutBackSeekAndEnd) {
  const uint8 block[3] = {'a', 'b', 'c'};
  esm_InMemStream in(block, 3, esm_IO_BINARY);
  EXPECT_TRUE(in.open());
  EXPECT_EQ(in._get(), 'a');
  EXPECT_EQ(in._get(), 'b');
  EXPECT_EQ(in._peek(), 'c');
  EXPECT_EQ(in._get(), 'c');
  EXPECT_FALSE(!in.eof());
  EXPECT_EQ(in._get(), 0);
  EXPECT_EQ(in._peek(), 0);
  // The 0 is ignored: the position goes from 3 to 2 and the block's own 'c' is read again.
  in._putBack(0);
  EXPECT_EQ(in._get(), 'c');
  EXPECT_EQ(in.seek(-5, 0), 0);
  in._putBack(0);
  EXPECT_EQ(in.tell(), 0);
  EXPECT_EQ(in.seek(10, 0), 10);
  EXPECT_TRUE(in.eof());
  EXPECT_EQ(in._get(), 0);
  EXPECT_EQ(in.seek(-1, 2), 2);
  EXPECT_EQ(in.seek(-1, 1), 1);
  // The position is 1 here, and the sum is clamped to 0.
  EXPECT_EQ(in.seek(INT64_MIN, 1), 0);
  EXPECT_EQ(in.seek(1, 7), 0);
}

TEST(EsmInMemStreamTest, PeekAndReadAreClipped) {
  uint8 block[10];
  for (int i = 0; i < 10; ++i) block[i] = static_cast<uint8>(i);
  esm_InMemStream in(block, 10, esm_IO_BINARY);
  in.seek(8, 0);
  uint8 buf[10] = {};
  EXPECT_EQ(in._peek(buf, 10), 2);
  EXPECT_EQ(in.tell(), 8);
  EXPECT_EQ(in._read(buf, 10), 2);
  EXPECT_EQ(buf[1], 9);
  EXPECT_EQ(in._read(buf, 10), 0);
  in.seek(20, 0);
  EXPECT_EQ(in._peek(buf, 1), 0);
}

TEST(EsmInMemStreamTest, OpenNullAndDetection) {
  const uint8 binary[] = {0, 3, 1, 0, 0, 0};
  esm_InMemStream in(binary, sizeof(binary), esm_IO_AUTO);
  EXPECT_EQ(in.ioType(), esm_IO_BINARY);
  EXPECT_EQ(
      tarselThrownText<ert_Error>([&] { in.open(nullptr, 3, esm_IO_ASCII); }),
      std::string("ert_Error bool esm_InMemStream::open( const void* blockA, "
                  "int64 sizeA, esm_IOType ioTypeA  ): blockA is NULL"));
  EXPECT_FALSE(in.open());
  EXPECT_TRUE(in.eof());
  EXPECT_EQ(in._get(), 0);
}

}  // namespace
