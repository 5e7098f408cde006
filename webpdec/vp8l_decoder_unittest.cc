// The lossless decoder: the bit window's limits, prefix trees, the distance
// map and prefix values, predictors and cross colour at the extremes, round
// trips through the test encoder with every option into each packed
// colourspace, crop and scale, and hand-made streams for the format's edge
// cases and its errors.
#include "webpdec/vp8l_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "webpdec/container.h"
#include "webpdec/decode.h"
#include "webpdec/output_buffer.h"
#include "webpdec/testing/lossless_writer.h"
#include "webpdec/testing/riff_writer.h"

namespace webpdec {
namespace {

using testing::Bytes;
using testing::LosslessBitWriter;
using testing::LosslessOptions;
using testing::LosslessWriter;

struct Decoded {
  WebPStatus status;
  int width, height;
  std::vector<uint8_t> pixels;
};

constexpr uint8_t kUntouched = 0xa5;

Decoded Decode(const Bytes& file, int cs, const WebPDecodeOptions* options = nullptr) {
  Decoded d{};
  WebPDecodeSetup setup{};
  setup.output.colourspace = cs;
  if (options != nullptr) setup.options = *options;
  int32_t w = 0, h = 0;
  WebPChunkLayout layout{};
  layout.data = file.data();
  layout.size = file.size();
  int bpp = cs < kWebPNumColourspaces ? kWebPBytesPerPixel[cs] : 4;
  if (ParseChunkLayout(&layout) == kWebPOk &&
      VP8LFrameInfo(file.data() + layout.offset, file.size() - layout.offset, &w, &h)) {
    if (options != nullptr && options->use_cropping)
      w = options->crop_width, h = options->crop_height;
    if (options != nullptr && options->use_scaling)
      w = options->scaled_width, h = options->scaled_height;
  }
  d.width = w;
  d.height = h;
  if (w > 0 && h > 0) {
    d.pixels.assign(static_cast<size_t>(w) * h * bpp, kUntouched);
    setup.output.external_memory = 1;
    setup.output.planes.rgba.pixels = d.pixels.data();
    setup.output.planes.rgba.stride = w * bpp;
    setup.output.planes.rgba.size = static_cast<int32_t>(d.pixels.size());
  }
  d.status = WebPDecode(file.data(), file.size(), &setup);
  return d;
}

std::vector<uint8_t> Packed(const std::vector<uint32_t>& argb, int cs) {
  std::vector<uint8_t> out(argb.size() * kWebPBytesPerPixel[cs]);
  ConvertArgbRows(argb.data(), static_cast<int>(argb.size()), cs, out.data());
  return out;
}

uint32_t Rand(uint32_t* s) {
  *s = *s * 1664525u + 1013904223u;
  return *s >> 8;
}

enum class Kind { kGradient, kNoise, kColours, kTransparent };

std::vector<uint32_t> Image(Kind kind, int w, int h, int colours = 0) {
  std::vector<uint32_t> img(static_cast<size_t>(w) * h);
  uint32_t seed = static_cast<uint32_t>(w * 7919 + h + colours);
  std::vector<uint32_t> palette;
  for (int i = 0; i < colours; ++i) palette.push_back(Rand(&seed) | (Rand(&seed) << 24));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t& p = img[static_cast<size_t>(y) * w + x];
      switch (kind) {
        case Kind::kGradient:
          p = 0xff000000u | static_cast<uint32_t>((x * 4) & 0xff) << 16 |
              static_cast<uint32_t>((y * 3) & 0xff) << 8 | static_cast<uint32_t>((x + y) & 0xff);
          break;
        case Kind::kNoise:
          p = Rand(&seed) ^ (Rand(&seed) << 16);
          break;
        case Kind::kColours:
          p = palette[((x / 3) + (y / 2) * 5 + (Rand(&seed) % 4 == 0 ? 1 : 0)) % colours];
          break;
        case Kind::kTransparent:
          p = (x + y) % 7 < 3 ? 0x00000000u : 0x80000000u | static_cast<uint32_t>(x * 9 + y) << 4;
          break;
      }
    }
  }
  return img;
}

// ---- Bit window ----

TEST(LosslessBitWindowTest, ReadsLowBitsFirstAndRefillsAcrossTheWindow) {
  Bytes data(40);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  VP8LBitWindow br;
  VP8LInitBitWindow(&br, data.data(), data.size());
  // Fields of every width, checked against a plain bit-by-bit reading.
  size_t bit = 0;
  for (int n = 1; bit + n <= 300; n = n % 24 + 1) {
    uint32_t want = 0;
    for (int i = 0; i < n; ++i, ++bit) want |= ((data[bit / 8] >> (bit % 8)) & 1u) << i;
    ASSERT_EQ(VP8LReadBits(&br, n), want) << "bit " << bit;
  }
  EXPECT_EQ(br.error, 0);
  EXPECT_EQ(VP8LReadBits(&br, 25), 0u);
  EXPECT_EQ(br.error, 1);
}

