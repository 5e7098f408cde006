/*
 * Tests the codec from its step tables and raw block bytes up to full encode and decode. Helpers
 * build a deterministic image, measure its loss, and entropy-code hand-made streams so that decode
 * can be fed malformed ones. The tests check block classification, stream layout, error bounds,
 * refusal of corrupt input and the stored object form. The last test fixes digests of exact
 * output, so a change to the arithmetic or the entropy coding fails there even when the picture
 * still looks right.
 */
#include "tarsel_legacy/modules/pretemplate/vpt_jpv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/vpt_templatecoders.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// A smooth face-like test image: a bright ellipse on a ramp with a
// ripple.
eim_ByteImage jpvTestImage(int32 wA, int32 hA) {
  eim_ByteImage imageL;
  imageL.size(wA, hA);
  for (int32 y = 0; y < hA; ++y) {
    for (int32 x = 0; x < wA; ++x) {
      const double dxL = (x - wA / 2.0) / (wA * 0.35);
      const double dyL = (y - hA / 2.0) / (hA * 0.4);
      // The jump of 80 at the ellipse's edge gives sharp detail, the ramp and ripple smooth
      // content. At 200 columns the sum stays between 40 and 220, so the clamp matters only for
      // much wider images.
      double vL = 60 + 0.3 * x + (dxL * dxL + dyL * dyL < 1 ? 80 : 0) + 20 * std::sin(x * 0.3) * std::cos(y * 0.2);
      imageL.dataE[y * wA + x] = static_cast<uint8>(vL < 0 ? 0 : (vL > 255 ? 255 : vL));
    }
  }
  return imageL;
}

// Both images must have the same size, since the count comes from the first alone. A mean squared
// error of 65.025 gives exactly 30 dB; identical images give infinity, which passes a lower bound.
double jpvPsnr(const eim_ByteImage& aA, const eim_ByteImage& bA) {
  double sL = 0;
  for (int32 i = 0; i < aA.sizeE; ++i) {
    const double dL = static_cast<double>(aA.dataE[i]) - bA.dataE[i];
    sL += dL * dL;
  }
  return 10 * std::log10(255.0 * 255.0 / (sL / aA.sizeE));
}

// Repeats the last step of encode, so that a malformed plain stream survives the entropy decoder
// and its faults are met by the plane decoder.
ebs_ByteArr jpvCoded(const std::vector<uint8>& plainA) {
  ebs_ByteArr plainL;
  plainL.size(static_cast<int32>(plainA.size()));
  for (size_t i = 0; i < plainA.size(); ++i) plainL.dataE[i] = plainA[i];
  ebs_ByteArr codedL;
  vpt_huffmanEncode(plainL, codedL);
  return codedL;
}

}  // namespace

