#include "morva/udp_transport/iocontextpool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace morva {
namespace {

TEST(IoContextPoolTest, ReusesAndShrinksBackToHalfFree) {
  IoContextPool pool;
  EXPECT_EQ(nullptr, pool.PopIoContext());  // before Init
  ASSERT_EQ(0, pool.Init());
  std::vector<IoContext*> taken;
  for (int i = 0; i < 8; ++i) {
    IoContext* c = pool.PopIoContext();
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(c, c->pIoContext);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(c) % 8);
    EXPECT_EQ(0, c->buffer[IoContext::kBufferSize - 1]);  // zeroed
    taken.push_back(c);
  }
  uint32_t inUse = 0;
  EXPECT_EQ(8, pool.GetSize(&inUse));
  EXPECT_EQ(8u, inUse);
  // The first four go back to the list, the rest are freed: half stay free.
  for (IoContext* c : taken) EXPECT_EQ(0, pool.PushIoContext(c));
  EXPECT_EQ(4, pool.GetSize(&inUse));
  EXPECT_EQ(0u, inUse);
  IoContext* again = pool.PopIoContext();
  EXPECT_EQ(taken[3], again);  // reused, not made
  EXPECT_EQ(4, pool.GetSize());
  // A context whose receive is still pending always goes back to the list.
  again->overlapped.status = IoOverlapped::kPending;
  EXPECT_EQ(0, pool.PushIoContext(again));
  EXPECT_EQ(4, pool.GetSize());
  // Given back twice: refused, nothing freed twice (this one was freed, as
  // three of four are free).
  IoContext* once = pool.PopIoContext();
  EXPECT_EQ(0, pool.PushIoContext(once));
  EXPECT_EQ(3, pool.GetSize());
  EXPECT_EQ(-1, pool.PushIoContext(once));
  EXPECT_EQ(3, pool.Free());
  EXPECT_EQ(nullptr, pool.PopIoContext());
  EXPECT_EQ(0, pool.GetSize());
}

}  // namespace
}  // namespace morva