TEST(LosslessBitWindowTest, EndOfStreamAtTheLastBitsOfTheWindow) {
  const Bytes data(8, 0xff);
  VP8LBitWindow br;
  VP8LInitBitWindow(&br, data.data(), data.size());
  VP8LReadBits(&br, 24);
  VP8LReadBits(&br, 24);
  EXPECT_EQ(VP8LReadBits(&br, 15), 0x7fffu);  // 63 bits: all there
  EXPECT_EQ(br.eos, 0);
  EXPECT_EQ(VP8LReadBits(&br, 1), 1u);  // the 64th: end of stream, the value still given
  EXPECT_EQ(br.eos, 1);
  EXPECT_EQ(br.error, 0);
  EXPECT_EQ(VP8LReadBits(&br, 1), 0u);
  EXPECT_EQ(br.error, 1);

  VP8LInitBitWindow(&br, data.data(), data.size());
  VP8LReadBits(&br, 24);
  VP8LReadBits(&br, 24);
  EXPECT_EQ(VP8LReadBits(&br, 17), 0u);  // past 64 bits: nothing consumed
  EXPECT_EQ(br.eos, 1);
  EXPECT_EQ(br.bit_pos, 48);
  EXPECT_EQ(br.error, 1);  // a missing field, not a zero one

  // A stream shorter than the window ends with its own last bit.
  VP8LInitBitWindow(&br, data.data(), 3);
  EXPECT_EQ(VP8LReadBits(&br, 20), 0xfffffu);
  EXPECT_EQ(br.eos, 0);
  EXPECT_EQ(VP8LReadBits(&br, 5), 0u);
  EXPECT_EQ(br.eos, 1);
  EXPECT_EQ(br.error, 1);

  VP8LInitBitWindow(&br, data.data(), data.size());
  for (int i = 0; i < 64; ++i) EXPECT_EQ(VP8LReadBit(&br), 1u);
  EXPECT_EQ(br.eos, 1);
  EXPECT_EQ(br.error, 0);
  VP8LReadBit(&br);
  EXPECT_EQ(br.error, 1);
}

// ---- Prefix trees ----

TEST(LosslessPrefixTreeTest, CompleteCodesOnlyAndNodesFollowTheUsedSymbols) {
  struct Case {
    const char* name;
    std::vector<int32_t> lengths;
    bool ok;
  };
  const Case cases[] = {
      {"complete", {2, 1, 3, 3}, true},    {"single symbol of any length", {0, 0, 7, 0}, true},
      {"incomplete", {2, 2, 2, 0}, false}, {"over-subscribed", {1, 1, 1, 0}, false},
      {"empty", {0, 0, 0}, false},         {"longer than 15", {1, 16, 16}, false},
  };
  for (const Case& c : cases) {
    VP8LPrefixTree tree;
    EXPECT_EQ(VP8LBuildPrefixTree(c.lengths.data(), static_cast<int>(c.lengths.size()), &tree),
              c.ok ? 1 : 0)
        << c.name;
    if (c.ok) VP8LFreePrefixTree(&tree);
  }
  // Thousands of symbols in the alphabet, two used: three nodes.
  std::vector<int32_t> sparse(33048, 0);
  sparse[5] = sparse[33000] = 1;
  VP8LPrefixTree tree;
  ASSERT_EQ(VP8LBuildPrefixTree(sparse.data(), static_cast<int>(sparse.size()), &tree), 1);
  EXPECT_EQ(tree.max, 3);
  // Canonical: the shorter code first, equal lengths in symbol order; codes
  // read most significant bit first.
  const std::vector<int32_t> lengths = {2, 1, 3, 3};
  VP8LPrefixTree t2;
  ASSERT_EQ(VP8LBuildPrefixTree(lengths.data(), 4, &t2), 1);
  LosslessBitWriter w;
  w.PutCode(0b111, 3);
  w.PutCode(0b0, 1);
  w.PutCode(0b10, 2);
  w.PutCode(0b110, 3);
  VP8LBitWindow br;
  VP8LInitBitWindow(&br, w.bytes().data(), w.bytes().size());
  for (int want : {3, 1, 0, 2}) EXPECT_EQ(VP8LReadSymbol(&t2, &br), want);
  // The sparse tree reads one bit; a single-symbol code reads none.
  EXPECT_EQ(VP8LReadSymbol(&tree, &br), 5);
  EXPECT_EQ(br.bit_pos, 10);
  const std::vector<int32_t> one = {0, 0, 3};
  VP8LPrefixTree t3;
  ASSERT_EQ(VP8LBuildPrefixTree(one.data(), 3, &t3), 1);
  EXPECT_EQ(VP8LReadSymbol(&t3, &br), 2);
  EXPECT_EQ(br.bit_pos, 10);
  VP8LFreePrefixTree(&t3);
  VP8LFreePrefixTree(&tree);
  VP8LFreePrefixTree(&t2);
}

// ---- Distances and prefix values ----

TEST(LosslessDistanceTest, MapCoversTheNearRegionInOrder) {
  std::set<std::pair<int, int>> seen;
  int last = 0;
  for (int i = 0; i < 120; ++i) {
    const int yi = kVP8LDistanceMap[i] >> 4, xi = 8 - (kVP8LDistanceMap[i] & 15);
    EXPECT_TRUE((yi == 0 && xi >= 1 && xi <= 8) || (yi >= 1 && yi <= 7 && xi >= -7 && xi <= 8));
    seen.insert({xi, yi});
    EXPECT_GE(xi * xi + yi * yi, last);
    last = xi * xi + yi * yi;
    EXPECT_EQ(VP8LPlaneDistance(100, i + 1), yi * 100 + xi);
  }
  EXPECT_EQ(seen.size(), 120u);
  EXPECT_EQ(VP8LPlaneDistance(100, 121), 1);
  EXPECT_EQ(VP8LPlaneDistance(100, 5000), 4880);
  // Offsets to the right in narrow images.
  EXPECT_EQ(VP8LPlaneDistance(1, 4), 0);    // (-1, 1)
  EXPECT_EQ(VP8LPlaneDistance(2, 18), -1);  // (-3, 1)
}