TEST(VptJpvTest, StepTablesAndEllipse) {
  int32 stepL[64];
  int32 recL[64];
  vpt_JpvParam().tables(stepL, recL);
  EXPECT_EQ(stepL[0], 50);
  // The reciprocal is truncated, not rounded: 65536 / 50 is 1310.72, stored as 1310.
  EXPECT_EQ(recL[0], 1310);
  for (int32 p : {1, 8}) EXPECT_EQ(stepL[p], 17);
  for (int32 p : {2, 9, 16}) EXPECT_EQ(stepL[p], 24);
  EXPECT_EQ(stepL[63], 108);
  for (int32 p = 0; p < 64; ++p) EXPECT_EQ(recL[p], 65536 / stepL[p]);
  const vpt_JpvParam halfL = vpt_JpvParam().scaled(0.5f);
  EXPECT_EQ(halfL.factorE, 3.5f);
  EXPECT_EQ(halfL.baseE, 20.0f);
  EXPECT_EQ(halfL.floorE, 10.0f);
  vpt_JpvParam badL;
  badL.floorE = -20.0f;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { badL.tables(stepL, recL); }).find("outside 1 ... 65535"),
            std::string::npos);
  // A negative radius squares as its positive one; only a radius beyond a
  // hundred widths is refused.
  vpt_JpvParam negativeL;
  negativeL.radiusE = -50;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { negativeL.tables(stepL, recL); }), "(nothing thrown)");
  negativeL.radiusE = -10001;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { negativeL.tables(stepL, recL); }).find("radius -10001"),
            std::string::npos);
  EXPECT_EQ(vpt_blockOutside(64, 64, -50, 0, 0), vpt_blockOutside(64, 64, 50, 0, 0));

  // Radius 50 on a 64 x 64 image: the corners lie outside, the middle in.
  EXPECT_TRUE(vpt_blockOutside(64, 64, 50, 0, 0));
  // Distances are in half pixels from the image centre. Radius 50 gives the limit 64 * (2500 * 64
  // / 10000) = 1024; block (7, 7) has 56 * 56 twice, 6272, and is outside, while block (3, 4) has
  // 8 * 8 twice, 128, and is inside.
  EXPECT_TRUE(vpt_blockOutside(64, 64, 50, 7, 7));
  EXPECT_FALSE(vpt_blockOutside(64, 64, 50, 3, 4));
  // Radius 100, square: only blocks outside the inscribed circle.
  int32 outsideL = 0;
  for (int32 j = 0; j < 8; ++j) {
    for (int32 i = 0; i < 8; ++i) outsideL += vpt_blockOutside(64, 64, 100, i, j) ? 1 : 0;
  }
  // The limit is now 4096 and the offsets are 8, 24, 40 or 56 either way. Only the pairs (56, 56),
  // (56, 40) and (40, 56) exceed it, three blocks in each quadrant.
  EXPECT_EQ(outsideL, 12);
  EXPECT_FALSE(vpt_blockOutside(64, 64, 100, 0, 3));
  // The zigzag is a permutation that starts 0, 1, 8, 16, 9, 2.
  std::vector<int32> seenL(64, 0);
  // Both directions reach the coefficients through this table, so a repeated entry would lose one
  // coefficient and store another twice.
  for (int32 k = 0; k < 64; ++k) ++seenL[static_cast<size_t>(vpt_zigzag[k])];
  EXPECT_EQ(seenL, std::vector<int32>(64, 1));
  EXPECT_EQ(vpt_zigzag[5], 2);
  EXPECT_EQ(vpt_zigzag[63], 63);
}

TEST(VptJpvTest, BlockStreamLayout) {
  const vpt_Jpv jpvL;
  std::vector<uint8> flatL(64, 128);
  std::vector<uint8> streamL;
  jpvL.encodePlane(flatL.data(), 1, 8, 8, streamL);
  // Samples of 128 shift to 0, so every level is 0 and is held as 32896, or 0x8080. No byte
  // differs from 0x80, both last positions are -1, and the block shrinks to its count bytes, 129 -
  // 1 and 127 + 1.
  EXPECT_EQ(streamL, (std::vector<uint8>{8, 0, 0, 0, 8, 0, 0, 0, 0x80, 0x80}));

  const eim_ByteImage tenL = jpvTestImage(10, 10);
  streamL.clear();
  jpvL.encodePlane(tenL.dataE, 1, 10, 10, streamL);
  ASSERT_GE(streamL.size(), 16u);
  EXPECT_EQ(std::vector<uint8>(streamL.begin(), streamL.begin() + 8),
            (std::vector<uint8>{10, 0, 0, 0, 10, 0, 0, 0}));
  // Four blocks, each first byte - second byte + 2 long.
  size_t posL = 8;
  int32 blocksL = 0;
  while (posL < streamL.size()) {
    // The first byte is 128 plus the number of high bytes, the second 128 minus the number of low
    // bytes. Their difference is therefore the payload, and 2 adds the count bytes themselves.
    posL += static_cast<size_t>(streamL[posL] - streamL[posL + 1] + 2);
    ++blocksL;
  }
  EXPECT_EQ(posL, streamL.size());
  EXPECT_EQ(blocksL, 4);
}

