#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "vpk/core/vp8_bool_decoder.h"
#include "vpk/core/vp8_bool_encoder.h"
#include "vpk/testing/vp8_bool_state.h"

namespace {

TEST(Vp8BoolCoderTest, RandomBitsAndLiteralsRoundTrip) {
  constexpr int kPairs = 1000000;
  std::mt19937 rng(42);
  std::vector<uint8_t> bits(kPairs), probs(kPairs);
  std::vector<int> literals;
  for (int i = 0; i < kPairs; ++i) {
    probs[i] = static_cast<uint8_t>(rng() % 256);
    // Bits drawn near their probability, with a share of unlikely ones.
    bits[i] = static_cast<uint8_t>((rng() % 256) >= probs[i]);
  }
  for (int i = 0; i < 1000; ++i) literals.push_back(static_cast<int>(rng() % (1 << 20)));

  std::vector<uint8_t> out(kPairs + 4096);
  vp8_error_info error;
  vp8_bool_encoder w;
  w.error = &error;
  vp8_bool_encoder_start(&w, out.data(), out.data() + out.size());
  for (int i = 0; i < kPairs; ++i) vp8_write_bool(&w, bits[i], probs[i]);
  for (int v : literals) vp8_write_literal(&w, v, 20);
  vp8_bool_encoder_stop(&w);
  ASSERT_EQ(error.status, VPK_STATUS_OK);

  vp8_bool_decoder d;
  ASSERT_EQ(vp8_bool_decoder_start(&d, out.data(), w.position), 0);
  int wrong = 0;
  for (int i = 0; i < kPairs; ++i) wrong += vp8_bool_read(&d, probs[i]) != bits[i];
  EXPECT_EQ(wrong, 0);
  for (int v : literals) ASSERT_EQ(vp8_bool_read_literal(20, &d), v);
  EXPECT_FALSE(vp8_bool_ran_out(&d));
}

TEST(Vp8BoolCoderTest, TreeReadFollowsTheTree) {
  static const vp8_tree_index kTree[6] = {-0, 2, -1, 4, -2, -3};
  static const uint8_t kProbs[3] = {100, 150, 200};
  std::vector<uint8_t> out(64);
  vp8_error_info error;
  vp8_bool_encoder w;
  w.error = &error;
  vp8_bool_encoder_start(&w, out.data(), out.data() + out.size());
  // Leaf 3 is 1, 1, 1; leaf 1 is 1, 0; leaf 0 is 0 (node k at kProbs[k]).
  const int kBits[6][2] = {{1, 0}, {1, 1}, {1, 2}, {1, 0}, {0, 1}, {0, 0}};
  for (const auto& b : kBits) vp8_write_bool(&w, b[0], kProbs[b[1]]);
  vp8_bool_encoder_stop(&w);
  vp8_bool_decoder d;
  vp8_bool_decoder_start(&d, out.data(), w.position);
  EXPECT_EQ(vp8_bool_read_tree(&d, kTree, kProbs), 3);
  EXPECT_EQ(vp8_bool_read_tree(&d, kTree, kProbs), 1);
  EXPECT_EQ(vp8_bool_read_tree(&d, kTree, kProbs), 0);
}

TEST(Vp8BoolCoderTest, NoDataReadsZerosAndHasRunOut) {
  vp8_bool_decoder d;
  EXPECT_EQ(vp8_bool_decoder_start(&d, nullptr, 0), 0);
  EXPECT_TRUE(vp8_bool_ran_out(&d));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(vp8_bool_read(&d, 1 + i % 255), 0);
  EXPECT_EQ(vp8_bool_read_literal(16, &d), 0);
  EXPECT_TRUE(vp8_bool_ran_out(&d));
  // Size without data is refused.
  EXPECT_EQ(vp8_bool_decoder_start(&d, nullptr, 5), 1);
}

TEST(Vp8BoolCoderTest, RunningOutPastTheEndIsReported) {
  const uint8_t data[2] = {0xa5, 0x5a};
  vp8_bool_decoder d;
  vp8_bool_decoder_start(&d, data, sizeof(data));
  int reads = 0;
  while (!vp8_bool_ran_out(&d) && reads < 1000) {
    vp8_bool_read(&d, 128);
    ++reads;
  }
  // Each read at 128 shifts one bit; the window decodes 8 bits ahead, so the
  // 9th read of 16 bits of data takes in a bit beyond them.
  EXPECT_EQ(reads, 9);
}

// The decoder against a reader that shifts in one bit at a time, on data of
// every size around the window's loads (whole loads, a short tail, none):
// the same bools, and running out reported from the read that takes a bit
// beyond the data's last 8, whichever load brought the last byte in.
TEST(Vp8BoolCoderTest, ReadsAsABitAtATimeReaderAtEverySize) {
  for (size_t size = 0; size <= 40; ++size) {
    SCOPED_TRACE(size);
    std::mt19937 rng(static_cast<unsigned>(size) * 7 + 1);
    std::vector<uint8_t> data(size);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
    vp8_bool_decoder d;
    ASSERT_EQ(vp8_bool_decoder_start(&d, data.data(), data.size()), 0);
    // The reference: a 16-bit window, two bytes ahead at the start.
    auto byte_at = [&](size_t i) -> uint32_t { return i < size ? data[i] : 0; };
    uint32_t value = (byte_at(0) << 8) | byte_at(1);
    uint32_t range = 255;
    size_t next = 2;
    int bit_count = 0;
    size_t consumed = 0;
    for (int i = 0; i < 8 * 40 + 64; ++i) {
      const int probability = 1 + static_cast<int>(rng() % 255);
      const uint32_t split = 1 + (((range - 1) * static_cast<uint32_t>(probability)) >> 8);
      int bit = 0;
      if (value >= split << 8) {
        bit = 1;
        range -= split;
        value -= split << 8;
      } else {
        range = split;
      }
      while (range < 128) {
        value <<= 1;
        range <<= 1;
        ++consumed;
        if (++bit_count == 8) {
          bit_count = 0;
          value |= byte_at(next++);
        }
      }
      ASSERT_EQ(vp8_bool_read(&d, probability), bit) << "read " << i;
      ASSERT_EQ(vp8_bool_ran_out(&d), consumed + 8 > 8 * size) << "read " << i;
    }
  }
}

// A local copy of the state reads what the decoder itself reads, bools (with
// and without a branch on their value), literals and trees alike, and hands back the same state, also once the
// data has run out.
TEST(Vp8BoolCoderTest, LocalCopyReadsAsTheDecoder) {
  static const vp8_tree_index kTree[6] = {-0, 2, -1, 4, -2, -3};
  for (size_t size : {size_t{0}, size_t{1}, size_t{5}, size_t{40}, size_t{3000}}) {
    SCOPED_TRACE(size);
    std::mt19937 rng(static_cast<unsigned>(size));
    std::vector<uint8_t> data(size);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
    vp8_bool_decoder shared, handed;
    vp8_bool_decoder_start(&shared, data.data(), data.size());
    vp8_bool_decoder_start(&handed, data.data(), data.size());
    for (int run = 0; run < 60; ++run) {
      vp8_bool_local local(handed);
      for (int i = 0; i < 20; ++i) {
        const uint8_t probs[3] = {static_cast<uint8_t>(1 + rng() % 255),
                                  static_cast<uint8_t>(1 + rng() % 255),
                                  static_cast<uint8_t>(1 + rng() % 255)};
        switch (rng() % 4) {
          case 0:
            ASSERT_EQ(local.read(probs[0]), vp8_bool_read(&shared, probs[0]));
            break;
          case 3:
            ASSERT_EQ(local.read_unpredictable(probs[0]), vp8_bool_read(&shared, probs[0]));
            break;
          case 1:
            ASSERT_EQ(local.read_literal(7), vp8_bool_read_literal(7, &shared));
            break;
          default:
            ASSERT_EQ(local.read_tree(kTree, probs), vp8_bool_read_tree(&shared, kTree, probs));
        }
        ASSERT_EQ(local.ran_out(), vp8_bool_ran_out(&shared));
      }
      local.store(&handed);
      ASSERT_EQ(vpk_testing::BoolState(handed), vpk_testing::BoolState(shared));
    }
    EXPECT_EQ(vp8_bool_ran_out(&handed), size < 3000);
  }
}

TEST(Vp8BoolCoderTest, FullBufferRaisesAndNeverWritesItsLastByte) {
  constexpr size_t kSpace = 16;
  uint8_t out[kSpace + 1];
  memset(out, 0xee, sizeof(out));
  vp8_error_info error;
  vp8_bool_encoder w;
  w.error = &error;
  int status = vp8_run_guarded(&error, [&] {
    vp8_bool_encoder_start(&w, out, out + kSpace);
    for (int i = 0; i < 1000; ++i) vp8_write_literal(&w, 0x5a, 8);
  });
  EXPECT_EQ(status, VPK_STATUS_CORRUPT_FRAME);
  EXPECT_EQ(error.status, VPK_STATUS_CORRUPT_FRAME);
  EXPECT_TRUE(error.has_detail);
  EXPECT_STREQ(error.detail, "Truncated packet or corrupt partition ");
  EXPECT_EQ(error.armed, 0);
  EXPECT_EQ(w.position, kSpace - 1);
  EXPECT_EQ(out[kSpace - 1], 0xee);
  EXPECT_EQ(out[kSpace], 0xee);
}

TEST(Vp8ErrorTest, UnarmedRaiseRecordsAndReturns) {
  vp8_error_info error;
  vp8_raise_error(&error, VPK_STATUS_BAD_BITSTREAM, "Invalid frame %s %d", "sync", 7);
  EXPECT_EQ(error.status, VPK_STATUS_BAD_BITSTREAM);
  EXPECT_STREQ(error.detail, "Invalid frame sync 7");
  vp8_raise_error(&error, VPK_STATUS_ERROR, nullptr);
  EXPECT_EQ(error.has_detail, 0);
  // Long texts are cut to 79 characters.
  std::string long_text(200, 'x');
  vp8_raise_error(&error, VPK_STATUS_ERROR, "%s", long_text.c_str());
  EXPECT_EQ(strlen(error.detail), 79u);
}

}  // namespace