TEST(LosslessDistanceTest, PrefixValuesBelowFourAndWithExtraBits) {
  for (uint32_t v = 1; v < 5000; v += (v < 40 ? 1 : 37)) {
    int symbol, bits;
    uint32_t extra;
    testing::LosslessPutPrefixValue(v, &symbol, &bits, &extra);
    if (v <= 4) {
      EXPECT_EQ(symbol, static_cast<int>(v) - 1);
    }
    EXPECT_EQ(bits, symbol < 4 ? 0 : (symbol - 2) >> 1);
    LosslessBitWriter w;
    w.Put(extra, bits);
    w.Put(0, 32);
    VP8LBitWindow br;
    VP8LInitBitWindow(&br, w.bytes().data(), w.bytes().size());
    EXPECT_EQ(VP8LPrefixValue(static_cast<uint32_t>(symbol), &br), v);
  }
}

// ---- Pixel arithmetic ----

TEST(LosslessPredictorTest, PredictorsAtChannelExtremes) {
  const uint32_t l = 0xff00ff01, t = 0x00ff00fe, tr = 0x80808080, tl = 0x01fe02fd;
  auto avg = [](uint32_t a, uint32_t b) {
    uint32_t o = 0;
    for (int s = 0; s < 32; s += 8) o |= (((a >> s & 0xff) + (b >> s & 0xff)) / 2) << s;
    return o;
  };
  EXPECT_EQ(VP8LPredict(0, l, t, tr, tl), 0xff000000u);
  EXPECT_EQ(VP8LPredict(1, l, t, tr, tl), l);
  EXPECT_EQ(VP8LPredict(2, l, t, tr, tl), t);
  EXPECT_EQ(VP8LPredict(3, l, t, tr, tl), tr);
  EXPECT_EQ(VP8LPredict(4, l, t, tr, tl), tl);
  EXPECT_EQ(VP8LPredict(5, l, t, tr, tl), avg(avg(l, tr), t));
  EXPECT_EQ(VP8LPredict(6, l, t, tr, tl), avg(l, tl));
  EXPECT_EQ(VP8LPredict(7, l, t, tr, tl), avg(l, t));
  EXPECT_EQ(VP8LPredict(8, l, t, tr, tl), avg(tl, t));
  EXPECT_EQ(VP8LPredict(9, l, t, tr, tl), avg(t, tr));
  EXPECT_EQ(VP8LPredict(10, l, t, tr, tl), avg(avg(l, tl), avg(t, tr)));
  EXPECT_EQ(VP8LPredict(14, l, t, tr, tl), 0xff000000u);
  EXPECT_EQ(VP8LPredict(15, l, t, tr, tl), 0xff000000u);
  // Select: |L-TL| summed is 254+254+253+252 against |T-TL| 1+1+2+1: L.
  EXPECT_EQ(VP8LPredict(11, l, t, tr, tl), l);
  EXPECT_EQ(VP8LPredict(11, t, l, tr, tl), l);  // swapped: T side nearer... the top wins
  EXPECT_EQ(VP8LPredict(11, 5, 5, 0, 5), 5u);
  // Clamp L + T - TL at both ends.
  EXPECT_EQ(VP8LPredict(12, 0xff00ff00, 0xff00ff00, 0x00ff00ff, 0), 0xff00ff00u);
  EXPECT_EQ(VP8LPredict(12, 0x10101010, 0x20202020, 0x00000000, 0x08080808), 0x28282828u);
  // a + (a - TL) / 2 with a = avg(L, T): (10 - 13) / 2 = -1 (toward zero, not -2).
  EXPECT_EQ(VP8LPredict(13, 0x0a0a0a0a, 0x0a0a0a0a, 0, 0x0d0d0d0d), 0x09090909u);
  EXPECT_EQ(VP8LPredict(13, 0xffffffff, 0xffffffff, 0, 0x00000000), 0xffffffffu);
  EXPECT_EQ(VP8LPredict(13, 0x00000000, 0x00000000, 0, 0xffffffff), 0x00000000u);
}

TEST(LosslessPredictorTest, CrossColourWithNegativeMultipliers) {
  // green -128, green-to-red -128, green-to-blue 127, red-to-blue -1.
  const uint32_t tile = 0x00ff7f80u;
  const uint32_t p = 0x12348010u;
  const int g = static_cast<int8_t>((p >> 8) & 0xff), r0 = (p >> 16) & 0xff;
  ASSERT_EQ(g, -128);
  const int red = r0 + ((-128 * g) >> 5);
  const int nr = static_cast<int8_t>(red & 0xff);
  const int blue = static_cast<int>(p & 0xff) + ((127 * g) >> 5) + ((-1 * nr) >> 5);
  const uint32_t want = (p & 0xff00ff00u) | static_cast<uint32_t>(red & 0xff) << 16 |
                        static_cast<uint32_t>(blue & 0xff);
  EXPECT_EQ(VP8LInverseCrossColour(tile, p), want);
  EXPECT_EQ(VP8LInverseCrossColour(0, p), p);
}

// ---- Round trips ----

struct RoundTripCase {
  std::string name;
  Kind kind;
  int w, h, colours;
  LosslessOptions options;
};

LosslessOptions Opts(std::vector<int> transforms, int cache, int meta, bool refs = true) {
  LosslessOptions o;
  o.transforms = std::move(transforms);
  o.cache_bits = cache;
  o.meta_bits = meta;
  o.refs = refs;
  return o;
}