TEST(VptJpvTest, RoundTripsWithinTheQuantisationBound) {
  const eim_ByteImage imageL = jpvTestImage(200, 240);
  const vpt_Jpv jpvL;
  ebs_ByteArr codedL;
  jpvL.encode(imageL, codedL);
  eim_ByteImage decodedL;
  jpvL.decode(codedL, decodedL);
  ASSERT_EQ(decodedL.widthE, 200);
  ASSERT_EQ(decodedL.heightE, 240);
  EXPECT_GE(jpvPsnr(imageL, decodedL), 30.0) << codedL.sizeE;
  EXPECT_LT(codedL.sizeE, 200 * 240 / 4);

  // Slow ramps: the rounding of the block means does not build up along
  // the rows and columns.
  eim_ByteImage rampL;
  rampL.size(1024, 256);
  // Eight columns share a value and eight rows cross at most one step, so the blocks are nearly
  // flat and the picture rests on the predicted means. A rounding error carried from block to
  // block would show across 128 block columns.
  for (int32 i = 0; i < rampL.sizeE; ++i) rampL.dataE[i] = static_cast<uint8>(60 + (i % 1024) / 8 - (i / 1024) / 9);
  ebs_ByteArr rampCodedL;
  jpvL.encode(rampL, rampCodedL);
  eim_ByteImage rampBackL;
  jpvL.decode(rampCodedL, rampBackL);
  int32 worstL = 0;
  for (int32 i = 0; i < rampL.sizeE; ++i) {
    const int32 dL = std::abs(static_cast<int32>(rampL.dataE[i]) - rampBackL.dataE[i]);
    worstL = dL > worstL ? dL : worstL;
  }
  EXPECT_LE(worstL, 2);

  // Coarser outside the ellipse: radius 50 and 4 times the steps make the
  // corners worse than the middle.
  vpt_Jpv coarseL;
  coarseL.paramE.radiusE = 50;
  coarseL.paramE.outDownExpE = 2;
  ebs_ByteArr coarseCodedL;
  coarseL.encode(imageL, coarseCodedL);
  EXPECT_LT(coarseCodedL.sizeE, codedL.sizeE);
  eim_ByteImage coarseDecodedL;
  coarseL.decode(coarseCodedL, coarseDecodedL);
  auto blockErrorL = [&](const eim_ByteImage& aA, int32 bxA, int32 byA) {
    double sL = 0;
    for (int32 y = 0; y < 8; ++y) {
      for (int32 x = 0; x < 8; ++x) {
        // The 200 is the width of the image under test; the block coordinates count from the top
        // left.
        const int32 iL = (8 * byA + y) * 200 + 8 * bxA + x;
        sL += std::fabs(static_cast<double>(aA.dataE[iL]) - imageL.dataE[iL]);
      }
    }
    return sL;
  };
  double cornerL = 0, cornerPlainL = 0, middleL = 0, middlePlainL = 0;
  for (int32 b = 0; b < 3; ++b) {
    cornerL += blockErrorL(coarseDecodedL, b, 0) + blockErrorL(coarseDecodedL, 24 - b, 29);
    cornerPlainL += blockErrorL(decodedL, b, 0) + blockErrorL(decodedL, 24 - b, 29);
    middleL += blockErrorL(coarseDecodedL, 11 + b, 14);
    middlePlainL += blockErrorL(decodedL, 11 + b, 14);
  }
  EXPECT_GT(cornerL, 1.5 * cornerPlainL);
  // Exact equality holds because the mean's step is never coarsened. Outer blocks therefore decode
  // to the same means as before, and the predictions reaching the middle do not change.
  EXPECT_EQ(middleL, middlePlainL);

  // Chroma: U and V each a plane of their own.
  eim_UVByteImage uvL;
  // Neither side is a multiple of 8, so the last blocks are partial. With two bytes between
  // samples the decoder also takes its clipped loop for every block, not the fast path.
  uvL.size(60, 50);
  const eim_ByteImage uL = jpvTestImage(60, 50);
  for (int32 i = 0; i < uvL.sizeE; ++i) {
    uvL.dataE[i].uE = uL.dataE[i];
    // V is the inverse of U, so swapped or misplaced planes would fail the bounds below.
    uvL.dataE[i].vE = static_cast<uint8>(255 - uL.dataE[i]);
  }
  ebs_ByteArr uvCodedL;
  jpvL.encode(uvL, uvCodedL);
  eim_UVByteImage uvDecodedL;
  jpvL.decode(uvCodedL, uvDecodedL);
  ASSERT_EQ(uvDecodedL.widthE, 60);
  ASSERT_EQ(uvDecodedL.heightE, 50);
  eim_ByteImage uBackL, vBackL, vInL;
  uBackL.size(60, 50);
  vBackL.size(60, 50);
  vInL.size(60, 50);
  for (int32 i = 0; i < uvL.sizeE; ++i) {
    uBackL.dataE[i] = uvDecodedL.dataE[i].uE;
    vBackL.dataE[i] = uvDecodedL.dataE[i].vE;
    vInL.dataE[i] = uvL.dataE[i].vE;
  }
  EXPECT_GE(jpvPsnr(uL, uBackL), 30.0);
  EXPECT_GE(jpvPsnr(vInL, vBackL), 30.0);
}

