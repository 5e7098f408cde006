#include "platform/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace platform {
namespace {

TEST(SystemRandomTest, FillsWholeBuffers) {
  EXPECT_TRUE(SystemRandomAvailable());
  EXPECT_TRUE(SystemRandomFill(nullptr, 0));

  // One call of the kernel gives at most 32 MiB - 1; the rest must come
  // from further calls. A tail left unfilled would stay zero.
  const size_t kBig = (32u << 20) + 4096;
  std::vector<uint8_t> big(kBig, 0);
  ASSERT_TRUE(SystemRandomFill(big.data(), big.size()));
  EXPECT_TRUE(std::any_of(big.end() - 4096, big.end(),
                          [](uint8_t b) { return b != 0; }));

  uint8_t a[32] = {}, b[32] = {};
  ASSERT_TRUE(SystemRandomFill(a, sizeof(a)));
  ASSERT_TRUE(SystemRandomFill(b, sizeof(b)));
  EXPECT_FALSE(std::equal(a, a + 32, b));
}

TEST(SystemRandomTest, FailureHook) {
  SetRandomFailureForTesting(true);
  uint8_t buf[4];
  EXPECT_FALSE(SystemRandomAvailable());
  EXPECT_FALSE(SystemRandomFill(buf, sizeof(buf)));
  SetRandomFailureForTesting(false);
  EXPECT_TRUE(SystemRandomAvailable());
  EXPECT_TRUE(SystemRandomFill(buf, sizeof(buf)));
}

}  // namespace
}  // namespace platform