TEST(LosslessRoundTripTest, EveryOptionIntoEveryPackedColourspace) {
  const std::vector<int> all = {kVP8LSubtractGreen, kVP8LPredictor, kVP8LCrossColour};
  const std::vector<int> palette = {kVP8LColourIndexing, kVP8LPredictor};
  std::vector<RoundTripCase> cases = {
      {"gradient plain", Kind::kGradient, 37, 29, 0, Opts({}, -1, -1)},
      {"gradient all transforms", Kind::kGradient, 67, 40, 0, Opts(all, 4, 2)},
      {"noise cache and meta", Kind::kNoise, 33, 35, 0, Opts(all, 10, 3)},
      {"noise no refs", Kind::kNoise, 17, 19, 0, Opts({kVP8LPredictor}, -1, -1, false)},
      {"one colour", Kind::kColours, 23, 9, 1, Opts(palette, -1, -1)},
      {"two colours", Kind::kColours, 19, 21, 2, Opts(palette, 2, 1)},
      {"four colours", Kind::kColours, 21, 18, 4, Opts(palette, -1, 0)},
      {"sixteen colours", Kind::kColours, 45, 20, 16, Opts(palette, 0, -1)},
      {"256 colours", Kind::kColours, 40, 40, 256, Opts({kVP8LColourIndexing}, 8, 2)},
      {"transparent", Kind::kTransparent, 30, 30, 0, Opts(all, 6, -1)},
      {"1x1", Kind::kNoise, 1, 1, 0, Opts(all, 3, 0)},
      {"16384x1", Kind::kGradient, 16384, 1, 0, Opts(all, 5, 4)},
      {"1x16384", Kind::kNoise, 1, 16384, 0, Opts({kVP8LPredictor, kVP8LSubtractGreen}, 5, -1)},
      {"repeated kinds", Kind::kGradient, 20, 20, 0,
       Opts({kVP8LPredictor, kVP8LSubtractGreen, kVP8LPredictor, kVP8LCrossColour}, -1, -1)},
      // Two predictors over three batches share the row above each batch,
      // also at the packed width after a palette.
      {"two predictors", Kind::kNoise, 23, 40, 0,
       Opts({kVP8LPredictor, kVP8LCrossColour, kVP8LPredictor}, 3, -1)},
      {"two packed predictors", Kind::kColours, 29, 35, 3,
       Opts({kVP8LColourIndexing, kVP8LPredictor, kVP8LPredictor}, -1, 1)},
  };
  for (int w = 1; w <= 67; w += 11) {
    cases.push_back({"width " + std::to_string(w), Kind::kColours, w, 18, 5, Opts(palette, 3, 1)});
    cases.push_back({"noise width " + std::to_string(w), Kind::kNoise, w, 5, 0, Opts(all, -1, -1)});
  }
  for (const RoundTripCase& c : cases) {
    const std::vector<uint32_t> img = Image(c.kind, c.w, c.h, c.colours);
    const Bytes file = LosslessWriter(c.options).EncodeFile(img, c.w, c.h);
    for (int cs = 0; cs <= kWebPARGB; ++cs) {
      const Decoded d = Decode(file, cs);
      ASSERT_EQ(d.status, kWebPOk) << c.name << " cs " << cs;
      ASSERT_TRUE(d.pixels == Packed(img, cs)) << c.name << " cs " << cs;
    }
  }
}

TEST(LosslessRoundTripTest, TinyPicturesArePaddedAsTheReaderNeeds) {
  // Payloads of 8 to 10 bytes, short of the 20 bytes the container walk
  // looks at after the RIFF header; codes ending on the payload's last bit,
  // which the bit window takes as the end of the stream before a pixel of
  // zero bits.
  const struct {
    const char* name;
    std::vector<uint32_t> argb;
    LosslessOptions options;
  } kCases[] = {
      {"1x1 black", {0}, Opts({}, -1, -1)},
      {"1x1 grey", {0x01010101u}, Opts({}, -1, -1)},
      {"2x1", {0x05050505u, 0x05050505u}, Opts({}, -1, -1, false)},
      {"1x1 codes to the last bit", {0x7a02154bu}, Opts({}, -1, 0)},
  };
  for (const auto& c : kCases) {
    const int w = static_cast<int>(c.argb.size());
    const Bytes file = LosslessWriter(c.options).EncodeFile(c.argb, w, 1);
    const Decoded d = Decode(file, kWebPRGBA);
    EXPECT_EQ(d.status, kWebPOk) << c.name;
    EXPECT_TRUE(d.pixels == Packed(c.argb, kWebPRGBA)) << c.name;
  }
}

TEST(LosslessRoundTripTest, CropWithoutRoundingAndScale) {
  const int w = 41, h = 37;
  const std::vector<uint32_t> img = Image(Kind::kNoise, w, h);
  const Bytes file =
      LosslessWriter(Opts({kVP8LSubtractGreen, kVP8LPredictor}, 4, 2)).EncodeFile(img, w, h);
  WebPDecodeOptions o{};
  o.use_cropping = 1;
  o.crop_left = 3;
  o.crop_top = 17;  // a batch boundary inside the window
  o.crop_width = 35;
  o.crop_height = 19;
  const Decoded d = Decode(file, kWebPRGBA, &o);
  ASSERT_EQ(d.status, kWebPOk);
  std::vector<uint32_t> window;
  for (int y = 0; y < o.crop_height; ++y) {
    for (int x = 0; x < o.crop_width; ++x) {
      window.push_back(img[static_cast<size_t>(y + o.crop_top) * w + x + o.crop_left]);
    }
  }
  EXPECT_TRUE(d.pixels == Packed(window, kWebPRGBA));
  // Odd left edge that only fits unrounded: refused.
  o.crop_left = 7;
  EXPECT_EQ(Decode(file, kWebPRGBA, &o).status, kWebPInvalidParameter);

  // Scaling to the same size is the identity; a flat image stays flat.
  WebPDecodeOptions s{};
  s.use_scaling = 1;
  s.scaled_width = w;
  s.scaled_height = h;
  const Decoded same = Decode(file, kWebPBGRA, &s);
  ASSERT_EQ(same.status, kWebPOk);
  EXPECT_TRUE(same.pixels == Packed(img, kWebPBGRA));
  const std::vector<uint32_t> flat(static_cast<size_t>(w) * h, 0x80406020u);
  const Bytes flat_file = LosslessWriter(Opts({}, -1, -1)).EncodeFile(flat, w, h);
  s.scaled_width = 13;
  s.scaled_height = 60;
  const Decoded scaled = Decode(flat_file, kWebPARGB, &s);
  ASSERT_EQ(scaled.status, kWebPOk);
  EXPECT_TRUE(scaled.pixels == Packed(std::vector<uint32_t>(13 * 60, 0x80406020u), kWebPARGB));
  s.scaled_width = 0;
  EXPECT_EQ(Decode(flat_file, kWebPARGB, &s).status, kWebPInvalidParameter);
}

