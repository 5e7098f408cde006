#include "morva/system/alignedmalloc.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"

namespace morva {
namespace {

TEST(AlignedMallocTest, BlocksStartAtTheAlignmentAndAreUsable) {
  const size_t alignments[] = {1, 2, 4, 8, 16, 32, 64, 4096};
  const size_t sizes[] = {0, 1, 100, 1000};
  for (size_t alignment : alignments) {
    for (size_t size : sizes) {
      SCOPED_TRACE(testing::Message() << "size " << size << " alignment "
                                      << alignment);
      // Several at once, so neighbouring blocks would show an overlap.
      std::vector<void*> blocks;
      for (int i = 0; i < 4; ++i) {
        void* block = AlignedMalloc(size, alignment);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
        // The whole block belongs to the caller (the address sanitiser
        // checks the bounds).
        std::memset(block, 0xA5, size);
        blocks.push_back(block);
      }
      for (void* block : blocks) AlignedFree(block);
    }
  }
}

TEST(AlignedMallocTest, RefusesBadAlignmentsAndSizes) {
  const size_t bad_alignments[] = {0, 3, 24, 100, SIZE_MAX};
  for (size_t alignment : bad_alignments) {
    EXPECT_EQ(AlignedMalloc(100, alignment), nullptr) << alignment;
  }
  // A size that cannot be reserved with its extra room.
  EXPECT_EQ(AlignedMalloc(SIZE_MAX - 2, 16), nullptr);
  AlignedFree(nullptr);  // does nothing
}

}  // namespace
}  // namespace morva
