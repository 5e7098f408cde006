// Alpha planes: the header checks, raw planes, the three filters, the LZ77
// copies and their faults, and round trips of the test writer.
#include "webpdec/alpha.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "webpdec/testing/alpha_writer.h"

namespace webpdec {
namespace {

using Bytes = std::vector<uint8_t>;

int Decode(const Bytes& payload, int w, int h, Bytes* out) {
  out->assign(static_cast<size_t>(w) * h + 1, 0xee);
  return DecodeAlphaPlane(payload.data(), static_cast<uint32_t>(payload.size()), w, h, w,
                          out->data());
}

TEST(WebpAlphaTest, HeaderAndRawPlanes) {
  Bytes out;
  EXPECT_EQ(Decode({0, 0}, 1, 1, &out), 0);
  Bytes raw = {0, 0, 1, 2, 3, 4, 5, 6};
  ASSERT_EQ(Decode(raw, 3, 2, &out), 1);
  EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 5, 6, 0xee}));
  raw.push_back(9);  // extra bytes are ignored
  EXPECT_EQ(Decode(raw, 3, 2, &out), 1);
  EXPECT_EQ(Decode(Bytes(raw.begin(), raw.end() - 2), 3, 2, &out), 0);  // one byte short
  for (uint8_t first : {0x02, 0x40, 0x80, 0x0f}) {
    Bytes bad = raw;
    bad[0] = first;
    EXPECT_EQ(Decode(bad, 3, 2, &out), 0) << int(first);
  }
  Bytes bad = raw;
  bad[1] = 1;
  EXPECT_EQ(Decode(bad, 3, 2, &out), 0);
}

TEST(WebpAlphaTest, Filters) {
  // Horizontal over stored ones: row y, column x is y + 1 + x.
  Bytes payload = {0x10, 0};
  payload.resize(2 + 5 * 4, 1);
  Bytes out;
  ASSERT_EQ(Decode(payload, 5, 4, &out), 1);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(out[y * 5 + x], y + 1 + x) << x << "," << y;
  }
  // Gradient: left 200, above 200, above-left 10 predicts 255.
  const Bytes stored = {10, 190, 190, 0};  // 10, 200 / 200, then 0 + 255
  Bytes plane(4);
  GradientUnfilter(stored.data(), 2, 2, 1, 2, plane.data());
  EXPECT_EQ(plane, (Bytes{10, 200, 200, 255}));
  EXPECT_EQ(kUnfilters[0], nullptr);
  // Vertical: every row below adds the row above.
  const Bytes ones(6, 1);
  plane.resize(6);
  VerticalUnfilter(ones.data(), 3, 2, 1, 3, plane.data());
  EXPECT_EQ(Bytes(plane.begin(), plane.begin() + 6), (Bytes{1, 2, 3, 2, 3, 4}));
}

struct Token {
  int literal;             // >= 0: a literal
  uint32_t distance, length;
};

// A method 1 payload of |tokens| for a plane |width| wide, not checked.
Bytes Compressed(int width, const std::vector<Token>& tokens) {
  Bytes bytes(4096);
  vp8_error_info error{};
  vp8_bool_encoder w;
  w.error = &error;
  vp8_bool_encoder_start(&w, bytes.data(), bytes.data() + bytes.size());
  const uint32_t uw = static_cast<uint32_t>(width);
  std::unique_ptr<SymbolTreeCoder, testing::CoderRelease> literals(SymbolTreeCoderNew(255)),
      distances(SymbolTreeCoderNew(3 * uw)), lengths(SymbolTreeCoderNew(2 * uw - 2));
  for (const Token& t : tokens) {
    if (t.literal >= 0) {
      testing::SymbolTreeEncode(distances.get(), &w, 0);
      testing::SymbolTreeEncode(literals.get(), &w, static_cast<uint32_t>(t.literal));
    } else {
      testing::SymbolTreeEncode(distances.get(), &w, t.distance);
      testing::SymbolTreeEncode(lengths.get(), &w, t.length - 2);
    }
  }
  vp8_bool_encoder_stop(&w);
  Bytes out = {0x01, 0};
  out.insert(out.end(), bytes.begin(), bytes.begin() + w.position);
  return out;
}

TEST(WebpAlphaTest, Copies) {
  Bytes out;
  // Width 4, height 2: 7, 9, then distance 1 length 5, then 3.
  ASSERT_EQ(Decode(Compressed(4, {{7, 0, 0}, {9, 0, 0}, {-1, 1, 5}, {3, 0, 0}}), 4, 2, &out), 1);
  EXPECT_EQ(out, (Bytes{7, 9, 9, 9, 9, 9, 9, 3, 0xee}));
  // Distance 3 at position 2.
  EXPECT_EQ(Decode(Compressed(4, {{7, 0, 0}, {9, 0, 0}, {-1, 3, 2}}), 4, 2, &out), 0);
  // A copy past the end of the plane.
  EXPECT_EQ(Decode(Compressed(4, {{7, 0, 0}, {-1, 1, 8}}), 4, 2, &out), 0);
  // The stream ends before the plane does: the trailing zero bits decode to
  // more symbols until the reader's end flag stops it.
  Bytes cut = Compressed(4, {{7, 0, 0}, {9, 0, 0}});
  EXPECT_EQ(Decode(cut, 64, 64, &out), 0);
}

TEST(WebpAlphaTest, WriterRoundTrips) {
  std::mt19937 rng(21);
  for (auto [w, h] : {std::pair{1, 1}, {17, 33}, {5, 3}, {64, 8}}) {
    Bytes plane(static_cast<size_t>(w) * h);
    int v = 128;
    for (auto& p : plane) {
      if (rng() % 5 == 0) v = static_cast<int>(rng() % 256);
      p = static_cast<uint8_t>(v);
    }
    for (int method : {0, 1}) {
      for (int filter = 0; filter < 4; ++filter) {
        const Bytes payload = testing::AlphaPayload(plane, w, h, method, filter);
        Bytes out;
        ASSERT_EQ(Decode(payload, w, h, &out), 1) << w << "x" << h << " " << method << filter;
        out.pop_back();
        EXPECT_EQ(out, plane) << w << "x" << h << " method " << method << " filter " << filter;
      }
    }
  }
}

}  // namespace
}  // namespace webpdec