TEST(LosslessRoundTripTest, EveryCutOfAPayloadGivesAClearStatus) {
  const int w = 21, h = 19;
  const std::vector<uint32_t> img = Image(Kind::kColours, w, h, 40);
  const Bytes payload =
      LosslessWriter(
          Opts({kVP8LColourIndexing, kVP8LSubtractGreen, kVP8LPredictor, kVP8LCrossColour}, 3, 2))
          .Encode(img, w, h);
  // A cut right after a complete pixel decodes the rows before it; every
  // other cut is an error. Rows are either right or untouched.
  const std::vector<uint8_t> want = Packed(img, kWebPRGBA);
  const size_t row_bytes = static_cast<size_t>(w) * 4;
  for (size_t n = 1; n < payload.size(); ++n) {
    const Bytes cut(payload.begin(), payload.begin() + static_cast<ptrdiff_t>(n));
    const Decoded d = Decode(testing::Riff({testing::Chunk("VP8L", cut)}), kWebPRGBA);
    ASSERT_TRUE(d.status == kWebPOk || d.status == kWebPBitstreamError ||
                d.status == kWebPSuspended)
        << n << " " << d.status;
    if (d.status != kWebPOk) continue;
    bool untouched = false;
    for (int y = 0; y < h; ++y) {
      const uint8_t* got = &d.pixels[y * row_bytes];
      const bool blank =
          std::all_of(got, got + row_bytes, [](uint8_t v) { return v == kUntouched; });
      if (untouched || blank) {
        untouched = true;
        ASSERT_TRUE(blank) << "cut " << n << " row " << y;
      } else {
        ASSERT_EQ(memcmp(got, &want[y * row_bytes], row_bytes), 0) << "cut " << n << " row " << y;
      }
    }
  }
}

// ---- Hand-made streams ----

// A header for w x h, then |body| written by the caller.
LosslessBitWriter Header(int w, int h, int signature = 100) {
  LosslessBitWriter b;
  b.Put(static_cast<uint32_t>(signature), 8);
  b.Put(static_cast<uint32_t>(w - 1), 14);
  b.Put(static_cast<uint32_t>(h - 1), 14);
  return b;
}

// A simple code of one symbol (s = 7 holds any), or symbol 0.
void OneSymbol(LosslessBitWriter* b, uint32_t symbol) {
  b->Put(1, 1);
  if (symbol == 0) {
    b->Put(0, 3);
    return;
  }
  b->Put(7, 3);
  b->Put(0, 1);
  b->Put(symbol, 16);
}

void TwoSymbols(LosslessBitWriter* b, uint32_t first, uint32_t second) {
  b->Put(1, 1);
  b->Put(7, 3);
  b->Put(1, 1);
  b->Put(first, 16);
  b->Put(second, 16);
}

// No transforms, no meta, no cache: trees of one symbol each give every
// pixel |argb|.
void FlatCodes(LosslessBitWriter* b, uint32_t argb, bool cache = false, int cache_bits = 0) {
  b->Put(0, 1);  // no transform
  b->Put(0, 1);  // no meta image
  b->Put(cache ? 1 : 0, 1);
  if (cache) b->Put(static_cast<uint32_t>(cache_bits), 4);
  OneSymbol(b, (argb >> 8) & 0xff);
  OneSymbol(b, (argb >> 16) & 0xff);
  OneSymbol(b, argb & 0xff);
  OneSymbol(b, argb >> 24);
  OneSymbol(b, 0);
}

Bytes File(const LosslessBitWriter& b) {
  return testing::Riff({testing::Chunk("VP8L", b.bytes())});
}

TEST(LosslessStreamTest, SignatureAndZeroBitCodes) {
  for (int sig : {100, 101}) {
    LosslessBitWriter b = Header(3, 2, sig);
    FlatCodes(&b, 0x11223344u);
    b.Put(0, 8);
    const Decoded d = Decode(File(b), kWebPARGB);
    ASSERT_EQ(d.status, kWebPOk) << sig;
    EXPECT_TRUE(d.pixels == Packed(std::vector<uint32_t>(6, 0x11223344u), kWebPARGB));
  }
  LosslessBitWriter bad = Header(3, 2, 99);
  FlatCodes(&bad, 0);
  EXPECT_EQ(Decode(File(bad), kWebPARGB).status, kWebPBitstreamError);
}

