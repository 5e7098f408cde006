#include "vpk/dsp/vp8_loop_filter.h"

#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "vpk/core/vp8_common.h"

namespace {

// A 16×16 block in the middle of a 48×48 area; an edge of 8 pixels across
// it is written into every row (vertical edge) or column (horizontal edge).
class Vp8LoopFilterKernelTest : public testing::Test {
 protected:
  static constexpr int kStride = 48;
  void SetUp() override {
    memset(plane_, 0, sizeof(plane_));
    SetLimits(10, 30, 34, 0);
  }
  void SetLimits(int interior, int block, int mb, int hev) {
    memset(interior_, interior, 16);
    memset(block_, block, 16);
    memset(mb_, mb, 16);
    memset(hev_, hev, 16);
    limits_ = {mb_, block_, interior_, hev_};
  }
  uint8_t* Block() { return plane_ + 16 * kStride + 16; }
  // p3..p0 then q0..q3 across the block's left edge (column 0) on every row,
  // or across its top edge on every column.
  void WriteEdge(const int (&px)[8], bool vertical_edge, int at = 0) {
    for (int i = 0; i < 16; ++i)
      for (int k = 0; k < 8; ++k) {
        int along = i, across = at - 4 + k;
        uint8_t* p = vertical_edge ? Block() + along * kStride + across
                                   : Block() + across * kStride + along;
        *p = static_cast<uint8_t>(px[k]);
      }
  }
  void ReadEdge(int (&px)[8], bool vertical_edge, int i, int at = 0) {
    for (int k = 0; k < 8; ++k) {
      int across = at - 4 + k;
      px[k] = vertical_edge ? Block()[i * kStride + across] : Block()[across * kStride + i];
    }
  }
  uint8_t plane_[48 * kStride];
  alignas(16) uint8_t interior_[16], block_[16], mb_[16], hev_[16];
  vp8_loop_filter_limits limits_;
};

TEST_F(Vp8LoopFilterKernelTest, LevelTenEdges) {
  struct Case {
    bool mb_edge;
    int in[8];
    int out[8];
  } cases[] = {
      {true, {100, 100, 100, 100, 110, 110, 110, 110}, {100, 101, 103, 104, 106, 107, 109, 110}},
      {false, {100, 100, 100, 100, 110, 110, 110, 110}, {100, 100, 102, 104, 106, 108, 110, 110}},
      // Fails the edge test: 80 + 20 > 34.
      {true, {100, 100, 100, 100, 140, 140, 140, 140}, {100, 100, 100, 100, 140, 140, 140, 140}},
      // High edge variance: only p0 and q0 move.
      {true, {100, 100, 100, 104, 110, 106, 106, 106}, {100, 100, 100, 105, 108, 106, 106, 106}},
      {false, {100, 100, 100, 104, 110, 106, 106, 106}, {100, 100, 100, 105, 108, 106, 106, 106}},
  };
  for (const Case& c : cases) {
    for (bool vertical : {true, false}) {
      SCOPED_TRACE(testing::Message() << "mb " << c.mb_edge << " vertical " << vertical
                                      << " q0 " << c.in[4]);
      memset(plane_, 0, sizeof(plane_));
      WriteEdge(c.in, vertical, c.mb_edge ? 0 : 4);
      if (c.mb_edge) {
        (vertical ? vp8_loop_filter_mb_vertical_plain : vp8_loop_filter_mb_horizontal_plain)(
            Block(), nullptr, nullptr, kStride, 0, &limits_);
      } else {
        (vertical ? vp8_loop_filter_block_vertical_plain
                  : vp8_loop_filter_block_horizontal_plain)(Block(), nullptr, nullptr, kStride,
                                                            0, &limits_);
      }
      for (int i : {0, 7, 15}) {
        int got[8];
        ReadEdge(got, vertical, i, c.mb_edge ? 0 : 4);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(got[k], c.out[k]) << "position " << i << " pixel " << k;
      }
    }
  }
}

TEST_F(Vp8LoopFilterKernelTest, InnerEdgesInOrderAndChroma) {
  // A staircase of steps of 4 every 4 columns: each inner edge sees the
  // pixels the previous one changed.
  uint8_t u[16 * 8], v[16 * 8];
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) Block()[r * kStride + c] = static_cast<uint8_t>(100 + (c / 4) * 4);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 16; ++c) {
      u[r * 16 + c] = static_cast<uint8_t>(c < 4 ? 50 : 56);
      v[r * 16 + c] = static_cast<uint8_t>(c < 4 ? 60 : 52);
    }
  vp8_loop_filter_block_vertical_plain(Block(), u, v, kStride, 16, &limits_);
  // Edge at 4 (a = 12, F1 = 2, F2 = 1, t = 1): 100 101 | 102 103 ...
  EXPECT_EQ(Block()[3], 101);
  EXPECT_EQ(Block()[4], 102);
  EXPECT_EQ(Block()[2], 101);
  // Chroma edge at column 4 of U and V, the eighth column untouched.
  EXPECT_EQ(u[3], 52);
  EXPECT_EQ(u[4], 54);
  EXPECT_EQ(v[3], 57);
  EXPECT_EQ(u[8], 56);
}

}  // namespace