TEST(VptJpvTest, CorruptStreamsAreRefused) {
  const vpt_Jpv jpvL;
  const std::string greyL =
      "ert_Error void vpt_Jpv::decode( const ebs_ByteArr& inA, eim_ByteImage& imageA ) const:\ncorrupt "
      "pre-template";
  const std::string uvL =
      "ert_Error void vpt_Jpv::decode( const ebs_ByteArr& inA, eim_UVByteImage& imageA ) const:\ncorrupt "
      "pre-template";
  std::vector<uint8> goodL;
  const eim_ByteImage tenL = jpvTestImage(10, 10);
  jpvL.encodePlane(tenL.dataE, 1, 10, 10, goodL);
  // In order: no header, a short header, a last block cut by one byte, a 4096 x 4096 image with a
  // single block, a first count below 128, a second count above 128, and two high bytes promised
  // with one present. The fourth has exactly maxPixels, so its size is accepted and it fails at
  // the second block.
  const std::vector<std::vector<uint8>> badL = {
      {},
      {10, 0, 0, 0, 10, 0},
      std::vector<uint8>(goodL.begin(), goodL.end() - 1),
      {0, 0x10, 0, 0, 0, 0x10, 0, 0, 0x80, 0x80},
      {8, 0, 0, 0, 8, 0, 0, 0, 0x7F, 0x80},
      {8, 0, 0, 0, 8, 0, 0, 0, 0x80, 0x81},
      {8, 0, 0, 0, 8, 0, 0, 0, 0x82, 0x80, 0x80},
  };
  for (const std::vector<uint8>& streamL : badL) {
    eim_ByteImage imageL;
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { jpvL.decode(jpvCoded(streamL), imageL); }), greyL)
        << streamL.size();
  }
  // Chroma: the U length must lie inside the stream, and both planes match.
  std::vector<uint8> chromaL(4);
  vpt_writeUint32(static_cast<uint32>(goodL.size() + 1), chromaL.data(), 1);
  chromaL.insert(chromaL.end(), goodL.begin(), goodL.end());
  eim_UVByteImage imageL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { jpvL.decode(jpvCoded(chromaL), imageL); }), uvL);
  vpt_writeUint32(static_cast<uint32>(goodL.size()), chromaL.data(), 1);
  // The V stream is valid by itself, but its 8 x 8 size differs from the 10 x 10 of U, so the
  // sizing callback returns null.
  chromaL.insert(chromaL.end(), {8, 0, 0, 0, 8, 0, 0, 0, 0x80, 0x80});
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { jpvL.decode(jpvCoded(chromaL), imageL); }), uvL);
  // The well-formed stream decodes.
  eim_ByteImage tenBackL;
  jpvL.decode(jpvCoded(goodL), tenBackL);
  EXPECT_EQ(tenBackL.widthE, 10);
  // A size of no pixels holds no blocks: an empty image, as encoded.
  for (const auto& [wL, hL] : {std::pair{0, 10}, std::pair{0, 0}}) {
    ebs_ByteArr codedL;
    jpvL.encode(jpvTestImage(wL, hL), codedL);
    // Starting from a filled image shows that decode itself sets the empty size. The decoder
    // refuses a null plane, so sizing an image to no pixels must still leave a non-null dataE.
    eim_ByteImage backL = tenL;
    jpvL.decode(codedL, backL);
    EXPECT_EQ(backL.widthE, wL);
    EXPECT_EQ(backL.heightE, hL);
  }
}