TEST(LosslessStreamTest, PredictorsShareTheRowAboveABatch) {
  // 1 x 33, two predictor transforms, every residual zero. Undone second
  // first, each predictor's first row of a batch adds the scratch row,
  // which holds the last row of the batch as the predictor undone just
  // before left it: in batch 0 the second predictor gives opaque black
  // everywhere and the first one alpha 0xfe - y (0xef on row 15). Batch 1:
  // the second predictor adds row 15 (0xef) and keeps it; the first adds
  // the second's row 31 (0xef again), so row 16 is 0xde and each further
  // row 0xef less, 0xdf on row 31. The last batch leaves the scratch row
  // alone: row 32 is 0xdf + 0xdf. Rows each predictor kept for itself would
  // give 0xfe - y throughout.
  LosslessBitWriter b = Header(1, 33);
  for (int i = 0; i < 2; ++i) {
    b.Put(1, 1);
    b.Put(kVP8LPredictor, 2);
    b.Put(15, 4);  // one tile
    b.Put(0, 1);   // its sub-image: no meta image, no cache,
    b.Put(0, 1);
    for (int t = 0; t < 5; ++t) OneSymbol(&b, 0);  // mode 0
  }
  FlatCodes(&b, 0);
  b.Put(0, 8);
  const Decoded d = Decode(File(b), kWebPARGB);
  ASSERT_EQ(d.status, kWebPOk);
  const struct {
    int row;
    uint8_t alpha;
  } kRows[] = {{0, 0xfe}, {15, 0xef}, {16, 0xde}, {17, 0xcd}, {31, 0xdf}, {32, 0xbe}};
  for (const auto& r : kRows) {
    EXPECT_EQ(d.pixels[static_cast<size_t>(r.row) * 4], r.alpha) << r.row;
    EXPECT_EQ(d.pixels[static_cast<size_t>(r.row) * 4 + 1], 0) << r.row;
  }
}

TEST(LosslessStreamTest, OneColourPalettePacksEightPixelsAndExpandsWithAZero) {
  const int w = 17, h = 2;
  LosslessBitWriter b = Header(w, h);
  b.Put(1, 1);
  b.Put(kVP8LColourIndexing, 2);
  b.Put(0, 8);  // one colour
  // Palette sub-image: one pixel.
  b.Put(0, 1);
  b.Put(0, 1);
  OneSymbol(&b, 0x22);
  OneSymbol(&b, 0x11);
  OneSymbol(&b, 0x33);
  OneSymbol(&b, 0xff);
  OneSymbol(&b, 0);
  b.Put(0, 1);  // no more transforms
  // Main codes over ceil(17 / 8) = 3 packed pixels per row: indices in green,
  // index 1 (the zero entry) at pixels 8 and 16 through a two-symbol green code.
  b.Put(0, 1);
  b.Put(0, 1);
  TwoSymbols(&b, 0x00, 0xff);
  OneSymbol(&b, 0);
  OneSymbol(&b, 0);
  OneSymbol(&b, 0);
  OneSymbol(&b, 0);
  for (int row = 0; row < h; ++row) {
    b.PutBit(0);                 // pixels 0..7: index 0
    b.PutBit(row == 0 ? 1 : 0);  // pixels 8..15: index 1 in row 0
    b.PutBit(1);                 // pixel 16: index 1
  }
  b.Put(0, 8);
  const Decoded d = Decode(File(b), kWebPARGB);
  ASSERT_EQ(d.status, kWebPOk);
  std::vector<uint32_t> want(w * h, 0xff112233u);
  for (int x = 8; x < 16; ++x) want[x] = 0;
  want[16] = want[w + 16] = 0;
  EXPECT_TRUE(d.pixels == Packed(want, kWebPARGB));
}

TEST(LosslessStreamTest, PaletteEntriesAreRunningByteSums) {
  LosslessBitWriter b = Header(3, 1);
  b.Put(1, 1);
  b.Put(kVP8LColourIndexing, 2);
  b.Put(2, 8);  // three colours, two bits each
  b.Put(0, 1);
  b.Put(0, 1);
  // Palette pixels: 0x01020304 then twice a delta of 0xff0101ff.
  TwoSymbols(&b, 0x03, 0x01);
  TwoSymbols(&b, 0x02, 0x01);
  TwoSymbols(&b, 0x04, 0xff);
  TwoSymbols(&b, 0x01, 0xff);
  OneSymbol(&b, 0);
  b.PutBit(0), b.PutBit(0), b.PutBit(0), b.PutBit(0);
  for (int i = 0; i < 2; ++i) b.PutBit(1), b.PutBit(1), b.PutBit(1), b.PutBit(1);
  b.Put(0, 1);
  b.Put(0, 1);
  b.Put(0, 1);
  OneSymbol(&b, 0x24);  // indices 0, 1, 2 packed: 00 | 01 << 2 | 10 << 4
  OneSymbol(&b, 0);
  OneSymbol(&b, 0);
  OneSymbol(&b, 0);
  OneSymbol(&b, 0);
  b.Put(0, 8);
  const Decoded d = Decode(File(b), kWebPARGB);
  ASSERT_EQ(d.status, kWebPOk);
  EXPECT_TRUE(d.pixels == Packed({0x01020304u, 0x00030403u, 0xff040502u}, kWebPARGB));
}

