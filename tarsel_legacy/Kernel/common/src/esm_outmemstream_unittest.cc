/*
 * Checks the memory stream's chunk counts, joining and refusal to seek. Bytes written across chunk
 * borders are read back from the joined block to show that order and content survive.
 */
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"

#include <gtest/gtest.h>

#include <vector>

#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

TEST(EsmOutMemStreamTest, ByteWritesJoinIntoOneBlock) {
  esm_OutMemStream out(esm_IO_BINARY);
  EXPECT_TRUE(out.open());
  for (int i = 0; i < 10000; ++i) out._put(static_cast<uint8>(i * 7));
  EXPECT_EQ(out.size(), 10000);
  EXPECT_EQ(out.tell(), 10000);
  // Three chunks of 4096 give 12288 bytes for the 10000 written.
  EXPECT_EQ(out.chunksE.size(), 3);
  EXPECT_EQ(out.allocatedSize(), 12288);
  const uint8* joined = out.buffer();
  EXPECT_EQ(out.chunksE.size(), 1);
  EXPECT_EQ(out.allocatedSize(), 12288);
  EXPECT_EQ(out.size(), 10000);
  for (int i = 0; i < 10000; ++i)
    ASSERT_EQ(joined[i], static_cast<uint8>(i * 7)) << i;
  // Writing goes on in the joined chunk, then in new ones.
  std::vector<uint8> more(3000, 0x5A);
  EXPECT_EQ(out._write(more.data(), 3000), 3000);
  EXPECT_EQ(out.size(), 13000);
  // The joined block has 2288 bytes free, so 712 of the 3000 go to a new chunk.
  EXPECT_EQ(out.chunksE.size(), 2);
  joined = out.buffer();
  EXPECT_EQ(joined[9999], static_cast<uint8>(9999 * 7));
  EXPECT_EQ(joined[12999], 0x5A);
}

TEST(EsmOutMemStreamTest, BlockWriteAddsChunksAndSeekIsRefused) {
  esm_OutMemStream out(esm_IO_ASCII);
  std::vector<uint8> block(5000, 1);
  EXPECT_EQ(out._write(block.data(), 5000), 5000);
  EXPECT_EQ(out.chunksE.size(), 2);
  std::vector<uint8> big(9000, 2);
  out._write(big.data(), 9000);
  // The first 5000 bytes leave 3192 free in two chunks; the other 5808 need two more.
  EXPECT_EQ(out.chunksE.size(), 4);
  EXPECT_EQ(out.size(), 14000);
  EXPECT_EQ(
      tarselThrownText<ert_NotImplementedError>([&] { out.seek(0, 0); }),
      std::string("ert_NotImplementedError int64 esm_OutMemStream::seekp( "
                  "int64, int32 ): the function is not available for output "
                  "memory stream"));
}

}  // namespace