TEST(VptJpvTest, StoredFormsRoundTrip) {
  vpt_Jpv jpvL;
  jpvL.paramE.floorE = 3.5f;
  jpvL.paramE.radiusE = 70;
  jpvL.paramE.outDownExpE = 1;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(jpvL, typeL);
    const vpt_Jpv readL = tarselValueRead<vpt_Jpv>(bytesL, typeL);
    // The stored bytes are compared because operator== looks only at the class and would accept
    // any parameters.
    EXPECT_EQ(tarselObjectBytes(readL, typeL), bytesL);
    EXPECT_EQ(readL.paramE.radiusE, 70);
  }
  const std::string textL = tarselObjectBytes(jpvL.paramE, esm_IO_ASCII);
  EXPECT_NE(textL.find("vpt_JpvParam 1.00\nfloor =  3.5\n"), std::string::npos) << textL;
  EXPECT_NE(textL.find("\nout down exp = 1\n"), std::string::npos) << textL;
}

TEST(VptJpvTest, CodedFormsOfFixedImages) {
  // Stored pre-templates hold these forms: the digests of the coded bytes
  // and of the decoded samples, for a face-sized crop, a small one with
  // coarser corners and partial edge blocks, a noisy one with fine steps
  // and a chroma image.
  auto digestL = [](const uint8* bytesA, int64 sizeA) {
    // This is 64-bit FNV-1a; the product wraps modulo 2^64, and the result depends on byte order
    // as well as content.
    uint64 hashL = 14695981039346656037ull;
    for (int64 i = 0; i < sizeA; ++i) hashL = (hashL ^ bytesA[i]) * 1099511628211ull;
    return hashL;
  };
  struct Case {
    int32 width, height, radius, downExp;
    float floor;
    uint64 coded, decoded;
  };
  // The same digests must come from the AVX2 and the portable quantiser, whichever the processor
  // selects. A width of 61 leaves 5 columns in the last block and 33 leaves 1, so edge repetition
  // is covered too.
  const Case casesL[] = {
      {200, 240, 100, 0, 10.0f, 15836784223072314999ull, 3268022551388465486ull},
      {61, 43, 50, 2, 10.0f, 289705859242748239ull, 17054952820541181180ull},
      {33, 17, 100, 0, 1.0f, 8865288839720342539ull, 9529697495072461737ull},
  };
  uint32 seedL = 9;
  for (const Case& c : casesL) {
    eim_ByteImage imageL = jpvTestImage(c.width, c.height);
    if (c.floor < 2) {
      for (int32 i = 0; i < imageL.sizeE; ++i) {
        seedL = seedL * 1664525u + 1013904223u;
        // Half a sample is at most 127 and the top seven bits of the seed add at most 127, so the
        // sum of 254 fits a byte. The seed runs on between cases, so a new noisy case placed
        // earlier would change this digest.
        imageL.dataE[i] = static_cast<uint8>(imageL.dataE[i] / 2 + (seedL >> 25));
      }
    }
    vpt_Jpv jpvL;
    jpvL.paramE.radiusE = c.radius;
    jpvL.paramE.outDownExpE = c.downExp;
    jpvL.paramE.floorE = c.floor;
    ebs_ByteArr codedL;
    jpvL.encode(imageL, codedL);
    eim_ByteImage decodedL;
    jpvL.decode(codedL, decodedL);
    EXPECT_EQ(digestL(codedL.dataE, codedL.sizeE), c.coded) << c.width;
    EXPECT_EQ(digestL(decodedL.dataE, decodedL.sizeE), c.decoded) << c.width;
  }
  eim_UVByteImage uvL;
  uvL.size(60, 50);
  const eim_ByteImage uL = jpvTestImage(60, 50);
  for (int32 i = 0; i < uvL.sizeE; ++i) {
    uvL.dataE[i].uE = uL.dataE[i];
    uvL.dataE[i].vE = static_cast<uint8>(255 - uL.dataE[i] / 3);
  }
  const vpt_Jpv jpvL;
  ebs_ByteArr uvCodedL;
  jpvL.encode(uvL, uvCodedL);
  eim_UVByteImage uvDecodedL;
  jpvL.decode(uvCodedL, uvDecodedL);
  EXPECT_EQ(digestL(uvCodedL.dataE, uvCodedL.sizeE), 3632139083431092492ull);
  // Each pixel is two bytes, U then V, so the digest covers twice sizeE bytes.
  EXPECT_EQ(digestL(reinterpret_cast<const uint8*>(uvDecodedL.dataE), 2 * int64{uvDecodedL.sizeE}),
            15802539813865665768ull);
}