TEST(LosslessStreamTest, CacheWithZeroBitsAndReferenceAtRowEnd) {
  // Symbol 280 is in the alphabet with a flag and 0 bits, but an error read.
  LosslessBitWriter b = Header(2, 2);
  b.Put(0, 1);
  b.Put(0, 1);
  b.Put(1, 1);
  b.Put(0, 4);
  OneSymbol(&b, 280);
  OneSymbol(&b, 0), OneSymbol(&b, 0), OneSymbol(&b, 0), OneSymbol(&b, 0);
  b.Put(0, 8);
  EXPECT_EQ(Decode(File(b), kWebPARGB).status, kWebPBitstreamError);

  // Width 4: a literal, a copy of 3 (distance 1) ending at the row end,
  // then a cache symbol that must find the colour in a 1-bit cache, then a
  // copy to the end.
  const uint32_t colour = 0xff0000ffu;
  const int cache_index = static_cast<int>(VP8LCacheIndex(colour, 1));
  LosslessBitWriter c = Header(4, 2);
  c.Put(0, 1);
  c.Put(0, 1);
  c.Put(1, 1);
  c.Put(1, 4);
  std::vector<uint32_t> green(282, 0);
  green[0] = green[258] = green[280 + cache_index] = 1;
  LosslessWriter writer(LosslessOptions{});
  const testing::LosslessCode g = writer.WriteCodeTo(&c, green);
  OneSymbol(&c, 0x00);
  OneSymbol(&c, 0xff);
  OneSymbol(&c, 0xff);
  OneSymbol(&c, 1);  // distance code 2: (1, 0), distance 1
  g.Put(&c, 0);
  g.Put(&c, 258);
  g.Put(&c, 280 + cache_index);
  g.Put(&c, 258);
  c.Put(0, 8);
  const Decoded d = Decode(File(c), kWebPARGB);
  ASSERT_EQ(d.status, kWebPOk);
  EXPECT_TRUE(d.pixels == Packed(std::vector<uint32_t>(8, colour), kWebPARGB));
}

TEST(LosslessStreamTest, ErrorsAndTheirStatuses) {
  // Nine transforms.
  LosslessBitWriter nine = Header(2, 2);
  for (int i = 0; i < 9; ++i) nine.Put(1, 1), nine.Put(kVP8LSubtractGreen, 2);
  nine.Put(0, 40);
  EXPECT_EQ(Decode(File(nine), kWebPARGB).status, kWebPBitstreamError);
  // Eight are fine.
  LosslessBitWriter eight = Header(2, 2);
  for (int i = 0; i < 8; ++i) eight.Put(1, 1), eight.Put(kVP8LSubtractGreen, 2);
  FlatCodes(&eight, 0xff000000u);
  eight.Put(0, 8);
  EXPECT_EQ(Decode(File(eight), kWebPARGB).status, kWebPOk);

  // RGB 565 and the other modes from 5 up: refused before any pixel.
  LosslessBitWriter flat = Header(4, 4);
  FlatCodes(&flat, 0xff102030u);
  flat.Put(0, 8);
  for (int cs = kWebPRGBA4444; cs < kWebPNumColourspaces; ++cs) {
    const Decoded d = Decode(File(flat), cs);
    EXPECT_EQ(d.status, kWebPInvalidParameter) << cs;
    if (cs == kWebPRGB565) {
      EXPECT_EQ(d.pixels, std::vector<uint8_t>(d.pixels.size(), kUntouched));
    }
  }
  // A null io; a null decoder.
  VP8LDecoderState* dec = VP8LNew();
  ASSERT_NE(dec, nullptr);
  EXPECT_EQ(DecodeLosslessHeader(dec, nullptr), 0);
  EXPECT_EQ(dec->status, kWebPInvalidParameter);
  VP8LDelete(dec);
  VP8Io io{};
  EXPECT_EQ(DecodeLosslessHeader(nullptr, &io), 0);

  // A reference before the first pixel.
  LosslessBitWriter early = Header(4, 1);
  early.Put(0, 1), early.Put(0, 1), early.Put(0, 1);
  OneSymbol(&early, 256);
  OneSymbol(&early, 0), OneSymbol(&early, 0), OneSymbol(&early, 0);
  OneSymbol(&early, 3);  // distance code 4
  early.Put(0, 16);
  EXPECT_EQ(Decode(File(early), kWebPARGB).status, kWebPBitstreamError);

  // A map entry giving a distance below 1 in a narrow image: (1,0) is code 2
  // with x to the left... code 4, (-1, 1), in a 1-wide image is distance 0.
  LosslessBitWriter narrow = Header(1, 4);
  narrow.Put(0, 1), narrow.Put(0, 1), narrow.Put(0, 1);
  TwoSymbols(&narrow, 0, 256);
  OneSymbol(&narrow, 0), OneSymbol(&narrow, 0), OneSymbol(&narrow, 0);
  OneSymbol(&narrow, 3);
  narrow.PutBit(0);
  narrow.PutBit(0);
  narrow.PutBit(1);  // copy of 1 from distance code 4
  narrow.Put(0, 16);
  EXPECT_EQ(Decode(File(narrow), kWebPARGB).status, kWebPBitstreamError);

  // A meta-code index past the meta codes.
  LosslessBitWriter meta = Header(4, 4);
  meta.Put(0, 1);
  meta.Put(1, 1);
  meta.Put(2, 4);  // one tile
  meta.Put(0, 1), meta.Put(0, 1), meta.Put(0, 1);
  OneSymbol(&meta, 0), OneSymbol(&meta, 5), OneSymbol(&meta, 0), OneSymbol(&meta, 0),
      OneSymbol(&meta, 0);  // index 5 * 256 >= 2
  meta.Put(0, 4);
  meta.Put(0, 4);
  meta.Put(0, 40);
  EXPECT_EQ(Decode(File(meta), kWebPARGB).status, kWebPBitstreamError);

  // A meta code naming the green tree for red or for distances: symbols
  // beyond those uses' alphabets are refused.
  for (const auto& [trees, green_symbol] : std::vector<std::pair<std::vector<uint32_t>, uint32_t>>{
           {{1, 0, 2, 3, 4}, 260}, {{0, 1, 2, 3, 0}, 270}}) {
    LosslessBitWriter m = Header(4, 4);
    m.Put(0, 1);
    m.Put(1, 1);
    m.Put(2, 4);  // one tile, meta index 0
    m.Put(0, 1), m.Put(0, 1);
    for (int i = 0; i < 5; ++i) OneSymbol(&m, 0);
    m.Put(0, 4);  // two meta codes
    m.Put(3, 4);
    for (int i = 0; i < 10; ++i) m.Put(i < 5 ? trees[i] : 0, 3);
    m.Put(0, 1);  // no cache
    OneSymbol(&m, green_symbol);
    OneSymbol(&m, 5), OneSymbol(&m, 0), OneSymbol(&m, 0), OneSymbol(&m, 0);
    m.Put(0, 16);
    EXPECT_EQ(Decode(File(m), kWebPARGB).status, kWebPBitstreamError) << green_symbol;
  }

  // A code set that fails between its meta codes and its trees frees
  // what it has.
  const Bytes partial = {0x64, 0x07, 0xc0, 0x01, 0xa0, 0x30, 0x21, 0x22, 0xce, 0x7f, 0x18,
                         0x64, 0x0c, 0xc0, 0x02, 0xd0, 0x10, 0x84, 0x0c, 0x2b, 0x95, 0x1d};
  const WebPStatus partial_status =
      Decode(testing::Riff({testing::Chunk("VP8L", partial)}), kWebPBGRA).status;
  EXPECT_TRUE(partial_status == kWebPBitstreamError || partial_status == kWebPSuspended);

  // Meta images nested without end.
  LosslessBitWriter nest = Header(4, 4);
  nest.Put(0, 1);
  for (int i = 0; i < 6; ++i) nest.Put(1, 1), nest.Put(0, 4);
  nest.Put(0, 64);
  EXPECT_EQ(Decode(File(nest), kWebPARGB).status, kWebPBitstreamError);

  // A code-length repeat past the alphabet; a length limit above it.
  LosslessBitWriter repeat = Header(2, 2);
  repeat.Put(0, 1), repeat.Put(0, 1), repeat.Put(0, 1);
  repeat.Put(0, 1);  // normal
  repeat.Put(0, 4);  // four code-length codes: 17, 18, 0, 1
  repeat.Put(0, 3), repeat.Put(1, 3), repeat.Put(0, 3), repeat.Put(1, 3);
  repeat.Put(0, 1);
  for (int i = 0; i < 3; ++i) repeat.PutBit(1), repeat.Put(127, 7);  // 3 x 138 zeros > 280
  repeat.Put(0, 16);
  EXPECT_EQ(Decode(File(repeat), kWebPARGB).status, kWebPBitstreamError);
  LosslessBitWriter limit = Header(2, 2);
  limit.Put(0, 1), limit.Put(0, 1), limit.Put(0, 1);
  limit.Put(0, 1);
  limit.Put(0, 4);
  limit.Put(0, 3), limit.Put(1, 3), limit.Put(0, 3), limit.Put(1, 3);
  limit.Put(1, 1);
  limit.Put(4, 3);
  limit.Put(279, 10);  // v + 2 = 281 > 280
  limit.Put(0, 16);
  EXPECT_EQ(Decode(File(limit), kWebPARGB).status, kWebPBitstreamError);
}

TEST(LosslessStreamTest, EndingAfterACompletePixelKeepsTheLowerRows) {
  // 2 x 40: every pixel a literal of one bit (a two-symbol green code); the
  // stream stops after the pixels of 17 rows, exactly at a byte end.
  const int w = 2, h = 40;
  LosslessBitWriter b = Header(w, h);
  b.Put(0, 1), b.Put(0, 1), b.Put(0, 1);
  TwoSymbols(&b, 0x10, 0x20);
  OneSymbol(&b, 0x30), OneSymbol(&b, 0x40), OneSymbol(&b, 0xff), OneSymbol(&b, 0);
  int pixels = 0;
  while (b.bits() % 8 != 0 || pixels < 2 * 17) {
    b.PutBit(pixels & 1);
    ++pixels;
  }
  ASSERT_LT(pixels, w * h);
  const Decoded d = Decode(File(b), kWebPRGBA);
  ASSERT_EQ(d.status, kWebPOk);
  const int rows = pixels / w;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = &d.pixels[static_cast<size_t>(y) * w * 4];
    if (y < rows) {
      EXPECT_EQ(row[0], 0x30) << y;
      EXPECT_EQ(row[1], 0x10) << y;
      EXPECT_EQ(row[5], 0x20) << y;
    } else {
      EXPECT_EQ(row[0], kUntouched) << y;
    }
  }
  // Cut inside a pixel's fields: suspended.
  Bytes cut = File(b);
  LosslessBitWriter c = Header(w, h);
  c.Put(0, 1), c.Put(0, 1), c.Put(0, 1);
  TwoSymbols(&c, 0x10, 0x20);
  TwoSymbols(&c, 0x30, 0x31);
  OneSymbol(&c, 0x40), OneSymbol(&c, 0xff), OneSymbol(&c, 0);
  while (c.bits() % 8 != 7) c.PutBit(0);  // the last pixel misses its red bit
  EXPECT_EQ(Decode(File(c), kWebPRGBA).status, kWebPSuspended);
}

}  // namespace
}  // namespace webpdec
